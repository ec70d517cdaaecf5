/*
 * Keeps the FPS-preview flag; a reset goes through the setter, so listeners hear of a change.
 */
#include "App/PlaceholderRecorder.h"

void PlaceholderRecorder::setShowFPSPreview(bool show)
{
    if (m_showFPSPreview == show)
        return;
    m_showFPSPreview = show;
    emit showFPSPreviewChanged();
}

void PlaceholderRecorder::restoreDefaultSettings()
{
    setShowFPSPreview(false);
}
