// What the recorder asks of the screen overlays of a recording (the dimming
// of the other screens and of what lies outside a recorded area, and the
// area's border). The recorder interface provides the real panels; until it
// is given one, the recorder uses NullRecordingOverlayPresenter. Main thread.
#pragma once

#include <optional>

#include <QRectF>

#include "Recording/Trackers/CaptureMode.h"

class RecordingOverlayPresenter {
public:
    virtual ~RecordingOverlayPresenter() = default;
    // Window mode: nothing. Area mode: dims the recorded screen outside the
    // area. Every mode: dims every other screen. `displayFrame` is the
    // recorded screen's frame (bottom-left origin).
    virtual void showForRecording(const std::optional<CaptureMode>& mode, const QRectF& displayFrame) = 0;
    // Fades the other screens' dimming out.
    virtual void hideScreenDim() = 0;
    // Fades the area dimming out; nothing without one.
    virtual void hideAreaDim() = 0;
    // Orders the area's border panel out and drops it; nothing without one.
    virtual void closeAreaBorder() = 0;
    // Dims every screen but the given one for about a second (more than one screen only).
    virtual void flashOtherScreens(const QRectF& displayFrame) = 0;
};

// Shows nothing; counts the calls for tests.
class NullRecordingOverlayPresenter final : public RecordingOverlayPresenter {
public:
    void showForRecording(const std::optional<CaptureMode>&, const QRectF&) override { ++showCount; }
    void hideScreenDim() override { ++hideScreenDimCount; }
    void hideAreaDim() override { ++hideAreaDimCount; }
    void closeAreaBorder() override { ++closeAreaBorderCount; }
    void flashOtherScreens(const QRectF&) override { ++flashCount; }

    int showCount = 0;
    int hideScreenDimCount = 0;
    int hideAreaDimCount = 0;
    int closeAreaBorderCount = 0;
    int flashCount = 0;
};
