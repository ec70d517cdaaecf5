// The item editors' sliders on the real X server (Xvfb), dragged with XTest
// the way a person drags them: one report per drag, with the released value.
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/SpeedRangeEditor.h"
#include "Inspector/VolumeKeyframeEditor.h"
#include "InspectorTestSupport.h"
#include "ItemFixtures.h"
#include "RecordingCallbacks.h"
#include "X11TestDriver.h"

using namespace ItemFixtures;

namespace {

// Dereferenced during static initialisation, so the literal has to stay a parseable UUID.
const Uuid A = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");

class ItemEditorsX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the tests need no display
        // check of their own.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        // Recorded calls spell this id as "A", which the prefix checks in the tests rely on.
        fake.name(A, "A");
    }
    // Works on a copy of the model, so a test can call it again mid-drag to render the same state
    // afresh.
    InspectorPanelInputs inputs()
    {
        InspectorPanelInputs in = model;
        in.activeTab = Binding<InspectorTab>::over(tab);
        fake.install(in);
        return in;
    }
    // Returns void because ASSERT_TRUE leaves the function with a bare return; a failure ends this
    // helper, not the calling test.
    void show(InspectorPanel& panel)
    {
        panel.setGeometry(200, 100, InspectorPanel::kDefaultWidth, 700);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, kHangDeadlineMs));
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, kHangDeadlineMs));
    }
    bool until(const std::function<bool()>& done)
    {
        driver.sync();
        return processEventsUntil(done);
    }
    // Rounds to whole pixels, so the slider may land slightly off the value asked for; hence the
    // tolerances in the checks.
    QPoint global(InspectorSlider* slider, double value) const
    {
        return slider->mapToGlobal(slider->knobCentre(value).toPoint());
    }
    // Presses the knob, moves through `via` (each seen by the slider, and
    // `during` run there), and lets go at the last value.
    void drag(CommitOnReleaseSlider* row, const std::vector<double>& via, const std::function<void()>& during)
    {
        InspectorSlider* slider = row->slider();
        driver.movePointer(global(slider, slider->knobValue()));
        // The press must wait until the slider has seen the pointer arrive.
        ASSERT_TRUE(until([&] { return slider->underMouse(); }));
        driver.button(1, true);
        ASSERT_TRUE(until([&] { return slider->inGesture(); }));
        for (double v : via) {
            driver.movePointer(global(slider, v));
            // Waiting at each stop makes the slider handle every value before the next move. The
            // tolerance is 2% of the span: 0.04 on a span of 2.
            ASSERT_TRUE(
                until([&] { return std::abs(slider->knobValue() - v) < 0.02 * (slider->upper() - slider->lower()); }));
            during();
        }
        driver.button(1, false);
        // The release must be handled before the caller counts the reported calls.
        ASSERT_TRUE(until([&] { return !slider->inGesture(); }));
    }

    // Each test's panel is a local, so it is destroyed before these members, which its inputs are
    // built on.
    X11TestDriver driver;
    InspectorPanelInputs model;
    InspectorTab tab = InspectorTab::screen;
    RecordingCallbacks fake;
};

} // namespace

TEST_F(ItemEditorsX11Test, SpeedDragReportsOnceWithTheReleasedValue)
{
    model.speedRanges = { speedRange(A, 10, 12.5, 1.0) };
    model.selection = TimelineSelection::speedRange(A);
    InspectorPanel panel(inputs());
    show(panel);
    auto* editor = qobject_cast<SpeedRangeEditor*>(panel.content());
    ASSERT_NE(editor, nullptr);
    QStringList readouts;
    drag(editor->speedSlider(), { 1.25, 1.5, 1.75, 2.0 }, [&] {
        readouts.append(editor->speedSlider()->valueText());
        // The owner renders again mid-drag; the drag goes on.
        panel.setInputs(inputs());
    });
    // One readout per stop; a wait that fails inside drag() leaves fewer.
    EXPECT_EQ(readouts.size(), 4);
    const auto calls = fake.callsOf("onUpdateSpeedRangeSpeed");
    ASSERT_EQ(calls.size(), 1u);
    // Counts calls of every kind, so no other callback fired during the drag.
    EXPECT_EQ(fake.calls().size(), 1u);
    EXPECT_NEAR(calls[0].numbers[0], 2.0, 0.02);
    // rfind from position 0 matches only a prefix; the number after it varies with pixel rounding.
    EXPECT_EQ(calls[0].line.rfind("onUpdateSpeedRangeSpeed(A, ", 0), 0u);
    // The readout followed the knob to the value released.
    EXPECT_EQ(readouts.last(), QString::asprintf("%.2fx", calls[0].numbers[0]));
}

TEST_F(ItemEditorsX11Test, VolumeDragShowsTheDraggedLevelAndReportsOnce)
{
    model.volumeKeyframesPerTrack[TrackID::mic] = { volumeKeyframe(A, 3.0, 0.5f) };
    model.selection = TimelineSelection::volumeKeyframe(TrackID::mic, A);
    InspectorPanel panel(inputs());
    show(panel);
    auto* editor = qobject_cast<VolumeKeyframeEditor*>(panel.content());
    ASSERT_NE(editor, nullptr);
    // The scale is not plain amplitude: 20 * log10(0.5) would be about -6 dB.
    EXPECT_EQ(editor->volumeSlider()->valueText(), QStringLiteral("-15 dB"));
    QStringList readouts;
    drag(editor->volumeSlider(), { 1.0, 1.5, 2.0 }, [&] { readouts.append(editor->volumeSlider()->valueText()); });
    // Fatal, because the checks below index the list.
    ASSERT_EQ(readouts.size(), 3);
    EXPECT_EQ(readouts[2], QStringLiteral("+20 dB"));
    // The level at 1.0 must differ from the one at 2.0, so the readout moved during the drag.
    EXPECT_NE(readouts[0], readouts[2]);
    const auto calls = fake.callsOf("onUpdateVolumeKeyframeValue");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(calls[0].line.rfind("onUpdateVolumeKeyframeValue(mic, A, ", 0), 0u);
    EXPECT_NEAR(calls[0].numbers[0], 2.0, 0.02);
}
