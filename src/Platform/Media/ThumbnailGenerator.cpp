/*
 * Takes one still from a movie's first video track. copyImage() settles the size before decoding,
 * using fittedSize(), so the reader scales the frame and only the rotation is left for the end. It
 * opens a reader at the requested time and takes its first frame; if the stream ends without one,
 * a second reader looks for the last frame. The pixels are then copied into a QImage of their own.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QTransform>

#include "Platform/Media/MediaReader.h"
#include "Platform/Media/ThumbnailGenerator.h"

ThumbnailGenerator::ThumbnailGenerator(std::shared_ptr<const MediaAsset> asset)
    : m_asset(std::move(asset))
{
}

QSize ThumbnailGenerator::fittedSize(QSize source, QSize maximum)
{
    if (source.isEmpty() || maximum.isEmpty())
        return source;
    if (source.width() <= maximum.width() && source.height() <= maximum.height())
        return source;
    // The tighter side decides: 1920x1080 inside 400x400 gives min(0.208, 0.370), so 400x225. The
    // floor of 1 keeps a very thin picture from rounding to an empty size.
    const double scale = std::min(double(maximum.width()) / source.width(), double(maximum.height()) / source.height());
    return QSize(
        std::max(1, int(std::lround(source.width() * scale))), std::max(1, int(std::lround(source.height() * scale))));
}

std::expected<QImage, MediaError> ThumbnailGenerator::copyImage(const MediaTime& time) const
{
    if (!m_asset)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "No asset", 0 });
    if (!time.isNumeric())
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidArgument, "Invalid time " + time.debugDescription(), 0 });
    const MediaTrack* track = m_asset->firstTrack(MediaType::Video);
    if (!track)
        return std::unexpected(MediaError { MediaErrorKind::NoSuchTrack, "No video track in " + m_asset->path(), 0 });

    const int rotation = m_appliesTransform ? track->rotationDegrees : 0;
    const bool quarterTurn = rotation == 90 || rotation == 270;
    const QSize natural(track->naturalWidth, track->naturalHeight);
    // The limit applies to the upright picture, but the reader delivers unrotated frames, so the
    // fitted size is turned back. For 1920x1080 at 90 degrees and a 400x400 limit, shown is
    // 1080x1920, fitted 225x400 and decoded 400x225.
    const QSize shown = quarterTurn ? natural.transposed() : natural;
    QSize fitted = fittedSize(shown, m_maximumSize);
    const QSize decoded = quarterTurn ? fitted.transposed() : fitted;

    // Clamp into the track so that a time past the end gives the last frame.
    MediaTime at = MediaTime::max(time, track->timeRange.start);
    const MediaTime end = track->timeRange.end();
    // The end itself is outside the track, so step 1 ms back inside it. A track without a positive
    // duration has no usable end and is not clamped.
    if (track->timeRange.duration.isPositive() && at >= end)
        at = end - MediaTime(1, 1000);
    auto reader = MediaReader::openVideo(m_asset, track->trackID, { decoded.width(), decoded.height() },
        MediaTimeRange(at, MediaTime::positiveInfinity()));
    if (!reader)
        return std::unexpected(reader.error());
    std::optional<VideoFrame> frame = (*reader)->nextVideoFrame();
    if (!frame) {
        // A time past the real last frame (durations are estimates): take the last one.
        if ((*reader)->status() == MediaReaderStatus::Completed && at > track->timeRange.start) {
            // Opened without a time range and read to its end, each frame replacing the one
            // before, so this costs a decode of the whole stream.
            auto again = MediaReader::openVideo(m_asset, track->trackID, { decoded.width(), decoded.height() });
            if (again) {
                while (auto f = (*again)->nextVideoFrame())
                    frame = std::move(f);
            }
        }
        if (!frame) {
            auto e = (*reader)->error();
            return std::unexpected(e
                    ? *e
                    : MediaError { MediaErrorKind::DecoderFailed,
                        "No frame at " + std::to_string(time.seconds()) + " s in " + m_asset->path(), 0 });
        }
    }
    const PixelBuffer& px = frame->image;
    QImage image(px.width(), px.height(), QImage::Format_ARGB32_Premultiplied);
    // Copied row by row, because the two images may pad their rows differently.
    for (int y = 0; y < px.height(); ++y)
        std::memcpy(image.scanLine(y), px.row(y), static_cast<size_t>(px.width()) * 4);
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}
