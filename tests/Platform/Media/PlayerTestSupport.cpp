/*
 * Gives the player tests their media, an audio sink to play into, and measurements of what comes
 * out. Flash and beep movies become a PlayerItem whose compositor copies the source frame, so a
 * picture's centre colour can be read back as a frame index. Sound goes to a null sink loaded for
 * the test and is recorded from that sink's monitor. measureSync joins the two sides: it plays an
 * item and pairs flashes with beeps on host time. The capture callback and the readers share the
 * recorded chunks under a mutex.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include <QProcess>

#include "CompositionFixtures.h"
#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/VideoCompositionInstruction.h"
#include "PlayerTestSupport.h"

// Loads the sink through pactl and keeps the module number for the destructor. Failures are
// silent: an early return leaves the later members untouched.
PrivateNullSink::PrivateNullSink(const std::string& name)
    : m_name(name)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
        { QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
            QString::fromStdString("sink_name=" + name), QStringLiteral("rate=48000"),
            QStringLiteral("format=float32le"), QStringLiteral("channels=2") });
    if (!pactl.waitForFinished(60000) || pactl.exitCode() != 0)
        return;
    bool ok = false;
    // pactl prints the index of the module it loaded, and unloading needs that number.
    const int module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed().toInt(&ok);
    if (!ok)
        return;
    m_module = module;
    m_keepAwake = std::make_unique<PulseAudioPlaybackOutput>(name, "keep awake");
    if (!m_keepAwake->open())
        return;
    // Blocking writes pace themselves: 2.5 s of silence outlasts the sleep.
    const std::vector<float> silence(480 * 2, 0.0f);
    // 480 frames are 10 ms at 48 kHz, so 250 writes make up the 2.5 s. The constructor blocks for
    // much of that time.
    for (int i = 0; i < 250; ++i)
        m_keepAwake->write(silence.data(), 480);
}

PrivateNullSink::~PrivateNullSink()
{
    // The silent stream goes first, while the sink it plays into still exists.
    m_keepAwake.reset();
    if (m_module < 0)
        return;
    QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("unload-module"), QString::number(m_module) });
}

MonitorRecording::MonitorRecording(const std::string& sinkName)
{
    PulseAudioCaptureBackend backend;
    AudioCaptureCallbacks callbacks;
    // The callback holds `this`, so the recording must stay at its address while the stream runs.
    // The samples are copied before the lock is taken, which keeps readers waiting only for the
    // move.
    callbacks.onBuffer = [this](const AudioSampleBuffer& buffer) {
        Chunk chunk { buffer.presentationTime().seconds(),
            std::vector<float>(buffer.floatSamples().begin(), buffer.floatSamples().end()) };
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(std::move(chunk));
    };
    // PulseAudio names the source that carries a sink's output after the sink, with ".monitor"
    // added. If it can't be opened, m_stream stays empty and stop() does nothing.
    auto stream = backend.openCapture(
        sinkName + ".monitor", AudioCaptureFormat { 48000, 2, 240 }, "test.monitor", std::move(callbacks));
    if (stream)
        m_stream = std::move(*stream);
}

MonitorRecording::~MonitorRecording()
{
    stop();
}

// The stream is kept after stopping, so a recording stopped by hand has its stream stopped again
// by the destructor. The stream must accept the second call.
void MonitorRecording::stop()
{
    if (m_stream)
        m_stream->stop();
}

// Returns a copy made under the lock, so a caller can walk it while capture goes on appending.
std::vector<MonitorRecording::Chunk> MonitorRecording::chunks() const
{
    std::lock_guard lock(m_mutex);
    return m_chunks;
}

std::optional<double> MonitorRecording::newestHostSeconds() const
{
    std::lock_guard lock(m_mutex);
    if (m_chunks.empty())
        return std::nullopt;
    return m_chunks.back().hostSeconds;
}

// Works in whole chunks: one that starts before fromHost is dropped even if it reaches past it.
// With chunks at 1.000 and 1.005 and fromHost 1.002, the samples start at 1.005, which is what
// firstHost receives. It stays -1 if no chunk qualifies. Gaps between chunks are not filled.
std::vector<float> MonitorRecording::samplesSince(double fromHost, double* firstHost) const
{
    std::vector<float> samples;
    *firstHost = -1;
    for (const Chunk& chunk : chunks()) {
        if (chunk.hostSeconds < fromHost)
            continue;
        if (*firstHost < 0)
            *firstHost = chunk.hostSeconds;
        samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
    }
    return samples;
}

namespace {
class CopyingCompositor final : public VideoCompositor {
public:
    explicit CopyingCompositor(std::shared_ptr<CopyingCompositorStats> stats)
        : m_stats(std::move(stats))
    {
    }
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        ++m_stats->renders;
        // A bare pointer that keeps nothing alive: it tells which config was used last and should
        // not be followed.
        m_stats->lastConfig = request.renderContext->config.get();
        if (const int delay = m_stats->delayMs; delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        PixelBuffer out = request.renderContext->newPixelBuffer();
        const PixelBuffer source = request.sourceFrames.empty() ? PixelBuffer() : request.sourceFrames.front().second;
        // Nothing is scaled: a missing source, or one of another size than the output, gives
        // opaque black.
        if (source.isNull() || source.width() != out.width() || source.height() != out.height()) {
            out.fill(0, 0, 0, 255);
            return out;
        }
        // Copied row by row because the two buffers may have different row strides; a pixel is 4
        // bytes.
        for (int y = 0; y < out.height(); ++y)
            std::memcpy(out.row(y), source.row(y), size_t(out.width()) * 4);
        return out;
    }
    // Draws nothing and leaves the render count alone, so tests can tell rehearsals from renders.
    void rehearse(const VideoCompositionRequest& request) override
    {
        m_stats->rehearsedSeconds = request.compositionTime.seconds();
        ++m_stats->rehearsals;
    }

private:
    std::shared_ptr<CopyingCompositorStats> m_stats;
};
} // namespace

// Every compositor the factory makes shares one stats object, so the counts add up across
// instances.
VideoCompositorFactory copyingCompositor(std::shared_ptr<CopyingCompositorStats> stats)
{
    return [stats] { return std::make_unique<CopyingCompositor>(stats); };
}

// Returns null if a file can't be opened; an empty tone means no sound track. The movie must have
// a video track and the tone an audio track, as the first of each is taken unchecked. Sound is cut
// to the picture's length.
std::shared_ptr<PlayerItem> makeItem(const std::string& movie, const std::string& tone, double fps,
    std::shared_ptr<CopyingCompositorStats> stats, std::shared_ptr<void> config)
{
    Composition composition;
    auto video = MediaAsset::open(movie);
    if (!video)
        return nullptr;
    const MediaTrack videoTrack = (*video)->tracks(MediaType::Video).front();
    CompositionTrack* screen = composition.addTrack(MediaType::Video);
    (void)screen->insertTimeRange(videoTrack.timeRange, *video, videoTrack.trackID, MediaTime::zero());
    if (!tone.empty()) {
        auto audio = MediaAsset::open(tone);
        if (!audio)
            return nullptr;
        const MediaTrack audioTrack = (*audio)->tracks(MediaType::Audio).front();
        CompositionTrack* sound = composition.addTrack(MediaType::Audio);
        (void)sound->insertTimeRange(MediaTimeRange(MediaTime::zero(),
                                         MediaTime::min(audioTrack.timeRange.duration, videoTrack.timeRange.duration)),
            *audio, audioTrack.trackID, MediaTime::zero());
    }
    VideoComposition videoComposition;
    videoComposition.renderSize = QSizeF(videoTrack.naturalWidth, videoTrack.naturalHeight);
    // The timescale of fps * 1000 keeps fractional rates exact: 59.94 gives 1000/59940 s.
    videoComposition.frameDuration = MediaTime::fromSeconds(1.0 / fps, int32_t(std::lround(fps * 1000)));
    // Made after the tracks are filled, because it spans the composition's duration at this
    // moment.
    auto instruction
        = std::make_shared<VideoCompositionInstruction>(MediaTimeRange(MediaTime::zero(), composition.duration()));
    instruction->requiredSourceTrackIDs = { screen->trackID() };
    videoComposition.instructions.push_back(instruction);
    videoComposition.customVideoCompositor = copyingCompositor(std::move(stats));
    videoComposition.compositorConfig = std::move(config);
    return std::make_shared<PlayerItem>(std::move(composition), std::move(videoComposition));
}

// Reads the centre pixel as a number from 0 to 1023, or -1 for a null image: red holds the low 4
// bits, green the next 4, blue the top 2. Red 136, green 88, blue 160 gives 8 + 16 * 5 + 256 * 2 =
// 600. Rounding to the nearest step absorbs coding errors of just under 8 levels in red and green,
// and under 32 in blue.
int indexOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    auto step = [](int v, int width, int offset, int max) {
        return std::clamp(static_cast<int>(std::lround(double(v - offset) / width)), 0, max);
    };
    return step(qRed(p), 16, 8, 15) + 16 * step(qGreen(p), 16, 8, 15) + 256 * step(qBlue(p), 64, 32, 3);
}

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/PlayerSurface.h"

namespace {
// Runs the event loop asleep between events, as the application's main
// thread does, until `done` or the timeout: a main thread that polls in a
// busy loop spends its share of a loaded machine and is then late for the
// frames it is handed, which would be measured as the player's fault.
void runEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Tested before the loop starts, so a condition that already holds costs no wait.
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The condition is looked at every 20 ms, so the return can come that much late; exact times
    // must be taken in the callbacks. A timeout is not reported.
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

// Writes black frames with a white one at the start of each second's worth of frames. Returns an
// empty string on success, otherwise what went wrong.
std::string writeFlashMovie(const std::string& path, int width, int height, double fps, int seconds)
{
    auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie);
    if (!writer)
        return writer.error().message;
    auto input = (*writer)->addVideoInput(
        { .width = width, .height = height, .averageBitRate = int64_t(width) * height * 8, .expectedFrameRate = fps });
    if (!input)
        return input.error().message;
    if (!(*writer)->startWriting())
        return (*writer)->error()->message;
    (*writer)->startSession(MediaTime::zero());
    const int perSecond = int(std::lround(fps));
    // Frame i lies at i * 1000 / timescale: at 60 fps, frame 120 is at 120000/60000 = 2 s, a white
    // one.
    const int timescale = static_cast<int>(std::lround(fps * 1000));
    for (int i = 0; i < perSecond * seconds; ++i) {
        PixelBuffer frame = PixelBuffer::create(width, height);
        const uint8_t level = i % perSecond == 0 ? 255 : 0;
        frame.fill(level, level, level, 255);
        if (!(*input)->waitUntilReadyForMoreMediaData(30))
            return "the writer stopped taking frames";
        if (!(*input)->appendPixelBuffer(frame, MediaTime(int64_t(i) * 1000, timescale)))
            return "frame refused";
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    return (*writer)->status() == MediaWriterStatus::Completed ? std::string() : std::string("movie incomplete");
}

std::string writeBeeps(const std::string& path, int seconds)
{
    return fixtures::writeTone(path, seconds, [](double t) {
        // The phase restarts with each second, so all beeps begin alike: 30 ms of 1 kHz from a
        // zero crossing.
        const double into = t - std::floor(t);
        return into < 0.03 ? 0.6 * std::sin(2 * M_PI * 1000 * into) : 0.0;
    });
}

// Plays the item to its end and returns a mark for each flash that has a beep near it, or nothing
// if the monitor can't be recorded.
std::vector<SyncMark> measureSync(CompositionPlayer& player, PlayerSurface& surface,
    const std::shared_ptr<PlayerItem>& item, const std::string& sinkName)
{
    std::vector<std::pair<int, double>> flashes; // second, host time the white frame arrived
    bool wasWhite = false;
    QObject context;
    QObject::connect(&surface, &PlayerSurface::frameChanged, &context, [&](const MediaTime& t) {
        // Read before the picture is examined, so that work doesn't count as delay.
        const double host = CompositionPlayer::hostSeconds();
        const QImage& image = surface.currentFrame();
        const bool white = qGray(image.pixel(image.width() / 2, image.height() / 2)) > 128;
        // Only the change from dark to white counts, so a white frame shown again adds no second
        // flash.
        if (white && !wasWhite)
            flashes.emplace_back(int(std::lround(t.seconds())), host);
        wasWhite = white;
    });
    // Where the player expects each second's first sample to be heard.
    std::mutex scheduleMutex;
    std::map<int, double> scheduled;
    player.setAudioScheduleProbe([&](double itemSeconds, double hostSeconds, int64_t frames, float rate) {
        // A block covers [itemSeconds, end) of the item. One of 480 frames from 0.995 at rate 1
        // ends at 1.005, so second 1 is heard 0.005 s after hostSeconds; at rate 2 it would be
        // half that. A second falling exactly on the end belongs to the next block.
        const double end = itemSeconds + double(frames) * rate / 48000;
        const double second = std::ceil(itemSeconds);
        if (second < end) {
            std::lock_guard lock(scheduleMutex);
            scheduled[int(second)] = hostSeconds + (second - itemSeconds) / rate;
        }
    });
    // Recording starts before play(), so the first beep is not missed.
    MonitorRecording monitor(sinkName);
    if (!monitor.valid())
        return {};
    bool ended = false;
    const auto token = player.addEndObserver(item, [&] { ended = true; });
    player.play();
    runEventsUntil([&] { return ended; }, int(item->duration().seconds() * 1000) + 5000);
    player.removeEndObserver(token);
    // Everything heard until the end has come out of the monitor once it
    // hands over sound heard after it.
    const double endedHost = CompositionPlayer::hostSeconds();
    runEventsUntil([&] { return monitor.newestHostSeconds().value_or(0) > endedHost; }, 5000);
    monitor.stop();
    player.setAudioScheduleProbe({});

    // Beep onsets: the first loud sample after at least 0.2 s of silence.
    std::vector<double> beeps;
    double lastLoud = -1e9;
    for (const MonitorRecording::Chunk& chunk : monitor.chunks()) {
        // Samples are interleaved stereo; the left channel alone is searched.
        for (std::size_t i = 0; i < chunk.samples.size() / 2; ++i) {
            if (std::abs(chunk.samples[i * 2]) < 0.05)
                continue;
            const double host = chunk.hostSeconds + double(i) / 48000;
            // lastLoud moves with every loud sample, so the quiet zero crossings inside a beep
            // don't start a new one.
            if (host - lastLoud > 0.2)
                beeps.push_back(host);
            lastLoud = host;
        }
    }
    std::vector<SyncMark> marks;
    for (const auto& [second, frameHost] : flashes) {
        // The beep nearest the flash (they are a second apart).
        auto nearest = std::min_element(beeps.begin(), beeps.end(),
            [&](double a, double b) { return std::abs(a - frameHost) < std::abs(b - frameHost); });
        // The limit is under half the beep spacing, so a flash whose beep is missing gets no mark
        // rather than a neighbour's beep. A second the probe never saw is marked -1.
        if (nearest != beeps.end() && std::abs(*nearest - frameHost) < 0.4)
            marks.push_back(
                SyncMark { second, frameHost, *nearest, scheduled.contains(second) ? scheduled[second] : -1.0 });
    }
    return marks;
}
