/*
 * Checks the blurred-background generator from its file names down to its pixels, and the
 * in-memory cache of decoded background images. A blurred copy is named after the source and the
 * whole part of the radius; it is reused while source and copy are unchanged and made again
 * otherwise, and making one clears other blurred copies from the folder. The file tests keep
 * sources and copies together in one temporary folder, so they also show that the clearing spares
 * the sources. Reuse is seen from outside, through the inode, the modification time and the number
 * of log messages.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Compositor/BackgroundImageCache.h"
#include "Compositor/BlurredBackgroundGenerator.h"
#include "Support/LogCapture.h"

namespace fs = std::filesystem;
using namespace BlurredBackgroundGenerator;

namespace {

// Has to equal the category the generator logs under; otherwise messages() finds nothing and the
// counts below fail.
const QString kGeneratorCategory = QStringLiteral("app.norvella.BlurredBackgroundGenerator");

// Writes a picture of one colour, in the format given by the extension. Blurring leaves a plain
// colour unchanged away from the borders, so the colour later tells which source a copy was made
// from.
fs::path writeImage(const fs::path& path, QColor color, QSize size = { 80, 60 })
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
}

// A file that is replaced by renaming another over it gets a new inode, while a rewrite in place
// keeps it; the tests therefore compare the modification time as well.
ino_t inodeOf(const fs::path& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Reads the middle, because the blur fades towards the borders. In an 80 x 60 picture the middle
// is 30 pixels from the nearest border, far beyond the radii of 3 and 4 used here.
QColor centreColour(const std::string& path)
{
    const QImage image(QString::fromStdString(path));
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Gives each test a fresh folder, which QTemporaryDir deletes at the end.
class BlurredBackgroundGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    fs::path folder() const { return m_dir.path().toStdString(); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BlurredBackgroundGeneratorTest, CacheFileNames)
{
    struct Case {
        std::string source;
        double radius;
        std::string name;
    };
    // The radius is cut off, not rounded: 20.7 gives r20, and 12.9 and 12.0 share r12. Only the
    // last extension is dropped, and a name that merely starts with a dot is kept whole.
    const Case cases[] = {
        { "/tmp/Beach Day.jpg", 20.7, "Beach Day_blur_r20.png" },
        { "/tmp/Beach Day.jpg", 12.9, "Beach Day_blur_r12.png" },
        { "/tmp/Beach Day.jpg", 12.0, "Beach Day_blur_r12.png" },
        { "/pictures/photo", 5, "photo_blur_r5.png" },
        { "/pictures/archive.tar.gz", 3, "archive.tar_blur_r3.png" },
        { "/pictures/.hidden", 3, ".hidden_blur_r3.png" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cacheFilePath(c.source, c.radius, "/session"), fs::path("/session") / c.name) << c.source;
    // A radius must be finite and fit a 64-bit integer once cut off. 1e19 is above the limit of
    // about 9.22e18, whereas 9.2e18 below is just under it and still gets a name.
    for (const double invalid : std::initializer_list<double> { NAN, INFINITY, -INFINITY, 1e19 })
        EXPECT_FALSE(cacheFilePath("/a.png", invalid, "/session")) << invalid;
    EXPECT_EQ(cacheFilePath("/a.png", 9.2e18, "/s")->filename(), "a_blur_r9200000000000000000.png");
}

TEST_F(BlurredBackgroundGeneratorTest, GeneratesOnceAndReusesWithoutRewriting)
{
    const fs::path source = writeImage(folder() / "Beach Day.png", QColor(200, 40, 40));
    // The capture lives to the end of the test, so the final count of one message covers both
    // calls.
    const LogCapture log;
    const std::optional<std::string> path = generate(source.string(), 4.2, folder());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (folder() / "Beach Day_blur_r4.png").string());
    ASSERT_EQ(log.messages(kGeneratorCategory).size(), 1u);
    EXPECT_EQ(log.messages(kGeneratorCategory)[0].text, "Generated blurred background: Beach Day_blur_r4.png");
    EXPECT_EQ(centreColour(*path), QColor(200, 40, 40));

    // Taken before the second call, to show that reuse leaves the file untouched.
    const ino_t inode = inodeOf(*path);
    const auto modified = fs::last_write_time(*path);
    // The fractional part of the radius does not matter.
    EXPECT_EQ(generate(source.string(), 4.9, folder()), path);
    EXPECT_EQ(inodeOf(*path), inode);
    EXPECT_EQ(fs::last_write_time(*path), modified);
    EXPECT_EQ(log.messages(kGeneratorCategory).size(), 1u);
}

TEST_F(BlurredBackgroundGeneratorTest, AnotherImageOfTheSameNameIsNotReused)
{
    const fs::path source = writeImage(folder() / "wall.png", QColor(200, 40, 40));
    const std::optional<std::string> path = generate(source.string(), 3, folder());
    ASSERT_TRUE(path);

    // Same name, other picture (and another size on disk and time).
    fs::remove(source);
    writeImage(source, QColor(20, 180, 60), { 120, 90 });
    // Moves the time on by five seconds, since both files may be written within one tick of the
    // file system's clock.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    // Name and radius are the same, so the path is too; only colour and size show that the copy
    // was made anew.
    EXPECT_EQ(generate(source.string(), 3, folder()), path);
    EXPECT_EQ(centreColour(*path), QColor(20, 180, 60));
    EXPECT_EQ(QImage(QString::fromStdString(*path)).size(), QSize(120, 90));
}

TEST_F(BlurredBackgroundGeneratorTest, ATruncatedCacheIsMadeAgain)
{
    const fs::path source = writeImage(folder() / "wall.png", QColor(10, 10, 200));
    const std::optional<std::string> path = generate(source.string(), 3, folder());
    ASSERT_TRUE(path);
    // Cuts off the end and leaves the start intact, so looking at the PNG header alone would not
    // reveal the damage.
    fs::resize_file(*path, fs::file_size(*path) - 20);

    EXPECT_EQ(generate(source.string(), 3, folder()), path);
    EXPECT_FALSE(QImage(QString::fromStdString(*path)).isNull());
    EXPECT_EQ(centreColour(*path), QColor(10, 10, 200));

    // A file under the cache name that this generator did not make is replaced too.
    std::ofstream(*path, std::ios::trunc) << "not a png";
    EXPECT_EQ(generate(source.string(), 3, folder()), path);
    EXPECT_EQ(centreColour(*path), QColor(10, 10, 200));
}

TEST_F(BlurredBackgroundGeneratorTest, NewCopiesDeleteOtherBlurredCopies)
{
    const fs::path a = writeImage(folder() / "a.png", Qt::red);
    const fs::path b = writeImage(folder() / "b.png", Qt::blue);
    // Near misses of the pattern for blurred copies: no number and another extension, an
    // upper-case extension, and names without the blur part. The clean-up must spare them all.
    for (const char* keep : { "notes_blur_r.txt", "x_blur_r5.PNG", "edits.json", "a.png.blurred" })
        std::ofstream(folder() / keep) << "keep";
    std::ofstream(folder() / "old_blur_r9.png") << "stale";

    const auto blurA = generate(a.string(), 2, folder());
    ASSERT_TRUE(blurA);
    EXPECT_FALSE(fs::exists(folder() / "old_blur_r9.png"));

    // Making B's copy removes A's, so the folder holds one blurred copy at a time.
    const auto blurB = generate(b.string(), 2, folder());
    ASSERT_TRUE(blurB);
    EXPECT_FALSE(fs::exists(*blurA));
    EXPECT_TRUE(fs::exists(*blurB));
    for (const char* keep : { "notes_blur_r.txt", "x_blur_r5.PNG", "edits.json", "a.png.blurred", "a.png", "b.png" })
        EXPECT_TRUE(fs::exists(folder() / keep)) << keep;

    // Back to A: blurred again, B's copy goes.
    EXPECT_EQ(generate(a.string(), 2, folder()), blurA);
    EXPECT_TRUE(fs::exists(*blurA));
    EXPECT_FALSE(fs::exists(*blurB));

    removeOldBlurs(folder() / "missing-folder", {}); // silently nothing
}

TEST_F(BlurredBackgroundGeneratorTest, FailuresReturnNothingAndLeaveNoCache)
{
    std::ofstream(folder() / "old_blur_r9.png") << "stale";
    {
        // The inner block ends the capture after this one call, so the later failures do not add
        // to its count.
        const LogCapture log;
        EXPECT_FALSE(generate((folder() / "missing.jpg").string(), 10, folder()));
        ASSERT_EQ(log.messages(kGeneratorCategory).size(), 1u);
        EXPECT_EQ(log.messages(kGeneratorCategory)[0].type, QtCriticalMsg);
        EXPECT_EQ(log.messages(kGeneratorCategory)[0].text, "Failed to generate blurred background: loadFailed");
    }
    EXPECT_FALSE(fs::exists(folder() / "old_blur_r9.png")); // deleted all the same
    EXPECT_FALSE(fs::exists(folder() / "missing_blur_r10.png"));

    // Starts like a PNG but cannot be decoded, so the failure comes from reading the content and
    // not from a missing file.
    std::ofstream(folder() / "broken.png") << "\x89PNG not really";
    EXPECT_FALSE(generate((folder() / "broken.png").string(), 10, folder()));
    EXPECT_FALSE(fs::exists(folder() / "broken_blur_r10.png"));

    // The output folder cannot be written: no result and no stray files.
    const fs::path source = writeImage(folder() / "fine.png", Qt::green);
    {
        const LogCapture log;
        EXPECT_FALSE(generate(source.string(), 10, folder() / "no-such-folder"));
        ASSERT_EQ(log.messages(kGeneratorCategory).size(), 1u);
        EXPECT_TRUE(log.messages(kGeneratorCategory)[0].text.startsWith(
            "Failed to generate blurred background: Could not save"));
    }

    // A radius without a valid name is refused before the clean-up, unlike the missing source
    // above, which still cost the old copy.
    std::ofstream(folder() / "keep_blur_r1.png") << "kept";
    EXPECT_FALSE(generate(source.string(), NAN, folder()));
    EXPECT_TRUE(fs::exists(folder() / "keep_blur_r1.png")); // nothing deleted for a bad radius
}

TEST_F(BlurredBackgroundGeneratorTest, BlurSpreadsAnEdgeByTheRadius)
{
    // A vertical step from white to black, opaque: across the edge the blurred
    // row follows the normal distribution's curve, one radius (sigma) wide.
    for (const double sigma : { 1.5, 10.0, 24.0 }) {
        // The edge lies 400 pixels from either side, more than 16 times the largest sigma, so the
        // fading borders do not reach the values measured around it.
        QImage step(800, 300, QImage::Format_RGB32);
        step.fill(Qt::black);
        for (int y = 0; y < step.height(); ++y)
            for (int x = 0; x < 400; ++x)
                step.setPixel(x, y, qRgb(255, 255, 255));
        const std::expected<QImage, GeneratorError> blurred = blur(step, sigma);
        ASSERT_TRUE(blurred);
        ASSERT_EQ(blurred->size(), step.size());
        // The red value at a distance from the edge (pixel centres sit at x + 0.5).
        const auto value = [&](double distance) {
            // Column x has its centre at x + 0.5, so a distance d from the edge at 400 is index
            // 400 + d - 0.5. For d = 0 that is 399.5, the mean of columns 399 and 400; for d = 1.5
            // it is exactly column 401.
            const double c = 400 + distance - 0.5;
            const int left = static_cast<int>(std::floor(c));
            const double f = c - left;
            return (1 - f) * qRed(blurred->pixel(left, 150)) + f * qRed(blurred->pixel(left + 1, 150));
        };
        // The normal distribution has 84.1 % of its weight below one sigma and 15.9 % below minus
        // one. That gives about 214 on the white side, 127.5 at the edge and 41 on the black side,
        // with 6 levels allowed for approximation.
        EXPECT_NEAR(value(-sigma), 255 * 0.841, 6) << sigma;
        EXPECT_NEAR(value(0), 255 * 0.5, 6) << sigma;
        EXPECT_NEAR(value(sigma), 255 * 0.159, 6) << sigma;
        EXPECT_NEAR(value(-4 * sigma), 255, 3) << sigma;
        EXPECT_NEAR(value(4 * sigma), 0, 3) << sigma;
        // Beyond the image nothing is seen: the borders fade out to about half
        // (a quarter in the corners).
        EXPECT_GE(qAlpha(blurred->pixel(0, 150)), 125) << sigma;
        // The first pixel's centre is half a pixel inside, so its alpha is above one half. For
        // sigma 1.5 that is a third of a sigma: about 63 %, or 161, and in the corner 63 % of 63
        // %, or 101. For sigma 24 the values are close to 130 and 66, so the bounds take in both
        // ends.
        EXPECT_LE(qAlpha(blurred->pixel(0, 150)), 170) << sigma;
        EXPECT_GE(qAlpha(blurred->pixel(0, 0)), 60) << sigma;
        EXPECT_LE(qAlpha(blurred->pixel(0, 0)), 110) << sigma;
        // Four sigma and two pixels further in, the fade has to be over: column 8 for sigma 1.5
        // and column 98 for sigma 24.
        EXPECT_GE(qAlpha(blurred->pixel(static_cast<int>(4 * sigma) + 2, 150)), 253) << sigma;
        EXPECT_EQ(qAlpha(blurred->pixel(200, 150)), 255) << sigma;
    }
}

// The cache hands out a pointer to its own image, so an equal pointer and an unchanged generation
// show that nothing was decoded again. A failed read is remembered in the same way, as a null
// result for that path.
TEST(BackgroundImageCacheTest, DecodesOncePerPathAndRemembersFailures)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const std::string image = writeImage(folder / "bg.png", Qt::yellow).string();
    const std::string missing = (folder / "gone.png").string();

    BackgroundImageCache cache;
    const QImage* first = cache.image(image);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format(), QImage::Format_ARGB32_Premultiplied);
    // The generation counts reads, failed ones included, so it tells whether the file was looked
    // at again.
    const auto generation = cache.generation();
    EXPECT_EQ(cache.image(image), first);
    EXPECT_EQ(cache.generation(), generation);

    EXPECT_FALSE(cache.image(missing));
    const auto failed = cache.generation();
    // Even once the file appears, the same path is not read again per frame.
    writeImage(missing, Qt::cyan);
    // Stands for a renderer that asks once per frame; a missing file must not cost a read each
    // time.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(cache.image(missing));
    EXPECT_EQ(cache.generation(), failed);

    // Switching paths reads again.
    EXPECT_TRUE(cache.image(image));
    // The cache remembers only the latest path. Going to the first picture and back therefore
    // makes two reads, hence failed + 2, and the second one finds the file that has appeared
    // meanwhile.
    EXPECT_TRUE(cache.image(missing));
    EXPECT_EQ(cache.generation(), failed + 2);
}
