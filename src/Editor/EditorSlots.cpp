/*
 * Fills every editor slot with an empty widget that carries the slot's name and size limits
 * standing for the piece's place in the layout. The factories capture nothing, so the returned
 * EditorSlots depends on no other object.
 */
#include <QDialog>
#include <QVBoxLayout>
#include <QWidget>

#include "Editor/EditorSlots.h"
#include "Editor/TimelineView.h"

namespace {

QWidget* standIn(const char* name, QWidget* parent, QSize minimum, QSize maximum = {})
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setMinimumSize(minimum);
    // A default QSize is -1 by -1 and so not valid: without a maximum argument the widget stays
    // free to grow.
    if (maximum.isValid())
        widget->setMaximumSize(maximum);
    return widget;
}

} // namespace

EditorSlots EditorSlots::standIns()
{
    EditorSlots editorSlots;
    editorSlots.preview = [](TimelineView&, QWidget* parent) { return standIn("preview", parent, QSize(0, 200)); };
    editorSlots.inspectorColumn = [](TimelineView& view, QWidget* parent) {
        // Read when the factory runs and fixed from then on: a width of 280.5 becomes 280, as both
        // minimum and maximum.
        const int width = static_cast<int>(view.inspectorWidth());
        return standIn("inspectorColumn", parent, QSize(width, 0), QSize(width, QWIDGETSIZE_MAX));
    };
    editorSlots.timelinePanel
        = [](TimelineView&, QWidget* parent) { return standIn("timelinePanel", parent, QSize(0, 0)); };
    editorSlots.transportBar = [](TimelineView&, QWidget* parent) {
        return standIn("transportBar", parent, QSize(0, 44), QSize(QWIDGETSIZE_MAX, 44));
    };
    editorSlots.toolbarItems
        = [](TimelineView&, QWidget* parent) { return standIn("toolbarItems", parent, QSize(0, 0)); };
    editorSlots.exportSheet = [](TimelineView&, const ExportSheetInputs&, std::function<void()>, QWidget* parent) {
        return standIn("exportSheet", parent, QSize(380, 240), QSize(380, QWIDGETSIZE_MAX));
    };
    return editorSlots;
}
