// The selected-item editors inside the real panel, driven through the panel's
// inputs with a recording fake of the editor window's actions.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Inspector/AnnotationEditor.h"
#include "Inspector/CameraKeyframeEditor.h"
#include "Inspector/ColorPalette.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurveEditorCanvas.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/FontPicker.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/SegmentEditor.h"
#include "Inspector/SpeedRangeEditor.h"
#include "Inspector/SubtitleEditor.h"
#include "Inspector/SubtitleTextEditor.h"
#include "Inspector/VolumeKeyframeEditor.h"
#include "Inspector/ZoomRangeEditor.h"
#include "InspectorTestSupport.h"
#include "ItemFixtures.h"
#include "Model/EasingPreset.h"
#include "Platform/Ui/Theme.h"
#include "RecordingCallbacks.h"
#include "Support/TextContrast.h"

using namespace ItemFixtures;

namespace {

// Fixed ids that the fake is told to print as letters, which lets a test compare a whole line such
// as "onToggleZoomRangeEnabled(A)".
const Uuid A = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid B = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid C = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");

// The editor window's side: the items it hands the panel, and the fake.
class ItemEditorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names the ids in the fake before the panel exists, so recorded lines show letters from
        // the first call on.
        fake.name(A, "A");
        fake.name(B, "B");
        fake.name(C, "C");
        auto* column = new QVBoxLayout(&window);
        panel = new InspectorPanel(inputs(), &window);
        // A second place for the focus: moving there ends editing in an editor's text field, which
        // is what triggers a commit.
        elsewhere = new QLineEdit(&window);
        column->addWidget(panel);
        column->addWidget(elsewhere);
        window.resize(InspectorPanel::kDefaultWidth, 900);
        window.show();
        window.activateWindow();
        // Keyboard focus is granted only in an active window, so tests that type depend on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    InspectorPanelInputs inputs()
    {
        // Works on a copy of the model, so a test can edit the model freely and the panel sees
        // nothing until select() or render(). The fake's callbacks are installed on the copy each
        // time.
        InspectorPanelInputs in = model;
        in.selection = selection;
        in.activeTab = Binding<InspectorTab>::over(tab);
        fake.install(in);
        return in;
    }
    void select(std::optional<TimelineSelection> s)
    {
        // Changing the kind or id of the selected item replaces the panel's content, so an editor
        // pointer taken earlier must not be used after such a change.
        selection = s;
        render();
    }
    // New inputs, then what the layouts queued (a new editor shows on the next turn).
    void render()
    {
        panel->setInputs(inputs());
        QCoreApplication::processEvents();
    }
    template <typename Editor> Editor* editor()
    {
        // Expects the content to be of the named editor type. It uses EXPECT because the ASSERT
        // macros return nothing and cannot stand in a function with a result.
        auto* e = qobject_cast<Editor*>(panel->content());
        EXPECT_NE(e, nullptr);
        return e;
    }
    // A drag of a commit-on-release slider's knob from its place to `to`.
    static void dragTo(CommitOnReleaseSlider* slider, double to)
    {
        // The drag begins at the knob's present place, read from the slider, so it works whatever
        // value the model handed over.
        InspectorSlider* knob = slider->slider();
        dragOn(knob, knob->knobCentre(knob->knobValue()).toPoint(), knob->knobCentre(to).toPoint());
    }
    static void clickSwatch(ColorPalette* palette, int index)
    {
        // The position is found in the palette's coordinates, but QTest delivers a click straight
        // to the widget it is given. The child under the point is therefore looked up and the
        // point mapped into it.
        const QPoint at = palette->swatchRect(index).center().toPoint();
        QWidget* row = palette->childAt(at);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(palette, at));
    }
    void focusElsewhere()
    {
        // Both steps are needed: the focus change may take effect later, and a test reads the
        // recorded commit right after this returns.
        elsewhere->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return elsewhere->hasFocus(); }));
    }

    // What the owner would hold. The fake records actions without applying them, so a test that
    // wants the effect of an action writes it here itself and renders.
    InspectorPanelInputs model;
    std::optional<TimelineSelection> selection;
    InspectorTab tab = InspectorTab::screen;
    RecordingCallbacks fake;
    QWidget window;
    InspectorPanel* panel = nullptr;
    QLineEdit* elsewhere = nullptr;
};

// One shape of each kind used below; the kind decides which rows the annotation editor shows.
const AnnotationShape kArrow = AnnotationShape::arrow({ 0.1, 0.1 }, { 0.5, 0.5 });
const AnnotationShape kRectangle = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.3, 0.2 });
const AnnotationShape kText = AnnotationShape::text({ 0.1, 0.1 }, { 0.3, 0.2 });

} // namespace

TEST_F(ItemEditorsTest, MissingItemsShowTheirNotFoundTextAndNothingElse)
{
    using S = TimelineSelection;
    // Items exist, but under other ids (or on the other audio track).
    model.zoomRanges = { zoomRange(B, 0, 1) };
    model.speedRanges = { speedRange(B, 0, 1) };
    model.cameraPiPKeyframes = { cameraKeyframe(B, 0, 0.5, 0.5) };
    // The id A exists here on system audio, so the microphone cases below can pass only if the
    // lookup stays on its own track.
    model.volumeKeyframesPerTrack[TrackID::systemAudio] = { volumeKeyframe(A, 1.0, 0.5f) };
    model.annotations = { annotation(B, kArrow) };
    model.subtitles = { subtitle(B, 0, 1, "hello") };
    struct Case {
        TimelineSelection selection;
        const char* text; // empty: nothing at all
    };
    // The camera segment from A to B has its second keyframe in the model but not its first, and
    // still counts as not found.
    const Case cases[] = {
        { S::zoomRange(A), "Zoom range not found" },
        { S::speedRange(A), "Speed range not found" },
        { S::cameraPiPKeyframe(A), "Keyframe not found" },
        { S::cameraPiPSegment(A, B), "Segment not found" },
        { S::volumeKeyframe(TrackID::mic, A), "Keyframe not found" },
        { S::volumeSegment(TrackID::mic, A, B), "Segment not found" },
        { S::annotation(A), "Annotation not found" },
        { S::subtitle(A), "" },
    };
    for (const Case& c : cases) {
        select(c.selection);
        auto* item = qobject_cast<ItemEditor*>(panel->content());
        // The checks use the common base class, since all these editors share the body and the
        // not-found line.
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isFound());
        EXPECT_FALSE(item->body()->isVisible()) << c.text;
        if (*c.text) {
            // Guards the two dereferences below. A missing subtitle has no such line at all, so
            // the other branch expects null.
            ASSERT_NE(item->notFoundLine(), nullptr);
            EXPECT_TRUE(item->notFoundLine()->isVisible());
            EXPECT_EQ(item->notFoundLine()->text().toStdString(), c.text);
        } else {
            EXPECT_EQ(item->notFoundLine(), nullptr);
        }
    }
    // A vanished item turns the shown editor into its not-found text in place.
    model.speedRanges = { speedRange(A, 0, 1) };
    select(S::speedRange(A));
    auto* speed = editor<SpeedRangeEditor>();
    EXPECT_TRUE(speed->body()->isVisible());
    // The selection stays on the vanished id, so the panel keeps the same editor and has to switch
    // it from body to not-found text.
    model.speedRanges.clear();
    render();
    EXPECT_EQ(panel->content(), speed);
    EXPECT_TRUE(speed->notFoundLine()->isVisible());
    // Showing, missing and losing items must not count as user actions.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ItemEditorsTest, DuplicateIdsEditTheFirstMatch)
{
    using S = TimelineSelection;
    // The first range with id A stands behind one with id B, so neither "first in the list" nor
    // "last match" gives the right result: the wanted one lasts 4.5 - 2.0 = 2.5, the others 9 and
    // 1.
    model.zoomRanges = { zoomRange(B, 0, 9), zoomRange(A, 2.0, 4.5), zoomRange(A, 0, 1) };
    model.speedRanges = { speedRange(A, 10.0, 12.5), speedRange(A, 0, 1) };
    model.cameraPiPKeyframes = { cameraKeyframe(A, 75.46), cameraKeyframe(A, 1) };
    model.annotations = { annotation(A, kText), annotation(A, kArrow) };
    model.subtitles = { subtitle(A, 2.0, 4.5, "first"), subtitle(A, 0, 1, "second") };
    select(S::zoomRange(A));
    EXPECT_EQ(editor<ZoomRangeEditor>()->durationText(), QStringLiteral("2.5s"));
    select(S::speedRange(A));
    EXPECT_EQ(editor<SpeedRangeEditor>()->durationText(), QStringLiteral("2.5s"));
    select(S::cameraPiPKeyframe(A));
    EXPECT_EQ(editor<CameraKeyframeEditor>()->timeText(), QStringLiteral("1:15.4"));
    select(S::annotation(A));
    EXPECT_EQ(editor<AnnotationEditor>()->shapeText(), QStringLiteral("Text"));
    select(S::subtitle(A));
    auto* subtitle = editor<SubtitleEditor>();
    EXPECT_EQ(subtitle->textEditor()->localText(), QStringLiteral("first"));
    EXPECT_EQ(subtitle->durationText(), QStringLiteral("2.5s"));
    EXPECT_EQ(subtitle->timeText(), QStringLiteral("2.0 \u2013 4.5s"));
}

TEST_F(ItemEditorsTest, ZoomRangeEditor)
{
    model.zoomRanges = { zoomRange(A, 2.0, 4.5, 1.5) };
    select(TimelineSelection::zoomRange(A));
    auto* zoom = editor<ZoomRangeEditor>();
    EXPECT_EQ(zoom->durationText(), QStringLiteral("2.5s"));
    EXPECT_EQ(zoom->footerText(), QStringLiteral("1 zoom range"));
    EXPECT_EQ(zoom->scaleSlider()->valueText(), QStringLiteral("1.5x"));
    EXPECT_EQ(zoom->panDuration()->valueText(), QStringLiteral("0.25s"));
    EXPECT_EQ(zoom->fadeInDuration()->valueText(), QStringLiteral("0.5s"));
    // No stored curves: the pickers show "ease", and nothing is reported for it.
    EXPECT_EQ(zoom->fadeInCurve()->canvas()->cp1(), (Point { 0.25, 0.1 }));
    EXPECT_EQ(zoom->fadeOutCurve()->canvas()->cp2(), (Point { 0.25, 1.0 }));
    EXPECT_TRUE(zoom->fadeInCurve()->markedTiles().isEmpty());
    // Filling the controls from the model must not look like an edit; otherwise selecting a range
    // would change it.
    EXPECT_TRUE(fake.calls().empty());

    // "Custom target": off and no hint without a target; on sends the centre.
    EXPECT_FALSE(zoom->customTargetToggle()->isOn());
    EXPECT_FALSE(zoom->targetHint()->isVisible());
    EXPECT_FALSE(zoom->customTargetToggle()->toolTip().isEmpty());
    QTest::mouseClick(zoom->customTargetToggle()->toggle(), Qt::LeftButton);
    // Turning the toggle on asks for the middle of the frame, since there is no earlier target to
    // return to; turning it off further down sends nil.
    EXPECT_EQ(fake.lines().back(), "onUpdateZoomRangeTargetOffset(A, (0.5 0.5))");
    EXPECT_FALSE(zoom->targetHint()->isVisible()); // not until the owner hands it back
    // The test now plays the owner and applies the request. The hint follows the model, not the
    // click, so it appears after this render.
    model.zoomRanges[0].targetOffset = Point { 0.5, 0.5 };
    render();
    EXPECT_TRUE(zoom->targetHint()->isVisible());
    QTest::mouseClick(zoom->customTargetToggle()->toggle(), Qt::LeftButton);
    EXPECT_EQ(fake.lines().back(), "onUpdateZoomRangeTargetOffset(A, nil)");

    // "Enabled" sends the id alone, both ways.
    QTest::mouseClick(zoom->enabledToggle()->toggle(), Qt::LeftButton);
    // Applied by hand between the clicks, so the second click starts from a disabled range. As the
    // call carries no state, the owner has to flip the flag itself.
    model.zoomRanges[0].enabled = false;
    render();
    QTest::mouseClick(zoom->enabledToggle()->toggle(), Qt::LeftButton);
    EXPECT_EQ(fake.callsOf("onToggleZoomRangeEnabled").size(), 2u);
    EXPECT_EQ(fake.lines().back(), "onToggleZoomRangeEnabled(A)");

    // A chosen curve is sent as it is.
    QTest::mouseClick(zoom->fadeOutCurve()->tile(0), Qt::LeftButton);
    // The first tile is the straight line, whose control points are 0 0 and 1 1, so the sent curve
    // can be compared as text.
    EXPECT_EQ(fake.lines().back(), "onUpdateZoomRangeFadeOutCurve(A, curve(0 0 1 1))");

    // The sliders report once, at release, with the released value.
    fake.clear();
    dragTo(zoom->scaleSlider(), 2.5);
    // Stops if the drag gave no report or several, because the next lines read the first call.
    ASSERT_EQ(fake.calls().size(), 1u);
    // Only the start of the line is compared: the released value depends on whole pixels, so the
    // number is checked separately with a tolerance.
    EXPECT_EQ(fake.lines()[0].rfind("onUpdateZoomRangeScale(A, ", 0), 0u);
    EXPECT_NEAR(fake.calls()[0].numbers[0], 2.5, 0.01);
    dragTo(zoom->panDuration(), 0.8);
    ASSERT_EQ(fake.callsOf("onUpdateZoomRangePanDuration").size(), 1u);

    // Two ranges: the footer counts both.
    model.zoomRanges.push_back(zoomRange(B, 5, 6));
    render();
    EXPECT_EQ(zoom->footerText(), QStringLiteral("2 zoom ranges"));
}

TEST_F(ItemEditorsTest, AbsentActionsLeaveControlsMovingAndReportNothing)
{
    model.zoomRanges = { zoomRange(A, 2.0, 4.5, 1.5) };
    select(TimelineSelection::zoomRange(A));
    // Two actions are removed from a copy that goes straight to the panel. Calling render() here
    // would install the fake's callbacks again and undo this.
    auto in = inputs();
    in.onUpdateZoomRangePanDuration = {};
    in.onToggleZoomRangeEnabled = {};
    panel->setInputs(in);
    auto* zoom = editor<ZoomRangeEditor>();
    EXPECT_TRUE(zoom->panDuration()->isVisible());
    dragTo(zoom->panDuration(), 0.8);
    QTest::mouseClick(zoom->enabledToggle()->toggle(), Qt::LeftButton);
    // The drag and the click went to empty callbacks, so the fake must have seen neither, and the
    // calls must not have failed.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ItemEditorsTest, SpeedRangeEditor)
{
    model.speedRanges = { speedRange(A, 10.0, 12.5, 1.004) };
    select(TimelineSelection::speedRange(A));
    auto* speed = editor<SpeedRangeEditor>();
    EXPECT_EQ(speed->durationText(), QStringLiteral("2.5s"));
    // The screen track's footer counts zoom ranges, of which there are none.
    EXPECT_EQ(speed->footerText(), QStringLiteral("0 zoom ranges"));

    struct Case {
        double speed;
        int selected;
        const char* readout;
    };
    // The readout keeps two decimals while the chips match with a tolerance: 1.004 reads "1.00x"
    // and selects the second chip, 1.02 selects none. 4.0 and 0.25 lie outside the presets and
    // select none either.
    const Case cases[] = { { 1.004, 1, "1.00x" }, { 1.02, -1, "1.02x" }, { 0.5, 0, "0.50x" }, { 0.25, -1, "0.25x" },
        { 4.0, -1, "4.00x" } };
    for (const Case& c : cases) {
        // Changed in place under the same id, so the editor pointer taken above stays good through
        // the loop.
        model.speedRanges[0].speed = c.speed;
        render();
        EXPECT_EQ(speed->speedSlider()->valueText().toStdString(), c.readout);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(speed->presetChip(i)->isSelected(), i == c.selected) << c.speed << " chip " << i;
    }
    EXPECT_EQ(speed->presetChip(1)->text(), QStringLiteral("1\u00d7"));
    EXPECT_EQ(speed->presetChip(0)->text(), QStringLiteral("0.5x"));

    // A tap on the preset in effect still reports it.
    model.speedRanges[0].speed = 1.5;
    render();
    // Makes sure the chip is already chosen, since the point is that clicking it reports all the
    // same.
    ASSERT_TRUE(speed->presetChip(2)->isSelected());
    QTest::mouseClick(speed->presetChip(2), Qt::LeftButton);
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onUpdateSpeedRangeSpeed(A, 1.5)" }));

    QTest::mouseClick(speed->enabledToggle()->toggle(), Qt::LeftButton);
    EXPECT_EQ(fake.lines().back(), "onToggleSpeedRangeEnabled(A)");

    // By keyboard: a focused chip takes Space.
    speed->presetChip(3)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return speed->presetChip(3)->hasFocus(); }));
    QTest::keyClick(speed->presetChip(3), Qt::Key_Space);
    // The model still holds 1.5, as nobody applied the earlier report; the chip sends its own
    // preset, whatever is in effect.
    EXPECT_EQ(fake.lines().back(), "onUpdateSpeedRangeSpeed(A, 2)");

    // One drag, one report with the released value.
    fake.clear();
    // Gives the drag a known start and a distance to travel; 2.0 is where it is let go.
    model.speedRanges[0].speed = 1.0;
    render();
    dragTo(speed->speedSlider(), 2.0);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_NEAR(fake.calls()[0].numbers[0], 2.0, 0.01);
}

// Read from the panel's pixels in light and dark: every chip's label, the
// chosen one's too, against its own fill, and the chosen chip stands apart
// from the others without reading its label.
TEST_F(ItemEditorsTest, SpeedPresetChipsReadAndShowTheChosenOneInBothAppearances)
{
    model.speedRanges = { speedRange(A, 10.0, 12.5, 2.0) };
    select(TimelineSelection::speedRange(A));
    auto* speed = editor<SpeedRangeEditor>();
    // Speed 2.0 matches the fourth preset, so index 3 is the chosen chip in the comparisons below.
    ASSERT_TRUE(speed->presetChip(3)->isSelected());
    // The appearance set in the loop belongs to the whole application. The palette is saved here
    // and put back at the end, so later tests see the colours they started with.
    const QPalette before = QGuiApplication::palette();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Theme::apply(appearance);
        render();
        const char* name = appearance == Appearance::dark ? "dark" : "light";
        // One picture of the whole window per appearance, taken after rendering, from which the
        // chips are read.
        const QPixmap shown = window.grab();
        std::vector<TextContrast::Reading> chips;
        for (int i = 0; i < 4; ++i) {
            // Inside the 1-point border, which would pass for the ink.
            chips.push_back(TextContrast::readWidget(shown, &window, speed->presetChip(i), 2));
            // The label is added so that a failure message can name the chip that was hard to
            // read.
            chips.back().text = speed->presetChip(i)->text();
        }
        for (const TextContrast::Reading& chip : chips)
            EXPECT_GE(chip.contrast, TextContrast::kReadable) << name << ": " << TextContrast::describe({ chip });
        // Compares the fill of the chosen chip with each of the three others; a readable label
        // alone would not show which one is chosen.
        for (int i = 0; i < 3; ++i)
            EXPECT_GE(TextContrast::distance(chips[3].ground, chips[i].ground), TextContrast::kApartAtAGlance)
                << name << ": the chosen chip's fill " << chips[3].ground.name().toStdString()
                << " against an unchosen one's " << chips[i].ground.name().toStdString();
    }
    QGuiApplication::setPalette(before);
}

TEST_F(ItemEditorsTest, CameraKeyframeAndSegmentEditors)
{
    model.cameraPiPKeyframes
        = { cameraKeyframe(A, 75.46, 0.3, 0.2), cameraKeyframe(B, 80, 0.5, 0.5), cameraKeyframe(C, 90, 0.7, 0.7) };
    select(TimelineSelection::cameraPiPKeyframe(A));
    auto* keyframe = editor<CameraKeyframeEditor>();
    EXPECT_EQ(keyframe->timeText(), QStringLiteral("1:15.4"));
    EXPECT_EQ(keyframe->footerText(), QStringLiteral("3 keyframes"));
    EXPECT_EQ(keyframe->xSlider()->valueText(), QStringLiteral("0.30"));
    EXPECT_TRUE(keyframe->outCurve()->markedTiles().isEmpty()); // "ease" is no tile

    // Each coordinate goes with the other one as handed.
    dragTo(keyframe->ySlider(), 0.8);
    ASSERT_EQ(fake.calls().size(), 1u);
    // Compared exactly, because x comes unchanged from the model and not from a slider position; y
    // comes from the drag and gets a tolerance.
    EXPECT_EQ(fake.calls()[0].numbers[0], 0.3);
    EXPECT_NEAR(fake.calls()[0].numbers[1], 0.8, 0.01);
    dragTo(keyframe->xSlider(), 0.6);
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_NEAR(fake.calls()[1].numbers[0], 0.6, 0.01);
    // Still 0.2 and not the 0.8 dragged before: the owner has not applied the first report, and
    // the editor sends the other coordinate as last handed to it.
    EXPECT_EQ(fake.calls()[1].numbers[1], 0.2);

    // The segment is found by its first keyframe alone (its `to` is gone) and
    // edits that keyframe's out curve.
    const Uuid gone = Uuid::random();
    select(TimelineSelection::cameraPiPSegment(A, gone));
    auto* segment = editor<SegmentEditor>();
    EXPECT_TRUE(segment->isFound());
    EXPECT_EQ(segment->footerText(), QStringLiteral("3 keyframes"));
    // The third tile is ease-out. The exact numbers are left out of the check below, which looks
    // at the id and the action.
    QTest::mouseClick(segment->curve()->tile(2), Qt::LeftButton);
    const EasingCurve easeOut = easingCurve(EasingPreset::easeOut);
    EXPECT_EQ(fake.lines().back().rfind("onUpdateCameraPiPOutCurve(A, curve(", 0), 0u);
    // Applies the choice as the owner would. The keyframe editor must then mark the same tile,
    // which ties the segment's curve to the out curve of its first keyframe.
    model.cameraPiPKeyframes[0].outCurve = easeOut;
    select(TimelineSelection::cameraPiPKeyframe(A));
    EXPECT_EQ(editor<CameraKeyframeEditor>()->outCurve()->markedTiles(), QList<int> { 2 });

    // Keeps just the selected keyframe, so the footer has to turn to the singular.
    model.cameraPiPKeyframes.resize(1);
    render();
    EXPECT_EQ(editor<CameraKeyframeEditor>()->footerText(), QStringLiteral("1 keyframe"));
}

TEST_F(ItemEditorsTest, VolumeKeyframeAndSegmentEditors)
{
    // Two keyframes on the microphone and three on system audio: the differing counts show which
    // lane a footer has counted.
    model.volumeKeyframesPerTrack[TrackID::mic] = { volumeKeyframe(A, 75.46, 0.5f), volumeKeyframe(B, 80, 1.0f) };
    model.volumeKeyframesPerTrack[TrackID::systemAudio] = { volumeKeyframe(C, 1, 1.0f),
        volumeKeyframe(Uuid::random(), 2, 1.0f), volumeKeyframe(Uuid::random(), 3, 1.0f) };
    select(TimelineSelection::volumeKeyframe(TrackID::mic, A));
    auto* keyframe = editor<VolumeKeyframeEditor>();
    EXPECT_EQ(keyframe->volumeSlider()->valueText(), QStringLiteral("-15 dB"));
    EXPECT_EQ(keyframe->timeText(), QStringLiteral("1:15.4"));
    EXPECT_EQ(keyframe->footerText(), QStringLiteral("2 keyframes")); // the mic's only

    // During the drag the readout is the dragged level's; one report at release.
    InspectorSlider* knob = keyframe->volumeSlider()->slider();
    // Press, moves and release are sent one by one instead of through dragTo(), because the
    // readout has to be checked while the button is down.
    QTest::mousePress(knob, Qt::LeftButton, {}, knob->knobCentre(0.5).toPoint());
    QTest::mouseMove(knob, knob->knobCentre(2.0).toPoint());
    EXPECT_EQ(keyframe->volumeSlider()->valueText(), QStringLiteral("+20 dB"));
    QTest::mouseMove(knob, knob->knobCentre(0.0).toPoint());
    EXPECT_EQ(keyframe->volumeSlider()->valueText(), QStringLiteral("-inf"));
    // Two moves have changed the readout from "+20 dB" to "-inf" without a report; a live report
    // would flood the owner with edits.
    EXPECT_TRUE(fake.calls().empty());
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knob->knobCentre(0.0).toPoint());
    // The end of the range gives exactly 0, so the whole line can be compared without a tolerance.
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onUpdateVolumeKeyframeValue(mic, A, 0)" }));

    // The owner applies it: the readout reads the new level.
    model.volumeKeyframesPerTrack[TrackID::mic][0].volume = 0;
    render();
    EXPECT_EQ(keyframe->volumeSlider()->valueText(), QStringLiteral("-inf"));

    // The segment editor finds the first keyframe on its own track only.
    select(TimelineSelection::volumeSegment(TrackID::mic, A, Uuid::random()));
    auto* segment = editor<SegmentEditor>();
    EXPECT_TRUE(segment->isFound());
    EXPECT_EQ(segment->footerText(), QStringLiteral("2 keyframes"));
    QTest::mouseClick(segment->curve()->tile(0), Qt::LeftButton);
    EXPECT_EQ(fake.lines().back(), "onUpdateVolumeKeyframeOutCurve(mic, A, curve(0 0 1 1))");
    // C exists on system audio only, while A, the second end, is on the microphone. Neither may
    // make up for the missing first keyframe.
    select(TimelineSelection::volumeSegment(TrackID::mic, C, A));
    EXPECT_FALSE(editor<SegmentEditor>()->isFound());
    select(TimelineSelection::volumeKeyframe(TrackID::systemAudio, C));
    EXPECT_EQ(editor<VolumeKeyframeEditor>()->footerText(), QStringLiteral("3 keyframes"));
}

TEST_F(ItemEditorsTest, AnnotationRowsFollowTheShapeAndTheFill)
{
    struct Case {
        AnnotationShape shape;
        std::optional<AnnotationColor> background;
        bool blur;
        QStringList rows;
    };
    // An arrow has no "Fill" row, but "Corners" still appears once a fill colour or blur is set. A
    // rectangle follows the same rule, while text shows "Corners" with or without a fill and has
    // no "Width".
    const QStringList arrow { "Shape", "Duration", "Stroke", "Width", "Delete Annotation" };
    const QStringList arrowFilled { "Shape", "Duration", "Stroke", "Corners", "Width", "Delete Annotation" };
    const QStringList rectangle { "Shape", "Duration", "Stroke", "Fill", "Width", "Delete Annotation" };
    const QStringList rectangleFilled { "Shape", "Duration", "Stroke", "Fill", "Corners", "Width",
        "Delete Annotation" };
    const QStringList text { "Shape", "Duration", "Text", "Stroke", "Fill", "Font Size", "Font", "Align", "Vertical",
        "Corners", "Delete Annotation" };
    const AnnotationColor red { 1.0, 0.2, 0.2, 1.0 };
    const Case cases[] = {
        { kArrow, std::nullopt, false, arrow },
        { kArrow, red, false, arrowFilled },
        { kArrow, std::nullopt, true, arrowFilled },
        { kRectangle, std::nullopt, false, rectangle },
        { kRectangle, red, false, rectangleFilled },
        { kRectangle, std::nullopt, true, rectangleFilled },
        { kText, std::nullopt, false, text },
        { kText, red, true, text },
    };
    for (const Case& c : cases) {
        TimelineAnnotation a = annotation(A, c.shape);
        a.backgroundColor = c.background;
        a.blurFill = c.blur;
        // The list is replaced under the same id, so one editor has to rebuild its rows as the
        // shape and the fill change.
        model.annotations = { a };
        select(TimelineSelection::annotation(A));
        // The local variable hides the fixture's template of the same name within its own
        // initializer, hence the explicit this.
        auto* editor = this->editor<AnnotationEditor>();
        EXPECT_EQ(editor->visibleRows(), c.rows) << editor->shapeText().toStdString();
        EXPECT_EQ(editor->durationText(), QStringLiteral("2.5s"));
        // "None" is offered for the stroke of rectangles and text only.
        EXPECT_EQ(editor->strokePalette()->swatches().front().kind == ColorPalette::SwatchKind::none,
            !std::holds_alternative<AnnotationShape::Arrow>(c.shape.value));
    }
    struct Header {
        AnnotationShape shape;
        const char* name;
        const char* symbol;
    };
    for (const Header& h : { Header { kArrow, "Arrow", "arrow.up.right" },
             Header { kRectangle, "Rectangle", "rectangle" }, Header { kText, "Text", "textformat" } }) {
        model.annotations = { annotation(B, h.shape) };
        select(TimelineSelection::annotation(B));
        EXPECT_EQ(editor<AnnotationEditor>()->shapeText().toStdString(), h.name);
        EXPECT_EQ(editor<AnnotationEditor>()->shapeSymbol().toStdString(), h.symbol);
    }
    // Switching among shapes and fills fills many controls from the model, none of which may
    // report.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ItemEditorsTest, AnnotationPalettesMarkAndReport)
{
    TimelineAnnotation a = annotation(A, kRectangle);
    a.color = { 1.0, 0.2, 0.2, 0.01 }; // a faint red: neither a preset nor "None"
    model.annotations = { a };
    select(TimelineSelection::annotation(A));
    auto* editor = this->editor<AnnotationEditor>();
    // Collects the positions of the marked swatches, so that a test sees a missing mark and a
    // double mark as well as a wrong one. Positions include the "None" swatch.
    auto marked = [](ColorPalette* palette) {
        std::vector<int> out;
        const auto swatches = palette->swatches();
        for (size_t i = 0; i < swatches.size(); ++i)
            if (swatches[i].marked)
                out.push_back(int(i));
        return out;
    };
    EXPECT_TRUE(marked(editor->strokePalette()).empty());
    // The colour part is the blue preset, but an alpha of 0 has to win and mark "None".
    model.annotations[0].color = { 0.2, 0.5, 1.0, 0 };
    render();
    EXPECT_EQ(marked(editor->strokePalette()), std::vector<int> { 0 }); // "None" at alpha exactly 0
    model.annotations[0].color = { 0.2, 0.5, 1.0, 1.0 };
    render();
    EXPECT_EQ(marked(editor->strokePalette()), std::vector<int> { 5 }); // blue, after "None"

    // A blur fill with a colour still set marks "Blur" and no preset.
    model.annotations[0].backgroundColor = AnnotationColor { 1.0, 0.6, 0.0, 1.0 };
    model.annotations[0].blurFill = true;
    render();
    // Position 8 is "Blur", the last choice checked here. The orange underneath comes back as
    // position 1 when blur is switched off below.
    EXPECT_EQ(marked(editor->fillPalette()), std::vector<int> { 8 });
    model.annotations[0].blurFill = false;
    render();
    EXPECT_EQ(marked(editor->fillPalette()), std::vector<int> { 1 });

    // Fill choices: the blur flag and the colour in one call.
    clickSwatch(editor->fillPalette(), 8);
    clickSwatch(editor->fillPalette(), 2);
    clickSwatch(editor->fillPalette(), 0);
    clickSwatch(editor->strokePalette(), 0);
    clickSwatch(editor->strokePalette(), 7);
    // "None" differs between the palettes: the fill is cleared with nil, the stroke gets a colour
    // with alpha 0. Choosing a fill colour also sends false for blur, so one call replaces the
    // whole fill.
    EXPECT_EQ(fake.lines(),
        (std::vector<std::string> { "onUpdateAnnotationFill(A, true, nil)",
            "onUpdateAnnotationFill(A, false, rgba(1 0.2 0.2 1))", "onUpdateAnnotationFill(A, false, nil)",
            "onUpdateAnnotationColor(A, rgba(0 0 0 0))", "onUpdateAnnotationColor(A, rgba(0 0 0 1))" }));

    // "Corners" comes with a fill and goes with it.
    model.annotations[0].backgroundColor.reset();
    render();
    EXPECT_FALSE(editor->visibleRows().contains("Corners"));
    // Blur alone counts as a fill, even though the colour was removed just above.
    model.annotations[0].blurFill = true;
    render();
    EXPECT_TRUE(editor->visibleRows().contains("Corners"));
}

TEST_F(ItemEditorsTest, AnnotationTextStyleControls)
{
    TimelineAnnotation a = annotation(A, kText);
    a.fontSize = 48;
    // Chosen to tell cutting from rounding: 12.7 must read "12px", while rounding would give 13.
    a.textCornerRadius = 12.7;
    a.textAlignment = AnnotationTextAlignment::right;
    a.verticalAlignment = AnnotationVerticalAlignment::top;
    model.annotations = { a };
    select(TimelineSelection::annotation(A));
    auto* editor = this->editor<AnnotationEditor>();
    EXPECT_EQ(editor->fontSizeSlider()->valueText(), QStringLiteral("48pt"));
    EXPECT_EQ(editor->cornersSlider()->valueText(), QStringLiteral("12px"));
    // Right alignment is the third of four buttons, and no other may be current at the same time.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(editor->alignButton(i)->isCurrent(), i == 2);
    EXPECT_TRUE(editor->verticalButton(0)->isCurrent());
    // A tap on the current alignment still reports.
    QTest::mouseClick(editor->alignButton(2), Qt::LeftButton);
    QTest::mouseClick(editor->verticalButton(2), Qt::LeftButton);
    EXPECT_EQ(fake.lines(),
        (std::vector<std::string> {
            "onUpdateAnnotationTextAlignment(A, right)", "onUpdateAnnotationVerticalAlignment(A, bottom)" }));

    // A font choice reports its id.
    std::unique_ptr<QMenu> menu(editor->fontPicker()->buildMenu(nullptr));
    menu->actions()[4]->trigger();
    EXPECT_EQ(fake.lines().back(), "onUpdateAnnotationFontFamily(A, \"Georgia\")");

    fake.clear();
    dragTo(editor->fontSizeSlider(), 120);
    dragTo(editor->cornersSlider(), 30);
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.lines()[0].rfind("onUpdateAnnotationFontSize(A, ", 0), 0u);
    EXPECT_NEAR(fake.calls()[0].numbers[0], 120, 3); // a pixel is over one point here
    EXPECT_EQ(fake.lines()[1].rfind("onUpdateAnnotationTextCornerRadius(A, ", 0), 0u);

    // "Width" has no row for text, so the same editor is switched to an arrow before that slider
    // is dragged.
    model.annotations[0].shape = kArrow;
    model.annotations[0].strokeWidth = 10;
    render();
    // Drops the font size and corner reports, so the count below covers the width drag alone.
    fake.clear();
    dragTo(editor->widthSlider(), 30);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.lines()[0].rfind("onUpdateAnnotationStrokeWidth(A, ", 0), 0u);
}

TEST_F(ItemEditorsTest, AnnotationTextCommitsOnceWhenEditingEnds)
{
    model.annotations = { annotation(A, kText) }; // no text at all
    select(TimelineSelection::annotation(A));
    auto* editor = this->editor<AnnotationEditor>();
    QPlainTextEdit* field = editor->textBox()->field();
    EXPECT_EQ(field->toPlainText(), QString());
    EXPECT_GE(editor->textBox()->height(), AnnotationTextBox::kMinimumHeight);
    field->setFocus();
    // The text box decides by focus whether its typed text or the model's text counts, so typing
    // must not begin before it has the focus.
    ASSERT_TRUE(processEventsUntil([&] { return editor->textBox()->isFieldFocused(); }));
    QTest::keyClick(field, Qt::Key_H);
    // A new annotation list while typing keeps what was typed.
    render();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("h"));
    // Neither typing nor rendering may send the text; leaving the field does so once.
    EXPECT_TRUE(fake.calls().empty());
    focusElsewhere();
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onUpdateAnnotationText(A, \"h\")" }));

    // Return breaks the line; Tab ends editing; the same text is not sent twice.
    model.annotations[0].text = "h";
    render();
    fake.clear();
    field->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return editor->textBox()->isFieldFocused(); }));
    // Puts the caret behind the "h", so that Return and "i" are appended and give "h", a line
    // break and "i".
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "i");
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(processEventsUntil([&] { return !editor->textBox()->isFieldFocused(); }));
    // Hiding is another way for editing to end. The Tab before it has already committed, so this
    // must not send the text again.
    editor->hide();
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onUpdateAnnotationText(A, \"h\ni\")" }));

    // Typing back to the stored text sends nothing.
    editor->show();
    model.annotations[0].text = "h\ni";
    render();
    fake.clear();
    field->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return editor->textBox()->isFieldFocused(); }));
    // The text changes and changes back, which shows that the commit compares with the stored text
    // and does not just remember that something was typed.
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Backspace);
    focusElsewhere();
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ItemEditorsTest, DeleteAnnotationCommitsTheTypedTextFirst)
{
    model.annotations = { annotation(A, kText) };
    select(TimelineSelection::annotation(A));
    auto* editor = this->editor<AnnotationEditor>();
    QPlainTextEdit* field = editor->textBox()->field();
    field->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return editor->textBox()->isFieldFocused(); }));
    // Nothing is sent while typing, so the text is still pending when the delete button is
    // clicked.
    QTest::keyClicks(field, "note");
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    // Whatever happens to the focus afterwards, the text went first and once.
    focusElsewhere();
    // The order matters: once the annotation is deleted, a late text update would refer to an id
    // that is gone. Exactly two lines also rule out a second commit from the focus change.
    EXPECT_EQ(
        fake.lines(), (std::vector<std::string> { "onUpdateAnnotationText(A, \"note\")", "onDeleteAnnotation(A)" }));
}

TEST_F(ItemEditorsTest, SubtitleSplitAndDeleteCommitTheTypedTextFirst)
{
    model.subtitles = { subtitle(A, 2.0, 4.5, "hello") };
    select(TimelineSelection::subtitle(A));
    auto* editor = this->editor<SubtitleEditor>();
    // The button shows a symbol and no text, so the test identifies it by the symbol's name.
    EXPECT_EQ(editor->deleteButton()->text(), QString());
    EXPECT_EQ(editor->deleteButton()->symbol(), QStringLiteral("trash"));
    QPlainTextEdit* field = editor->textEditor()->field();

    struct Case {
        QAbstractButton* button;
        const char* action;
    };
    // The model is not updated between the rounds, so the text grows: the first round commits
    // "hello!" and the second "hello!!".
    for (const Case& c : { Case { editor->splitButton(), "onSplitSubtitle(A)" },
             Case { editor->deleteButton(), "onDeleteSubtitle(A)" } }) {
        fake.clear();
        field->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return editor->textEditor()->isFieldFocused(); }));
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, "!");
        QTest::mouseClick(c.button, Qt::LeftButton);
        // Read back from the field and not written out, as it differs per round.
        const std::string typed = field->toPlainText().toStdString();
        focusElsewhere();
        const auto lines = fake.lines();
        // Protects the three index reads below; the exact count follows after them, so that a
        // failure first shows which lines were wrong.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "onPreviewSubtitleText(A, \"" + typed + "\")");
        EXPECT_EQ(lines[1], "onUpdateSubtitleText(A, \"" + typed + "\")");
        EXPECT_EQ(lines[2], c.action);
        EXPECT_EQ(lines.size(), 3u);
    }
    // With nothing typed, the button only acts.
    fake.clear();
    // Makes the stored text equal to the field's, so there is nothing to commit and the split must
    // come alone.
    model.subtitles[0].text = field->toPlainText().toStdString();
    render();
    QTest::mouseClick(editor->splitButton(), Qt::LeftButton);
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onSplitSubtitle(A)" }));
}

TEST_F(ItemEditorsTest, SubtitleFieldBelongsToItsSubtitle)
{
    model.subtitles = { subtitle(A, 0, 1, "first"), subtitle(B, 1, 2, "second") };
    select(TimelineSelection::subtitle(A));
    auto* first = editor<SubtitleEditor>();
    QPlainTextEdit* field = first->textEditor()->field();
    field->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return first->textEditor()->isFieldFocused(); }));
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "!");

    // A new list for the same subtitle keeps the field, its text and focus.
    model.subtitles.push_back(subtitle(C, 3, 4, "third"));
    render();
    EXPECT_EQ(panel->content(), first);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("first!"));

    // Another subtitle: the old field commits with the old id, then the new
    // subtitle shows its own text in a fresh field.
    fake.clear();
    select(TimelineSelection::subtitle(B));
    // The model already shows B as selected when this arrives, so the old field must have kept its
    // own id; sending B would overwrite the second subtitle with the first one's text.
    EXPECT_EQ(fake.lines(), (std::vector<std::string> { "onUpdateSubtitleText(A, \"first!\")" }));
    auto* second = editor<SubtitleEditor>();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->textEditor()->localText(), QStringLiteral("second"));
    // Focus is not carried over to the new field, so keys typed next cannot end up in a subtitle
    // the user has not clicked into.
    EXPECT_FALSE(second->textEditor()->isFieldFocused());
}
