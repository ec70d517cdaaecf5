#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "Compositor/BlurredBackgroundGenerator.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Log.h"

namespace BlurredBackgroundGenerator {
namespace {

// The PNG text entry that records which source file a cached copy was made from.
const QString kSourceKey = QStringLiteral("NorvellaBlurSource");

// Size and modification time of the source: a different image saved under
// the same name, or the same file edited, no longer matches.
std::optional<QString> sourceIdentity(const std::filesystem::path& source)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(source, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(source, error);
    if (error)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(size).arg(static_cast<qlonglong>(modified.time_since_epoch().count()));
}

// Every PNG ends with this IEND chunk; a file cut short does not.
bool endsWithPngTrailer(const std::filesystem::path& path)
{
    static constexpr unsigned char kIend[12] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82 };
    std::ifstream file(path, std::ios::binary);
    if (!file.seekg(-12, std::ios::end))
        return false;
    char tail[12];
    if (!file.read(tail, 12))
        return false;
    return std::equal(std::begin(tail), std::end(tail), std::begin(kIend),
        [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

bool isReusable(const std::filesystem::path& cache, const std::optional<QString>& identity)
{
    if (!identity || !endsWithPngTrailer(cache))
        return false;
    QImageReader reader(QString::fromStdString(cache.string()), "png");
    return reader.text(kSourceKey) == *identity;
}

void logFailure(const QString& what)
{
    qCCritical(Log::blurredBackgroundGenerator(), "Failed to generate blurred background: %s", qUtf8Printable(what));
}

std::vector<float> gaussianKernel(double sigma, int halfWidth)
{
    std::vector<float> weights(static_cast<std::size_t>(2 * halfWidth + 1));
    double sum = 0;
    for (int k = -halfWidth; k <= halfWidth; ++k) {
        const double w = std::exp(-0.5 * (k * k) / (sigma * sigma));
        weights[static_cast<std::size_t>(k + halfWidth)] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : weights)
        w = static_cast<float>(w / sum);
    return weights;
}

// Runs work(firstRow, endRow) over bands of rows on a few threads: each output
// row depends only on input rows, so the bands never share what they write.
template <class Work> void forRowBands(int rows, Work&& work)
{
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    const int bands = std::min(threads, std::max(1, rows / 64));
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    const int perBand = (rows + bands - 1) / bands;
    for (int band = 1; band < bands; ++band) {
        const int first = band * perBand;
        const int end = std::min(rows, first + perBand);
        if (first < end)
            workers.emplace_back([&work, first, end] { work(first, end); });
    }
    work(0, std::min(rows, perBand));
    for (std::thread& worker : workers)
        worker.join();
}

int halfWidthFor(double sigma)
{
    return std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
}

std::uint8_t toByte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Premultiplied colour never exceeds alpha; rounding could push it one over.
void keepPremultiplied(std::uint8_t* pixel)
{
    // ARGB32 in memory on little-endian: B, G, R, A.
    const std::uint8_t alpha = pixel[3];
    pixel[0] = std::min(pixel[0], alpha);
    pixel[1] = std::min(pixel[1], alpha);
    pixel[2] = std::min(pixel[2], alpha);
}

// One separable pass along rows; samples beyond the row count as zero.
void blurRows(const QImage& in, QImage& out, double sigma)
{
    const int width = in.width();
    const int halfWidth = halfWidthFor(sigma);
    const std::vector<float> kernel = gaussianKernel(sigma, halfWidth);
    // Taken once here: scanLine() may detach, which must not run on the workers.
    std::uint8_t* const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    forRowBands(in.height(), [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint8_t* src = in.constScanLine(y);
            std::uint8_t* dst = outBits + y * outStride;
            for (int x = 0; x < width; ++x) {
                float acc[4] = { 0, 0, 0, 0 };
                const int from = std::max(-halfWidth, -x);
                const int to = std::min(halfWidth, width - 1 - x);
                for (int k = from; k <= to; ++k) {
                    const float w = kernel[static_cast<std::size_t>(k + halfWidth)];
                    const std::uint8_t* p = src + 4 * static_cast<std::ptrdiff_t>(x + k);
                    acc[0] += w * p[0];
                    acc[1] += w * p[1];
                    acc[2] += w * p[2];
                    acc[3] += w * p[3];
                }
                std::uint8_t* q = dst + 4 * static_cast<std::ptrdiff_t>(x);
                for (int c = 0; c < 4; ++c)
                    q[c] = toByte(acc[c]);
                keepPremultiplied(q);
            }
        }
    });
}

// The same along columns, a whole row at a time to stay in the cache.
void blurColumns(const QImage& in, QImage& out, double sigma)
{
    const int height = in.height();
    const std::size_t rowValues = 4 * static_cast<std::size_t>(in.width());
    const int halfWidth = halfWidthFor(sigma);
    const std::vector<float> kernel = gaussianKernel(sigma, halfWidth);
    std::uint8_t* const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    forRowBands(height, [&](int firstRow, int endRow) {
        std::vector<float> acc(rowValues);
        for (int y = firstRow; y < endRow; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const int from = std::max(-halfWidth, -y);
            const int to = std::min(halfWidth, height - 1 - y);
            for (int k = from; k <= to; ++k) {
                const float w = kernel[static_cast<std::size_t>(k + halfWidth)];
                const std::uint8_t* src = in.constScanLine(y + k);
                for (std::size_t i = 0; i < rowValues; ++i)
                    acc[i] += w * src[i];
            }
            std::uint8_t* dst = outBits + y * outStride;
            for (std::size_t i = 0; i < rowValues; ++i)
                dst[i] = toByte(acc[i]);
            for (std::size_t i = 0; i < rowValues; i += 4)
                keepPremultiplied(dst + i);
        }
    });
}

} // namespace

const char* errorName(GeneratorError error)
{
    switch (error) {
    case GeneratorError::loadFailed:
        return "loadFailed";
    case GeneratorError::filterUnavailable:
        return "filterUnavailable";
    case GeneratorError::blurFailed:
        return "blurFailed";
    case GeneratorError::renderFailed:
        return "renderFailed";
    case GeneratorError::encodeFailed:
        return "encodeFailed";
    case GeneratorError::invalidRadius:
        return "invalidRadius";
    }
    return "unknown";
}

std::optional<std::filesystem::path> cacheFilePath(
    const std::string& sourcePath, double radius, const std::filesystem::path& folder)
{
    // 2^63 as a double: the first value that no longer fits a signed 64-bit integer.
    constexpr double kInt64Limit = 9223372036854775808.0;
    if (!std::isfinite(radius) || radius >= kInt64Limit || radius <= -kInt64Limit)
        return std::nullopt;
    const auto wholeRadius = static_cast<std::int64_t>(std::trunc(radius));
    const std::filesystem::path name = std::filesystem::path(sourcePath).filename();
    const std::string base = name.has_extension() ? name.stem().string() : name.string();
    return folder / (base + "_blur_r" + std::to_string(wholeRadius) + ".png");
}

void removeOldBlurs(const std::filesystem::path& folder, const std::filesystem::path& keeping)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const std::filesystem::path& entry = it->path();
        const std::string name = entry.filename().string();
        if (name.find("_blur_r") == std::string::npos || entry.extension() != ".png")
            continue;
        if (entry == keeping)
            continue;
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
    }
}

std::expected<QImage, GeneratorError> blur(const QImage& image, double radius)
{
    if (image.isNull())
        return std::unexpected(GeneratorError::renderFailed);
    // Opaque RGB32 has the premultiplied layout already (alpha 0xFF): read it
    // as it is rather than copying a large picture.
    const auto usable = [](const QImage& picture) {
        return picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_RGB32
            ? picture
            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    if (!(radius > 0))
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const int width = image.width();
    const int height = image.height();
    // Blurring a copy shrunk so that the blur spans two of its pixels, then
    // enlarging the result, is indistinguishable from blurring at full size
    // and makes large blurs of large pictures cheap. The area-averaging
    // shrink and the bilinear enlarge add about a quarter of a small pixel's
    // variance, which is taken off the blur.
    const double factor = radius / 2.0;
    QImage work;
    double sigmaX = radius;
    double sigmaY = radius;
    const bool shrink = factor >= 1.5;
    if (shrink) {
        const int smallWidth = std::max(1, static_cast<int>(std::lround(width / factor)));
        const int smallHeight = std::max(1, static_cast<int>(std::lround(height / factor)));
        work = usable(image.scaled(smallWidth, smallHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const double scaleX = static_cast<double>(smallWidth) / width;
        const double scaleY = static_cast<double>(smallHeight) / height;
        sigmaX = std::sqrt(std::max(std::pow(radius * scaleX, 2) - 0.25, 0.25));
        sigmaY = std::sqrt(std::max(std::pow(radius * scaleY, 2) - 0.25, 0.25));
    } else {
        work = usable(image);
    }
    if (work.isNull())
        return std::unexpected(GeneratorError::blurFailed);

    QImage rows(work.size(), QImage::Format_ARGB32_Premultiplied);
    QImage blurred(work.size(), QImage::Format_ARGB32_Premultiplied);
    if (rows.isNull() || blurred.isNull())
        return std::unexpected(GeneratorError::renderFailed);
    blurRows(work, rows, sigmaX);
    blurColumns(rows, blurred, sigmaY);

    if (shrink) {
        blurred = blurred.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (blurred.isNull())
            return std::unexpected(GeneratorError::renderFailed);
    }
    return blurred;
}

std::optional<std::string> generate(const std::string& sourcePath, double radius, const std::filesystem::path& folder)
{
    const std::optional<std::filesystem::path> cache = cacheFilePath(sourcePath, radius, folder);
    if (!cache) {
        logFailure(errorName(GeneratorError::invalidRadius));
        return std::nullopt;
    }

    const std::optional<QString> identity = sourceIdentity(sourcePath);
    std::error_code error;
    if (std::filesystem::exists(*cache, error)) {
        if (isReusable(*cache, identity))
            return cache->string();
        // Made from another image of the same name, or cut short: never reused.
        std::filesystem::remove(*cache, error);
    }
    removeOldBlurs(folder, *cache);

    QImageReader reader(QString::fromStdString(sourcePath));
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (!identity || image.isNull()) {
        logFailure(errorName(GeneratorError::loadFailed));
        return std::nullopt;
    }

    const std::expected<QImage, GeneratorError> blurred = blur(image, radius);
    if (!blurred) {
        logFailure(errorName(blurred.error()));
        return std::nullopt;
    }

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setText(kSourceKey, *identity);
    if (!writer.write(*blurred)) {
        logFailure(errorName(GeneratorError::encodeFailed));
        return std::nullopt;
    }

    // Written whole or not at all: a later build trusts a file under this name.
    const auto written
        = writeFileAtomically(*cache, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    if (!written) {
        logFailure(QString::fromStdString(written.error().message()));
        return std::nullopt;
    }
    qCInfo(Log::blurredBackgroundGenerator(), "Generated blurred background: %s",
        qUtf8Printable(QString::fromStdString(cache->filename().string())));
    return cache->string();
}

} // namespace BlurredBackgroundGenerator
