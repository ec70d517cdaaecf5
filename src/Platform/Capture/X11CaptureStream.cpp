#include <algorithm>
#include <chrono>
#include <time.h>

#include "Platform/Capture/PulseSystemAudioCapture.h"
#include "Platform/Capture/X11CaptureStream.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Platform/System/Log.h"
#include "Platform/System/SerialQueue.h"

MediaTime captureHostTimeNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MediaTime(static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, 1'000'000'000);
}

X11CaptureStream::X11CaptureStream(CaptureFilter filter, CaptureStreamConfiguration configuration)
    : m_filter(std::move(filter))
    , m_configuration(configuration)
{
}

X11CaptureStream::~X11CaptureStream()
{
    stop();
}

std::expected<void, CaptureError> X11CaptureStream::start()
{
    const CaptureStreamConfiguration& config = m_configuration;
    if (m_started || config.width <= 0 || config.height <= 0 || config.queueDepth < 1
        || !config.minimumFrameInterval.isNumeric() || !config.minimumFrameInterval.isPositive())
        return std::unexpected(CaptureError { CaptureError::Kind::InvalidConfiguration, {} });
    m_started = true;

    X11ScreenGrabber::Target target;
    target.kind = m_filter.kind == CaptureFilter::Kind::Window ? X11ScreenGrabber::Target::Kind::Window
                                                               : X11ScreenGrabber::Target::Kind::Display;
    target.displayId = m_filter.displayId;
    target.area = m_filter.area;
    target.windowId = m_filter.windowId;
    auto grabber = X11ScreenGrabber::create(target);
    if (!grabber)
        return std::unexpected(grabber.error());
    m_grabber = std::move(*grabber);
    m_excludesOwnWindows = m_grabber->paintsOutExcludedWindows();
    if (!m_excludesOwnWindows && target.kind == X11ScreenGrabber::Target::Kind::Display)
        qCWarning(Log::recording(),
            "The X server has no Composite extension: the camera bubble and the recording's panels will "
            "appear in the recording");
    // queueDepth buffers go out at most; one more stays ready for the next grab.
    m_pool = std::make_unique<PixelBufferPool>(config.width, config.height, config.queueDepth + 1);

    if (config.capturesAudio) {
        PulseSystemAudioCapture::Callbacks callbacks;
        callbacks.onBuffer = [this](const AudioSampleBuffer& buffer) {
            if (m_audioHandler && !m_failed)
                m_audioHandler(buffer);
        };
        // The sound server going away, or an output, is the system audio's
        // own: it waits for the server or follows the default output, and
        // the picture goes on whatever befalls it.
        callbacks.onEvent = [this](const AudioCaptureEvent& event) {
            if (m_audioEventHandler && !m_failed)
                m_audioEventHandler(event);
        };
        callbacks.onError = [](const CaptureError& error) {
            qCWarning(
                Log::recording(), "System audio stopped, the picture goes on: %s", error.debugDescription().c_str());
        };
        auto audio = PulseSystemAudioCapture::start(config.sampleRate, config.channelCount, std::move(callbacks));
        if (!audio) {
            m_grabber.reset();
            return std::unexpected(audio.error());
        }
        m_audio = std::move(*audio);
    }
    m_videoThread = std::thread([this] { runVideo(); });
    return {};
}

void X11CaptureStream::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_videoThread.joinable())
        m_videoThread.join();
    if (m_audio) {
        m_audio->stop();
        m_audio.reset();
    }
    m_grabber.reset();
}

void X11CaptureStream::reportError(const CaptureError& error)
{
    if (m_failed.exchange(true))
        return;
    qCWarning(Log::recording(), "Capture stream stopped: %s", error.debugDescription().c_str());
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true; // the video thread ends at its next tick
    }
    m_wake.notify_all();
    if (m_errorHandler)
        m_errorHandler(error);
}

void X11CaptureStream::runVideo()
{
    SerialQueue::nameCurrentThread("com.zarne.norvella.video");
    const auto interval = std::chrono::nanoseconds(
        std::max<int64_t>(1, m_configuration.minimumFrameInterval.convertScale(1'000'000'000).value()));
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
                return;
        }
        const auto now = std::chrono::steady_clock::now();
        next += interval;
        if (next < now)
            next = now + interval; // fell behind: skip the missed ticks, keep the rate

        const int outstanding = m_pool->outstandingCount() + m_grabber->sharedFramesOutstanding();
        if (outstanding >= m_configuration.queueDepth)
            continue; // the receiver holds as many frames as it may
        const MediaTime takenAt = captureHostTimeNow();
        // Straight from the server's shared memory where the picture allows;
        // otherwise copied (and scaled) into a buffer of the pool.
        auto grabbed = m_grabber->grabShared(
            m_configuration.width, m_configuration.height, m_configuration.queueDepth - m_pool->outstandingCount());
        PixelBuffer buffer = grabbed ? std::move(*grabbed) : PixelBuffer();
        if (grabbed && buffer.isNull()) {
            buffer = m_pool->makeBuffer();
            if (buffer.isNull())
                continue;
            auto copied = m_grabber->grab(
                buffer.data(), buffer.width(), buffer.height(), static_cast<size_t>(buffer.bytesPerRow()));
            if (!copied)
                grabbed = std::unexpected(copied.error());
        }
        if (!grabbed) {
            // A window that is unmapped for a moment (minimised, another
            // workspace) or closed sends nothing; the writer repeats its last frame.
            if (grabbed.error().kind == CaptureError::Kind::WindowNotFound)
                continue;
            reportError(grabbed.error());
            return;
        }
        if (m_videoHandler && !m_failed)
            m_videoHandler(CapturedFrame { std::move(buffer), takenAt });
    }
}
