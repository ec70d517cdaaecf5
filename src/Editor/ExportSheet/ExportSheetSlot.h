// The editor window's export-sheet slot: builds an ExportOptionsSheet from the
// inputs the editor hands over, with a run controller owned by the editor's
// root view, so a run outlives its sheet and ends with the window.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class AccountControl;
class Clock;
class CursorImageCache;
class FileManager;
class QWidget;
class TimelineView;
class TimerSource;
struct ExportSheetInputs;

struct ExportSheetEnvironment {
    // The process-wide sign-in; its origins are the uploader's. Not owned.
    AccountControl* account = nullptr;
    // The run's timers and clock. Required; not owned.
    TimerSource* timers = nullptr;
    const Clock* clock = nullptr;
    FileManager* fileManager = nullptr;
    std::function<void(const QUrl&)> openUrl;
    std::function<void(const QString& id, const QString& url, const QString& folder)> writeSharedVideo;
    // What the export draws the recorded cursor with (the preview's); null:
    // no cursor.
    CursorImageCache* cursorImages = nullptr;
};

using ExportSheetFactory = std::function<QWidget*(
    TimelineView& view, const ExportSheetInputs& inputs, std::function<void()> dismiss, QWidget* parent)>;

ExportSheetFactory exportSheetSlot(ExportSheetEnvironment environment);
