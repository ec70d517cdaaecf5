// The stem writers against the real media writer: pending frame, padding,
// session start, crop, camera ordering and mask hand-over, level reports,
// failure reports, key frames and fragments, and the files they leave.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Recording/Engine/AudioStemRecorder.h"
#include "Recording/Engine/CameraStemRecorder.h"
#include "Recording/Engine/VideoStemRecorder.h"
#include "Support/DecodedAudio.h"
#include "Support/TestHome.h"
#include "Support/TestPictures.h"
#include "Support/Wait.h"

namespace {

PixelBuffer solid(int width, int height, uint8_t value)
{
    PixelBuffer buffer = PixelBuffer::create(width, height);
    buffer.fill(value, value, value, 255);
    return buffer;
}

CapturedFrame frameAt(double seconds, uint8_t value = 100, int width = 64, int height = 48)
{
    return CapturedFrame { solid(width, height, value), MediaTime::fromSeconds(seconds, 600) };
}

// A host clock the test moves.
struct FakeHostClock {
    std::shared_ptr<std::atomic<int64_t>> nanos = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
    VideoStemRecorder::HostClock function() const
    {
        auto n = nanos;
        return [n] { return n->load(); };
    }
    void advanceMs(int ms) { *nanos += int64_t(ms) * 1'000'000; }
};

// Writes the frames at `seconds` through `made`, waiting for room (no
// frame dropped), and finishes the file.
void writeStem(const BaseStemRecorder::VideoWriter& made, int width, int height, const std::vector<double>& seconds)
{
    ASSERT_TRUE(made.writer->startWriting());
    made.writer->startSession(MediaTime::zero());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        ASSERT_TRUE(made.input->waitUntilReadyForMoreMediaData(30));
        ASSERT_TRUE(made.input->appendPixelBuffer(
            slidingPicture(int(i), width, height), MediaTime::fromSeconds(seconds[i], 90000)));
    }
    made.input->markAsFinished();
    made.writer->finishWriting();
    made.writer->waitUntilFinished();
    ASSERT_EQ(made.writer->status(), MediaWriterStatus::Completed);
}

// The times of the key frames, as a player seeking the file finds them.
std::vector<double> keyFrameTimes(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries", "frame=pts_time", "-of",
            "csv=p=0", path });
    probe.waitForFinished(30000);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

// Every frame of a movie, decoded in order: time and checksum.
std::vector<std::pair<MediaTime, uint64_t>> decodeAll(const std::string& path)
{
    std::vector<std::pair<MediaTime, uint64_t>> frames;
    auto asset = MediaAsset::open(path);
    if (!asset)
        return frames;
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
    if (!track)
        return frames;
    auto reader = MediaReader::openVideo(*asset, track->trackID);
    if (!reader)
        return frames;
    while (auto frame = (*reader)->nextVideoFrame())
        frames.emplace_back(frame->presentationTime, pictureChecksum(frame->image));
    return frames;
}

// `frames` frames of a 1 kHz tone at half scale on every one of `channels`
// channels, 48 kHz, from frame `firstFrame` of the tone on.
std::vector<float> toneSamples(int64_t firstFrame, int frames, int channels)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * M_PI * 1000 * double(firstFrame + int64_t(i) / channels) / 48000));
    return samples;
}

struct Box {
    std::string type;
    uint64_t offset = 0, size = 0;
};

// The top-level boxes of a QuickTime file, in file order.
std::vector<Box> topLevelBoxes(const std::string& path)
{
    std::vector<Box> boxes;
    std::ifstream in(path, std::ios::binary);
    const uint64_t fileSize = std::filesystem::file_size(path);
    uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
        unsigned char header[16];
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char*>(header), 8);
        uint64_t size = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
        if (size == 1) {
            in.read(reinterpret_cast<char*>(header + 8), 8);
            size = 0;
            for (int k = 8; k < 16; ++k)
                size = size << 8 | header[k];
        }
        if (size < 8)
            break;
        boxes.push_back({ std::string(reinterpret_cast<char*>(header + 4), 4), offset, size });
        offset += size;
    }
    return boxes;
}

class StemRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { setErrorCaptureClient(&analytics); }
    void TearDown() override { setErrorCaptureClient(nullptr); }
    QString path(const char* name) const { return home.filePath(QString::fromLatin1(name)); }

    TestHome home;
    RecordingAnalytics analytics;
};

} // namespace

TEST_F(StemRecorderTest, PendingFrameThenPaddingKeepsSixtyFramesASecond)
{
    FakeHostClock host;
    auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true, std::nullopt, host.function());
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    EXPECT_EQ(w.framePaddingInterval(), MediaTime(1, 60));

    // During the countdown only the newest frame is kept.
    w.append(frameAt(1.0, 10));
    w.append(frameAt(1.5, 20));
    EXPECT_TRUE(w.hasPendingFrame());
    EXPECT_EQ(w.sampleCount(), 0);

    w.enableRecording();
    // A first frame without a positive time starts nothing.
    w.append(CapturedFrame { solid(64, 48, 30), MediaTime::zero() });
    EXPECT_EQ(w.sampleCount(), 0);
    EXPECT_TRUE(w.hasPendingFrame());

    w.append(frameAt(2.0, 40));
    EXPECT_FALSE(w.hasPendingFrame());
    EXPECT_EQ(w.sampleCount(), 2); // the pending frame 1/60 s earlier, then this one
    EXPECT_EQ(w.lastWrittenPTS(), MediaTime::fromSeconds(2.0, 600));

    // The screen stops changing. A repeat stands in for the frame due 1/60 s
    // later only once that frame is two intervals overdue (a late frame may
    // still come for its moment); from then on every tick repeats it.
    w.appendPaddingFrame();
    host.advanceMs(25);
    w.appendPaddingFrame();
    host.advanceMs(24);
    w.appendPaddingFrame();
    EXPECT_EQ(w.sampleCount(), 2) << "too soon";
    // The encoder takes its time; a real capture would drop what it cannot
    // take, the test waits for it.
    const auto tick = [&] {
        ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
        host.advanceMs(17);
        w.appendPaddingFrame();
    };
    for (int i = 0; i < 59; ++i)
        tick();
    EXPECT_EQ(w.sampleCount(), 61);
    EXPECT_EQ(w.lastWrittenPTS(), MediaTime::fromSeconds(2.0, 600) + MediaTime(59, 60));

    // A real frame the padding already covered is not written; it becomes
    // what the next ticks repeat.
    ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
    w.append(frameAt(2.5, 200));
    EXPECT_EQ(w.sampleCount(), 61);
    tick();
    EXPECT_EQ(w.sampleCount(), 62);

    w.finishWriting();
    host.advanceMs(17);
    w.appendPaddingFrame(); // nothing after the finish
    EXPECT_EQ(w.sampleCount(), 62);
    EXPECT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);

    auto asset = MediaAsset::open(path("screen.mov").toStdString());
    ASSERT_TRUE(asset);
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
    ASSERT_TRUE(track);
    EXPECT_NEAR((*asset)->duration().seconds(), 61.0 / 60.0, 0.02);
    auto reader = MediaReader::openVideo(*asset, track->trackID);
    ASSERT_TRUE(reader);
    int frames = 0;
    uint8_t last = 0;
    while (auto sample = (*reader)->nextVideoFrame()) {
        ++frames;
        last = sample->image.row(10)[40];
    }
    EXPECT_EQ(frames, 61);
    EXPECT_NEAR(last, 200, 8); // the repeated image after the late real frame
}

// The screen stem begins where the audio stems do, at the moment recording
// began, however late its first frame comes after it (which keeps its time),
// and ends at the stop
// however long before it the last frame came, or however long a gap before
// the last frame; its length, as players read it, is that of the recording.
TEST_F(StemRecorderTest, TheScreenStemRunsFromTheRecordingsStartToItsStop)
{
    struct Shown {
        double from; // seconds from the stem's start
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<double, uint8_t>> beforeEnabling, afterEnabling; // time taken, image
        std::vector<Shown> expected; // the last one up to the stop
        double stopSeconds = 2.5;
    };
    std::vector<std::pair<double, uint8_t>> steady;
    std::vector<Shown> steadyShown;
    for (int i = 0; i < 12; ++i) {
        steady.emplace_back(2.0 + i / 60.0, uint8_t(20 + i * 15));
        steadyShown.push_back({ i / 60.0, uint8_t(20 + i * 15) });
    }
    // The process held up past the padding's ticks: nothing for a quarter
    // second, then one frame within an interval of the stop.
    std::vector<std::pair<double, uint8_t>> gapBeforeTheLast = steady;
    gapBeforeTheLast.emplace_back(2.49, 240);
    std::vector<Shown> gapShown = steadyShown;
    gapShown.push_back({ 0.49, 240 });
    // Recording begins at 2.0 s and stops at 2.5 s.
    const std::vector<Case> cases {
        { "a first frame 80 ms late shows the countdown's last frame until then", { { 1.9, 10 }, { 1.95, 20 } },
            { { 2.08, 40 }, { 2.1, 60 } }, { { 0.0, 20 }, { 0.08, 40 }, { 0.1, 60 } } },
        { "a frame taken before the start but handed over after it is where the stem begins", { { 1.95, 20 } },
            { { 1.99, 30 }, { 2.05, 40 } }, { { 0.0, 30 }, { 0.05, 40 } } },
        { "without a frame from before, the first frame is shown from the start", {}, { { 2.03, 40 }, { 2.05, 50 } },
            { { 0.0, 40 }, { 0.05, 50 } } },
        { "frames that stop 0.3 s before the stop leave their last one up to it", {}, steady, steadyShown },
        { "a last frame after a gap the padding did not fill ends the stem at the stop", {}, gapBeforeTheLast,
            gapShown },
        // Every frame is stamped on the host clock: however late the first
        // comes, it keeps its time.
        { "a first frame 12 s late keeps its time", { { 1.95, 20 } }, { { 14.0, 40 }, { 14.05, 50 } },
            { { 0.0, 20 }, { 12.0, 40 }, { 12.05, 50 } }, 14.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("screen.mov"));
        auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true);
        ASSERT_TRUE(writer) << writer.error().message;
        auto& w = **writer;
        for (const auto& [seconds, value] : c.beforeEnabling)
            w.append(frameAt(seconds, value));
        w.beginAt(MediaTime::fromSeconds(2.0, 600));
        w.endAt(MediaTime::fromSeconds(c.stopSeconds, 600));
        w.enableRecording();
        for (const auto& [seconds, value] : c.afterEnabling) {
            ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
            w.append(frameAt(seconds, value));
        }
        w.finishWriting();
        ASSERT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);

        // Its length as any player reads it, and as the editor does: the
        // recording's, to a frame.
        QProcess probe;
        probe.start(
            "ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path("screen.mov") });
        ASSERT_TRUE(probe.waitForFinished(30000));
        const double probed = probe.readAllStandardOutput().trimmed().toDouble();
        EXPECT_NEAR(probed, c.stopSeconds - 2.0, 1.0 / 60 + 0.002);
        auto asset = MediaAsset::open(path("screen.mov").toStdString());
        ASSERT_TRUE(asset);
        EXPECT_NEAR((*asset)->duration().seconds(), probed, 0.001);

        // Each image from its time on.
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        std::vector<std::pair<double, uint8_t>> shown;
        while (auto frame = (*reader)->nextVideoFrame())
            shown.emplace_back(frame->presentationTime.seconds(), frame->image.row(10)[40]);
        ASSERT_FALSE(shown.empty());
        EXPECT_NEAR(shown.front().first, 0.0, 0.001);
        EXPECT_GE(shown.back().first, c.stopSeconds - 2.0 - 1.0 / 60 - 0.002);
        for (const auto& [seconds, value] : shown) {
            auto expected = std::ranges::find_if(
                c.expected.rbegin(), c.expected.rend(), [&](const Shown& s) { return s.from <= seconds + 0.001; });
            ASSERT_NE(expected, c.expected.rend()) << seconds;
            EXPECT_NEAR(value, expected->value, 8) << "at " << seconds;
        }
        for (const Shown& s : c.expected)
            EXPECT_TRUE(std::ranges::any_of(shown, [&](const auto& f) { return std::abs(f.first - s.from) < 0.002; }))
                << "no frame at " << s.from;
    }
}

// A frame that comes after a gap the padding did not fill follows repeats of
// the last image, more of them than the encoder's reordering delay: the
// encoder gives each frame the decoding time of a frame that delay before it,
// so after fewer the frame after the gap, and the ones after it, would decode
// at a time from before the gap.
TEST_F(StemRecorderTest, AFrameAfterAGapDecodesAtATimeOfItsOwn)
{
    auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true);
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    w.beginAt(MediaTime::fromSeconds(2.0, 600));
    w.endAt(MediaTime::fromSeconds(3.0, 600));
    w.enableRecording();
    // 0.2 s of frames, nothing for 0.3 s (the process held up, the padding's
    // ticks with it), then frames up to 0.9 s.
    std::vector<int> taken;
    for (int i = 0; i < 12; ++i)
        taken.push_back(i);
    for (int i = 30; i < 54; ++i)
        taken.push_back(i);
    for (const int i : taken) {
        ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
        w.append(CapturedFrame { slidingPicture(i, 64, 48), MediaTime::fromSeconds(2.0 + i / 60.0, 6000) });
    }
    w.finishWriting();
    ASSERT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);

    QProcess probe;
    probe.start("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=has_b_frames:packet=pts_time,dts_time",
            "-of", "compact=p=0:nk=1", path("screen.mov") });
    ASSERT_TRUE(probe.waitForFinished(30000));
    int delay = -1;
    std::vector<std::pair<double, double>> packets; // presentation and decoding time, in decoding order
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() == 2)
            packets.emplace_back(fields[0].toDouble(), fields[1].toDouble());
        else if (fields.size() == 1 && !fields[0].isEmpty())
            delay = fields[0].toInt();
    }
    ASSERT_GE(delay, 0) << "the stream's reordering delay";
    EXPECT_GE(delay, 1) << "an encoder that does not reorder: the repeats before a frame after a gap are not needed";
    // The first frame after the gap is taken at 0.5 s; the gap began after
    // the frame of 0.183 s.
    const double gapEnd = 30 / 60.0, gapStart = 11 / 60.0;
    double earliest = gapEnd;
    for (const auto& [pts, dts] : packets) {
        if (pts >= gapEnd - 1e-4) {
            earliest = std::min(earliest, dts);
            EXPECT_GT(dts, gapStart + 1e-4) << "the frame of " << pts << " s decodes at " << dts
                                            << " s, before the gap (the encoder reorders " << delay << " frames)";
        }
    }
    std::printf("the encoder reorders %d frames; the frames after the gap decode from %.4f s on\n", delay, earliest);
}

// Frames of a busy capture: late, caught up, stalled. A repeat never takes
// the place of a frame that comes for its moment, no two frames are less
// than most of an interval apart, every picture is shown close to when it
// was taken, and a remux into coarser timestamps finds them in order.
TEST_F(StemRecorderTest, ScreenFramesStayMostOfAnIntervalApart)
{
    FakeHostClock host;
    auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true, std::nullopt, host.function());
    ASSERT_TRUE(writer);
    auto& w = **writer;
    const double frame = 1.0 / 60;
    std::vector<std::pair<double, uint8_t>> taken; // time, picture
    const auto deliver = [&](double seconds, uint8_t value) {
        ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
        w.append(CapturedFrame { solid(64, 48, value), MediaTime::fromSeconds(seconds, 1'000'000'000) });
        taken.emplace_back(seconds - 3.0, value);
    };
    const auto tick = [&](int ms) {
        ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
        host.advanceMs(ms);
        w.appendPaddingFrame();
    };
    w.enableRecording();
    deliver(3.0, 20);
    // Taken on time, handed over a tick and a half later.
    tick(25);
    host.advanceMs(2);
    deliver(3.0 + frame + 0.00003, 40);
    // The capture's tick is 10 ms late, the next one on time again.
    host.advanceMs(27);
    deliver(3.0 + 2 * frame + 0.010, 60);
    host.advanceMs(7);
    deliver(3.0 + 3 * frame, 80);
    // The capture stalls for 100 ms while the padding ticks on.
    for (int i = 0; i < 6; ++i)
        tick(17);
    deliver(3.0 + 9 * frame, 100);
    for (int i = 10; i < 20; ++i) {
        host.advanceMs(17);
        deliver(3.0 + i * frame, uint8_t(100 + 10 * (i - 9)));
    }
    w.endAt(MediaTime::fromSeconds(3.0 + 24 * frame, 1'000'000'000));
    w.finishWriting();
    ASSERT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);

    auto asset = MediaAsset::open(path("screen.mov").toStdString());
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    std::vector<std::pair<double, uint8_t>> shown;
    while (auto decoded = (*reader)->nextVideoFrame())
        shown.emplace_back(decoded->presentationTime.seconds(), decoded->image.row(10)[40]);
    ASSERT_GE(shown.size(), taken.size());
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i].first - shown[i - 1].first, 0.75 * frame - 2e-5)
            << shown[i - 1].first << " s and " << shown[i].first << " s";
    for (const auto& [seconds, value] : taken) {
        const auto at = std::ranges::find_if(shown, [&](const auto& f) { return std::abs(f.second - value) <= 4; });
        ASSERT_NE(at, shown.end()) << "picture taken at " << seconds << " s is missing";
        EXPECT_GE(at->first, seconds - 2e-5) << value;
        EXPECT_LE(at->first, seconds + 0.75 * frame + 2e-5) << value;
    }

    for (const QStringList& remux :
        { QStringList { path("remux.avi") }, QStringList { "-video_track_timescale", "600", path("remux.mp4") } }) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg",
            QStringList { "-nostdin", "-v", "warning", "-i", path("screen.mov"), "-c", "copy", "-y" } + remux);
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        const QString warnings = QString::fromUtf8(ffmpeg.readAllStandardError());
        EXPECT_FALSE(warnings.contains("monoton", Qt::CaseInsensitive)) << warnings.toStdString();
    }
}

TEST_F(StemRecorderTest, PaddingTimerRunsOnItsOwnAndStopsAtTheFinish)
{
    auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true);
    ASSERT_TRUE(writer);
    auto& w = **writer;
    w.enableRecording();
    w.startPaddingTimer();
    w.append(frameAt(5.0));
    EXPECT_TRUE(waitUntil([&] { return w.sampleCount() >= 10; }));
    w.finishWriting();
    const int64_t finished = w.sampleCount();
    // No tick after the finish (one is due every 17 ms).
    EXPECT_TRUE(staysFalse([&] { return w.sampleCount() != finished; }, std::chrono::milliseconds(50)));
}

// The padding ticks midway between the frames the capture is due to
// deliver, so a frame a few milliseconds late is not repeated first; once
// an interval passed without one, every interval.
TEST_F(StemRecorderTest, PaddingTicksMidwayBetweenDueFrames)
{
    FakeHostClock host;
    auto writer = VideoStemRecorder::create(path("screen.mov"), 64, 48, true, std::nullopt, host.function());
    ASSERT_TRUE(writer);
    auto& w = **writer;
    const int64_t interval = 16'666'666;
    EXPECT_EQ(w.nanosUntilNextPaddingTick(), interval) << "no frame yet";
    w.enableRecording();
    w.append(frameAt(3.0));
    const int64_t frameAtNanos = host.nanos->load();
    struct Case {
        int64_t since; // after the last frame
        int64_t expect; // until the tick
    };
    for (const Case c : { Case { 0, interval * 3 / 2 }, Case { interval / 4, interval * 5 / 4 },
             Case { interval, interval / 2 }, Case { interval * 3 / 2 - 1000, 1000 },
             Case { interval * 3 / 2, interval }, Case { interval * 5, interval / 2 } }) {
        *host.nanos = frameAtNanos + c.since;
        EXPECT_NEAR(double(w.nanosUntilNextPaddingTick()), double(c.expect), 2.0) << c.since;
    }
    w.finishWriting();
}

TEST_F(StemRecorderTest, CropTakesTheTopLeftBasedRectangle)
{
    auto writer = VideoStemRecorder::create(path("area.mov"), 640, 360, true, QRectF(100, 50, 640, 360));
    ASSERT_TRUE(writer);
    PixelBuffer source = PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            uint8_t* p = source.row(y) + x * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x >> 8 | (y >> 8) << 4);
            p[3] = 255;
        }
    PixelBuffer cropped = (*writer)->crop(source);
    ASSERT_FALSE(cropped.isNull());
    ASSERT_EQ(cropped.width(), 640);
    ASSERT_EQ(cropped.height(), 360);
    for (auto [x, y] : { std::pair { 0, 0 }, { 639, 0 }, { 0, 359 }, { 639, 359 }, { 320, 200 } }) {
        const uint8_t* got = cropped.row(y) + x * 4;
        const uint8_t* want = source.row(y + 50) + (x + 100) * 4;
        EXPECT_EQ(std::memcmp(got, want, 4), 0) << x << "," << y;
    }
    // Without a crop rectangle there is nothing to crop.
    auto plain = VideoStemRecorder::create(path("plain.mov"), 64, 48, true);
    EXPECT_TRUE((*plain)->crop(source).isNull());
    (*writer)->cancel();
    (*plain)->cancel();
    EXPECT_FALSE(QFile::exists(path("area.mov")));
}

TEST_F(StemRecorderTest, AudioLevelsBeforeEnablingAndOneFailureReport)
{
    EXPECT_EQ(AudioStemRecorder::bitRate(1), 64000);
    EXPECT_EQ(AudioStemRecorder::bitRate(2), 128000);
    auto writer = AudioStemRecorder::create(path("mic.m4a"), 1, 48000);
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    std::vector<float> levels;
    w.onLevel = [&levels](float level) { levels.push_back(level); };
    std::vector<float> samples(4800, 0.5f);
    const auto buffer
        = [&](double t) { return AudioSampleBuffer::fromFloat(samples, 48000, 1, MediaTime::fromSeconds(t, 48000)); };
    w.append(buffer(1.0));
    EXPECT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0], 0.5f, 1e-6);
    EXPECT_EQ(w.sampleCount(), 0);
    w.enableRecording();
    w.append(buffer(1.1));
    w.append(buffer(1.2));
    EXPECT_EQ(w.sampleCount(), 2);

    // The writer breaks: one report, every later buffer dropped silently.
    w.assetWriter().cancelWriting();
    for (int i = 0; i < 5; ++i)
        w.append(buffer(1.3 + 0.1 * i));
    EXPECT_EQ(w.sampleCount(), 2);
    EXPECT_EQ(levels.size(), 8u);
    auto reports = analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties["context"], "audiostem_writer_failed_mid_recording");
}

TEST_F(StemRecorderTest, SoundQueuedFromBeforeTheStartIsLeftOut)
{
    // A sound server hands over late what it had queued: a loud tone heard
    // before the recording began (at 1.0 s) comes after enabling. Only the
    // silence from 1.0 s on may be written.
    auto writer = AudioStemRecorder::create(path("mic.m4a"), 1, 48000);
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    const auto buffer = [](double from, double loudUntil) {
        std::vector<float> samples(4800);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = from + double(i) / 48000;
            samples[i] = t < loudUntil ? 0.8f * float(std::sin(2 * M_PI * 1000 * t)) : 0.0f;
        }
        return AudioSampleBuffer::fromFloat(samples, 48000, 1, MediaTime::fromSeconds(from, 48000));
    };
    w.leaveOutSoundBefore(MediaTime::fromSeconds(1.0, 48000));
    w.enableRecording();
    w.append(buffer(0.5, 1.0)); // all before the start
    w.append(buffer(0.95, 1.0)); // half before it
    for (double t = 1.05; t < 2.0; t += 0.1)
        w.append(buffer(t, 1.0));
    w.finishWriting();

    auto asset = MediaAsset::open(path("mic.m4a").toStdString());
    ASSERT_TRUE(asset) << asset.error().message;
    EXPECT_NEAR((*asset)->duration().seconds(), 1.05, 0.03);
    const DecodedAudio decoded = decodeAudio(path("mic.m4a").toStdString());
    ASSERT_FALSE(decoded.samples.empty());
    float loudest = 0;
    for (float sample : decoded.samples)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_LT(loudest, 0.01f) << "sound from before the start was written";
}

TEST_F(StemRecorderTest, SoundInBurstsIsKeptWholeAndMissingSoundIsSilenceAtItsTime)
{
    // Recording runs from 1.0 s to 5.0 s on the samples' clock. The source
    // hands over two seconds at once (1.2 s to 3.2 s, a burst as a sound
    // server's timer-driven source makes), then nothing until 3.5 s, then
    // sound past the end. The stem keeps every buffer of the burst and holds
    // silence where nothing came, so all of it stays at its time.
    auto writer = AudioStemRecorder::create(path("mic.m4a"), 1, 48000);
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    constexpr int kChunk = 1024;
    const auto tone = [](int64_t firstFrame) {
        return AudioSampleBuffer::fromFloat(toneSamples(firstFrame, kChunk, 1), 48000, 1, MediaTime(firstFrame, 48000));
    };
    w.leaveOutSoundBefore(MediaTime(48000, 48000));
    w.enableRecording();
    w.endAt(MediaTime(5 * 48000, 48000));
    for (int64_t frame = int64_t(1.2 * 48000); frame < int64_t(3.2 * 48000); frame += kChunk)
        w.append(tone(frame));
    for (int64_t frame = int64_t(3.5 * 48000); frame < int64_t(5.5 * 48000); frame += kChunk)
        w.append(tone(frame));
    EXPECT_TRUE(w.reachedEnd());
    w.padToEnd();
    w.finishWriting();
    EXPECT_EQ(w.droppedSeconds(), 0.0);

    auto asset = MediaAsset::open(path("mic.m4a").toStdString());
    ASSERT_TRUE(asset) << asset.error().message;
    EXPECT_NEAR((*asset)->duration().seconds(), 4.0, 0.03);
    const DecodedAudio decoded = decodeAudio(path("mic.m4a").toStdString());
    ASSERT_EQ(decoded.sampleRate, 48000);
    // Each 100 ms window of the stem, away from the edges of the sound.
    const auto rms = [&](double from) {
        double sum = 0;
        const size_t first = size_t(from * 48000) * size_t(decoded.channels);
        const size_t count = size_t(0.06 * 48000) * size_t(decoded.channels);
        if (first + count > decoded.samples.size())
            return -1.0;
        for (size_t i = first; i < first + count; ++i)
            sum += double(decoded.samples[i]) * decoded.samples[i];
        return std::sqrt(sum / double(count));
    };
    for (double window = 0; window < 3.95; window += 0.1) {
        const double at = window + 0.02;
        const bool loud = (at >= 0.2 && at < 2.2) || at >= 2.5;
        const bool edge = std::abs(at - 0.2) < 0.05 || std::abs(at - 2.2) < 0.1 || std::abs(at - 2.5) < 0.1;
        if (edge)
            continue;
        if (loud)
            EXPECT_GT(rms(at), 0.2) << "window at " << window << " s";
        else
            EXPECT_LT(rms(at), 0.02) << "window at " << window << " s";
    }
}

TEST_F(StemRecorderTest, AFirstSoundLongAfterTheStartIsKeptWholeAtItsTime)
{
    // A stereo microphone that delivers nothing for the first 25 seconds,
    // then two seconds of tone at once: more silence before it than the
    // writer's queue holds. The stem starts with that silence and keeps the
    // tone from its first frame on.
    auto writer = AudioStemRecorder::create(path("mic.m4a"), 2, 48000);
    ASSERT_TRUE(writer) << writer.error().message;
    auto& w = **writer;
    constexpr int kChunk = 480;
    const auto tone = [](int64_t firstFrame) {
        return AudioSampleBuffer::fromFloat(toneSamples(firstFrame, kChunk, 2), 48000, 2,
            MediaTime(firstFrame * 1'000'000'000 / 48000 + 123, 1'000'000'000));
    };
    // Stamped on the host clock, in nanoseconds.
    w.leaveOutSoundBefore(MediaTime(1'000'000'123, 1'000'000'000));
    w.enableRecording();
    for (int64_t frame = 26 * 48000; frame < 28 * 48000; frame += kChunk)
        w.append(tone(frame));
    w.endAt(MediaTime(28'000'000'123, 1'000'000'000));
    w.padToEnd();
    w.finishWriting();
    EXPECT_EQ(w.droppedSeconds(), 0.0);

    const DecodedAudio decoded = decodeAudio(path("mic.m4a").toStdString());
    ASSERT_EQ(decoded.sampleRate, 48000);
    const size_t frames = decoded.samples.size() / size_t(decoded.channels);
    EXPECT_NEAR(double(frames) / 48000, 27.0, 0.03);
    size_t first = 0;
    while (first < frames && std::abs(decoded.samples[first * size_t(decoded.channels)]) < 0.1f)
        ++first;
    EXPECT_NEAR(double(first) / 48000, 25.0, 0.002) << "the first loud sample";
}

TEST_F(StemRecorderTest, FinishingWithoutASessionIsReportedWithTheStemContext)
{
    auto writer = AudioStemRecorder::create(path("system_audio.m4a"), 2, 48000);
    ASSERT_TRUE(writer);
    (*writer)->finishWriting();
    auto reports = analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties["context"], "audiostem_stem_writer");
    // Creating a writer over an existing file fails.
    QFile existing(path("taken.mov"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_FALSE(VideoStemRecorder::create(path("taken.mov"), 64, 48, true));
}

TEST_F(StemRecorderTest, CameraSkipsNonMonotonicFramesAndFeedsTheMask)
{
    auto writer = CameraStemRecorder::create(path("camera.mov"), 640, 480);
    ASSERT_TRUE(writer);
    auto mask
        = CameraMaskRecorder::create(path("camera_mask.mov"), 360, 270, 30, std::make_unique<FakePersonSegmenter>());
    ASSERT_TRUE(mask);
    std::shared_ptr<CameraMaskRecorder> maskRecorder(std::move(*mask));
    auto& w = **writer;
    w.setMaskRecorder(maskRecorder);
    const auto frame = [](double t) { return CameraFrame { solid(640, 480, 90), MediaTime::fromSeconds(t, 600) }; };
    // Not enabled: not written (the encoder only warms up on them).
    w.appendCameraFrame(frame(0.9));
    w.appendCameraFrame(frame(1.0));
    EXPECT_EQ(w.sampleCount(), 0);
    w.enableRecording();
    maskRecorder->start();
    w.appendCameraFrame(frame(1.0));
    ASSERT_TRUE(processEventsUntil([&] { return maskRecorder->sampleCount() == 1; }));
    w.appendCameraFrame(frame(1.0)); // same time: skipped, not handed to the mask
    w.appendCameraFrame(frame(1.1));
    EXPECT_EQ(w.sampleCount(), 2);
    ASSERT_TRUE(processEventsUntil([&] { return maskRecorder->sampleCount() == 2; }));
    w.finishWriting();
    maskRecorder->finishWriting();
    EXPECT_EQ(maskRecorder->sampleCount(), 2);
    EXPECT_TRUE(analytics.events("$exception").empty());
    auto asset = MediaAsset::open(path("camera.mov").toStdString());
    ASSERT_TRUE(asset);
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
    EXPECT_EQ(track->naturalWidth, 640);
    auto reader = MediaReader::openVideo(*asset, track->trackID);
    ASSERT_TRUE(reader);
    std::vector<MediaTime> times;
    while (auto sample = (*reader)->nextVideoFrame())
        times.push_back(sample->presentationTime);
    EXPECT_EQ(times, (std::vector<MediaTime> { MediaTime::zero(), MediaTime::fromSeconds(0.1, 600) }));
}

// The camera stem, and the mask made from it, run from the recording's
// start to its stop like the screen stem: the countdown's last picture up to
// the first frame, no frame from after the stop though the camera runs on,
// and the last picture up to the stop when the camera is slow to deliver.
TEST_F(StemRecorderTest, TheCameraAndMaskStemsRunFromTheStartToTheStop)
{
    auto writer = CameraStemRecorder::create(path("camera.mov"), 320, 240);
    ASSERT_TRUE(writer);
    auto mask
        = CameraMaskRecorder::create(path("camera_mask.mov"), 320, 240, 30, std::make_unique<FakePersonSegmenter>());
    ASSERT_TRUE(mask);
    std::shared_ptr<CameraMaskRecorder> maskRecorder(std::move(*mask));
    auto& w = **writer;
    w.setMaskRecorder(maskRecorder);
    const auto deliver = [&](double seconds, uint8_t value) {
        ASSERT_TRUE(w.writerInput()->waitUntilReadyForMoreMediaData(10));
        w.appendCameraFrame(CameraFrame { solid(320, 240, value), MediaTime::fromSeconds(seconds, 1'000'000'000) });
    };
    deliver(1.90, 10); // the countdown
    w.beginAt(MediaTime::fromSeconds(2.0, 600));
    w.enableRecording();
    maskRecorder->start();
    deliver(1.97, 30); // taken before the start, handed over after it
    std::vector<std::pair<double, uint8_t>> afterStart;
    for (int i = 0; i < 18; ++i)
        afterStart.emplace_back(2.05 + i / 30.0, uint8_t(50 + 10 * i));
    for (const auto& [seconds, value] : afterStart) {
        // The stop comes at 2.5 s while the camera, slow under load, has
        // nothing after 2.4 s; what it delivers after the stop is left out.
        if (seconds > 2.4 && seconds < 2.52)
            continue;
        if (seconds > 2.5)
            w.endAt(MediaTime::fromSeconds(2.5, 600));
        deliver(seconds, value);
    }
    w.finishWriting();
    maskRecorder->finishWriting();
    ASSERT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);

    for (const char* stem : { "camera.mov", "camera_mask.mov" }) {
        SCOPED_TRACE(stem);
        QProcess probe;
        probe.start("ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path(stem) });
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_NEAR(probe.readAllStandardOutput().trimmed().toDouble(), 0.5, 1.0 / 30 + 0.002);
    }
    std::vector<std::pair<double, uint8_t>> shown;
    auto asset = MediaAsset::open(path("camera.mov").toStdString());
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    while (auto frame = (*reader)->nextVideoFrame())
        shown.emplace_back(frame->presentationTime.seconds(), frame->image.row(10)[40]);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NEAR(shown.front().first, 0.0, 0.001);
    EXPECT_NEAR(shown.front().second, 30, 6) << "the newest picture from before the start";
    EXPECT_NEAR(shown[1].first, 0.05, 0.001);
    EXPECT_LT(shown.back().first, 0.5);
    EXPECT_NEAR(shown.back().second, 50 + 10 * 10, 6) << "the last picture before the stop";
    EXPECT_GT(maskRecorder->sampleCount(), 0);
    EXPECT_TRUE(analytics.events("$exception").empty());
}

// A camera whose first frame comes 12 s after the start (a camera slow to
// open): the frame keeps its time, the countdown's last picture shown until
// then, as every frame is stamped on the host clock.
TEST_F(StemRecorderTest, ALateFirstCameraFrameKeepsItsTime)
{
    auto writer = CameraStemRecorder::create(path("camera.mov"), 320, 240);
    ASSERT_TRUE(writer);
    auto& w = **writer;
    w.appendCameraFrame(CameraFrame { solid(320, 240, 20), MediaTime::fromSeconds(1.9, 1'000'000'000) });
    w.beginAt(MediaTime::fromSeconds(2.0, 600));
    w.enableRecording();
    w.appendCameraFrame(CameraFrame { solid(320, 240, 120), MediaTime::fromSeconds(14.0, 1'000'000'000) });
    w.endAt(MediaTime::fromSeconds(14.5, 600));
    w.finishWriting();
    ASSERT_EQ(w.assetWriter().status(), MediaWriterStatus::Completed);
    auto asset = MediaAsset::open(path("camera.mov").toStdString());
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    std::optional<double> first;
    std::optional<double> late;
    while (auto frame = (*reader)->nextVideoFrame()) {
        const uint8_t value = frame->image.row(10)[40];
        if (!first) {
            first = frame->presentationTime.seconds();
            EXPECT_NEAR(value, 20, 6) << "the countdown's last picture";
        }
        if (!late && std::abs(value - 120) <= 6)
            late = frame->presentationTime.seconds();
    }
    ASSERT_TRUE(first && late);
    EXPECT_NEAR(*first, 0.0, 0.001);
    EXPECT_NEAR(*late, 12.0, 0.001);
    EXPECT_NEAR((*asset)->duration().seconds(), 12.5, 1.0 / 30 + 0.002);
}

// Every video stem has a key frame at least every second, so that an exact
// seek decodes less than a second of frames: at a steady rate every
// frame-rate frames, and after a second of frames when they come unevenly (a
// camera's jitter and a gap where frames were lost; the mask, which keeps
// only the frames its segmentation got to).
TEST_F(StemRecorderTest, VideoStemsHaveAKeyFrameAtLeastEverySecond)
{
    std::mt19937 random(4);
    std::vector<double> screen, camera, mask;
    for (int i = 0; i < 5 * 60; ++i)
        screen.push_back(i / 60.0);
    for (int i = 0; i < 5 * 30; ++i) {
        const double t = i / 30.0 + (i ? double(random() % 7) / 1000 : 0);
        if (t < 2.1 || t > 3.6) // 1.5 s of frames lost
            camera.push_back(t);
    }
    for (double t = 0; t < 5; t += double(35 + random() % 90) / 1000)
        mask.push_back(t);
    auto maskWriter = [&](const QString& file, int width, int height) -> BaseStemRecorder::VideoWriter {
        auto writer = MediaWriter::create(file.toStdString(), MediaFileType::QuickTimeMovie);
        MediaWriterInput* input = *(*writer)->addVideoInput(CameraMaskFrames::encoderSettings({ width, height }, 30));
        input->setExpectsMediaDataInRealTime(true);
        return { std::move(*writer), input };
    };
    struct Case {
        const char* name;
        std::function<BaseStemRecorder::VideoWriter(const QString&, int, int)> make;
        const std::vector<double>& seconds;
        bool steady;
    };
    const Case cases[] = {
        { "screen.mov", [](auto& f, int w, int h) { return *VideoStemRecorder::makeWriter(f, w, h); }, screen, true },
        { "camera.mov", [](auto& f, int w, int h) { return *CameraStemRecorder::makeWriter(f, w, h); }, camera, false },
        { "camera_mask.mov", maskWriter, mask, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeStem(c.make(path(c.name), 320, 180), 320, 180, c.seconds);
        const std::vector<double> keys = keyFrameTimes(path(c.name));
        ASSERT_FALSE(keys.empty());
        EXPECT_NEAR(keys.front(), 0, 1e-6);
        for (std::size_t k = 1; k < keys.size(); ++k) {
            // Exactly a second apart at a steady rate; never two close together.
            if (c.steady) {
                EXPECT_NEAR(keys[k] - keys[k - 1], 1.0, 1e-6) << "at " << keys[k];
            }
            EXPECT_GE(keys[k] - keys[k - 1], 0.5) << "at " << keys[k];
        }
        // Every frame comes less than a second after the key frame it is
        // decoded from (where frames are missing, key frames are further
        // apart: there is nothing between them to decode).
        double longest = 0, at = 0;
        for (const double t : c.seconds) {
            const double sinceKey = t - *(std::ranges::upper_bound(keys, t + 1e-6) - 1);
            if (sinceKey > longest) {
                longest = sinceKey;
                at = t;
            }
        }
        EXPECT_LT(longest, 1.0 - 1e-6) << "frame at " << at;
    }
}

// A video stem is written in fragments of at most half a second, between
// its key frames too, so that a recording killed mid-way loses less than a
// second of it: a stem cut off in the middle of any fragment decodes every
// frame of the fragments before it, as in the whole file, ffprobe reads it,
// and an exact seek to a frame of a fragment that begins between key frames
// shows that frame.
TEST_F(StemRecorderTest, VideoStemsCutOffMidFragmentKeepEveryWholeFragment)
{
    struct Case {
        const char* name;
        std::function<BaseStemRecorder::VideoWriter(const QString&)> make;
        int fps;
    };
    const Case cases[] = {
        { "screen.mov", [](const QString& f) { return *VideoStemRecorder::makeWriter(f, 320, 180); }, 60 },
        { "camera.mov", [](const QString& f) { return *CameraStemRecorder::makeWriter(f, 320, 180); }, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name).toStdString();
        std::vector<double> seconds;
        for (int i = 0; i < 4 * c.fps; ++i)
            seconds.push_back(double(i) / c.fps);
        writeStem(c.make(path(c.name)), 320, 180, seconds);
        const auto whole = decodeAll(file);
        ASSERT_EQ(whole.size(), seconds.size());

        const std::vector<Box> boxes = topLevelBoxes(file);
        std::vector<uint64_t> fragmentEnds; // where each moof and its mdat end
        for (auto box = boxes.begin(); box + 1 < boxes.end(); ++box)
            if (box->type == "moof" && (box + 1)->type == "mdat")
                fragmentEnds.push_back((box + 1)->offset + (box + 1)->size);
        ASSERT_GE(fragmentEnds.size(), 8u);

        const std::string cutFile = path("cut.mov").toStdString();
        const auto cutAt = [&](uint64_t size) {
            std::filesystem::copy_file(file, cutFile, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::resize_file(cutFile, size);
            return decodeAll(cutFile);
        };
        std::vector<std::size_t> framesUpTo; // in the fragments up to each one's end
        for (const uint64_t end : fragmentEnds)
            framesUpTo.push_back(cutAt(end).size());
        ASSERT_EQ(framesUpTo.back(), whole.size());
        for (std::size_t k = 0; k + 1 < fragmentEnds.size(); ++k) {
            SCOPED_TRACE("cut in fragment " + std::to_string(k + 1));
            EXPECT_LE(double(framesUpTo[k + 1] - framesUpTo[k]) / c.fps, 0.5 + 1e-6) << "a fragment lasts too long";
            const auto cut = cutAt((fragmentEnds[k] + fragmentEnds[k + 1]) / 2);
            ASSERT_GE(cut.size(), framesUpTo[k]);
            for (std::size_t i = 0; i < framesUpTo[k]; ++i)
                ASSERT_EQ(cut[i], whole[i]) << "frame " << i;
            if (k == fragmentEnds.size() / 2) {
                QProcess probe;
                probe.start("ffprobe",
                    { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", QString::fromStdString(cutFile) });
                probe.waitForFinished(30000);
                EXPECT_GE(probe.readAllStandardOutput().trimmed().toULongLong(), framesUpTo[k]);
            }
        }

        // Exact seeks in the whole file, to the first frame of each fragment
        // and to the frame before it.
        auto asset = MediaAsset::open(file);
        ASSERT_TRUE(asset);
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        for (std::size_t k = 0; k + 1 < framesUpTo.size(); ++k) {
            for (const std::size_t i : { framesUpTo[k] - 1, framesUpTo[k] }) {
                ASSERT_TRUE((*reader)->seek(whole[i].first));
                const auto frame = (*reader)->nextVideoFrame();
                ASSERT_TRUE(frame) << "frame " << i;
                EXPECT_EQ(frame->presentationTime, whole[i].first);
                EXPECT_EQ(pictureChecksum(frame->image), whole[i].second) << "frame " << i;
            }
        }
    }
}
