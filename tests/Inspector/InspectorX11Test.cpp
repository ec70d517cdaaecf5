// The inspector's controls on the real X server (Xvfb without a window
// manager), driven with XTest: pointer drags and key presses arrive the way a
// person's do, while new inputs keep arriving.
#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorContent.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleTextEditor.h"
#include "Inspector/SubtitlesPage.h"
#include "InspectorTestSupport.h"
#include "X11TestDriver.h"

namespace {

// Holds the window, the input driver and the log for tests that need real X events. Widgets added
// to the column become children of the window and are deleted with it, so the tests create them
// with new and do not free them.
class InspectorX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping or failing in SetUp keeps the test body from running, so the tests may rely on
        // a working driver and a layout.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        column = new QVBoxLayout(&window);
        window.setGeometry(200, 200, 320, 240);
    }
    void showWindow()
    {
        window.show();
        // Waits for the window to be exposed before asking for activation, and for activation
        // before returning, since the tests send keys that need a focused widget in an active
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHangDeadlineMs));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kHangDeadlineMs));
    }
    QPoint global(InspectorSlider* slider, double value) const
    {
        // XTest moves the pointer in screen coordinates, so the knob's position inside the slider
        // is mapped to global ones.
        return slider->mapToGlobal(slider->knobCentre(value).toPoint());
    }
    // Sends what XTest queued and processes events until `done` holds.
    bool until(const std::function<bool()>& done)
    {
        // Without this, requests could still sit in the client's buffer while the loop below waits
        // for their effect.
        driver.sync();
        return processEventsUntil(done);
    }
    // Presses the knob at `from`, moves through the values in `via` (each
    // seen by the slider, and `between` holding, before the next) and lets go.
    void drag(
        InspectorSlider* slider, double from, const std::vector<double>& via,
        const std::function<bool()>& between = [] { return true; })
    {
        driver.movePointer(global(slider, from));
        // The press may follow only once the slider has seen the pointer arrive; otherwise it
        // could be handled at the old position. A failed assertion ends this helper, not the
        // calling test.
        ASSERT_TRUE(until([&] { return slider->underMouse(); }));
        driver.button(1, true);
        ASSERT_TRUE(until([&] { return slider->inGesture(); }));
        for (double v : via) {
            driver.movePointer(global(slider, v));
            // The allowed distance is 2 % of the range, to absorb rounding to whole pixels: 2 on a
            // slider from 0 to 100, 0.04 on one from 1 to 3.
            ASSERT_TRUE(
                until([&] { return std::abs(slider->knobValue() - v) < 0.02 * (slider->upper() - slider->lower()); }));
            ASSERT_TRUE(until(between));
        }
        driver.button(1, false);
        ASSERT_TRUE(until([&] { return !slider->inGesture(); }));
    }
    void typeKey(uint32_t keysym)
    {
        // Press and release are just queued here; a later call of until() sends them.
        driver.key(keysym, true);
        driver.key(keysym, false);
    }

    X11TestDriver driver;
    QWidget window;
    QVBoxLayout* column = nullptr;
    EventLog log;
};

} // namespace

TEST_F(InspectorX11Test, LabeledSliderDragReportsOnceAfterEditingEnds)
{
    double value = 30;
    // The binding's setter logs its own "write" entry, so that writes during the drag can be told
    // apart from the closing "changed".
    auto* slider = new LabeledSlider({ QStringLiteral("Padding"),
        { [&] { return value; },
            [&](const double& v) {
                value = v;
                log.add("write");
            } },
        0, 100, QStringLiteral("%"), QString(), 0, [&] { log.add("changed"); },
        [&](bool editing) { log.add(editing ? "editing:true" : "editing:false"); } });
    column->addWidget(slider);
    showWindow();
    drag(slider->slider(), 30, { 45, 60, 75 });
    // The report can arrive after the gesture itself has ended, so the test waits for it and does
    // not read the log at once.
    ASSERT_TRUE(processEventsUntil([&] { return log.count("changed") > 0; }));
    EXPECT_EQ(log.events.front(), "editing:true");
    EXPECT_EQ(log.count("changed"), 1);
    EXPECT_EQ(log.count("editing:false"), 1);
    ASSERT_GE(log.events.size(), 2u);
    // The number of "write" entries depends on how many moves arrive, so the order is checked from
    // both ends of the log: editing starts first, then editing ends just before the single report.
    EXPECT_EQ(log.events[log.events.size() - 2], "editing:false");
    EXPECT_EQ(log.events.back(), "changed");
    EXPECT_NEAR(value, 75, 1.5);
}

TEST_F(InspectorX11Test, CommitSliderCommitsTheReleasedValueWhileInputsKeepArriving)
{
    std::vector<double> commits;
    double display = 1.5;
    // Captures by reference, so each call packs the current display value into new inputs, as a
    // rendering owner would.
    auto inputs = [&] {
        return CommitOnReleaseSlider::Inputs { QStringLiteral("Scale"), display,
            [](double v, bool) { return QString::asprintf("%.2fx", v); }, 1.0, 3.0,
            [&](double v) { commits.push_back(v); } };
    };
    auto* slider = new CommitOnReleaseSlider(inputs());
    column->addWidget(slider);
    // The panel beside it gets its inputs replaced on the same beat.
    InspectorTab tab = InspectorTab::zoom;
    InspectorPanelInputs panelInputs;
    panelInputs.activeTab = Binding<InspectorTab>::over(tab);
    auto* panel = new InspectorPanel(panelInputs);
    column->addWidget(panel);
    showWindow();
    QWidget* content = panel->content();

    // Every 50 ms the owner renders again, with a display that drifts.
    QTimer rerender;
    int renders = 0;
    QObject::connect(&rerender, &QTimer::timeout, [&] {
        ++renders;
        // Drifts between 1.50 and 1.56, far from the dragged values, so a knob that followed the
        // inputs would fail the drag's position check.
        display = 1.5 + 0.01 * (renders % 7);
        slider->setInputs(inputs());
        panel->setInputs(panelInputs);
    });
    rerender.start(50);
    InspectorSlider* knob = slider->slider();
    // Each step of the drag sees at least one new render.
    int seen = renders;
    // The extra condition holds back the next move until the timer has fired again, so new inputs
    // are sure to reach the slider in the middle of the gesture.
    drag(knob, knob->knobValue(), { 1.8, 2.1, 2.4 }, [&] {
        if (renders <= seen)
            return false;
        seen = renders;
        return true;
    });
    rerender.stop();
    // Neither the moves nor the renders may commit; the one entry comes from the release.
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NEAR(commits[0], 2.4, 0.05);
    EXPECT_EQ(panel->content(), content);
}

TEST_F(InspectorX11Test, TypedTextSurvivesNewInputs)
{
    QString model = QStringLiteral("");
    auto inputs = [&] {
        return SubtitleTextEditor::Inputs { model, [&](const QString& t) { log.add("commit:" + t.toStdString()); },
            [&](const QString& t) { log.add("preview:" + t.toStdString()); } };
    };
    auto* editor = new SubtitleTextEditor(inputs());
    column->addWidget(editor);
    showWindow();
    QPlainTextEdit* field = editor->field();
    // Focus is taken with a real click; the pointer must be over the field before the button is
    // pressed.
    driver.movePointer(field->mapToGlobal(QPoint(20, 10)));
    ASSERT_TRUE(until([&] { return field->underMouse(); }));
    driver.click(1);
    ASSERT_TRUE(until([&] { return editor->isFieldFocused(); }));

    const uint32_t keys[] = { XK_h, XK_e, XK_l, XK_l, XK_o };
    for (size_t i = 0; i < std::size(keys); ++i) {
        typeKey(keys[i]);
        // Waits for the letter to land before the model is replaced, so each replacement hits a
        // field with typed, uncommitted text. A field that took over "outside 0" would have the
        // wrong length at the next letter.
        ASSERT_TRUE(until([&] { return field->toPlainText().size() == qsizetype(i + 1); }));
        // Another edit elsewhere hands the editor a new model text.
        model = QStringLiteral("outside %1").arg(i);
        editor->setInputs(inputs());
    }
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hello"));
    // One preview per letter and no commit yet: replacing the model must count as neither. Leaving
    // the field with Tab commits the typed text once.
    EXPECT_EQ(log.count("preview"), 5);
    EXPECT_EQ(log.count("commit"), 0);
    typeKey(XK_Tab);
    ASSERT_TRUE(until([&] { return !editor->isFieldFocused(); }));
    EXPECT_EQ(log.events.back(), "commit:hello");
    EXPECT_EQ(log.count("commit"), 1);
}

TEST_F(InspectorX11Test, ArrowKeysReportOncePerStep)
{
    double value = 50;
    auto* slider = new LabeledSlider(
        { QStringLiteral("Volume"), Binding<double>::over(value), 0, 100, QStringLiteral("%"), QString(), 0,
            [&] { log.add("changed"); }, [&](bool editing) { log.add(editing ? "editing:true" : "editing:false"); } });
    column->addWidget(slider);
    showWindow();
    slider->slider()->setFocus();
    ASSERT_TRUE(until([&] { return slider->slider()->hasFocus(); }));
    // Moves the pointer off the slider so that hovering plays no part; the keys reach it through
    // focus alone.
    driver.movePointer(window.mapToGlobal(QPoint(-50, -50))); // away from the slider
    for (uint32_t key : { XK_Right, XK_Right, XK_Left, XK_Right })
        typeKey(key);
    // Right, right, left, right takes the value from 50 through 51, 52 and 51 back to 52, giving
    // four reports although the net change is 2.
    ASSERT_TRUE(until([&] { return log.count("changed") == 4; }));
    const std::vector<std::string> step { "editing:true", "editing:false", "changed" };
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), step.begin(), step.end());
    // Compares the whole log, so an extra or merged report fails. The binding writes straight into
    // the variable and leaves no entry of its own.
    EXPECT_EQ(log.events, expected);
    EXPECT_NEAR(value, 52, 1e-9);
}

// The "Generate from Audio" row is one button across the page: a click on
// its label and a click on the empty half beside it each start a run.
TEST_F(InspectorX11Test, TheWholeGenerateRowStartsARun)
{
    InspectorPanelInputs in;
    InspectorPanelState state;
    in.onGenerateSubtitles = [&] { log.add("generate"); };
    auto* page = new SubtitlesPageControls;
    column->addWidget(page);
    page->setInputs(in, state);
    showWindow();
    ASSERT_EQ(page->showing(), SubtitlesPageControls::Showing::generateButton);
    QAbstractButton* row = page->generateButton();
    // The height is mapped into the page's coordinates, because the click positions are given as
    // fractions of the page's width.
    const int y = row->mapTo(page, row->rect().center()).y();
    for (const double across : { 0.15, 0.8 }) {
        SCOPED_TRACE(across);
        const QPoint at = page->mapToGlobal(QPoint(int(across * page->width()), y));
        driver.movePointer(at);
        // Waits until Qt sees the pointer at the target, so that the click cannot land at the
        // previous position.
        ASSERT_TRUE(until([&] { return QCursor::pos() == at; }));
        const int before = log.count("generate");
        driver.click(1);
        // Counted against the number before the click, so each position has to start exactly one
        // run by itself.
        EXPECT_TRUE(until([&] { return log.count("generate") == before + 1; }));
    }
}
