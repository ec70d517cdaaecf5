// Hands the recording controller the overlays it drives at the start and stop
// of a recording and after its permission check: the real panels of
// RecordingOverlays behind the controller's RecordingOverlayPresenter.
// Main thread.
#pragma once

#include "RecorderUI/RecordingOverlays.h"
#include "Recording/Engine/RecordingOverlayPresenter.h"

class RecordingOverlaysPresenter final : public RecordingOverlayPresenter {
public:
    explicit RecordingOverlaysPresenter(RecordingOverlays& overlays)
        : m_overlays(overlays)
    {
    }

    void showForRecording(const std::optional<CaptureMode>& mode, const QRectF& displayFrame) override
    {
        m_overlays.showForRecording(mode, displayFrame);
    }
    void hideScreenDim() override { m_overlays.hideScreenDim(); }
    void hideAreaDim() override { m_overlays.hideAreaDim(); }
    void closeAreaBorder() override { m_overlays.hideAreaBorder(); }
    void flashOtherScreens(const QRectF& displayFrame) override { m_overlays.flashOtherScreens(displayFrame); }

private:
    RecordingOverlays& m_overlays;
};
