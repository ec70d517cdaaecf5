/*
 * Drives two slider forms, LabeledSlider and CommitOnReleaseSlider, through the InspectorSlider
 * inside them with simulated mouse, key and wheel input. Callbacks write to a log, and the tests
 * compare its order: when editing starts and ends, when the value is written, and when a change is
 * reported. Mouse positions are worked out from slider values, so a widget is sized and shown
 * before it is dragged. The difference to keep in mind is when a value leaves the widget: at every
 * step, or once at release.
 */
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/LabeledSlider.h"
#include "InspectorTestSupport.h"

namespace {

// Rounds to a whole pixel, so a drag to a value lands near it rather than on it; the checks after
// a drag allow for that.
QPoint knobAt(InspectorSlider* slider, double value)
{
    return slider->knobCentre(value).toPoint();
}

// A slider over `value` whose callbacks write into `log`.
LabeledSlider::Inputs sliderInputs(double& value, EventLog& log, double lower = 0, double upper = 100)
{
    // The callbacks keep references to value and log, so both must outlive the slider.
    return { QStringLiteral("Padding"),
        { [&value] { return value; },
            [&value, &log](const double& v) {
                value = v;
                log.add("write");
            } },
        lower, upper, QStringLiteral("%"), QString(), 0, [&log] { log.add("changed"); },
        [&log](bool editing) { log.add(editing ? "editing:true" : "editing:false"); } };
}

} // namespace

TEST(LabeledSliderTest, ReadoutFollowsSuffixAndDecimals)
{
    struct Case {
        double value;
        const char* suffix;
        int decimals;
        const char* expected;
    };
    // With no decimals the number is cut towards zero, not rounded: 199.99 gives 199, and -0.5
    // gives 0 with no minus sign. Suffixes that begin with a digit or a sign, such as "-inf" or
    // "+6 dB", replace the number altogether.
    const Case cases[] = {
        { 12.345, "%", 1, "12.3%" },
        { 12.345, "%", 0, "12%" },
        { 199.99, "%", 0, "199%" },
        { -0.5, "%", 0, "0%" },
        { 19.7, "", 0, "19" },
        { -2.9, "x", 0, "-2x" },
        { 1.5, "x", 2, "1.50x" },
        { 0.25, " s", 2, "0.25 s" },
        { 42, "0 dB", 0, "0 dB" },
        { 42, "-inf", 3, "-inf" },
        { 42, "+6 dB", 0, "+6 dB" },
        { 42, "-12 dB", 1, "-12 dB" },
        { 7, "pt", 0, "7pt" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            LabeledSlider::formattedValue(c.value, QString::fromUtf8(c.suffix), c.decimals).toStdString(), c.expected)
            << c.value << " " << c.suffix << " " << c.decimals;
    // NaN has no digits to show, so dashes take the number's place and the suffix stays.
    EXPECT_EQ(LabeledSlider::formattedValue(std::nan(""), "%", 0), QStringLiteral("--%"));
}

TEST(LabeledSliderTest, IconReplacesTheReadout)
{
    double value = 50;
    EventLog log;
    auto inputs = sliderInputs(value, log);
    inputs.icon = QStringLiteral("speaker.wave.2");
    LabeledSlider slider(inputs);
    EXPECT_FALSE(slider.showsReadout());
    inputs.icon.clear();
    // Updates the same widget, so the choice between icon and readout must be made again for new
    // inputs, not just at construction.
    slider.setInputs(inputs);
    EXPECT_TRUE(slider.showsReadout());
    EXPECT_EQ(slider.readout(), QStringLiteral("50%"));
}

TEST(LabeledSliderTest, DragWritesEveryStepAndReportsOnceAtTheEnd)
{
    double value = 20;
    EventLog log;
    LabeledSlider slider(sliderInputs(value, log));
    slider.resize(240, 40);
    slider.show();
    InspectorSlider* knob = slider.slider();
    dragOn(knob, knobAt(knob, 20), knobAt(knob, 70));

    // At most 240 pixels cover 100 units, so one pixel is worth at least 0.42 and an exact 70
    // can't be expected.
    EXPECT_NEAR(value, 70, 1.0);
    // Start, one write, end and changed make four. Stopping here on fewer also protects the step
    // back by two from the end below.
    ASSERT_GE(log.events.size(), 4u);
    EXPECT_EQ(log.events.front(), "editing:true");
    EXPECT_GE(log.count("write"), 2);
    const std::vector<std::string> tail(log.events.end() - 2, log.events.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "editing:false", "changed" }));
    EXPECT_EQ(log.count("changed"), 1);
    EXPECT_EQ(slider.readout(), LabeledSlider::formattedValue(value, "%", 0));

    // A press released where it began still ends the gesture once.
    log.events.clear();
    // No write is expected, as the rounded press position must not shift the knob, yet changed is
    // still reported in this form.
    const QPoint at = knobAt(knob, value);
    QTest::mousePress(knob, Qt::LeftButton, {}, at);
    QTest::mouseRelease(knob, Qt::LeftButton, {}, at);
    EXPECT_EQ(log.events, (std::vector<std::string> { "editing:true", "editing:false", "changed" }));
}

TEST(LabeledSliderTest, DraftFormWritesOnceAtRelease)
{
    double value = 20;
    EventLog log;
    LabeledSlider slider(sliderInputs(value, log), LabeledSlider::Writes::atRelease);
    slider.resize(240, 40);
    slider.show();
    InspectorSlider* knob = slider.slider();

    QTest::mousePress(knob, Qt::LeftButton, {}, knobAt(knob, 20));
    QTest::mouseMove(knob, knobAt(knob, 45));
    QTest::mouseMove(knob, knobAt(knob, 60));
    // The builder's value has not moved; the knob and readout follow the drag
    // and survive new inputs.
    EXPECT_EQ(value, 20);
    EXPECT_EQ(log.count("write"), 0);
    // These inputs still read 20, so taking them over in mid-drag would pull the knob back from
    // 60.
    slider.setInputs(sliderInputs(value, log));
    EXPECT_NEAR(knob->knobValue(), 60, 1.0);
    EXPECT_EQ(slider.readout(), LabeledSlider::formattedValue(knob->knobValue(), "%", 0));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knobAt(knob, 60));
    // Here the write comes after editing has ended, the reverse of the form that writes at every
    // step. changed stays last in both, so its receiver finds the new value already stored.
    EXPECT_EQ(log.events, (std::vector<std::string> { "editing:true", "editing:false", "write", "changed" }));
    EXPECT_NEAR(value, 60, 1.0);

    // A click on the knob that does not move it reports nothing.
    log.events.clear();
    // The editing pair still appears, but without a move there is no write and no changed.
    const QPoint at = knobAt(knob, value);
    QTest::mousePress(knob, Qt::LeftButton, {}, at);
    QTest::mouseRelease(knob, Qt::LeftButton, {}, at);
    EXPECT_EQ(log.events, (std::vector<std::string> { "editing:true", "editing:false" }));
}

TEST(LabeledSliderTest, KeyAndWheelStepsAreWholeGestures)
{
    double value = 50;
    EventLog log;
    LabeledSlider slider(sliderInputs(value, log));
    slider.resize(240, 40);
    slider.show();
    InspectorSlider* knob = slider.slider();
    QTest::keyClick(knob, Qt::Key_Right);
    QTest::keyClick(knob, Qt::Key_Right);
    // Both key presses open and close their own gesture, taking the value from 50 to 51 and then
    // to 52.
    EXPECT_EQ(log.events,
        (std::vector<std::string> { "editing:true", "write", "editing:false", "changed", "editing:true", "write",
            "editing:false", "changed" }));
    EXPECT_NEAR(value, 52, 1e-9);

    // Without keyboard focus the wheel is left to the scroll area.
    log.events.clear();
    // One wheel notch is 120 in angle delta. The event is sent directly, so its accepted flag can
    // be read afterwards; an ignored wheel event is what lets a parent scroll.
    QWheelEvent wheel(QPointF(50, 10), knob->mapToGlobal(QPointF(50, 10)), {}, QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(knob, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_TRUE(log.events.empty());
}

TEST(CommitOnReleaseSliderTest, StateTable)
{
    EventLog log;
    // Keeps the value and editing flag of each label request, to show which of draft or display
    // the text was made from.
    std::vector<std::pair<double, bool>> labels;
    // Only the display value varies between calls; the range of 1 to 3 and the callbacks stay the
    // same, as when an owner refreshes the widget.
    auto inputs = [&](double display) {
        return CommitOnReleaseSlider::Inputs { QStringLiteral("Scale"), display,
            [&labels](double v, bool editing) {
                labels.emplace_back(v, editing);
                return QString::asprintf("%.2fx", v);
            },
            1.0, 3.0, [&log](double v) { log.add("commit:" + std::to_string(v)); } };
    };
    CommitOnReleaseSlider slider(inputs(1.5));
    slider.resize(240, 40);
    slider.show();
    InspectorSlider* knob = slider.slider();
    EXPECT_FALSE(slider.isEditing());
    EXPECT_EQ(slider.valueText(), QStringLiteral("1.50x"));

    // Idle: a new display moves the draft and the knob.
    slider.setInputs(inputs(1.6));
    EXPECT_DOUBLE_EQ(slider.draftValue(), 1.6);
    EXPECT_NEAR(knob->knobValue(), 1.6, 1e-3);

    // Dragging: the text shows the draft (valueLabel told so); a new display
    // is ignored; nothing is committed until the release.
    QTest::mousePress(knob, Qt::LeftButton, {}, knobAt(knob, 1.6));
    EXPECT_TRUE(slider.isEditing());
    QTest::mouseMove(knob, knobAt(knob, 2.0));
    QTest::mouseMove(knob, knobAt(knob, 2.4));
    // Arrives while the knob is held at about 2.4, so the draft must win. The 1.1 isn't lost: it
    // becomes the text after the release.
    slider.setInputs(inputs(1.1));
    EXPECT_NEAR(slider.draftValue(), 2.4, 0.02);
    EXPECT_NEAR(knob->knobValue(), 2.4, 0.02);
    // Calling back() on an empty vector is undefined, so the test stops here if no label was
    // requested.
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(labels.back().second);
    EXPECT_NEAR(labels.back().first, 2.4, 0.02);
    EXPECT_TRUE(log.events.empty());
    // Read before the release so that the commit can be compared with the exact draft and not with
    // the rounded mouse target of 2.4.
    const double released = slider.draftValue();
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knobAt(knob, 2.4));
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], "commit:" + std::to_string(released));
    EXPECT_FALSE(slider.isEditing());
    // Back to idle the text shows the display; the knob stays where it was
    // let go until the display next changes.
    EXPECT_EQ(slider.valueText(), QStringLiteral("1.10x"));
    EXPECT_FALSE(labels.back().second);
    // For a moment text and knob disagree on purpose: the text reads 1.10x while the knob rests
    // near 2.4, so it doesn't jump back before the owner answers the commit.
    EXPECT_NEAR(knob->knobValue(), released, 1e-9);
    slider.setInputs(inputs(2.0)); // the owner clamped the value
    EXPECT_NEAR(knob->knobValue(), 2.0, 1e-3);

    // A click that does not move the knob commits nothing.
    log.events.clear();
    QTest::mousePress(knob, Qt::LeftButton, {}, knobAt(knob, 2.0));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knobAt(knob, 2.0));
    EXPECT_TRUE(log.events.empty());

    // A key step is a gesture of its own and commits once.
    QTest::keyClick(knob, Qt::Key_Left);
    // Asserted before the first entry is read. The committed value is compared with the knob's
    // position, so the test doesn't depend on the size of a key step.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], "commit:" + std::to_string(knob->knobValue()));
}
