// What the picker tests share: starting a pick in the order its owner does,
// and recording what a picker's completion hands on.
#pragma once

#include <optional>

#include <QRectF>

#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"

// The overlays, the monitors and the hint, in that order.
inline void startPick(AreaSelectionPicker& picker)
{
    picker.showOverlays();
    picker.installEventMonitors();
    picker.showInstructionPanel();
}

// The window list first, then as for an area.
inline void startPick(WindowClickPicker& picker)
{
    picker.loadWindowList();
    picker.showOverlays();
    picker.installEventMonitors();
    picker.showInstructionPanel();
}

struct AreaResult {
    int calls = 0;
    std::optional<DisplayInfo> display;
    QRectF rect;

    AreaSelectionPicker::Completion recorder()
    {
        return [this](std::optional<DisplayInfo> d, QRectF r) {
            ++calls;
            display = std::move(d);
            rect = r;
        };
    }
};

struct WindowResult {
    int calls = 0;
    std::optional<WindowInfo> window;

    WindowClickPicker::Completion recorder()
    {
        return [this](std::optional<WindowInfo> w) {
            ++calls;
            window = std::move(w);
        };
    }
};
