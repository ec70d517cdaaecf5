/*
 * Passes frames from the camera thread to the main thread through a single slot behind a mutex.
 * present() overwrites the slot and posts at most one pending notification; currentImage() copies
 * the frame out under the lock and wraps its pixels afterwards, without holding up the producer.
 */
#include <mutex>

#include "Platform/Camera/CameraBackend.h"
#include "Platform/Camera/CameraPreview.h"
#include "Platform/System/MainThread.h"

struct CameraPreview::State {
    std::mutex mutex;
    CameraFrame frame; // guarded by mutex
    bool notifyPending = false; // guarded by mutex
};

CameraPreview::CameraPreview(QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<State>())
{
}

CameraPreview::~CameraPreview() = default;

void CameraPreview::present(const CameraFrame& frame)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->frame = frame;
        if (m_state->notifyPending)
            return;
        m_state->notifyPending = true;
    }
    postToMain(this, [this] {
        {
            std::lock_guard lock(m_state->mutex);
            // Cleared before the signal, so a frame arriving while slots run posts a new
            // notification. The lock is released first because a slot may call currentImage(),
            // which takes the same non-recursive mutex.
            m_state->notifyPending = false;
        }
        emit frameChanged();
    });
}

QImage CameraPreview::currentImage() const
{
    CameraFrame frame;
    {
        std::lock_guard lock(m_state->mutex);
        frame = m_state->frame;
    }
    if (frame.pixelBuffer.isNull())
        return {};
    // The image borrows the frame's pixels and keeps them alive while it lives.
    auto* keeper = new PixelBuffer(frame.pixelBuffer);
    const PixelBuffer& pixels = *keeper;
    return QImage(
        pixels.data(), pixels.width(), pixels.height(), pixels.bytesPerRow(), QImage::Format_RGB32,
        [](void* info) { delete static_cast<PixelBuffer*>(info); }, keeper);
}
