// The inspector column and the toolbar in an editor window on the test
// display, driven with XTest: a "Padding" drag changes "edits.json" once and
// an undo gives the earlier file back; the crop switch and the edit button;
// a preset saved in one window shows, applies and is deleted in a second;
// the tab strip's arrows and the contrast of every inspector text.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "../Platform/Capture/X11TestDriver.h"
#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/InspectorColumn.h"
#include "Editor/PlayerLayerView.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineRuler.h"
#include "Editor/VideoPreviewView.h"
#include "EditorFakes.h"
#include "Inspector/CanvasPage.h"
#include "Inspector/InspectorIconSidebar.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleTextEditor.h"
#include "Model/EditStateEncoding.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/Ui/Theme.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kEnd = 0xff57;
constexpr uint32_t kBackSpace = 0xff08;

struct Window {
    EditorHarness editor;
    InspectorColumn* column = nullptr;
    EditorToolbar* toolbar = nullptr;
};

class InspectorColumnX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        settings = std::make_unique<SettingsStore>(home.filePath(QStringLiteral("settings.conf")));
        presets = std::make_unique<PresetManager>(
            home.filePath(QStringLiteral("Norvella")), *settings, [](const std::string&) {});
    }

    Window& open(const std::string& name, QPoint at, const SessionSpec& spec = {}, bool realTimeline = false,
        bool realPreview = false)
    {
        windows.push_back(std::make_unique<Window>());
        Window& w = *windows.back();
        const fs::path session = writeSession(fs::path(home.path().toStdString()) / "Norvella" / name, spec);
        EditorSlots editorSlots = EditorSlots::standIns();
        if (realTimeline) {
            editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
            editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
        }
        if (realPreview)
            editorSlots.preview = VideoPreviewView::slot({});
        editorSlots.inspectorColumn = [this, &w](TimelineView& view, QWidget* parent) -> QWidget* {
            w.column = new InspectorColumn(view, { presets.get(), nullptr }, parent);
            return w.column;
        };
        editorSlots.toolbarItems = [this, &w](TimelineView& view, QWidget* parent) -> QWidget* {
            w.toolbar = new EditorToolbar(view, *presets, parent);
            return w.toolbar;
        };
        EditorServices services = w.editor.services();
        services.saveGlobalPreset = EditorToolbar::presetSaver(*presets);
        w.editor.view = new TimelineView(session, services, editorSlots, w.editor.window.get());
        w.editor.window->setCentralWidget(w.editor.view);
        w.editor.window->setGeometry(QRect(at, QSize(1200, 760)));
        w.editor.window->show();
        EXPECT_TRUE(processEventsUntil([&] { return w.editor.view->player().isLoaded() && w.column; }));
        settle();
        return w;
    }
    void settle()
    {
        driver.settleQt();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static QPoint onScreen(QWidget* widget, QPointF local) { return widget->mapToGlobal(local.toPoint()); }
    static Json edits(TimelineView& view)
    {
        view.player().waitForSaves();
        std::ifstream in(view.sessionFolder() / "edits.json");
        return in ? Json::parse(in) : Json();
    }
    static double padding(const Json& edits)
    {
        return edits.contains("screenStyling") ? edits["screenStyling"].value("paddingPercent", 0.0) : 0.0;
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            driver.key(uint32_t(c), true);
            driver.key(uint32_t(c), false);
        }
        driver.sync();
        settle();
    }
    void press(uint32_t keysym)
    {
        driver.key(keysym, true);
        driver.key(keysym, false);
        driver.sync();
        settle();
    }
    void clickOn(QWidget* widget)
    {
        driver.movePointer(onScreen(widget, QRectF(widget->rect()).center()));
        settle();
        driver.click(1);
        settle();
    }

    TestHome home;
    X11TestDriver driver;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<PresetManager> presets;
    std::vector<std::unique_ptr<Window>> windows;
};

} // namespace

TEST_F(InspectorColumnX11Test, PaddingDragSavesOnceAndUndoGivesThePaddingBack)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 });
    TimelineView& view = *w.editor.view;
    auto* canvas = w.column->findChild<CanvasSectionContent*>();
    ASSERT_NE(canvas, nullptr);
    InspectorSlider* slider = canvas->paddingSlider()->slider();
    const Json before = edits(view);
    const size_t undo = view.player().undoStack().size();

    driver.drag(onScreen(slider, slider->knobCentre(0)), onScreen(slider, slider->knobCentre(5)),
        onScreen(slider, slider->knobCentre(10)), [this] { settle(); });
    settle();
    ASSERT_TRUE(processEventsUntil([&] { return padding(edits(view)) > 5; }));
    EXPECT_NEAR(padding(edits(view)), 10, 0.5);
    EXPECT_EQ(view.player().undoStack().size(), undo + 1);

    // The session had no styling of its own: the undo step holds the one
    // shown before the drag, so the preview goes back to it too.
    w.editor.command(NotificationName::timelineUndo);
    ASSERT_TRUE(processEventsUntil([&] { return padding(edits(view)) == padding(before); }));
    EXPECT_EQ(view.player().sessionInfo()->styling.paddingPercent, padding(before));
    settle();
    EXPECT_EQ(view.styling().paddingPercent, padding(before));
    Json withoutStylings = edits(view);
    withoutStylings.erase("screenStyling");
    withoutStylings.erase("cameraStyling");
    EXPECT_EQ(withoutStylings, before) << "the rest of the file as it was";
}

TEST_F(InspectorColumnX11Test, CropSwitchAndEditButton)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 });
    TimelineView& view = *w.editor.view;
    auto* crop = w.column->findChild<CropSectionContent*>();
    ASSERT_NE(crop, nullptr);
    clickOn(crop->enableSwitch()->toggle());
    ASSERT_TRUE(processEventsUntil([&] { return edits(view).contains("screenStyling"); }));
    const Rect rect = edits(view)["screenStyling"].get<ScreenStyling>().cropRect;
    EXPECT_NEAR(rect.origin.x, 0.1, 1e-9);
    EXPECT_NEAR(rect.origin.y, 0.1, 1e-9);
    EXPECT_NEAR(rect.size.width, 0.8, 1e-9);
    EXPECT_NEAR(rect.size.height, 0.8, 1e-9);
    ASSERT_TRUE(processEventsUntil([&] { return crop->editButton()->isVisible(); }));
    EXPECT_EQ(crop->editButton()->text(), QStringLiteral("Edit region on preview"));

    clickOn(crop->editButton());
    ASSERT_TRUE(processEventsUntil([&] { return view.player().isEditingCrop(); }));
    settle();
    EXPECT_EQ(crop->editButton()->text(), QStringLiteral("Done editing"));
    const size_t undo = view.player().undoStack().size();
    clickOn(crop->editButton());
    ASSERT_TRUE(processEventsUntil([&] { return !view.player().isEditingCrop(); }));
    EXPECT_EQ(view.player().undoStack().size(), undo) << "\"Done editing\" without a change takes no step";
}

TEST_F(InspectorColumnX11Test, PresetSharedBetweenWindows)
{
    Window& first = open("2026-03-01_10-15-30", { 20, 20 });
    Window& second = open("2026-03-02_11-00-00", { 400, 200 });
    ScreenStyling styling = first.editor.view->styling();
    styling.paddingPercent = 9;
    first.editor.view->setStyling(styling);
    first.editor.dialogs.typed.push_back(QStringLiteral("Shared"));
    first.editor.dialogs.answers.push_back(0);
    first.toolbar->presetsMenu()->actions().last()->trigger(); // "Save Current as Preset..."
    ASSERT_TRUE(processEventsUntil([&] { return presets->globalPresets().size() == 1; }));

    QAction* apply = nullptr;
    for (QAction* action : second.toolbar->presetsMenu()->actions())
        if (action->text() == QStringLiteral("Shared"))
            apply = action;
    ASSERT_NE(apply, nullptr);
    apply->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return padding(edits(*second.editor.view)) == 9; }));

    QMenu* remove = second.toolbar->presetsMenu()->actions().last()->menu();
    ASSERT_NE(remove, nullptr);
    remove->actions().first()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return presets->globalPresets().empty(); }));
    EXPECT_EQ(first.toolbar->presetsMenu()->actions().size(), 3);
}

// Ten presses and releases on slider knobs that do not move them leave the
// undo history and "edits.json" as they were.
TEST_F(InspectorColumnX11Test, BareClicksOnSliderKnobsChangeNothing)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 });
    TimelineView& view = *w.editor.view;
    const Json before = edits(view);
    const size_t undo = view.player().undoStack().size();
    std::vector<InspectorSlider*> sliders;
    for (InspectorSlider* slider : w.column->findChildren<InspectorSlider*>())
        if (slider->isVisible())
            sliders.push_back(slider);
    ASSERT_FALSE(sliders.empty());
    for (int i = 0; i < 10; ++i) {
        InspectorSlider* slider = sliders[std::size_t(i) % sliders.size()];
        driver.movePointer(onScreen(slider, slider->knobCentre(slider->knobValue())));
        settle();
        driver.click(1);
        settle();
    }
    EXPECT_EQ(view.player().undoStack().size(), undo);
    EXPECT_EQ(edits(view), before);
}

// Text typed into a subtitle's field is previewed on every key and saved once
// when editing ends: by Tab, by selecting something else, before "Split at
// Playhead" and when the window closes. The player republishes each preview,
// so by then the model reads like the field.
TEST_F(InspectorColumnX11Test, ATypedSubtitleIsSavedWhenEditingEnds)
{
    SessionSpec spec;
    spec.mic = true;
    spec.edits = editsWithRegions({ region(0, 30) });
    Subtitle first;
    first.id = Uuid::random();
    first.sourceStart = 2;
    first.sourceEnd = 5;
    first.text = "hello";
    Subtitle second = first;
    second.id = Uuid::random();
    second.sourceStart = 10;
    second.sourceEnd = 14;
    second.text = "world";
    spec.edits->subtitles = std::vector { first, second };
    Window& w = open("2026-03-01_10-15-30", { 40, 40 }, spec);
    TimelineView& view = *w.editor.view;
    TimelinePlayer& player = view.player();
    const auto storedTexts = [&] {
        std::vector<std::string> texts;
        const Json stored = edits(view);
        for (const Json& subtitle : stored["subtitles"])
            texts.push_back(subtitle["text"].get<std::string>());
        return texts;
    };
    const auto editField = [&](Uuid id) -> QPlainTextEdit* {
        player.select(TimelineSelection::subtitle(id));
        settle();
        auto* editor = w.column->findChild<SubtitleTextEditor*>();
        if (!editor || !editor->isVisible())
            return nullptr;
        clickOn(editor->field());
        press(kEnd);
        return editor->field();
    };
    const size_t undo = player.undoStack().size();

    ASSERT_TRUE(editField(first.id));
    type(" there");
    EXPECT_EQ(player.subtitles().at(0).text, "hello there") << "each key is previewed";
    EXPECT_EQ(storedTexts(), (std::vector<std::string> { "hello", "world" })) << "and not yet saved";
    press(kTab);
    EXPECT_EQ(storedTexts(), (std::vector<std::string> { "hello there", "world" }));
    EXPECT_EQ(player.undoStack().size(), undo + 1);

    ASSERT_TRUE(editField(first.id));
    type("x");
    player.select(TimelineSelection::subtitle(second.id));
    settle();
    EXPECT_EQ(storedTexts(), (std::vector<std::string> { "hello therex", "world" })) << "a new selection commits";

    ASSERT_TRUE(editField(second.id));
    type("s");
    player.seek(12);
    QAbstractButton* split = nullptr;
    for (QAbstractButton* button : w.column->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("Split at Playhead"))
            split = button;
    ASSERT_NE(split, nullptr);
    clickOn(split);
    EXPECT_EQ(storedTexts(), (std::vector<std::string> { "hello therex", "worlds", "worlds" }))
        << "the split halves carry the typed text";
    EXPECT_EQ(player.undoStack().size(), undo + 4);

    // A typed text that goes back to where it began is no edit.
    QPlainTextEdit* field = editField(first.id);
    ASSERT_TRUE(field);
    type("y");
    press(kBackSpace);
    press(kTab);
    EXPECT_EQ(player.undoStack().size(), undo + 4);

    ASSERT_TRUE(editField(first.id));
    type("z");
    w.editor.window->close();
    settle();
    EXPECT_EQ(storedTexts().at(0), "hello therexz") << "closing the window commits";
    const EditState reopened = SessionLoader::loadEditState(view.sessionFolder(), 0).editState;
    EXPECT_EQ(reopened.subtitles->at(0).text, "hello therexz");
}

// A click on a part of the window that takes no keyboard (the timeline's
// ruler, the preview, the inspector's title bar) ends the
// typing as leaving the field does: the field lets go of the keyboard and
// the text is saved, one undo step for the typing and its end.
TEST_F(InspectorColumnX11Test, AClickAnywhereElseInTheWindowSavesTheTypedSubtitle)
{
    SessionSpec spec;
    spec.mic = true;
    spec.edits = editsWithRegions({ region(0, 30) });
    Subtitle subtitle;
    subtitle.id = Uuid::random();
    subtitle.sourceStart = 2;
    subtitle.sourceEnd = 5;
    subtitle.text = "hello";
    spec.edits->subtitles = std::vector { subtitle };
    Window& w = open("2026-03-01_10-15-30", { 40, 40 }, spec, true, true);
    TimelineView& view = *w.editor.view;
    TimelinePlayer& player = view.player();
    player.select(TimelineSelection::subtitle(subtitle.id));
    settle();
    auto* editor = w.column->findChild<SubtitleTextEditor*>();
    ASSERT_TRUE(editor && editor->isVisible());
    auto* panel = view.findChild<TimelinePanel*>();
    auto* preview = view.findChild<PlayerLayerView*>();
    ASSERT_TRUE(panel && preview);

    struct Target {
        const char* name;
        std::function<QPoint()> point;
    };
    const Target targets[] = {
        { "the timeline's ruler",
            [&] {
                return onScreen(panel->ruler(), QPointF(panel->ruler()->width() * 0.6, panel->ruler()->height() / 2.0));
            } },
        { "the preview", [&] { return onScreen(preview, QRectF(preview->rect()).center()); } },
        // Beside the title at its top, which (unlike the scrolling content
        // below) takes no keyboard either.
        { "the inspector's title bar", [&] { return onScreen(w.column, QPointF(w.column->width() * 0.6, 20)); } },
    };
    std::string expected = subtitle.text;
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const QPoint at = target.point();
        ASSERT_TRUE(view.window()->geometry().contains(at));
        clickOn(editor->field());
        press(kEnd);
        ASSERT_TRUE(editor->isFieldFocused());
        const size_t undo = player.undoStack().size();
        type("ab");
        expected += "ab";
        driver.movePointer(at);
        settle();
        driver.click(1);
        settle();
        EXPECT_FALSE(editor->isFieldFocused()) << "the field kept the keyboard";
        EXPECT_EQ(edits(view)["subtitles"][0]["text"].get<std::string>(), expected);
        EXPECT_EQ(player.undoStack().size(), undo + 1);
        ASSERT_EQ(player.selection(), TimelineSelection::subtitle(subtitle.id));
    }
}

// Four tracks, a keystroke, an annotation and a subtitle, every lane expanded.
static SessionSpec everyLaneExpanded()
{
    SessionSpec spec;
    spec.systemAudio = spec.mic = spec.camera = true;
    spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 1.0, "keyCode": 40,
        "keyType": "key", "displayString": "K", "velocity": 0.8}])";
    spec.edits = *decodeEditState(R"({
      "regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": 30}],
      "annotations": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "shape": {"arrow": {"from": [0.1, 0.2], "to": [0.5, 0.6]}}, "sourceStart": 1, "sourceEnd": 2}],
      "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "sourceStart": 4, "sourceEnd": 5,
        "text": "Hello"}],
      "expandedLanes": {"screen": true, "systemAudio": true, "mic": true, "camera": true}})");
    return spec;
}

// At the default window size a session with four tracks and every lane
// expanded leaves the preview shorter than the tab strip: the strip scrolls
// under the wheel, and each of the nine tabs can be brought into view and
// clicked.
TEST_F(InspectorColumnX11Test, EveryTabIsReachableAtTheDefaultSizeWithEveryLaneExpanded)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 }, everyLaneExpanded(), true);
    TimelineView& view = *w.editor.view;
    ASSERT_EQ(view.player().expandedLaneCount(), 8);
    auto* strip = view.findChild<InspectorIconSidebar*>();
    ASSERT_NE(strip, nullptr);
    ASSERT_LT(strip->parentWidget()->height(), strip->sizeHint().height()) << "the preview holds the whole strip";

    const auto fullyShown = [](QWidget* button) { return button->visibleRegion() == QRegion(button->rect()); };
    for (const InspectorTab tab : allCases<InspectorTab>()) {
        QAbstractButton* button = strip->button(tab);
        // Towards the tab with the wheel, as a person would.
        for (int notch = 0; notch < 12 && !fullyShown(button); ++notch) {
            const bool below = button->mapTo(strip, QPoint(0, 0)).y() > strip->height() / 2;
            driver.movePointer(onScreen(strip, QRectF(strip->stripRect()).center()));
            settle();
            driver.click(below ? 5 : 4);
            settle();
        }
        ASSERT_TRUE(fullyShown(button)) << int(tab);
        clickOn(button);
        EXPECT_EQ(view.activeInspectorTab(), tab) << int(tab);
    }
}

// The strip cut by the preview's edge tells so: the band at the cut end shows
// an arrow, and clicks there (XTest) scroll the strip, picking no tab, until
// the last tab shows whole; then the arrow leads back up from the top end.
TEST_F(InspectorColumnX11Test, ACutTabStripShowsAnArrowAtItsCutEndThatScrollsOnClick)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 }, everyLaneExpanded(), true);
    TimelineView& view = *w.editor.view;
    auto* strip = view.findChild<InspectorIconSidebar*>();
    ASSERT_NE(strip, nullptr);
    ASSERT_LT(strip->height(), strip->sizeHint().height()) << "the preview holds the whole strip";
    ASSERT_EQ(view.activeInspectorTab(), InspectorTab::screen);
    const auto fullyShown = [](QWidget* button) { return button->visibleRegion() == QRegion(button->rect()); };
    QAbstractButton* first = strip->button(InspectorTab::screen);
    QAbstractButton* last = strip->button(InspectorTab::speed);
    ASSERT_TRUE(fullyShown(first));
    ASSERT_FALSE(fullyShown(last));

    // The band 16 pt high at one end of the strip's buttons, as the X server
    // shows it: an arrow there is a small mark standing clear of the band's
    // top and bottom rows, where a button cut at the band would run into its
    // edge.
    const QRect inner = strip->stripRect().adjusted(0, 6, 0, -6);
    const auto band = [&](Qt::Edge edge) {
        const QRect local(
            inner.left() + 2, edge == Qt::TopEdge ? inner.top() : inner.bottom() - 15, inner.width() - 4, 16);
        return QRect(strip->mapToGlobal(local.topLeft()), local.size());
    };
    const auto showsArrow = [&](Qt::Edge edge) {
        settle();
        const QRect area = band(edge);
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        int top = shot.height(), bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) > 90) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom >= 0 && top >= 2 && bottom <= shot.height() - 3 && bottom - top + 1 <= 9;
    };
    EXPECT_TRUE(showsArrow(Qt::BottomEdge));
    EXPECT_FALSE(showsArrow(Qt::TopEdge));

    // Clicks on the arrow at one end until `button` shows whole; none picks a tab.
    const auto clickArrowUntilShown = [&](Qt::Edge edge, QWidget* button) {
        const QPoint arrow = band(edge).center();
        for (int click = 0; click < 12 && !fullyShown(button); ++click) {
            driver.movePointer(arrow);
            settle();
            driver.click(1);
            settle();
            ASSERT_EQ(view.activeInspectorTab(), InspectorTab::screen) << "a click on the arrow picked a tab";
        }
    };
    clickArrowUntilShown(Qt::BottomEdge, last);
    EXPECT_TRUE(fullyShown(last));
    EXPECT_FALSE(fullyShown(first));
    EXPECT_FALSE(showsArrow(Qt::BottomEdge));
    EXPECT_TRUE(showsArrow(Qt::TopEdge));

    clickArrowUntilShown(Qt::TopEdge, first);
    EXPECT_TRUE(fullyShown(first));
    EXPECT_EQ(view.activeInspectorTab(), InspectorTab::screen);
    EXPECT_TRUE(view.player().undoStack().empty()) << "scrolling the strip is no edit";
}

// WCAG's contrast ratio of two opaque colours.
static double contrastRatio(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every text of the inspector's nine pages that a person reads (captions,
// slider read-outs such as "0%" and "0px", secondary labels), as the X server
// shows it: its strongest ink stands out from the colour most of its box
// shows by at least 4.5:1, in the light appearance, in the dark one switched
// to while the window is open, and back in the light one.
TEST_F(InspectorColumnX11Test, EveryInspectorTextReachesAContrastOfFourAndAHalfInBothAppearances)
{
    Window& w = open("2026-03-01_10-15-30", { 40, 40 });
    TimelineView& view = *w.editor.view;
    int checked = 0;
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        settle();
        for (const InspectorTab tab : allCases<InspectorTab>()) {
            view.setActiveInspectorTab(tab);
            settle();
            driver.sync();
            for (InspectorText* text : w.column->findChildren<InspectorText*>()) {
                if (!text->isVisible() || text->text().trimmed().isEmpty()
                    || text->visibleRegion() != QRegion(text->rect()))
                    continue;
                const QPoint at = text->mapToGlobal(QPoint(0, 0));
                const QImage shot = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, at.x(), at.y(), text->width(), text->height())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
                std::map<QRgb, int> counts;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        ++counts[shot.pixel(x, y)];
                const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                    return a.second < b.second;
                })->first;
                double strongest = 1;
                for (const auto& [pixel, count] : counts)
                    strongest = std::max(strongest, contrastRatio(pixel, background));
                EXPECT_GE(strongest, 4.5) << "\"" << text->text().toStdString() << "\" on the "
                                          << InspectorStyle::text(title(tab)).toStdString() << " page, "
                                          << (appearance == Appearance::dark ? "dark" : "light");
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 60);
}
