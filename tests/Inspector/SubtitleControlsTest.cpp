#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Inspector/ColorPalette.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleStylingControls.h"
#include "Inspector/SubtitleTextEditor.h"
#include "InspectorTestSupport.h"

namespace {

// A window with the editor and another control to move the focus to. Its
// model takes every commit and hands the editor the new text, as the editor
// window does.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* column = new QVBoxLayout(&window);
        editor = new SubtitleTextEditor(inputs(), &window);
        other = new QLineEdit(&window);
        column->addWidget(editor);
        column->addWidget(other);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Activation focuses the first control; editing starts elsewhere.
        focusElsewhere();
    }
    SubtitleTextEditor::Inputs inputs()
    {
        return { model, [this](const QString& t) { commit(t); },
            [this](const QString& t) {
                log.add("preview:" + t.toStdString());
                if (showsPreviews) {
                    model = t;
                    editor->setInputs(inputs());
                }
            } };
    }
    void commit(const QString& text)
    {
        log.add("commit:" + text.toStdString());
        if (acceptCommits) {
            model = text;
            editor->setInputs(inputs());
        }
    }
    void focusField()
    {
        editor->field()->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return editor->isFieldFocused(); }));
    }
    void focusElsewhere()
    {
        other->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return !editor->isFieldFocused(); }));
    }

    QWidget window;
    SubtitleTextEditor* editor = nullptr;
    QLineEdit* other = nullptr;
    QString model;
    bool acceptCommits = true;
    // The model shows each preview as its text, as the editor window's
    // player does: the model reads like the field by the time editing ends.
    bool showsPreviews = false;
    EventLog log;
};

} // namespace

TEST_F(EditorFixture, TypingPreviewsEachChangeAndCommitsOnceOnFocusLoss)
{
    focusField();
    QTest::keyClicks(editor->field(), "Hello");
    EXPECT_EQ(log.events,
        (std::vector<std::string> { "preview:H", "preview:He", "preview:Hel", "preview:Hell", "preview:Hello" }));
    log.events.clear();
    focusElsewhere();
    EXPECT_EQ(log.events, (std::vector<std::string> { "commit:Hello" }));
    // The model took it: leaving the screen commits nothing more.
    editor->hide();
    EXPECT_EQ(log.count("commit"), 1);
}

// What is committed is measured against the text the subtitle had when
// editing began, not against the model, which already shows the previews.
TEST_F(EditorFixture, AModelThatShowsEachPreviewStillGetsTheCommit)
{
    showsPreviews = true;
    model = "Hi";
    editor->setInputs(inputs());
    focusField();
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->field(), " there");
    ASSERT_EQ(model, QStringLiteral("Hi there"));
    focusElsewhere();
    EXPECT_EQ(log.count("commit"), 1);
    EXPECT_EQ(log.events.back(), "commit:Hi there");
    editor->hide();
    EXPECT_EQ(log.count("commit"), 1) << "committed once";
    editor->show();

    // Typed and deleted back to where editing began: previews, no commit.
    focusField();
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(editor->field(), Qt::Key_A);
    QTest::keyClick(editor->field(), Qt::Key_Backspace);
    focusElsewhere();
    EXPECT_EQ(log.count("commit"), 1);
    EXPECT_EQ(log.events.back(), "preview:Hi there");
}

TEST_F(EditorFixture, TypingBackToTheModelTextCommitsNothing)
{
    model = "Hi";
    editor->setInputs(inputs());
    EXPECT_EQ(editor->field()->toPlainText(), QStringLiteral("Hi"));
    focusField();
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(editor->field(), Qt::Key_A);
    QTest::keyClick(editor->field(), Qt::Key_Backspace);
    focusElsewhere();
    EXPECT_EQ(log.events, (std::vector<std::string> { "preview:Hia", "preview:Hi" }));
}

TEST_F(EditorFixture, TabEndsEditingWithoutATabCharacter)
{
    focusField();
    QTest::keyClicks(editor->field(), "ab");
    QTest::keyClick(editor->field(), Qt::Key_Tab);
    ASSERT_TRUE(processEventsUntil([&] { return !editor->isFieldFocused(); }));
    EXPECT_EQ(editor->field()->toPlainText(), QStringLiteral("ab"));
    EXPECT_FALSE(other->hasFocus());
    EXPECT_EQ(log.count("commit"), 1);
    EXPECT_EQ(log.events.back(), "commit:ab");
}

TEST_F(EditorFixture, OutsideChangesFollowOnlyWithoutFocus)
{
    // Without focus: the field follows, nothing is reported, and leaving the
    // screen afterwards commits nothing (the text is the model's).
    model = "Undone";
    editor->setInputs(inputs());
    EXPECT_EQ(editor->field()->toPlainText(), QStringLiteral("Undone"));
    editor->hide();
    EXPECT_TRUE(log.events.empty());
    editor->show();

    // With focus: the user's working copy stays; the commit compares with the
    // new model text.
    focusField();
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->field(), "!");
    model = "Redone";
    editor->setInputs(inputs());
    EXPECT_EQ(editor->field()->toPlainText(), QStringLiteral("Undone!"));
    focusElsewhere();
    EXPECT_EQ(log.events.back(), "commit:Undone!");
    EXPECT_EQ(log.count("commit"), 1);
}

TEST_F(EditorFixture, LeavingTheScreenCommitsOnceWhenTheModelLags)
{
    acceptCommits = false;
    focusField();
    QTest::keyClicks(editor->field(), "xy");
    // Removed while focused: focus loss and hiding happen together.
    editor->hide();
    EXPECT_EQ(log.count("commit"), 1);
    EXPECT_EQ(log.events.back(), "commit:xy");
}

TEST(SubtitleStylingControlsTest, SizeSliderReportsTheUnroundedSizeOnceAtRelease)
{
    EventLog log;
    std::vector<double> sizes;
    SubtitleStylingControls::Inputs inputs;
    inputs.fontSize = 32;
    inputs.onFontSizeChanged = [&sizes](double size) { sizes.push_back(size); };
    SubtitleStylingControls controls(inputs);
    controls.resize(300, 200);
    controls.show();
    EXPECT_EQ(controls.sizeSlider()->readout(), QStringLiteral("32pt"));
    InspectorSlider* slider = controls.sizeSlider()->slider();

    QTest::mousePress(slider, Qt::LeftButton, {}, slider->knobCentre(32).toPoint());
    QTest::mouseMove(slider, slider->knobCentre(40).toPoint());
    QTest::mouseMove(slider, slider->knobCentre(47.6).toPoint());
    EXPECT_TRUE(sizes.empty());
    const double dragged = controls.localFontSize();
    EXPECT_GT(dragged, 47);
    EXPECT_LT(dragged, 48);
    EXPECT_EQ(controls.sizeSlider()->readout(), QStringLiteral("47pt"));
    // New inputs with another font size during the drag: the slider jumps there.
    inputs.fontSize = 60;
    controls.setInputs(inputs);
    EXPECT_NEAR(slider->knobValue(), 60, 0.01);
    EXPECT_EQ(controls.sizeSlider()->readout(), QStringLiteral("60pt"));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->knobCentre(60).toPoint());
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], controls.localFontSize());

    // A press released in place still reports once, with the unchanged size.
    sizes.clear();
    const QPoint at = slider->knobCentre(slider->knobValue()).toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], controls.localFontSize());
}

TEST(SubtitleStylingControlsTest, HighlightRowsNeedWordTimings)
{
    struct Case {
        bool hasWordTimings, highlightEnabled;
        bool switchShown, paletteShown;
    };
    const Case cases[] = {
        { false, true, false, false },
        { false, false, false, false },
        { true, false, true, false },
        { true, true, true, true },
    };
    std::vector<bool> flips;
    for (const Case& c : cases) {
        SubtitleStylingControls::Inputs inputs;
        inputs.hasWordTimings = c.hasWordTimings;
        inputs.highlightEnabled = c.highlightEnabled;
        inputs.onHighlightEnabledChanged = [&flips](bool on) { flips.push_back(on); };
        SubtitleStylingControls controls(inputs);
        controls.show();
        EXPECT_EQ(controls.highlightSwitch()->isVisible(), c.switchShown);
        EXPECT_EQ(controls.highlightPalette()->isVisible(), c.paletteShown);
        if (c.switchShown) {
            EXPECT_EQ(controls.highlightSwitch()->isOn(), c.highlightEnabled);
            // A flip reports the new state and shows it only once passed back.
            QTest::mouseClick(controls.highlightSwitch()->toggle(), Qt::LeftButton);
            EXPECT_EQ(flips.back(), !c.highlightEnabled);
            EXPECT_EQ(controls.highlightSwitch()->isOn(), c.highlightEnabled);
        }
    }
    EXPECT_EQ(flips.size(), 2u);
}
