// The still sent with an upload: its time, its size and its orientation, on
// movies made with ffmpeg.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Cloud/UploadThumbnail.h"

namespace {

// 0.4 s red, 0.4 s green, then a second of blue, 320 x 180 at 30 fps, its
// display turned a quarter when `rotate` is set.
QString writeMovie(const QTemporaryDir& dir, bool rotate)
{
    // Both files live in the caller's temporary directory and go when it goes, so `dir` must
    // outlive the use of the returned path.
    const QString plain = dir.filePath(QStringLiteral("plain.mp4"));
    const QString turned = dir.filePath(QStringLiteral("turned.mp4"));
    if (!QFile::exists(plain)) {
        const int status = QProcess::execute("ffmpeg",
            { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x180:r=30:d=0.4", "-f", "lavfi", "-i",
                "color=c=lime:s=320x180:r=30:d=0.4", "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=30:d=1",
                "-filter_complex", "[0][1][2]concat=n=3:v=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", plain });
        EXPECT_EQ(status, 0);
    }
    if (!rotate)
        return plain;
    // `-c copy` encodes nothing again: the stored frames stay 320 x 180 and the turn is only in
    // the metadata.
    EXPECT_EQ(QProcess::execute(
                  "ffmpeg", { "-v", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned }),
        0);
    return turned;
}

QImage decode(const std::optional<QByteArray>& jpeg)
{
    // Missing bytes and bytes that are not a JPEG both give a null image, so one `isNull` check
    // covers both.
    return jpeg ? QImage::fromData(*jpeg, "JPG") : QImage();
}

} // namespace

TEST(UploadThumbnail, TheStillIsTakenAtHalfASecondAtTheLatestAndFitted)
{
    QTemporaryDir dir;
    const QString movie = writeMovie(dir, false);
    struct Case {
        double requested;
        QColor expected;
    };
    // The cuts are at 0.4 s and 0.8 s. 0.2 s lies in the red and is used as asked; 2.0 s is past
    // the end at 1.8 s, where the movie is blue, so green there shows that the time was brought
    // back to 0.5 s.
    for (const Case& c : { Case { 0.2, Qt::red }, Case { 2.0, QColor(0, 255, 0) }, Case { 0.6, QColor(0, 255, 0) } }) {
        const QImage still = decode(UploadThumbnail::generateThumbnail(movie, c.requested));
        ASSERT_FALSE(still.isNull()) << c.requested;
        EXPECT_EQ(still.size(), QSize(320, 180)) << "a small movie keeps its size";
        const QColor middle = still.pixelColor(still.width() / 2, still.height() / 2);
        // H.264 and JPEG both shift colours a little. A margin of 40 allows for that and still
        // keeps red, green and blue apart, as any two differ by 255 in two channels.
        EXPECT_NEAR(middle.red(), c.expected.red(), 40) << c.requested;
        EXPECT_NEAR(middle.green(), c.expected.green(), 40) << c.requested;
        EXPECT_NEAR(middle.blue(), c.expected.blue(), 40) << c.requested;
    }
}

TEST(UploadThumbnail, ATurnedMovieGivesAnUprightStill)
{
    QTemporaryDir dir;
    const QImage still = decode(UploadThumbnail::generateThumbnail(writeMovie(dir, true), 2.0));
    ASSERT_FALSE(still.isNull());
    // The stored 320 x 180 with its sides swapped.
    EXPECT_EQ(still.size(), QSize(180, 320));
}
