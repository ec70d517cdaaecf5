/*
 * Makes the small JPEG still of a movie and wraps it in a form body for sending. The still is
 * decoded, scaled and compressed in memory, and a failure at any step ends the work with no value.
 */
#include <algorithm>

#include <QBuffer>
#include <QImage>

#include "Cloud/UploadThumbnail.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/ThumbnailGenerator.h"
#include "Platform/System/Log.h"

namespace UploadThumbnail {

std::optional<QByteArray> generateThumbnail(const QString& moviePath, double timeSeconds)
{
    const auto fail = [](const MediaError& error) -> std::optional<QByteArray> {
        qCCritical(Log::exporting).noquote()
            << "Thumbnail generation failed:" << QString::fromStdString(error.localizedDescription());
        return std::nullopt;
    };
    const auto asset = MediaAsset::open(moviePath.toStdString());
    if (!asset)
        return fail(asset.error());
    ThumbnailGenerator generator(*asset);
    generator.setAppliesPreferredTrackTransform(true);
    generator.setMaximumSize(QSize(640, 360));
    // A later time is pulled back to the limit: 2.0 becomes 0.5, while 0.2 stays 0.2.
    const auto image = generator.copyImage(MediaTime::fromSeconds(std::min(timeSeconds, kLatestSeconds), 600));
    if (!image)
        return fail(image.error());

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the image is first converted to a format without one. A
    // failure here returns none without a log entry.
    if (!image->convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", kJpegQuality) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

// The boundary must not occur inside the JPEG bytes, and the request's Content-Type header has to
// name the same one, or the receiver cannot split the body.
QByteArray formBody(const QByteArray& jpeg, const QString& boundary)
{
    const QByteArray mark = boundary.toUtf8();
    QByteArray body;
    body += "--" + mark + "\r\n";
    body += "Content-Disposition: form-data; name=\"thumbnail\"; filename=\"thumb.jpg\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += jpeg;
    // The leading line break belongs to the closing boundary, not to the image, so the JPEG
    // arrives byte for byte.
    body += "\r\n--" + mark + "--\r\n";
    return body;
}

} // namespace UploadThumbnail
