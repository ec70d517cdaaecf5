// End to end on the test display and sound server: "norvella-dev record"
// with echo cancellation on the sound server's sine source (which hands its
// sound over in blocks of two seconds) takes the sound the computer plays
// out of the microphone stem, and says in the session that it did.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "ManifestFile.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/PactlModules.h"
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
    std::printf("sine source, echo cancelled: the played tone is %.1f dB down in mic.m4a (%.3f s)\n", removedDb,
        micSeconds);
}
