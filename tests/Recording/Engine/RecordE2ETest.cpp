// End to end on the test display and sound server: "norvella-dev record"
// makes a whole session folder, with XTest input recorded as cursor and
// keystroke events; a picture and a sound made together stay together in
// the stems; the microphone keeps every moment of a bursty source (the sine
// source, and a pipe source fed in bursts), and so does the system audio of
// a sink that mixes in bursts; the camera and its mask end with the screen;
// a recording killed mid-way, or stopped by a full disk, still opens, and a
// killed one keeps every stem up to less than a second before the kill and
// its mask to its last fragment; a nearly full disk hands a folder over only
// with its picture, names the stems not saved and keeps only stems that open;
// a disk that fills mid-take keeps every whole fragment on it; a disk full
// from the start leaves no folder and hands none over.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include "ManifestFile.h"
#include "Platform/Media/FfmpegSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MovieFragments.h"
#include "Platform/System/Paths.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/PipeSink.h"
#include "Support/PipeSource.h"
#include "Support/SmallDisk.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"
#include "Timeline/SessionLoader.h"
#include "X11TestDriver.h"

namespace {

// A file still being written is probed many times before its first fragment
// is on disk; each failed probe would print the demuxer's complaint and bury
// the test's own lines. Only what is fatal is printed from here on.
void quietProbesOfGrowingFiles()
{
    ffmpeg::configureLogging();
    av_log_set_level(AV_LOG_FATAL);
}

struct DecodedTrack {
    int frames = 0;
    double lastFrameSeconds = 0; // from the first frame
};

DecodedTrack decode(const std::shared_ptr<const MediaAsset>& asset, int trackID)
{
    DecodedTrack decoded;
    auto reader = MediaReader::openVideo(asset, trackID, { 160, 90 });
    if (!reader)
        return decoded;
    std::optional<double> first;
    while (auto frame = (*reader)->nextVideoFrame()) {
        const double t = frame->presentationTime.seconds();
        ++decoded.frames;
        if (!first)
            first = t;
        decoded.lastFrameSeconds = t - *first;
    }
    return decoded;
}

// Seconds from the first sample to the first louder than `level`, or -1.
double firstLoudSample(const QString& path, float level)
{
    const DecodedAudio audio = decodeAudio(path.toStdString());
    const auto loud = std::ranges::find_if(audio.samples, [level](float sample) { return std::abs(sample) > level; });
    if (loud == audio.samples.end())
        return -1;
    return double((loud - audio.samples.begin()) / audio.channels) / audio.sampleRate;
}

// Loudness of each 100 ms of a stem: true where it holds sound. The last
// window, which the stop may cut short, is left out.
std::vector<bool> loudWindows(const QString& path)
{
    const DecodedAudio audio = decodeAudio(path.toStdString());
    std::vector<bool> loud;
    if (audio.sampleRate <= 0)
        return loud;
    const size_t window = size_t(audio.sampleRate / 10) * size_t(audio.channels);
    for (size_t from = 0; from + window <= audio.samples.size(); from += window) {
        double sum = 0;
        for (size_t i = from; i < from + window; ++i)
            sum += double(audio.samples[i]) * audio.samples[i];
        loud.push_back(std::sqrt(sum / double(window)) >= 0.01);
    }
    return loud;
}

// A stem fed with tone without a break from its first sound on: reports
// every silent 100 ms window from there (the first five by time).
struct ToneWindows {
    size_t windows = 0; // from the first loud one
    int silent = 0;
};
ToneWindows toneWindows(const QString& path)
{
    ToneWindows tone;
    const std::vector<bool> loud = loudWindows(path);
    const auto firstLoud = std::ranges::find(loud, true);
    if (firstLoud == loud.end()) {
        ADD_FAILURE() << "no tone in " << path.toStdString();
        return tone;
    }
    const size_t toneFrom = size_t(firstLoud - loud.begin());
    // The first burst comes within a few seconds of going live.
    EXPECT_LT(double(toneFrom) / 10, 5.0);
    tone.windows = loud.size() - toneFrom;
    for (size_t i = toneFrom; i < loud.size(); ++i) {
        if (!loud[i] && ++tone.silent <= 5)
            ADD_FAILURE() << "silent 100 ms at " << double(i) / 10 << " s";
    }
    EXPECT_EQ(tone.silent, 0) << "of " << tone.windows << " windows fed with tone";
    return tone;
}

} // namespace

TEST(RecordE2ETest, ThreeSecondsMakeACompleteSessionFolder)
{
    TestHome home;
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    const QSize screen = x11.screenSize();
    QProcess process;
    const QString folder
        = startRecording(process, { "--seconds", "3", "--camera", "fake", "--system-audio", "--keystrokes" });
    ASSERT_FALSE(folder.isEmpty());

    // Input once the recording is live: its trackers are listening by then,
    // and the pointer's position is sampled on for the rest of the recording.
    x11.movePointer({ 100, 100 });
    x11.sync();
    x11.movePointer({ 400, 300 });
    x11.sync();
    x11.click(1);
    x11.sync();
    x11.key(0x61, true); // "a"
    x11.key(0x61, false);
    x11.sync();

    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    ASSERT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), folder);

    auto screenAsset = MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString());
    ASSERT_TRUE(screenAsset) << screenAsset.error().message;
    const MediaTrack* video = (*screenAsset)->firstTrack(MediaType::Video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->naturalWidth, screen.width());
    EXPECT_EQ(video->naturalHeight, screen.height());
    // Three seconds, and a little more on a busy machine: the last image is
    // repeated until the stop has finished the stem.
    const double duration = (*screenAsset)->duration().seconds();
    EXPECT_GE(duration, 2.9);
    EXPECT_LE(duration, 5.0);
    // 60 fps timing: never more frames than 60 a second. How many of them
    // are there depends on the machine: an encoder that falls behind drops
    // frames (the benchmark measures that; a machine busy far beyond its
    // cores keeps only a dozen), so only a working capture is asked for
    // here: one that stops after its first frame leaves one or two.
    const DecodedTrack decoded = decode(*screenAsset, video->trackID);
    EXPECT_LE(decoded.frames, int(duration * 60 * 1.02) + 2);
    EXPECT_GE(decoded.frames, 5) << decoded.frames << " frames in " << duration << " s";
    std::printf("screen.mov: %d frames in %.2f s\n", decoded.frames, duration);

    // The audio stems cover the recording as the screen stem does: the null
    // sink's monitor hands its sound over as it plays, the test server's sine
    // source in blocks of up to two seconds, and the stop waits for both.
    for (const char* stem : { "system_audio.m4a", "mic.m4a" }) {
        auto audio = MediaAsset::open(QDir(folder).filePath(stem).toStdString());
        ASSERT_TRUE(audio) << stem;
        ASSERT_TRUE((*audio)->firstTrack(MediaType::Audio)) << stem;
        EXPECT_NEAR((*audio)->duration().seconds(), duration, 0.05) << stem;
    }
    auto camera = MediaAsset::open(QDir(folder).filePath("camera.mov").toStdString());
    ASSERT_TRUE(camera);
    EXPECT_EQ((*camera)->firstTrack(MediaType::Video)->naturalWidth, 1920);
    EXPECT_EQ((*camera)->firstTrack(MediaType::Video)->naturalHeight, 1080);

    auto loaded = SessionLoader {}.loadSession(folder.toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sessionInfo.hasScreen);
    EXPECT_TRUE(loaded->sessionInfo.hasSystemAudio);
    EXPECT_TRUE(loaded->sessionInfo.hasMic);
    EXPECT_TRUE(loaded->sessionInfo.hasCamera);
    const Json manifest = readManifestFile(folder.toStdString());
    EXPECT_NE(manifest["app_version"], "unknown");
    bool sawMove = false;
    bool sawClick = false;
    for (const Json& event : manifest["cursor_events"]) {
        if (event["type"] == "move" && event["x"] == 400 && event["y"] == 300)
            sawMove = true;
        if (event["type"] == "click" && event["x"] == 400 && event["y"] == 300)
            sawClick = true;
    }
    EXPECT_TRUE(sawMove) << manifest["cursor_events"].dump();
    EXPECT_TRUE(sawClick) << manifest["cursor_events"].dump();
    ASSERT_EQ(manifest["keystroke_events"].size(), 1u) << manifest["keystroke_events"].dump();
    EXPECT_EQ(manifest["keystroke_events"][0]["displayString"], "A");
}

TEST(RecordE2ETest, APictureAndASoundMadeTogetherStayTogether)
{
    TestHome home;
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    // A playback stream with a short buffer, opened and primed beforehand, so
    // that the beep starts playing as soon as it is written.
    constexpr int kRate = 48000;
    pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, kRate, 1 };
    pa_buffer_attr attributes { uint32_t(-1), 960 * sizeof(float), uint32_t(-1), uint32_t(-1), uint32_t(-1) };
    int error = 0;
    pa_simple* playback = pa_simple_new(
        nullptr, "norvella-test", PA_STREAM_PLAYBACK, nullptr, "beep", &spec, nullptr, &attributes, &error);
    ASSERT_TRUE(playback) << "no PulseAudio server (run under scripts/with-test-services.sh)";
    std::vector<float> sound(kRate / 10);
    pa_simple_write(playback, sound.data(), sound.size() * sizeof(float), &error);
    pa_simple_drain(playback, &error);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.8f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / kRate));

    // A black window in the middle of the recorded area, which turns white.
    // The area is small so that what is measured is where the stems place
    // the picture and the sound, not how far a busy machine lets the
    // encoder of a whole screen fall behind.
    const QPoint middle = QRect(QPoint(0, 0), x11.screenSize()).center();
    const QRect area(middle - QPoint(240, 135), QSize(480, 270));
    const uint32_t window = x11.createWindow(
        QRect(middle - QPoint(120, 68), QSize(240, 135)), Qt::black, X11TestDriver::Owner::OtherProcess);

    QProcess process;
    const QString folder = startRecording(process,
        { "--seconds", "3", "--system-audio", "--no-mic", "--area",
            QString("%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()) });
    ASSERT_FALSE(folder.isEmpty());
    // Once the recording is live, the window turns white and the beep is
    // written. Each is timed where it happens: the flash by the X server's
    // clock, the beep just before it is written into an empty, primed
    // stream. How long a busy machine holds the test up in between is
    // measured rather than allowed for.
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> flashed = x11.fillWindow(window, Qt::white);
    ASSERT_TRUE(flashed) << "the X server's event times are not on CLOCK_MONOTONIC";
    const Clock::time_point beepWritten = Clock::now();
    pa_simple_write(playback, sound.data(), sound.size() * sizeof(float), &error);
    pa_simple_drain(playback, &error);
    pa_simple_free(playback);
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    auto screen = MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString());
    ASSERT_TRUE(screen);
    const FlashFrames flash = flashFrames(*screen);
    const double beep = firstLoudSample(QDir(folder).filePath("system_audio.m4a"), 0.2f);
    // Both are in the stems: they were made after the recording went live.
    ASSERT_GE(flash.firstWhite, 0.0);
    ASSERT_GE(beep, 0.0);
    // In the stems the beep follows the flash by as much as it did on the
    // screen and at the sink. Beyond that, the beep reaches the sink a
    // playback latency (a few ms to a few tens) after it is written, and the
    // flash lies between the last frame taken before it and the first that
    // shows it (see flashFrames). Stems placed apart on the recording's clock
    // (one that begins at its first sample rather than at going live, a
    // sound clock that drifts, a picture stamped when it was written rather
    // than when it was taken) move the beep away from the flash by more than
    // these bounds allow.
    const double made = std::chrono::duration<double>(beepWritten - *flashed).count();
    const double off = offTheFlash(flash, beep - made);
    EXPECT_GT(off, -0.1) << "flash after " << flash.lastDark << " s and by " << flash.firstWhite << " s, beep " << beep
                         << " s, made " << made << " s apart";
    EXPECT_LT(off, 0.1) << "flash after " << flash.lastDark << " s and by " << flash.firstWhite << " s, beep " << beep
                        << " s, made " << made << " s apart";
    std::printf("flash after %.3f s and by %.3f s, beep at %.3f s, made %.0f ms after it: %+.0f ms off\n",
        flash.lastDark, flash.firstWhite, beep, made * 1000, off * 1000);
}

TEST(RecordE2ETest, AKilledRecordingOpensWithItsStems)
{
    TestHome home;
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "60" });
    ASSERT_FALSE(folder.isEmpty());
    // Killed once five seconds of its screen stem are on disk.
    quietProbesOfGrowingFiles();
    const QString screenStem = QDir(folder).filePath("screen.mov");
    ASSERT_TRUE(waitUntil(
        [&] {
            auto growing = MediaAsset::open(screenStem.toStdString());
            const MediaTrack* track = growing ? (*growing)->firstTrack(MediaType::Video) : nullptr;
            return track && decode(*growing, track->trackID).lastFrameSeconds >= 5.0;
        },
        std::chrono::seconds(60)));
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(kHangDeadlineMs));

    auto asset = MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString());
    ASSERT_TRUE(asset) << asset.error().message;
    const MediaTrack* video = (*asset)->firstTrack(MediaType::Video);
    ASSERT_TRUE(video);
    const DecodedTrack decoded = decode(*asset, video->trackID);
    EXPECT_GE(decoded.lastFrameSeconds, 4.8) << decoded.frames << " frames decoded";

    // The manifest the recording wrote when it went live opens the session,
    // as long as its stems are.
    auto loaded = SessionLoader {}.loadSession(folder.toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sessionInfo.hasScreen);
    EXPECT_TRUE(loaded->sessionInfo.hasMic);
    EXPECT_GE(loaded->sessionInfo.duration, 4.8);
    EXPECT_LT(loaded->sessionInfo.duration, 30.0);
    auto mic = MediaAsset::open(QDir(folder).filePath("mic.m4a").toStdString());
    ASSERT_TRUE(mic) << mic.error().message;
    EXPECT_GT((*mic)->duration().seconds(), 3.0);
}

TEST(RecordE2ETest, AKilledRecordingKeepsEveryStemUpToTheKill)
{
    // The system audio comes as the null sink plays; screen and camera
    // frames come out of the encoder a fraction of a second after they went
    // in. Every stem is written in fragments of half a second, so a kill
    // costs each less than a second of what reached it. The test server's
    // sine source hands over two seconds at a time, and sound is never placed
    // later than it was handed over: the microphone may also miss the block
    // the source had not handed over yet.
    TestHome home;
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "60", "--system-audio", "--camera", "fake" });
    ASSERT_FALSE(folder.isEmpty());
    const auto live = std::chrono::steady_clock::now();
    // The moment of the kill is the scenario (five seconds in); what is
    // measured is what each stem kept up to the moment it happened.
    process.waitForFinished(5100);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(pid_t(process.processId()), SIGKILL);
    const double killedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - live).count();
    ASSERT_TRUE(process.waitForFinished(kHangDeadlineMs));

    for (const char* stem : { "mic.m4a", "system_audio.m4a", "screen.mov", "camera.mov" }) {
        const double seconds = stemSeconds(folder, stem);
        const double notHandedOver = std::string_view(stem) == "mic.m4a" ? 2.0 : 0.0;
        EXPECT_GE(seconds, killedAt - 1.0 - notHandedOver) << stem << ", killed " << killedAt << " s after going live";
        std::printf("killed at %.2f s: %s %.3f s\n", killedAt, stem, seconds);
    }
}

// A microphone that hands its sound over in bursts, fed through the real
// sound server (a pipe source as the default input) into a real recording.
// It delivers nothing until the recording is live. The computer plays a
// 400 Hz tone meanwhile (the null sink, whose monitor is the echo
// canceller's far end), which the microphone hears back: with echo
// cancellation that echo is taken out of the stem and the fed tone stays;
// without, the echo stays as it was fed.
struct BurstTake {
    const char* name;
    double burstSeconds; // fed at once, the next once real time has caught up
    bool echoCancellation;
};

class RecordBurstsE2ETest : public ::testing::TestWithParam<BurstTake> { };

TEST_P(RecordBurstsE2ETest, EveryBurstFedIsInTheMicrophoneStem)
{
    const BurstTake take = GetParam();
    TestHome home;
    PipeSource source("burst");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(source.makeDefault());
    constexpr int kEchoHz = 400;
    constexpr double kEchoAmplitude = 0.2;
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", QStringLiteral("frequency=%1").arg(kEchoHz) }));
    source.addEcho(kEchoHz, kEchoAmplitude);
    QStringList args { "--seconds", "20" };
    if (take.echoCancellation)
        args << "--echo-cancellation";
    QProcess process;
    const QString folder = startRecording(process, args);
    ASSERT_FALSE(folder.isEmpty());

    // Tone from going live until the recording has ended, so that every
    // moment of the stem from the first burst on was fed. Each burst goes a
    // little before real time has caught up with the one before: a source
    // that runs dry is a real gap, kept as silence, and this process may be
    // held up for a while on a busy machine.
    constexpr auto kLead = std::chrono::milliseconds(200);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point feeding = Clock::now();
    Clock::duration fed {};
    Clock::duration late {};
    while (process.state() != QProcess::NotRunning) {
        if (fed > Clock::duration::zero())
            late = std::max(late, Clock::now() - (feeding + fed - kLead));
        // Once the stopping recording has let go of the microphone, the server
        // no longer reads the pipe: what it does not take came after the stop.
        if (!source.writeTone(take.burstSeconds))
            break;
        fed += std::chrono::microseconds(int64_t(take.burstSeconds * 1e6));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(feeding + fed - kLead - Clock::now());
        process.waitForFinished(int(std::max<int64_t>(1, wait.count())));
    }
    ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    const double screenSeconds = stemSeconds(folder, "screen.mov");
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(micSeconds, screenSeconds, 0.05);
    const ToneWindows tone = toneWindows(QDir(folder).filePath("mic.m4a"));

    // Measured once the canceller has had three seconds of the echo, up to
    // the last whole window, in windows of 20 ms (whole periods of both
    // tones): the sound may lie a few milliseconds off where the one before
    // it lies, well within where it was heard. How much of the tone one
    // window over the whole span still finds (all of it, for sound placed
    // back to back at its own pitch) is printed.
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    const double toneFrom = micSeconds - double(tone.windows) / 10;
    const double echoLeft = windowedToneAmplitude(mic, kEchoHz, toneFrom + 3, micSeconds - 0.2);
    const double toneLeft = windowedToneAmplitude(mic, 1000, toneFrom + 3, micSeconds - 0.2);
    const double echoRemovedDb = 20 * std::log10(kEchoAmplitude / std::max(echoLeft, 1e-9));
    const double toneRemovedDb = 20 * std::log10(PipeSource::kToneAmplitude / std::max(toneLeft, 1e-9));
    const double toneInOneDb = 20
        * std::log10(
            std::max(toneLeft, 1e-9) / std::max(toneAmplitude(mic, 1000, toneFrom + 3, micSeconds - 0.2), 1e-9));
    const Json manifest = readManifestFile(folder.toStdString());
    if (take.echoCancellation) {
        // The canceller ran, from the first sound on, and the session says so.
        EXPECT_GE(echoRemovedDb, 25) << err;
        EXPECT_EQ(manifest["sources"]["mic"].value("echo_cancellation", false), true) << err;
    } else {
        EXPECT_LT(echoRemovedDb, 3);
        EXPECT_FALSE(manifest["sources"]["mic"].contains("echo_cancellation"));
    }
    EXPECT_LT(toneRemovedDb, 6) << "the fed tone is the speaker's voice, kept\n" << err;
    EXPECT_EQ(err.find("stopped delivering"), std::string::npos) << err;
    std::printf("%s: %d of %zu windows fed with tone are silent; screen.mov %.3f s, mic.m4a %.3f s; bursts up to "
                "%.0f ms late; played sound %.1f dB down, fed tone %.1f dB down (%.1f dB more over one window)\n",
        take.name, tone.silent, tone.windows, screenSeconds, micSeconds,
        std::chrono::duration<double, std::milli>(late).count(), echoRemovedDb, toneRemovedDb, toneInOneDb);
}

INSTANTIATE_TEST_SUITE_P(Bursts, RecordBurstsE2ETest,
    ::testing::Values(BurstTake { "two-second bursts", 2.0, false }, BurstTake { "half-second bursts", 0.5, false },
        BurstTake { "two-second bursts, echo cancelled", 2.0, true },
        BurstTake { "half-second bursts, echo cancelled", 0.5, true }),
    [](const ::testing::TestParamInfo<BurstTake>& info) {
        return std::string(info.param.burstSeconds >= 1 ? "TwoSecond" : "HalfSecond")
            + (info.param.echoCancellation ? "EchoCancelled" : "Plain");
    });

// The camera stem and its person mask end with the screen stem, within a
// camera frame, although the camera keeps running while the stop waits for
// the microphone's last sound (the test server's sine source hands it over
// in blocks of up to two seconds): each shows its last picture from within a
// frame of the stop, and the mask's last picture is the camera's. Their last
// pictures are compared, not the lengths players read: the screen and the
// camera are encoded with reordering and the mask is not, so after frames
// that came unevenly at the end on a busy machine their lengths differ by
// that unevenness (see lastPictureSeconds).
TEST(RecordE2ETest, TheCameraAndItsMaskEndWithTheScreen)
{
    TestHome home;
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "3", "--camera", "fake" });
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const double screen = lastPictureSeconds(folder, "screen.mov");
    ASSERT_GT(screen, 2.9);
    const double camera = lastPictureSeconds(folder, "camera.mov");
    EXPECT_NEAR(camera, screen, 1.0 / 30 + 0.005);
    std::printf("last pictures: screen.mov %.3f s, camera.mov %.3f s", screen, camera);
    // A mask too sparse for a busy machine is left for the editor to make.
    if (QFile::exists(QDir(folder).filePath("camera_mask.mov"))) {
        const double mask = lastPictureSeconds(folder, "camera_mask.mov");
        EXPECT_NEAR(mask, camera, 0.002);
        std::printf(", camera_mask.mov %.3f s", mask);
    }
    std::printf("; lengths: screen.mov %.3f s, camera.mov %.3f s, camera_mask.mov %.3f s\n",
        stemSeconds(folder, "screen.mov"), stemSeconds(folder, "camera.mov"), stemSeconds(folder, "camera_mask.mov"));
}

// The camera and its mask are written in fragments too: a recording killed
// mid-way keeps both up to their last whole fragment.
TEST(RecordE2ETest, AKilledRecordingKeepsItsCameraAndMaskToTheLastFragment)
{
    TestHome home;
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "60", "--camera", "fake" });
    ASSERT_FALSE(folder.isEmpty());
    const auto decodedSeconds = [&](const char* stem) {
        auto asset = MediaAsset::open(QDir(folder).filePath(stem).toStdString());
        const MediaTrack* track = asset ? (*asset)->firstTrack(MediaType::Video) : nullptr;
        return track ? decode(*asset, track->trackID).lastFrameSeconds : -1.0;
    };
    // Killed once three seconds of the mask decode from the growing file.
    quietProbesOfGrowingFiles();
    double maskBeforeKill = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
            maskBeforeKill = decodedSeconds("camera_mask.mov");
            return maskBeforeKill >= 3.0;
        },
        std::chrono::seconds(60)))
        << "camera_mask.mov: " << QFileInfo(QDir(folder).filePath("camera_mask.mov")).size() << " bytes";
    const double cameraBeforeKill = decodedSeconds("camera.mov");
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(kHangDeadlineMs));

    EXPECT_GE(decodedSeconds("camera_mask.mov"), maskBeforeKill);
    EXPECT_GE(maskBeforeKill, 3.0);
    EXPECT_GE(decodedSeconds("camera.mov"), std::max(cameraBeforeKill, 2.0));
}

// System audio from a sink that mixes in bursts (one whose sound goes on
// through a pipe or the network as its reader takes it): its monitor hands
// the sound over in blocks ahead of the clock.
class RecordSystemAudioBurstsE2ETest : public ::testing::TestWithParam<double> { };

TEST_P(RecordSystemAudioBurstsE2ETest, EveryBurstMixedIsInTheSystemAudioStem)
{
    const double burstSeconds = GetParam();
    TestHome home;
    PipeSink sink("burstsink");
    ASSERT_TRUE(sink.ok()) << "no pipe sink (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(sink.makeDefault());
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "12", "--system-audio" });
    ASSERT_FALSE(folder.isEmpty());

    // The sink mixes each burst a little before real time has caught up with
    // the one before, so that it never falls behind the clock (which would
    // be a real gap) even when this process is held up for a while.
    constexpr auto kLead = std::chrono::milliseconds(200);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point feeding = Clock::now();
    Clock::duration fed {};
    while (process.state() != QProcess::NotRunning) {
        ASSERT_TRUE(sink.readBurst(burstSeconds));
        fed += std::chrono::microseconds(int64_t(burstSeconds * 1e6));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(feeding + fed - kLead - Clock::now());
        process.waitForFinished(int(std::max<int64_t>(1, wait.count())));
    }
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const double screenSeconds = stemSeconds(folder, "screen.mov");
    const double systemSeconds = stemSeconds(folder, "system_audio.m4a");
    // Sound mixed ahead of the clock is cut at the stop like the screen.
    EXPECT_NEAR(systemSeconds, screenSeconds, 0.05);
    const ToneWindows tone = toneWindows(QDir(folder).filePath("system_audio.m4a"));
    std::printf("%.1f s bursts: %d of %zu windows mixed with tone are silent; screen.mov %.3f s, system_audio.m4a "
                "%.3f s\n",
        burstSeconds, tone.silent, tone.windows, screenSeconds, systemSeconds);
}

INSTANTIATE_TEST_SUITE_P(Bursts, RecordSystemAudioBurstsE2ETest, ::testing::Values(2.0, 0.5),
    [](const ::testing::TestParamInfo<double>& info) { return info.param >= 1 ? "TwoSecond" : "HalfSecond"; });

TEST(RecordE2ETest, TenSecondsOfTheSineSourceKeepEveryWindowOfSound)
{
    // The test server's sine source hands over its sound in blocks of up to
    // two seconds: none of it may be dropped, and the stem ends with the
    // recording.
    TestHome home;
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "10" });
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    auto screen = MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString());
    ASSERT_TRUE(screen);
    const double screenSeconds = (*screen)->duration().seconds();
    const QString micPath = QDir(folder).filePath("mic.m4a");
    auto mic = MediaAsset::open(micPath.toStdString());
    ASSERT_TRUE(mic);
    const double micSeconds = (*mic)->duration().seconds();
    // Ten seconds from going live to the command's stop, whose timer fires
    // late on a busy machine; what was recorded is in the stem, and the stems
    // agree on it.
    EXPECT_GE(micSeconds, 10.0 - 0.05);
    EXPECT_LT(micSeconds, 11.0);
    EXPECT_NEAR(micSeconds, screenSeconds, 0.05);
    std::printf("screen.mov %.3f s, mic.m4a %.3f s\n", screenSeconds, micSeconds);

    const std::vector<bool> loud = loudWindows(micPath);
    ASSERT_FALSE(loud.empty());
    int silent = 0;
    // Every whole window holds the tone.
    for (size_t i = 0; i < loud.size(); ++i) {
        if (!loud[i]) {
            ++silent;
            ADD_FAILURE() << "silent window at " << double(i) / 10 << " s";
        }
    }
    EXPECT_EQ(silent, 0);
}

TEST(RecordE2ETest, AFullDiskStopsTheRecordingWhichStillOpens)
{
    TestHome home;
    // A small file system, nearly full, that the stems fill within seconds
    // (a still screen takes only a few kilobytes a second).
    const SmallDisk disk(Paths::recordingsFolder(), "norvella-full-disk", "2m", 256 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";

    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "60" });
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(process.waitForFinished(60000)) << "the recording went on although the disk is full";
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_NE(process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();

    auto loaded = SessionLoader {}.loadSession(folder.toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sessionInfo.hasScreen);
    EXPECT_GT(loaded->sessionInfo.duration, 0.5);
    // What was written before the disk filled up is kept: the stems whose
    // first fragment reached the disk open (which one fills the disk first
    // varies from run to run).
    int opened = 0;
    for (const QString& stem : QDir(folder).entryList({ "*.mov", "*.m4a" }, QDir::Files)) {
        auto asset = MediaAsset::open(QDir(folder).filePath(stem).toStdString());
        if (asset && (*asset)->duration().seconds() > 0.5)
            ++opened;
    }
    EXPECT_GE(opened, 1);
    std::printf("stopped by a full disk: %s\n", qUtf8Printable(err.section('\n', -2).trimmed()));
}

// What a recording left in `folder`, for the test's output: each file with
// its size and, for a stem that opens, its length.
QString leftBehind(const QString& folder)
{
    if (!QFileInfo::exists(folder))
        return QStringLiteral("no folder");
    QStringList files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QString line = QStringLiteral("%1 %2 B").arg(file.fileName()).arg(file.size());
        if (file.suffix() == QLatin1String("mov") || file.suffix() == QLatin1String("m4a")) {
            const auto asset = MediaAsset::open(file.filePath().toStdString());
            line += asset ? QStringLiteral(" %1 s").arg((*asset)->duration().seconds(), 0, 'f', 2)
                          : QStringLiteral(" (does not open)");
        }
        files << line;
    }
    return files.join(QStringLiteral(", "));
}

// A disk with room for the first fragments of some stems and not of others
// (which ones varies from run to run). The screen stem is the recording: a
// folder is handed over only when its "screen.mov" opens, and then every stem
// left in it opens, every one that is not there is named as not saved, and
// the editor shows exactly the stems that are there. Without a picture,
// nothing this start wrote is left and no folder is handed over.
TEST(RecordE2ETest, ANearlyFullDiskHandsOverAFolderOnlyWithItsPicture)
{
    struct Stem {
        const char* file;
        QString named; // in the status
        std::string track; // in the editor
    };
    const Stem stems[] = { { "screen.mov", "screen", "Screen" }, { "system_audio.m4a", "system audio", "System Audio" },
        { "mic.m4a", "microphone", "Microphone" }, { "camera.mov", "camera", "Camera" } };
    const auto opens = [](const QString& path) { return MediaAsset::open(path.toStdString()).has_value(); };
    int casesWithStemsMissing = 0;
    for (const qint64 freeBytes : { 8 * 1024, 16 * 1024, 40 * 1024 }) {
        SCOPED_TRACE(freeBytes);
        TestHome home;
        const QString recordings = Paths::recordingsFolder();
        const SmallDisk disk(recordings, "norvella-some-stems", "2m", freeBytes);
        if (!disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
        QProcess process;
        const QString folder = startRecording(process, { "--seconds", "6", "--camera", "fake", "--system-audio" });
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(process.waitForFinished(60000)) << "the recording went on although the disk is full";
        const QString handedOver = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        const QString status = QString::fromUtf8(process.readAllStandardError()).trimmed().section('\n', -1);
        std::printf("%lld bytes free: %s\n  told: %s\n", static_cast<long long>(freeBytes),
            qUtf8Printable(leftBehind(folder)), qUtf8Printable(status));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0);
        EXPECT_TRUE(status.contains("No space left on device")) << status.toStdString();
        if (handedOver.isEmpty()) {
            ++casesWithStemsMissing;
            EXPECT_TRUE(status.contains("nothing could be saved")) << status.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder)) << "a folder left behind that was not handed over";
            const QStringList left = QDir(recordings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            EXPECT_TRUE(std::ranges::all_of(left, &SmallDisk::isFiller)) << left.join(' ').toStdString();
            continue;
        }
        EXPECT_EQ(handedOver, folder);
        ASSERT_TRUE(opens(QDir(folder).filePath("screen.mov"))) << "a folder handed over without its picture";
        EXPECT_GT(stemSeconds(folder, "screen.mov"), 0);
        QStringList notSaved;
        if (const int at = status.lastIndexOf(" (not saved: "); at >= 0)
            notSaved = status.mid(at + 13).chopped(1).split(QStringLiteral(", "));
        for (const Stem& stem : stems) {
            const QString path = QDir(folder).filePath(stem.file);
            if (QFile::exists(path)) {
                EXPECT_TRUE(opens(path)) << stem.file << " is there but does not open";
                EXPECT_FALSE(notSaved.contains(stem.named)) << stem.file << ": " << status.toStdString();
            } else {
                EXPECT_TRUE(notSaved.contains(stem.named)) << stem.file << " is not there: " << status.toStdString();
            }
        }
        if (!notSaved.isEmpty())
            ++casesWithStemsMissing;
        auto loaded = SessionLoader {}.loadSession(folder.toStdString());
        ASSERT_TRUE(loaded);
        for (const TrackState& track : loaded->tracks) {
            const auto stem = std::ranges::find(stems, track.name, &Stem::track);
            ASSERT_NE(stem, std::end(stems)) << track.name;
            EXPECT_EQ(track.exists, opens(QDir(folder).filePath(stem->file))) << track.name;
        }
        // A stem not saved shows in the editor as missing on its track.
        for (const Stem& stem : stems) {
            if (notSaved.contains(stem.named)) {
                EXPECT_TRUE(std::ranges::any_of(loaded->tracks, [&](const TrackState& track) {
                    return track.name == stem.track && !track.exists && !track.unavailableReason.empty();
                })) << stem.file;
            }
        }
    }
    // The case this is about: at least one stem could not be written.
    EXPECT_GT(casesWithStemsMissing, 0);
}

// A disk that fills up during the take, once the picture has reached it (and
// not before two seconds): the recording stops, and every whole fragment of a
// stem that was on the disk when it filled is kept, byte for byte, in a
// folder that is handed over. The disk fills at a moment when a stem's next
// write will be cut in its fragment header, where no reader opens the file
// (or after 20 s, when no such moment came).
TEST(RecordE2ETest, ADiskFilledMidTakeKeepsEveryWholeFragment)
{
    TestHome home;
    const SmallDisk disk(Paths::recordingsFolder(), "norvella-filled-mid-take", "8m", 6 * 1024 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "30", "--camera", "fake", "--system-audio" });
    ASSERT_FALSE(folder.isEmpty());
    const auto wholeUpTo = [&](const char* stem) {
        return MovieFragments::wholeFragmentsEnd(QDir(folder).filePath(stem).toStdString());
    };
    QElapsedTimer live;
    live.start();
    std::optional<QString> inTheWay;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (process.state() == QProcess::NotRunning)
                return true;
            if (live.elapsed() < 2000 || wholeUpTo("screen.mov").value_or(0) == 0)
                return false;
            inTheWay = SmallDisk::stemWhoseNextHeaderWouldBeCut(folder);
            return inTheWay || live.elapsed() >= 20000;
        },
        40000));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    disk.fill();
    const double filledAt = double(live.elapsed()) / 1000;
    // What of each stem was whole on the disk once it was full.
    const std::map<QString, QByteArray> whole = SmallDisk::wholeFragments(folder);
    ASSERT_TRUE(process.waitForFinished(60000)) << "the recording went on although the disk is full";
    const QString handedOver = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString status = QString::fromUtf8(process.readAllStandardError()).trimmed().section('\n', -1);
    std::printf("filled %.1f s in, %s: %s\n  told: %s\n", filledAt,
        qUtf8Printable(inTheWay ? *inTheWay + QStringLiteral("'s next header cut") : QStringLiteral("no header cut")),
        qUtf8Printable(leftBehind(folder)), qUtf8Printable(status));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(status.contains("No space left on device")) << status.toStdString();
    ASSERT_EQ(handedOver, folder) << status.toStdString();
    EXPECT_TRUE(whole.contains("screen.mov"));
    EXPECT_TRUE(SmallDisk::lostFragments(folder, whole).isEmpty())
        << "whole fragments lost: " << SmallDisk::lostFragments(folder, whole).join(", ").toStdString();
    for (const auto& [stem, bytes] : whole)
        EXPECT_GT(stemSeconds(folder, qPrintable(stem)), 0) << stem.toStdString();
    auto loaded = SessionLoader {}.loadSession(folder.toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_GT(loaded->sessionInfo.duration, 0);
}

TEST(RecordE2ETest, ADiskFullAtTheStartRecordsNothingAndLeavesNoFolder)
{
    // Full to the last byte, the manifest of the start cannot be written;
    // with one page left it can, but no stem's first fragment fits (a second
    // page would take a half-second fragment of an audio stem).
    for (const qint64 leftBytes : { qint64(0), qint64(4096) }) {
        SCOPED_TRACE(leftBytes);
        TestHome home;
        const QString recordings = Paths::recordingsFolder();
        const SmallDisk disk(recordings, "norvella-full-at-start", "1m", leftBytes);
        if (!disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";

        QProcess process;
        process.start(
            QStringLiteral(NORVELLA_DEV_PATH), { "record", "--seconds", "5", "--camera", "fake", "--system-audio" });
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_NE(process.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.trimmed().isEmpty()) << "a folder handed over as a recording: " << out.toStdString();
        EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
        // Nothing but the filler: no session folder, no empty stems.
        EXPECT_EQ(QDir(recordings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "filler" });
        std::printf("%lld bytes free at the start: %s\n", static_cast<long long>(leftBytes),
            qUtf8Printable(err.trimmed().section('\n', -1)));
    }
}
