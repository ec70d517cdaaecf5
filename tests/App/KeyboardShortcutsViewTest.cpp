/*
 * Pins the keyboard shortcut list and the ways it is dismissed. The table is checked as plain
 * data, then the view is driven on its own with a counting callback, and last it is opened through
 * the application as a sheet. In that last case the Done button has to travel back through the
 * view's callback to clear the application's flag and remove the sheet.
 */
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "App/KeyboardShortcutsView.h"
#include "App/SheetDialog.h"
#include "AppFixture.h"

TEST(KeyboardShortcutsViewTest, SectionsAndRows)
{
    // Flattening titles and rows into one list lets a single comparison cover wording, keys and
    // order; a row moved to another section fails too.
    QStringList lines;
    for (const auto& section : KeyboardShortcutsView::sections()) {
        lines << "# " + section.title;
        for (const auto& row : section.rows)
            lines << row.action + " = " + row.keys;
    }
    EXPECT_EQ(lines,
        (QStringList {
            "# General",
            "New Recording = Ctrl+N",
            "Open Session = Ctrl+O",
            "Check for Updates = Menu Bar",
            "Quit = Ctrl+Q",
            "# Playback",
            "Play / Pause = Space",
            "# Timeline",
            "Zoom In = Ctrl++",
            "Zoom Out = Ctrl+-",
            "Fit All = Ctrl+0",
            "Undo = Ctrl+Z",
            "Redo = Ctrl+Shift+Z",
            "# Editing",
            "Toggle Trim Mode = Ctrl+B",
            "Confirm Trim = Ctrl+Backspace",
            "Exit Trim Mode = Esc",
            "Delete Selection = Backspace",
            "# Export",
            "Export = Ctrl+E",
            "Share = Ctrl+Shift+E",
            "# View",
            "My Videos = Ctrl+Shift+V",
            "Toggle FPS Preview = Ctrl+Alt+F",
        }));
}

TEST(KeyboardShortcutsViewTest, DoneAndEscapeDismissAndTheListScrolls)
{
    int dismissed = 0;
    // The callback only counts, so the view stays open after Done and the same instance can take
    // Escape, raising the count from 1 to 2.
    KeyboardShortcutsView view([&] { ++dismissed; });
    view.show();
    EXPECT_EQ(view.size(), QSize(KeyboardShortcutsView::kWidth, KeyboardShortcutsView::kHeight));
    view.doneButton()->click();
    EXPECT_EQ(dismissed, 1);

    // Taller than the room under the header: it scrolls, the header stays.
    QScrollArea* scroll = view.scrollArea();
    EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height());
    EXPECT_FALSE(scroll->widget()->isAncestorOf(view.doneButton()));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    QApplication::setActiveWindow(&view);
    view.doneButton()->setFocus();
    QTest::keyClick(view.doneButton(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
}

TEST(KeyboardShortcutsViewTest, PresentedAsASheetOfTheRecorderWindow)
{
    AppFixture f;
    f.app().setShowKeyboardShortcuts(true);
    SheetDialog* sheet = f.app().keyboardShortcutsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_NE(qobject_cast<KeyboardShortcutsView*>(sheet->content()), nullptr);
    // Asking again while the sheet is up must keep the same object, not stack a second one.
    f.app().setShowKeyboardShortcuts(true);
    EXPECT_EQ(f.app().keyboardShortcutsSheet(), sheet) << "one sheet";
    qobject_cast<KeyboardShortcutsView*>(sheet->content())->doneButton()->click();
    EXPECT_FALSE(f.app().showKeyboardShortcuts());
    // The flag drops at once, but the sheet may go only when events run, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return f.app().keyboardShortcutsSheet() == nullptr; }));
}
