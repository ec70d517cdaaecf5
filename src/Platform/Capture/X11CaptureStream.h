// CaptureStream on X11 and PulseAudio: a worker thread grabs pictures with
// X11ScreenGrabber at the configured rate into a pool of pixel buffers, and
// PulseSystemAudioCapture records the system audio.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Capture/CaptureStream.h"

class PixelBufferPool;
class PulseSystemAudioCapture;
class X11ScreenGrabber;

class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(CaptureFilter filter, CaptureStreamConfiguration configuration);
    ~X11CaptureStream() override; // stops

    void setVideoHandler(VideoHandler handler) override { m_videoHandler = std::move(handler); }
    void setAudioHandler(AudioHandler handler) override { m_audioHandler = std::move(handler); }
    void setErrorHandler(ErrorHandler handler) override { m_errorHandler = std::move(handler); }
    void setAudioEventHandler(AudioEventHandler handler) override { m_audioEventHandler = std::move(handler); }
    std::expected<void, CaptureError> start() override;
    void stop() override;

    // Whether the windows marked as left out of capture (CaptureExclusion)
    // are left out of the frames (the X server offers Composite). Valid after
    // start().
    bool excludesOwnWindows() const { return m_excludesOwnWindows; }

private:
    void runVideo();
    void reportError(const CaptureError& error);

    const CaptureFilter m_filter;
    const CaptureStreamConfiguration m_configuration;
    VideoHandler m_videoHandler;
    AudioHandler m_audioHandler;
    ErrorHandler m_errorHandler;
    AudioEventHandler m_audioEventHandler;

    std::unique_ptr<X11ScreenGrabber> m_grabber; // the video thread's while it runs
    std::unique_ptr<PixelBufferPool> m_pool;
    std::unique_ptr<PulseSystemAudioCapture> m_audio;
    std::thread m_videoThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_mutex
    std::atomic<bool> m_failed { false };
    bool m_excludesOwnWindows = false;
    bool m_started = false;
};
