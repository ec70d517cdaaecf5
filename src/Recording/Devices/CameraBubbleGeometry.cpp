/*
 * Computes bubble and panel frames by plain arithmetic on its arguments, with no state kept.
 * Positions count down from the top while screen frames count up from the bottom, hence the
 * recurring 1 - y.
 */
#include <algorithm>

#include "Recording/Devices/CameraBubbleGeometry.h"

namespace CameraBubbleGeometry {

QPointF setupBubbleOrigin(QPointF position, const QRectF& screenFrame)
{
    // On a 1000 x 800 screen at the origin, position (0.5, 0.25) gives x = 500 - 100 = 400 and y =
    // 600 - 56 = 544.
    return { screenFrame.x() + position.x() * screenFrame.width() - kWidth / 2,
        screenFrame.y() + (1 - position.y()) * screenFrame.height() - kSetupHeight / 2 };
}

QPointF recordingBubbleOrigin(QPointF position, const QRectF& screenFrame)
{
    return { screenFrame.x() + position.x() * screenFrame.width() - kWidth / 2,
        screenFrame.y() + (1 - position.y()) * screenFrame.height() - kRecordingHeight / 2 };
}

QPointF controlsOnlyOrigin(const QRectF& screenFrame)
{
    return { screenFrame.x() + screenFrame.width() - kWidth - 20, screenFrame.y() + 20 };
}

QRectF convertedSetupFrame(const QRectF& setupFrame)
{
    // The top edge holds: y 544 with height 112 becomes y 520 with height 136, and both end at
    // 656.
    return { setupFrame.x(), setupFrame.y() - kStripHeight, kWidth, kRecordingHeight };
}

double controlsOnlyHeight(bool showMicLevel)
{
    return (showMicLevel ? 42 : 28) + 40;
}

std::optional<QPointF> normalizedPosition(const QRectF& panelFrame, const QRectF& screenFrame)
{
    if (screenFrame.width() <= 0 || screenFrame.height() <= 0)
        return std::nullopt;
    const QPointF centre = panelFrame.center();
    const double x = (centre.x() - screenFrame.x()) / screenFrame.width();
    const double y = 1 - (centre.y() - screenFrame.y()) / screenFrame.height();
    auto clamp = [](double v) { return std::max(std::min(v, kMaximumNormalized), kMinimumNormalized); };
    return QPointF(clamp(x), clamp(y));
}

QRectF flipped(const QRectF& rect, double firstScreenHeight)
{
    // The rectangle's far edge becomes its origin: with height 1000, y 100 and height 200 give
    // 700, and 700 gives 100 again.
    return { rect.x(), firstScreenHeight - rect.y() - rect.height(), rect.width(), rect.height() };
}

QRectF childFrameInQt(const QRectF& bottomLeftFrame, double parentHeight)
{
    return flipped(bottomLeftFrame, parentHeight);
}

} // namespace CameraBubbleGeometry
