// The inspector column and the toolbar in an editor window on the test
// display, driven with XTest: a "Padding" drag changes "edits.json" once and
// an undo gives the earlier file back; the crop switch and the edit button;
// a preset saved in one window shows, applies and is deleted in a second.
#include <filesystem>
#include <fstream>

#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include "../Platform/Capture/X11TestDriver.h"
#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/InspectorColumn.h"
#include "EditorFakes.h"
#include "Inspector/CanvasPage.h"
#include "Inspector/InspectorPanel.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Platform/System/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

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

    Window& open(const std::string& name, QPoint at)
    {
        windows.push_back(std::make_unique<Window>());
        Window& w = *windows.back();
        const fs::path session = writeSession(fs::path(home.path().toStdString()) / "Norvella" / name, {});
        EditorSlots editorSlots = EditorSlots::standIns();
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

TEST_F(InspectorColumnX11Test, PaddingDragSavesOnceAndUndoGivesTheFileBack)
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

    w.editor.command(NotificationName::timelineUndo);
    ASSERT_TRUE(processEventsUntil([&] { return padding(edits(view)) == padding(before); }));
    EXPECT_EQ(edits(view), before);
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
    EXPECT_EQ(view.player().undoStack().size(), undo + 1); // applied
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
