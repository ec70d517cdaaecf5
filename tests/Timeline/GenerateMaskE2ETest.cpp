// norvella-dev generate-mask on a session with a 10 s 720p camera stem: the
// OpenCV segmenter writes one mask frame per camera frame, and a run killed
// part-way leaves no "camera_mask.mov" behind.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// False when ffmpeg cannot start, runs past two minutes or exits nonzero. "-nostdin" keeps it from
// reading the terminal, and "-y" lets it replace a stem already there.
bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList { "-nostdin", "-loglevel", "error", "-y" } + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Has ffprobe decode and count the frames instead of trusting the number in the container. Output
// that is not a number, as after a failed probe, reads as 0.
int frameCount(const fs::path& movie)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", QString::fromStdString(movie.string()) });
    p.waitForFinished(120000);
    return p.readAllStandardOutput().trimmed().toInt();
}

// The folder lies inside `dir`, which must outlive the returned path. A failed ffmpeg run is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
fs::path cameraSession(const QTemporaryDir& dir)
{
    const fs::path folder = fs::path(dir.path().toStdString()) / "session";
    SessionSpec spec;
    spec.duration = 10;
    spec.camera = true;
    writeSession(folder, spec);
    EXPECT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=10", "-c:v", "libx264", "-pix_fmt",
        "yuv420p", QString::fromStdString((folder / "screen.mov").string()) }));
    EXPECT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", QString::fromStdString((folder / "camera.mov").string()) }));
    return folder;
}

} // namespace

TEST(GenerateMaskE2E, writesOneMaskFramePerCameraFrame)
{
    QTemporaryDir dir;
    const fs::path folder = cameraSession(dir);
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_PATH), { "generate-mask", QString::fromStdString(folder.string()) });
    ASSERT_TRUE(tool.waitForFinished(600000));
    const QByteArray out = tool.readAllStandardOutput();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("progress 1.000"));
    ASSERT_TRUE(fs::exists(folder / "camera_mask.mov"));
    EXPECT_EQ(frameCount(folder / "camera_mask.mov"), frameCount(folder / "camera.mov"));
    // 10 s at 30 frames per second. Without this check two failed probes, both 0, would pass as
    // equal above.
    EXPECT_EQ(frameCount(folder / "camera.mov"), 300);
}

TEST(GenerateMaskE2E, aRunKilledPartWayLeavesNoMask)
{
    QTemporaryDir dir;
    const fs::path folder = cameraSession(dir);
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_PATH), { "generate-mask", QString::fromStdString(folder.string()) });
    QByteArray out;
    // Progress arrives in pieces, so it is gathered until some value from 0.1 shows. The loop also
    // ends when the tool exits or stays silent for a minute, which the assertion below then
    // reports.
    while (!out.contains("progress 0.1") && tool.waitForReadyRead(60000))
        out += tool.readAllStandardOutput();
    ASSERT_TRUE(out.contains("progress 0.1")) << out.toStdString();
    // SIGKILL leaves the tool no chance to tidy up, so the mask's name must not be in use while
    // frames are still being written.
    tool.kill();
    tool.waitForFinished();
    EXPECT_FALSE(fs::exists(folder / "camera_mask.mov"));
}

TEST(GenerateMaskE2E, failsForASessionWithoutCamera)
{
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "session";
    writeSession(folder, SessionSpec {});
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_PATH), { "generate-mask", QString::fromStdString(folder.string()) });
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardError().contains("no camera"));
}
