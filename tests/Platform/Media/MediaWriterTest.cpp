#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/MovieFragments.h"
#include "Support/Wait.h"

using namespace mediatest;

namespace {

class MediaWriterTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir m_dir;
};

QJsonObject streamOfType(const QJsonObject& probed, const QString& type)
{
    for (const auto& s : probed["streams"].toArray())
        if (s.toObject()["codec_type"].toString() == type)
            return s.toObject();
    return {};
}

} // namespace

// The settings the stems, the camera mask and the exporter use, written for
// real and checked with ffprobe and with our own reader.
TEST_F(MediaWriterTest, VideoFilesCarryTheAskedSettingsAndEveryFrame)
{
    struct Case {
        const char* name;
        MediaFileType type;
        VideoEncoderSettings settings;
        bool realTime;
        int encodedWidth, encodedHeight;
        const char* profile;
        const char* formatName;
    };
    const Case cases[] = {
        { "screen.mov", MediaFileType::QuickTimeMovie, { 320, 180, 10'000'000, H264Profile::High, 0 }, true, 320, 180,
            "High", "mov" },
        { "mask.mov", MediaFileType::QuickTimeMovie, { 480, 270, 480 * 270, H264Profile::Baseline, 15 }, true, 480, 270,
            "Constrained Baseline", "mov" },
        { "export.mp4", MediaFileType::Mpeg4, { 192, 108, 192 * 108 * 5, H264Profile::High, 30 }, false, 192, 108,
            "High", "mp4" },
        // Odd sizes are padded to even; see MediaWriter.cpp.
        { "odd.mov", MediaFileType::QuickTimeMovie, { 161, 91, 1'000'000, H264Profile::High, 0 }, true, 162, 92, "High",
            "mov" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        const int frames = 30;
        const double fps = c.settings.expectedFrameRate > 0 ? c.settings.expectedFrameRate : 60;
        {
            auto writer = MediaWriter::create(path, c.type);
            ASSERT_TRUE(writer);
            auto input = (*writer)->addVideoInput(c.settings);
            ASSERT_TRUE(input);
            (*input)->setExpectsMediaDataInRealTime(c.realTime);
            ASSERT_TRUE((*writer)->startWriting());
            // Capture clocks start anywhere: the file starts at the first frame.
            const MediaTime start(123456789, 1000);
            (*writer)->startSession(start);
            for (int i = 0; i < frames; ++i) {
                ASSERT_TRUE((*input)->waitUntilReadyForMoreMediaData(10));
                ASSERT_TRUE((*input)->appendPixelBuffer(
                    colourFrame(c.settings.width, c.settings.height, i), start + MediaTime(i * 1000, int(fps * 1000))));
            }
            (*input)->markAsFinished();
            std::atomic<int> completions = 0;
            (*writer)->finishWriting([&] { ++completions; });
            (*writer)->waitUntilFinished();
            EXPECT_EQ(completions.load(), 1);
            ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
        }

        const QJsonObject probed = probe(path);
        const QJsonObject video = streamOfType(probed, "video");
        EXPECT_EQ(video["codec_name"].toString(), "h264");
        EXPECT_EQ(video["profile"].toString(), c.profile);
        EXPECT_EQ(video["width"].toInt(), c.encodedWidth);
        EXPECT_EQ(video["height"].toInt(), c.encodedHeight);
        EXPECT_EQ(video["pix_fmt"].toString(), "yuv420p");
        EXPECT_EQ(video["r_frame_rate"].toString(), QString("%1/1").arg(int(fps)));
        EXPECT_EQ(video["nb_frames"].toString().toInt(), frames);
        EXPECT_EQ(video["color_space"].toString(), "bt709");
        EXPECT_TRUE(probed["format"].toObject()["format_name"].toString().contains(c.formatName));
        // x264 records its settings in the stream: ABR at the asked rate.
        EXPECT_TRUE(fileContains(path, "bitrate=" + std::to_string(c.settings.averageBitRate / 1000) + " "));
        const std::vector<double> times = probeFrameTimes(path);
        ASSERT_EQ(times.size(), size_t(frames));
        for (int i = 0; i < frames; ++i)
            EXPECT_NEAR(times[i], i / fps, 1e-4) << i;

        // Our own reader: natural size, frame rate, exact times, the frames in order.
        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset) << asset.error().message;
        const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->naturalWidth, c.encodedWidth);
        EXPECT_EQ(track->naturalHeight, c.encodedHeight);
        EXPECT_NEAR(track->nominalFrameRate, fps, 0.01);
        EXPECT_NEAR(track->timeRange.duration.seconds(), frames / fps, 1.5 / fps);
        auto reader = MediaReader::openVideo(*asset, track->trackID);
        ASSERT_TRUE(reader);
        int n = 0;
        while (auto frame = (*reader)->nextVideoFrame()) {
            EXPECT_EQ(frame->presentationTime, MediaTime(n * 1000, int(fps * 1000))) << n;
            EXPECT_EQ(colourIndexOf(frame->image, frames), n);
            const Bgra px = pixelAt(frame->image, frame->image.width() - 1, frame->image.height() - 1);
            const Bgra mid = pixelAt(frame->image, frame->image.width() / 2, frame->image.height() / 2);
            EXPECT_NEAR(px.b, mid.b, 6) << "padding repeats the edge";
            ++n;
        }
        EXPECT_EQ((*reader)->status(), MediaReaderStatus::Completed);
        EXPECT_EQ(n, frames);
    }
}

// A starved capture delivers its last frames late and unevenly. The movie
// still ends one frame interval after its last picture, as ffprobe and our
// own reader read it: the file never ends before a picture it holds, nor
// stretches the last one far beyond a frame.
TEST_F(MediaWriterTest, VideoEndsOneFrameAfterItsLastPictureWhateverTheGapsBeforeIt)
{
    struct Case {
        const char* name;
        MediaFileType type;
        bool fragments;
        std::vector<double> tailGaps; // seconds between the last frames
    };
    const Case cases[] = {
        { "stem.mov", MediaFileType::QuickTimeMovie, true, { 0.058, 0.058, 0.058 } },
        { "starved.mov", MediaFileType::QuickTimeMovie, false, { 0.085, 0.047, 0.017 } },
        { "export.mp4", MediaFileType::Mpeg4, false, { 0.058, 0.058, 0.058 } },
        { "steady.mov", MediaFileType::QuickTimeMovie, true, {} },
    };
    const double frame = 1.0 / 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        std::vector<double> times;
        for (int i = 0; i < 20; ++i)
            times.push_back(i * frame);
        for (double gap : c.tailGaps)
            times.push_back(times.back() + gap);
        {
            auto writer = MediaWriter::create(path, c.type, { c.fragments, 1.0 });
            MediaWriterInput* input = *(*writer)->addVideoInput({ 320, 180, 2'000'000, H264Profile::High, 60 });
            input->setExpectsMediaDataInRealTime(true);
            ASSERT_TRUE((*writer)->startWriting());
            const MediaTime start(7, 1);
            (*writer)->startSession(start);
            for (size_t i = 0; i < times.size(); ++i) {
                ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
                ASSERT_TRUE(input->appendPixelBuffer(
                    colourFrame(320, 180, int(i)), start + MediaTime(std::llround(times[i] * 1e6), 1'000'000)));
            }
            (*writer)->finishWriting();
            (*writer)->waitUntilFinished();
            ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
        }

        const std::vector<double> decoded = probeFrameTimes(path);
        ASSERT_EQ(decoded.size(), times.size());
        EXPECT_NEAR(decoded.back(), times.back(), 1e-4);
        const double end = times.back() + frame;
        const QJsonObject probed = probe(path);
        const double lengths[] = {
            streamOfType(probed, "video")["duration"].toString().toDouble(),
            probed["format"].toObject()["duration"].toString().toDouble(),
        };
        for (double length : lengths) {
            EXPECT_GE(length, end - 1e-3);
            EXPECT_LE(length, end + frame);
        }
        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset);
        EXPECT_GE((*asset)->duration().seconds(), end - 1e-3);
        EXPECT_LE((*asset)->duration().seconds(), end + frame);
    }
}

TEST_F(MediaWriterTest, AudioStemsAreAacAtTheAskedRateChannelsAndBitRate)
{
    struct Case {
        const char* name;
        AudioEncoderSettings settings;
        AudioSampleFormat inputFormat;
        int inputRate, inputChannels;
        bool fragmented = false;
    };
    const Case cases[] = {
        { "mic.m4a", { 48000, 1, 64000 }, AudioSampleFormat::Float32, 48000, 1 },
        { "system_audio.m4a", { 48000, 2, 128000 }, AudioSampleFormat::Int16, 48000, 2 },
        // Converted on the way in: stereo 44.1 kHz float into mono 48 kHz.
        { "converted.m4a", { 48000, 1, 64000 }, AudioSampleFormat::Float32, 44100, 2 },
        { "cd.m4a", { 44100, 2, 128000 }, AudioSampleFormat::Float32, 44100, 2 },
        // Fragments must not shift the audio by the encoder's priming.
        { "fragmented.m4a", { 48000, 1, 64000 }, AudioSampleFormat::Float32, 48000, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        const int seconds = 1;
        {
            auto writer = MediaWriter::create(path, MediaFileType::AppleM4A,
                { .writesMovieFragments = c.fragmented, .fragmentDurationSeconds = 0.25 });
            ASSERT_TRUE(writer);
            auto input = (*writer)->addAudioInput(c.settings);
            ASSERT_TRUE(input);
            (*input)->setExpectsMediaDataInRealTime(true);
            ASSERT_TRUE((*writer)->startWriting());
            const MediaTime start = MediaTime::fromSeconds(5000.25, 1'000'000'000);
            (*writer)->startSession(start);
            const int chunk = c.inputRate / 100;
            for (int i = 0; i < 100 * seconds; ++i) {
                ASSERT_TRUE((*input)->waitUntilReadyForMoreMediaData(10));
                ASSERT_TRUE((*input)->appendAudio(tone(c.inputFormat, c.inputRate, c.inputChannels, int64_t(i) * chunk,
                    chunk, start + MediaTime(int64_t(i) * chunk, c.inputRate))));
            }
            (*writer)->finishWriting();
            (*writer)->waitUntilFinished();
            ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
        }
        const QJsonObject audio = streamOfType(probe(path), "audio");
        EXPECT_EQ(audio["codec_name"].toString(), "aac");
        EXPECT_EQ(audio["profile"].toString(), "LC");
        EXPECT_EQ(audio["sample_rate"].toString().toInt(), c.settings.sampleRate);
        EXPECT_EQ(audio["channels"].toInt(), c.settings.channels);
        EXPECT_NEAR(audio["bit_rate"].toString().toDouble(), double(c.settings.bitRate), c.settings.bitRate * 0.35);
        EXPECT_NEAR(audio["duration"].toString().toDouble(), seconds, 0.03);

        // Read back: the whole tone, in time, at the file's own rate.
        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset);
        const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->sampleRate, c.settings.sampleRate);
        EXPECT_EQ(track->channelCount, c.settings.channels);
        auto reader = MediaReader::openAudio(*asset, track->trackID);
        ASSERT_TRUE(reader);
        int64_t frames = 0;
        double sumSquares = 0;
        MediaTime first;
        while (auto buffer = (*reader)->nextAudioBuffer()) {
            if (frames == 0)
                first = buffer->presentationTime();
            EXPECT_EQ(buffer->presentationTime(), MediaTime(frames, c.settings.sampleRate));
            for (float s : buffer->floatSamples())
                sumSquares += double(s) * s;
            frames += buffer->frameCount();
        }
        EXPECT_EQ((*reader)->status(), MediaReaderStatus::Completed);
        EXPECT_EQ(first, MediaTime::zero());
        EXPECT_NEAR(double(frames), double(c.settings.sampleRate) * seconds, c.settings.sampleRate * 0.002);
        const double rms = std::sqrt(sumSquares / double(frames * c.settings.channels));
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03);
    }
}

// A microphone that drops out leaves silence where it was quiet, so later
// audio stays in step with the video.
TEST_F(MediaWriterTest, AudioGapsBecomeSilenceAndOverlapsAreTrimmed)
{
    const std::string path = file("gaps.m4a");
    {
        auto writer = MediaWriter::create(path, MediaFileType::AppleM4A);
        auto input = *(*writer)->addAudioInput({ 48000, 1, 64000 });
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(MediaTime(10, 1));
        // 0.0-0.5 s tone, nothing until 1.0 s, a 0.5 s tone, then 0.2 s from 1.4 s.
        ASSERT_TRUE(input->appendAudio(tone(AudioSampleFormat::Float32, 48000, 1, 0, 24000, MediaTime(10, 1))));
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
        ASSERT_TRUE(input->appendAudio(tone(AudioSampleFormat::Float32, 48000, 1, 0, 24000, MediaTime(11, 1))));
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
        ASSERT_TRUE(input->appendAudio(tone(AudioSampleFormat::Float32, 48000, 1, 0, 9600, MediaTime(114, 10))));
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
    }
    auto asset = MediaAsset::open(path);
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openAudio(*asset, (*asset)->firstTrack(MediaType::Audio)->trackID);
    std::vector<float> all;
    while (auto b = (*reader)->nextAudioBuffer())
        all.insert(all.end(), b->floatSamples().begin(), b->floatSamples().end());
    // 1.6 s: of the last run, the 0.1 s that overlapped the second was dropped.
    EXPECT_NEAR(double(all.size()), 76800, 10);
    auto rmsOf = [&](double from, double to) {
        double s = 0;
        const size_t a = size_t(from * 48000), b = std::min(all.size(), size_t(to * 48000));
        for (size_t i = a; i < b; ++i)
            s += double(all[i]) * all[i];
        return std::sqrt(s / double(b - a));
    };
    EXPECT_GT(rmsOf(0.05, 0.45), 0.3);
    EXPECT_LT(rmsOf(0.55, 0.95), 0.01);
    EXPECT_GT(rmsOf(1.05, 1.55), 0.3);
}

// The exporter's shape: an MP4 with both tracks, fed by pumps on the
// writer's threads, written plain (index at the end, no fast start).
TEST_F(MediaWriterTest, PumpedMpeg4WithVideoAndAudioKeepsItsIndexAtTheEnd)
{
    const std::string path = file("export.mp4");
    auto writer = MediaWriter::create(path, MediaFileType::Mpeg4);
    ASSERT_TRUE(writer);
    MediaWriterInput* video = *(*writer)->addVideoInput({ 128, 72, 128 * 72 * 2, H264Profile::High, 30 });
    MediaWriterInput* audio = *(*writer)->addAudioInput({ 48000, 2, 192000 });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime::zero());
    const int videoFrames = 45; // 1.5 s at 30 fps
    const int audioBuffers = 150; // 1.5 s of 480 frames
    std::atomic<int> nextVideo = 0, nextAudio = 0;
    video->requestMediaDataWhenReady("test.video", [&] {
        while (video->isReadyForMoreMediaData()) {
            if (nextVideo == videoFrames) {
                video->markAsFinished();
                return;
            }
            EXPECT_TRUE(video->appendPixelBuffer(colourFrame(128, 72, nextVideo), MediaTime(nextVideo, 30)));
            ++nextVideo;
        }
    });
    audio->requestMediaDataWhenReady("test.audio", [&] {
        while (audio->isReadyForMoreMediaData()) {
            if (nextAudio == audioBuffers) {
                audio->markAsFinished();
                return;
            }
            const int i = nextAudio++;
            EXPECT_TRUE(audio->appendAudio(
                tone(AudioSampleFormat::Float32, 48000, 2, int64_t(i) * 480, 480, MediaTime(int64_t(i) * 480, 48000))));
        }
    });
    // The exporter finishes once both pumps have marked their inputs finished.
    EXPECT_TRUE(
        waitUntil([&] { return nextVideo >= videoFrames && nextAudio >= audioBuffers; }, std::chrono::seconds(10)));
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
    writer->reset();

    const QJsonObject probed = probe(path);
    EXPECT_EQ(streamOfType(probed, "video")["nb_frames"].toString().toInt(), videoFrames);
    EXPECT_EQ(streamOfType(probed, "audio")["sample_rate"].toString(), "48000");
    EXPECT_EQ(streamOfType(probed, "audio")["channels"].toInt(), 2);
    EXPECT_NEAR(probed["format"].toObject()["duration"].toString().toDouble(), 1.5, 0.05);
    const std::vector<std::string> boxes = topLevelBoxes(path);
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    ASSERT_NE(mdat, boxes.end());
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(mdat, moov);
}

// A recording stem written in fragments survives being cut off: everything
// up to the last whole fragment still opens and decodes.
TEST_F(MediaWriterTest, FragmentedFileCutShortStillDecodesUpToTheCut)
{
    const std::string path = file("screen.mov");
    const int frames = 90; // 3 s at 30 fps, fragments of 0.5 s
    writeMovie(path, MediaFileType::QuickTimeMovie, { 160, 90, 500'000, H264Profile::High, 30 }, frames, 30,
        MediaTime(7, 1), { .writesMovieFragments = true, .fragmentDurationSeconds = 0.5 });
    EXPECT_NE(std::ranges::count(topLevelBoxes(path), "moof"), 0);
    const auto fullSize = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, fullSize * 6 / 10);

    auto asset = MediaAsset::open(path);
    ASSERT_TRUE(asset) << asset.error().message;
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
    ASSERT_NE(track, nullptr);
    auto reader = MediaReader::openVideo(*asset, track->trackID);
    ASSERT_TRUE(reader);
    int n = 0;
    MediaTime last = MediaTime::negativeInfinity();
    while (auto frame = (*reader)->nextVideoFrame()) {
        // Frames keep their exact times; the packet the cut went through is
        // skipped, so the frame after it may be concealed and is not checked.
        const MediaTime t = frame->presentationTime;
        const int64_t k = t.convertScale(30).value();
        EXPECT_EQ(t, MediaTime(k, 30));
        EXPECT_GT(t, last);
        last = t;
        if (k < 45) {
            EXPECT_EQ(colourIndexOf(frame->image, 30), k % 30);
        }
        ++n;
    }
    EXPECT_NE((*reader)->status(), MediaReaderStatus::Failed);
    // 60 % of the bytes hold at least the fragments before the cut.
    EXPECT_GE(n, frames * 6 / 10 - 15 - 1);
    EXPECT_LT(last, MediaTime(frames, 30));
    EXPECT_GE(probeFrameTimes(path).size(), size_t(n));
}

// A write that a full disk cut short ends the file anywhere, in a fragment's
// header too, where no reader opens the file at all. Trimmed, a file cut at
// any point opens with every fragment that is whole before the cut, or is
// empty when none is.
TEST_F(MediaWriterTest, AFileCutAnywhereIsTrimmedToItsWholeFragments)
{
    const std::string path = file("screen.mov");
    writeMovie(path, MediaFileType::QuickTimeMovie, { 160, 90, 500'000, H264Profile::High, 30 }, 90, 30,
        MediaTime(7, 1), { .writesMovieFragments = true, .fragmentDurationSeconds = 0.5 });
    const auto boxes = topLevelBoxEnds(path);
    ASSERT_GT(std::ranges::count(boxes, std::string("moof"), &std::pair<std::string, uint64_t>::first), 2);
    // Cuts in each box's size, just after its header, in its middle, one
    // byte short of its end and at its end.
    std::vector<uint64_t> cuts;
    uint64_t start = 0;
    for (const auto& [type, end] : boxes) {
        for (const uint64_t cut : { start + 2, start + 9, (start + end) / 2, end - 1, end })
            cuts.push_back(cut);
        start = end;
    }
    for (const uint64_t cut : cuts) {
        SCOPED_TRACE(cut);
        uint64_t whole = 0;
        for (const auto& [type, end] : boxes)
            if (type == "mdat" && end <= cut)
                whole = end;
        const std::string copy = file("cut.mov");
        std::filesystem::remove(copy);
        std::filesystem::copy_file(path, copy);
        std::filesystem::resize_file(copy, cut);
        EXPECT_EQ(MovieFragments::trimToWholeFragments(copy), whole);
        EXPECT_EQ(std::filesystem::file_size(copy), whole);
        if (whole == 0)
            continue;
        auto asset = MediaAsset::open(copy);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_GT((*asset)->duration().seconds(), 0.4);
    }
}

// A full disk takes what fits of a write and refuses the rest; a size limit
// does the same, to the byte. A writer so cut short fails, and its file
// keeps the fragments that reached the disk whole: it opens with them, the
// cut one gone, or is empty when none was whole.
TEST_F(MediaWriterTest, AWriterCutShortByTheDiskKeepsItsWholeFragments)
{
    const VideoEncoderSettings settings { 160, 90, 500'000, H264Profile::High, 30 };
    const MediaWriterOptions fragments { .writesMovieFragments = true, .fragmentDurationSeconds = 0.5 };
    const std::string reference = file("reference.mov");
    writeMovie(reference, MediaFileType::QuickTimeMovie, settings, 90, 30, MediaTime(7, 1), fragments);
    // The same frames make the same bytes: where each box of the reference
    // starts and ends is where it would in a file cut short.
    std::vector<std::pair<uint64_t, uint64_t>> moofs;
    std::vector<std::pair<uint64_t, uint64_t>> mdats;
    uint64_t start = 0;
    for (const auto& [type, end] : topLevelBoxEnds(reference)) {
        if (type == "moof")
            moofs.emplace_back(start, end);
        else if (type == "mdat")
            mdats.emplace_back(start, end);
        start = end;
    }
    ASSERT_GE(moofs.size(), 3u);
    ASSERT_EQ(mdats.size(), moofs.size());
    struct Cut {
        const char* where;
        uint64_t at;
        uint64_t wholeUpTo;
    };
    const Cut cuts[] = {
        { "in the first fragment's header", moofs[0].first + 10, 0 },
        { "in the third fragment's header", moofs[2].first + 10, mdats[1].second },
        { "in the third fragment's pictures", (mdats[2].first + mdats[2].second) / 2, mdats[1].second },
    };
    // Past the limit a write fails with EFBIG instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        const std::string path = file(std::string("cut-") + std::to_string(cut.at) + ".mov");
        auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie, fragments);
        ASSERT_TRUE(writer);
        MediaWriterInput* input = *(*writer)->addVideoInput(settings);
        rlimit limited = unlimited;
        limited.rlim_cur = cut.at;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(MediaTime(7, 1));
        for (int i = 0; i < 90 && input->waitUntilReadyForMoreMediaData(10); ++i)
            input->appendPixelBuffer(colourFrame(160, 90, i), MediaTime(7, 1) + MediaTime(i, 30));
        input->markAsFinished();
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_EQ((*writer)->status(), MediaWriterStatus::Failed);
        ASSERT_TRUE((*writer)->error());
        EXPECT_EQ((*writer)->error()->kind, MediaErrorKind::WriteFailed);
        EXPECT_EQ(std::filesystem::file_size(path), cut.wholeUpTo);
        if (cut.wholeUpTo == 0)
            continue;
        // The reference's first two fragments, byte for byte, and they open.
        std::ifstream cutFile(path, std::ios::binary);
        std::ifstream referenceFile(reference, std::ios::binary);
        std::string kept(cut.wholeUpTo, '\0');
        std::string expected(cut.wholeUpTo, '\0');
        cutFile.read(kept.data(), std::streamsize(kept.size()));
        referenceFile.read(expected.data(), std::streamsize(expected.size()));
        EXPECT_TRUE(kept == expected);
        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset) << asset.error().message;
        EXPECT_GT((*asset)->duration().seconds(), 0.5);
    }
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(MediaWriterTest, FinishingWithoutStartOrSessionFailsWithItsError)
{
    {
        auto writer = MediaWriter::create(file("never.mov"), MediaFileType::QuickTimeMovie);
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->addVideoInput({ 64, 64, 100000 }));
        std::atomic<int> called = 0;
        (*writer)->finishWriting([&] { ++called; });
        (*writer)->waitUntilFinished();
        EXPECT_EQ(called.load(), 1);
        EXPECT_EQ((*writer)->status(), MediaWriterStatus::Failed);
        ASSERT_TRUE((*writer)->error());
        EXPECT_EQ((*writer)->error()->kind, MediaErrorKind::InvalidState);
        EXPECT_FALSE(std::filesystem::exists(file("never.mov")));
        // A second finish still calls back, once.
        (*writer)->finishWriting([&] { ++called; });
        EXPECT_EQ(called.load(), 2);
    }
    {
        auto writer = MediaWriter::create(file("nosession.m4a"), MediaFileType::AppleM4A);
        MediaWriterInput* input = *(*writer)->addAudioInput({ 48000, 1, 64000 });
        ASSERT_TRUE((*writer)->startWriting());
        EXPECT_TRUE(std::filesystem::exists(file("nosession.m4a")));
        // Samples before a session are refused.
        EXPECT_FALSE(input->appendAudio(tone(AudioSampleFormat::Float32, 48000, 1, 0, 480, MediaTime(1, 1))));
        input->markAsFinished();
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        EXPECT_EQ((*writer)->status(), MediaWriterStatus::Failed);
        EXPECT_EQ((*writer)->error()->kind, MediaErrorKind::NoSessionStarted);
        EXPECT_FALSE(std::filesystem::exists(file("nosession.m4a")));
    }
}

TEST_F(MediaWriterTest, CreationAndInputsRejectWhatCannotBeWritten)
{
    std::filesystem::create_directories(file("sub"));
    {
        std::ofstream(file("taken.mov")) << "x";
    }
    auto taken = MediaWriter::create(file("taken.mov"), MediaFileType::QuickTimeMovie);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, MediaErrorKind::FileExists);
    auto noFolder = MediaWriter::create(file("missing/x.mov"), MediaFileType::QuickTimeMovie);
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().kind, MediaErrorKind::CannotCreateFile);

    auto m4a = MediaWriter::create(file("sub/a.m4a"), MediaFileType::AppleM4A);
    ASSERT_TRUE(m4a);
    EXPECT_FALSE((*m4a)->addVideoInput({ 64, 64, 1000 }));
    EXPECT_FALSE((*m4a)->addAudioInput({ 22050, 1, 64000 }));
    EXPECT_FALSE((*m4a)->addAudioInput({ 48000, 6, 64000 }));
    auto mov = MediaWriter::create(file("sub/b.mov"), MediaFileType::QuickTimeMovie);
    EXPECT_FALSE((*mov)->addVideoInput({ 0, 64, 1000 }));
    EXPECT_FALSE((*mov)->addVideoInput({ 64, 64, -1 }));
    ASSERT_TRUE((*mov)->addVideoInput({ 64, 64, 100000 }));
    ASSERT_TRUE((*mov)->startWriting());
    EXPECT_FALSE((*mov)->addAudioInput({ 48000, 1, 64000 })) << "inputs come before writing";
    EXPECT_FALSE((*mov)->startWriting());
}

// Real-time inputs never block: a burst faster than the encoder fills the
// short queue and further frames are refused, not waited for. (The burst
// comes after the session's first second, when the queue is short.)
TEST_F(MediaWriterTest, RealTimeInputRefusesFramesWhenBehindAndKeepsTimesIncreasing)
{
    const std::string path = file("burst.mov");
    auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie);
    MediaWriterInput* input = *(*writer)->addVideoInput({ 1280, 720, 5'000'000 });
    input->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE((*writer)->startWriting());
    EXPECT_FALSE(input->appendPixelBuffer(colourFrame(1280, 720, 0), MediaTime(1, 1))) << "no session yet";
    (*writer)->startSession(MediaTime(1, 1));
    PixelBuffer frame = colourFrame(1280, 720, 1);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 40; ++i)
        input->appendPixelBuffer(frame, MediaTime(120 + i, 60)) ? ++accepted : ++refused;
    EXPECT_GT(refused, 0);
    ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
    EXPECT_FALSE(input->appendPixelBuffer(frame, MediaTime(60, 60))) << "not later than the last frame";
    EXPECT_TRUE(input->appendPixelBuffer(frame, MediaTime(200, 60)));
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
    EXPECT_EQ(probeFrameTimes(path).size(), size_t(accepted + 1));
}

// In the first second of its session a real-time input takes a third of a
// second of frames beyond its short queue (every source going live at once
// holds the encoders up for about that long), converting them as they come
// so that they keep no memory of their source. Every frame it took is in the
// file, in order, at its time and with its own picture.
TEST_F(MediaWriterTest, RealTimeInputTakesAStartUpBurstAndWritesItIntact)
{
    const std::string path = file("start-up.mov");
    auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie, { true, 1.0 });
    MediaWriterInput* input = *(*writer)->addVideoInput({ 640, 360, 2'000'000, H264Profile::High, 60 });
    input->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE((*writer)->startWriting());
    const MediaTime start(1, 1);
    (*writer)->startSession(start);
    const int count = 40;
    std::vector<int> taken;
    std::vector<PixelBuffer> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(colourFrame(640, 360, i));
        if (input->appendPixelBuffer(frames.back(), start + MediaTime(i, 60)))
            taken.push_back(i);
    }
    // The short queue (3) and the allowance (21 at 60 fps) take at least
    // this many, however slowly the encoder starts.
    EXPECT_GE(taken.size(), size_t(24));
    frames.clear(); // nothing the writer still needs is held here
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);

    const std::vector<double> times = probeFrameTimes(path);
    ASSERT_EQ(times.size(), taken.size());
    for (size_t k = 0; k < taken.size(); ++k)
        EXPECT_NEAR(times[k], taken[k] / 60.0, 1e-4) << k;
    auto asset = MediaAsset::open(path);
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    size_t n = 0;
    while (auto frame = (*reader)->nextVideoFrame()) {
        ASSERT_LT(n, taken.size());
        EXPECT_EQ(colourIndexOf(frame->image, 30), taken[n] % 30) << n; // 30 colours
        ++n;
    }
    EXPECT_EQ(n, taken.size());
}

// A real-time input warmed up with throw-away pictures before its session
// writes none of them: the file holds exactly the session's frames, in
// order, at their times, starting with a key frame. Warm-up pictures still
// queued when the session starts give way; once the session started, or for
// an offline input, a warm-up is refused.
TEST_F(MediaWriterTest, WarmUpPicturesNeverReachTheFile)
{
    struct Case {
        const char* name;
        bool warmUp;
        bool waitForWarmUp; // the encoder has gone through its warm-up before the session
    };
    // Decoding times and key flags of the packets; those of a file written
    // without a warm-up are the reference.
    const auto packets = [](const std::string& path) {
        QProcess p;
        p.start("ffprobe",
            { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=dts_time,flags", "-of", "csv=p=0",
                QString::fromStdString(path) });
        p.waitForFinished(30000);
        return p.readAllStandardOutput().split('\n');
    };
    QList<QByteArray> reference;
    for (const Case c :
        { Case { "cold.mov", false, false }, Case { "warm.mov", true, true }, Case { "cut-short.mov", true, false } }) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        const int frames = 30;
        auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie, { true, 1.0 });
        MediaWriterInput* input = *(*writer)->addVideoInput({ 320, 180, 2'000'000 });
        input->setExpectsMediaDataInRealTime(true);
        ASSERT_TRUE((*writer)->startWriting());
        const PixelBuffer throwAway = colourFrame(320, 180, 15);
        if (c.warmUp) {
            EXPECT_TRUE(input->warmUpWithPixelBuffer(throwAway));
            EXPECT_FALSE(input->warmUpWithPixelBuffer(throwAway)) << "once";
        }
        if (c.waitForWarmUp) {
            ASSERT_TRUE(waitUntil([&] { return input->isWarmedUp(); }));
        }
        const MediaTime start(5000, 60);
        (*writer)->startSession(start);
        EXPECT_FALSE(input->warmUpWithPixelBuffer(throwAway)) << "the session has started";
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
            ASSERT_TRUE(input->appendPixelBuffer(colourFrame(320, 180, i), start + MediaTime(i, 60)));
        }
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);

        const std::vector<double> times = probeFrameTimes(path);
        ASSERT_EQ(times.size(), size_t(frames));
        for (int i = 0; i < frames; ++i)
            EXPECT_NEAR(times[i], i / 60.0, 1e-4) << i;
        const QList<QByteArray> written = packets(path);
        if (reference.isEmpty())
            reference = written;
        ASSERT_GE(written.size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(written[i].toStdString(), reference[i].toStdString()) << "packet " << i;
        EXPECT_TRUE(written[0].contains(",K")) << "the file starts with a key frame";
        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset);
        EXPECT_NEAR((*asset)->duration().seconds(), frames / 60.0, 1.5 / 60);
        EXPECT_NEAR(probe(path)["format"].toObject()["duration"].toString().toDouble(), frames / 60.0, 1.5 / 60);
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        int n = 0;
        while (auto frame = (*reader)->nextVideoFrame())
            EXPECT_EQ(colourIndexOf(frame->image, frames), n++);
        EXPECT_EQ(n, frames);
    }

    auto offline = MediaWriter::create(file("offline.mp4"), MediaFileType::Mpeg4);
    MediaWriterInput* input = *(*offline)->addVideoInput({ 320, 180, 2'000'000 });
    ASSERT_TRUE((*offline)->startWriting());
    EXPECT_FALSE(input->warmUpWithPixelBuffer(colourFrame(320, 180, 0)));
    (*offline)->cancelWriting();
}

// An input that gives way under load runs its encoder thread and the
// encoder library's own workers at a raised nice value; the caller's thread
// keeps its own.
TEST_F(MediaWriterTest, LowerPriorityInputEncodesOnThreadsOfHigherNiceValue)
{
    const auto niceOf = [](pid_t thread) {
        errno = 0;
        return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    };
    const int base = niceOf(gettid());
    const int lowered = std::min(19, base + 5);
    auto writer = MediaWriter::create(file("camera.mov"), MediaFileType::QuickTimeMovie);
    MediaWriterInput* input = *(*writer)->addVideoInput({ 640, 360, 2'000'000 });
    input->setExpectsMediaDataInRealTime(true);
    input->setEncoderNiceIncrement(5);
    ASSERT_TRUE((*writer)->startWriting());
    // The encoder thread names and lowers itself as it starts.
    auto threads = [&] {
        std::vector<std::pair<std::string, int>> found; // name, nice value
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found.emplace_back(name, niceOf(std::stoi(task.path().filename().string())));
        }
        return found;
    };
    std::vector<std::pair<std::string, int>> found;
    waitUntil([&] {
        found = threads();
        return std::count(found.begin(), found.end(), std::make_pair(std::string("media.h264"), lowered)) == 1;
    });
    EXPECT_EQ(std::count(found.begin(), found.end(), std::make_pair(std::string("media.h264"), lowered)), 1);
    const auto loweredThreads
        = std::count_if(found.begin(), found.end(), [&](const auto& thread) { return thread.second == lowered; });
    if (std::thread::hardware_concurrency() > 1 && lowered != base) {
        EXPECT_GE(loweredThreads, 2) << "x264's workers start at the opener's nice value";
    }
    EXPECT_EQ(niceOf(gettid()), base);
    (*writer)->cancelWriting();
}

TEST_F(MediaWriterTest, CancelStopsAtOnceAndRemovesTheFile)
{
    const std::string path = file("cancelled.mp4");
    auto writer = MediaWriter::create(path, MediaFileType::Mpeg4);
    MediaWriterInput* input = *(*writer)->addVideoInput({ 320, 180, 1'000'000 });
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(MediaTime::zero());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
        input->appendPixelBuffer(colourFrame(320, 180, i), MediaTime(i, 30));
    }
    (*writer)->cancelWriting();
    EXPECT_EQ((*writer)->status(), MediaWriterStatus::Cancelled);
    EXPECT_FALSE(input->isReadyForMoreMediaData());
    EXPECT_FALSE(std::filesystem::exists(path));
    std::atomic<int> called = 0;
    (*writer)->finishWriting([&] { ++called; });
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ((*writer)->status(), MediaWriterStatus::Cancelled);
}
