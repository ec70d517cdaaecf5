// The pieces of an editor window that other areas build: the preview, the
// inspector column, the timeline panel, the floating
// transport bar, the toolbar items after the project-name field and the export
// sheet's content. Each is a factory the root view calls once when the session
// has loaded (the sheet's each time it opens); standIns() gives empty widgets
// of the sizes the root view lays out, for pieces not built yet.
//
// Main thread. Every factory returns a new widget with `parent` as its parent.
#pragma once

#include <functional>

class QWidget;
class TimelineView;
struct ExportSheetInputs;

struct EditorSlots {
    using Factory = std::function<QWidget*(TimelineView& view, QWidget* parent)>;

    // Fills the black preview area; fits itself to the session's aspect ratio.
    Factory preview;
    // The inspector column, laid out at the root view's inspector width.
    Factory inspectorColumn;
    // The timeline panel, given the height the root view works out.
    Factory timelinePanel;
    // The transport bar, floating over the bottom of the window's content.
    Factory transportBar;
    // Items after the project-name field in the window's toolbar.
    Factory toolbarItems;
    // The export sheet's content for `inputs`; `dismiss` closes the sheet.
    std::function<QWidget*(
        TimelineView& view, const ExportSheetInputs& inputs, std::function<void()> dismiss, QWidget* parent)>
        exportSheet;

    static EditorSlots standIns();
};
