// End to end on the test display and sound server: "norvella-dev record"
// with echo cancellation on the sound server's sine source (which hands its
// sound over in blocks of two seconds) takes the sound the computer plays
// out of the microphone stem, and says in the session that it did; a
// microphone that stops delivering for good is told, with when it stopped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "ManifestFile.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/PactlModules.h"
#include "Support/PipeSource.h"
#include "Support/TestHome.h"

TEST(RecordSourcesE2ETest, EchoCancellationTakesThePlayedToneOutOfTheSineSource)
{
    // The sine source is the microphone (a 1 kHz tone at half of full scale)
    // and the computer plays the same tone: to the canceller, all the
    // microphone hears is the echo of what is played.
    TestHome home;
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=1000" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "6", "--echo-cancellation" });
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    const Json manifest = readManifestFile(folder.toStdString());
    EXPECT_EQ(manifest["sources"]["mic"].value("echo_cancellation", false), true) << err;
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(micSeconds, stemSeconds(folder, "screen.mov"), 0.05);
    // The last three seconds, once the canceller has converged.
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    constexpr double kSineAmplitude = 0.5;
    const double left = toneAmplitude(mic, 1000, micSeconds - 3.2, micSeconds - 0.2);
    const double removedDb = 20 * std::log10(kSineAmplitude / std::max(left, 1e-9));
    EXPECT_GE(removedDb, 25) << err;
    std::printf(
        "sine source, echo cancelled: the played tone is %.1f dB down in mic.m4a (%.3f s)\n", removedDb, micSeconds);
}

TEST(RecordSourcesE2ETest, AMicrophoneThatStopsDeliveringIsToldWithWhenItStopped)
{
    // A pipe source fed with tone for three seconds from going live, then
    // nothing more: it stopped delivering for good.
    TestHome home;
    PipeSource source("dying");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(source.makeDefault());
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "8" });
    ASSERT_FALSE(folder.isEmpty());
    {
        PipeSourceFeeder feeder(
            source, { { PipeSourceFeeder::Kind::Tone, 3.0 }, { PipeSourceFeeder::Kind::Dropout, std::nullopt } });
        ASSERT_TRUE(process.waitForFinished(60000));
    }
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    // Said after the stop: the source, when it stopped and how long the
    // recording is; the stem is silent from there, as the tool says.
    const std::regex told(R"(microphone “[^”]+” stopped delivering sound at ([0-9.]+) s of ([0-9.]+) s)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, told)) << err;
    const double stoppedAt = std::stod(match[1]);
    const double length = std::stod(match[2]);
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(length, micSeconds, 0.1);
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    EXPECT_GT(toneAmplitude(mic, 1000, stoppedAt - 0.5, stoppedAt - 0.1), 0.2) << "tone just before " << stoppedAt;
    EXPECT_LT(toneAmplitude(mic, 1000, stoppedAt + 0.1, micSeconds), 0.01) << "silence after " << stoppedAt;
    // Three seconds were fed, from a moment after going live.
    EXPECT_GE(stoppedAt, 3.0 - 0.1);
    EXPECT_LT(stoppedAt, 5.0);
    std::printf("told: %s; mic.m4a %.3f s\n", match[0].str().c_str(), micSeconds);
}
