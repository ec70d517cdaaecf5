// Fakes of the recording controller's services: shareable content, a capture
// stream the test feeds by hand, the lid, permissions, and one fixture that
// wires them with the device fakes, a manual clock and recording analytics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Capture/CaptureContent.h"
#include "Platform/Capture/CaptureStream.h"
#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Capture/FakeInputMonitor.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Notifications.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "Recording/Engine/LidStateMonitor.h"
#include "Recording/Engine/PermissionServices.h"
#include "Recording/Engine/RecordingOverlayPresenter.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/ScreenRecorderServices.h"

// Lets a test drive a ScreenRecorder from memory, with no real screen, microphone, camera or lid.
// RecorderFixture owns the fakes and fills a ScreenRecorderServices with pointers to them and with
// factories. The stream factory records the requested filter and configuration in a shared block,
// through which the test reaches the stream and its counters. The test presets results and errors
// in plain fields, then pushes events by calling the deliver methods or the lid's `set`, which run
// the registered handlers directly on the calling thread.
class FakeCaptureContent final : public CaptureContent {
public:
    std::expected<ShareableContent, CaptureError> shareableContent() override
    {
        // One lock covers the counter, the error and the copy of the content, so a test that
        // changes them while a query may be running must hold `mutex` too. Failed queries are
        // counted as well, and a set error keeps winning over the content until it is cleared.
        std::lock_guard lock(mutex);
        ++queries;
        if (error)
            return std::unexpected(*error);
        return content;
    }
    std::mutex mutex;
    ShareableContent content;
    std::optional<CaptureError> error;
    int queries = 0;
};

// Delivers only what the test hands it.
class FakeCaptureStream final : public CaptureStream {
public:
    // Owned jointly by the fixture and its streams, so the counts and the last configuration can
    // still be read after the recorder has destroyed its stream.
    struct Shared {
        std::atomic<int> started { 0 };
        std::atomic<int> stopped { 0 };
        std::optional<CaptureError> startError;
        CaptureFilter filter;
        CaptureStreamConfiguration configuration;
        // The stream built last, or null once that one is gone; check it before delivering.
        FakeCaptureStream* live = nullptr; // main thread
    };
    explicit FakeCaptureStream(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
        m_shared->live = this;
    }
    ~FakeCaptureStream() override
    {
        // A newer stream may have been built before this one dies. Clearing without the check
        // would then lose the pointer to the newer one.
        if (m_shared->live == this)
            m_shared->live = nullptr;
    }
    void setVideoHandler(VideoHandler handler) override { video = std::move(handler); }
    void setAudioHandler(AudioHandler handler) override { audio = std::move(handler); }
    void setErrorHandler(ErrorHandler handler) override { error = std::move(handler); }
    void setAudioEventHandler(AudioEventHandler handler) override { audioEvent = std::move(handler); }
    std::expected<void, CaptureError> start() override
    {
        // A refused start leaves `running` false and `started` unchanged, so a later stop() is not
        // counted either.
        if (m_shared->startError)
            return std::unexpected(*m_shared->startError);
        ++m_shared->started;
        running = true;
        return {};
    }
    void stop() override
    {
        // Only the first stop after a successful start counts, so repeated stops cannot push
        // `stopped` above `started`.
        if (running)
            ++m_shared->stopped;
        running = false;
    }
    // A frame of the configured size, one colour, at `seconds`. As with a
    // real capture, its buffer counts as held until the recorder lets it go.
    // A speckled frame has a corner of noise, which the encoder cannot
    // shrink: kilobytes a frame, where a plain one takes tens of bytes.
    void deliverFrame(double seconds, uint8_t value = 128, bool speckled = false)
    {
        // Before start, after stop or without a handler the frame is dropped silently, and the
        // held count does not move.
        if (!running || !video)
            return;
        PixelBuffer owned = PixelBuffer::create(m_shared->configuration.width, m_shared->configuration.height);
        owned.fill(value, value, value, 255);
        if (speckled) {
            // The seed comes from the time, so frames at different times carry different noise:
            // 0.5 s gives 3000 before the mixing. `seconds` must not be negative, as that
            // conversion to an unsigned integer is undefined.
            std::uint32_t noise = std::uint32_t(seconds * 6000) * 2654435761u + 1;
            // At most 64 by 64 pixels of four bytes, 16384 bytes in all; smaller frames are
            // covered whole instead of being overrun.
            for (int y = 0; y < std::min(owned.height(), 64); ++y) {
                std::uint8_t* row = owned.data() + std::ptrdiff_t(y) * owned.bytesPerRow();
                for (int x = 0; x < std::min(owned.width(), 64) * 4; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    // The top byte is used because the low bits of such a generator repeat
                    // quickly; the lowest one merely alternates.
                    row[x] = std::uint8_t(noise >> 24);
                }
            }
        }
        // Counted before the handler runs, since the release below may come from another thread
        // and would otherwise take the count below zero.
        ++*m_held;
        // The wrapper only points at the pixels, so its release callback carries `owned` to keep
        // them alive. It also carries the counter by shared pointer, so a frame let go after this
        // stream is destroyed still has a counter to lower.
        PixelBuffer pixels = PixelBuffer::wrap(
            owned.data(), owned.width(), owned.height(), owned.bytesPerRow(), [owned, held = m_held]() mutable {
                owned = PixelBuffer();
                --*held;
            });
        video(CapturedFrame { pixels, MediaTime::fromSeconds(seconds, 600) });
    }
    // Delivered frames the recorder still holds (queued for its encoder, or
    // the image it repeats). Any thread.
    int framesHeld() const { return m_held->load(); }
    // The default 4800 frames last 0.1 s at 48 kHz, so gapless sound needs `seconds` to advance by
    // 0.1 per call.
    void deliverAudio(double seconds, int frames = 4800)
    {
        if (!running || !audio)
            return;
        std::vector<float> samples(size_t(frames) * 2, 0.25f);
        audio(AudioSampleBuffer::fromFloat(samples, 48000, 2, MediaTime::fromSeconds(seconds, 48000)));
    }

    VideoHandler video;
    AudioHandler audio;
    ErrorHandler error;
    AudioEventHandler audioEvent;
    // A plain bool: start, stop and the deliver calls must not overlap on different threads.
    bool running = false;

private:
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<std::atomic<int>> m_held = std::make_shared<std::atomic<int>>(0);
};

class FakeLidBackend final : public LidStateBackend {
public:
    bool connectService() override { return present; }
    bool readLidIsClosed() override { return closed; }
    bool watch(std::function<void()> changed) override
    {
        // Holds one watcher; a second call replaces the first.
        onChange = std::move(changed);
        return true;
    }
    void set(bool isClosed)
    {
        // The state changes before the callback, which carries no value, so a listener that reads
        // the lid from inside it sees the new state. Setting the same state again still notifies.
        closed = isClosed;
        if (onChange)
            onChange();
    }
    bool present = true;
    bool closed = false;
    std::function<void()> onChange;
};

class FakePermissionServices final : public PermissionServices {
public:
    bool screenCapturePreflight() override { return screen; }
    void requestScreenCaptureAccess() override { }
    bool isAccessibilityTrusted() override { return accessibility; }
    CaptureDeviceAccess deviceAccess(CaptureDeviceKind kind) override
    {
        // Counts reads for both kinds together.
        ++accessReads;
        return kind == CaptureDeviceKind::audio ? microphone : camera;
    }

    bool screen = true;
    bool accessibility = true;
    CaptureDeviceAccess microphone { CaptureDeviceAccess::State::usable, {} };
    CaptureDeviceAccess camera { CaptureDeviceAccess::State::usable, {} };
    int accessReads = 0;
};

inline DisplayInfo makeDisplay(uint32_t id, QRectF frame, double scale = 1.0, bool primary = true)
{
    DisplayInfo display;
    display.id = id;
    display.name = QStringLiteral("screen-%1").arg(id);
    display.frame = frame;
    display.scale = scale;
    display.isPrimary = primary;
    return display;
}

inline AudioSourceInfo makeSource(uint32_t index, std::string name, std::string description, bool builtIn)
{
    AudioSourceInfo source;
    source.index = index;
    source.name = std::move(name);
    source.description = std::move(description);
    source.isBuiltIn = builtIn;
    source.channels = 1;
    source.sampleRate = 48000;
    return source;
}

// Everything a ScreenRecorder needs, faked, with folders under `root`.
struct RecorderFixture {
    explicit RecorderFixture(const QString& root)
        : cameras({ FakeCamera { { "cam-ext", "External Camera", false }, { { 640, 480 } }, { 640, 480 } },
                      FakeCamera { { "cam-int", "FaceTime Camera", true }, { { 640, 480 } }, { 640, 480 } } },
            30)
    {
        auto lidBackend = std::make_unique<FakeLidBackend>();
        // Taken before the move below, which empties `lidBackend`. The pointer is good for as long
        // as `lid` keeps the backend.
        lidBackendPtr = lidBackend.get();
        lid = std::make_unique<LidStateMonitor>(std::move(lidBackend));
        content.content.displays = { makeDisplay(1, QRectF(0, 0, 640, 360)) };
        audioDirectory.sourceList = { makeSource(1, "usb-mic", "USB Microphone", false),
            makeSource(2, "builtin-mic", "Built-in Microphone", true) };
        // The default is the second source, so a test can tell a chosen "usb-mic" from a fallback
        // to the default.
        audioDirectory.defaultSource = "builtin-mic";
        audio.setBehaviour("usb-mic", FakeAudioCaptureBackend::Behaviour {}); // a 1 kHz tone
        cursor.setCursor(CursorShape { 1, "left_ptr", { 0, 0 }, { 24, 24 } });
        streamShared = std::make_shared<FakeCaptureStream::Shared>();
        // The services hold addresses of this fixture's members, so a recorder using them must be
        // destroyed before the fixture.
        services.captureContent = &content;
        services.makeCaptureStream
            = [shared = streamShared](const CaptureFilter& filter, const CaptureStreamConfiguration& configuration) {
                  // deliverFrame sizes its images from this configuration; a later stream
                  // overwrites it for earlier ones too.
                  shared->filter = filter;
                  shared->configuration = configuration;
                  return std::unique_ptr<CaptureStream>(std::make_unique<FakeCaptureStream>(shared));
              };
        services.audioDirectory = &audioDirectory;
        services.audioBackend = &audio;
        services.cameraBackend = &cameras;
        services.makeSegmenter
            = [] { return std::unique_ptr<PersonSegmenter>(std::make_unique<FakePersonSegmenter>()); };
        services.inputMonitor = &input;
        services.cursorSource = &cursor;
        services.cursorTheme = &theme;
        services.clock = &clock;
        // Time and timers share one manual clock, so they cannot drift apart.
        services.timers = &clock;
        services.notifications = &notifications;
        services.analytics = &analytics;
        services.permissions = &permissions;
        services.lidState = lid.get();
        services.overlays = &overlays;
        services.cameraBubble = &cameraBubble;
        services.recordingsFolder = QDir(root).filePath(QStringLiteral("Videos/Norvella"));
        services.settingsFolder = QDir(root).filePath(QStringLiteral(".norvella"));
        services.clearCursorPackCache = [this] { ++cursorPackClears; };
        services.clearBackgroundCache = [this] { ++backgroundClears; };
        services.signOut = [this] { ++signOuts; };
        // This client is global: with two fixtures alive, the later one receives the errors, and
        // whichever ends first unsets it for both.
        setErrorCaptureClient(&analytics);
    }
    // Runs before the members are destroyed, so the global pointer never outlives `analytics`.
    ~RecorderFixture() { setErrorCaptureClient(nullptr); }

    FakeLidBackend& lidBackend() { return *lidBackendPtr; }

    FakeCaptureContent content;
    FakeAudioDeviceDirectory audioDirectory;
    FakeAudioCaptureBackend audio;
    FakeCameraBackend cameras;
    FakeInputMonitor input;
    FakeCursorSource cursor;
    FakeCursorTheme theme;
    ManualClock clock;
    NotificationCenter notifications;
    RecordingAnalytics analytics;
    FakePermissionServices permissions;
    FakeLidBackend* lidBackendPtr = nullptr;
    std::unique_ptr<LidStateMonitor> lid;
    NullRecordingOverlayPresenter overlays;
    CameraPiPOverlay cameraBubble;
    std::shared_ptr<FakeCaptureStream::Shared> streamShared;
    ScreenRecorderServices services;
    int cursorPackClears = 0;
    int backgroundClears = 0;
    int signOuts = 0;
};
