// Still images from a movie: the frame showing at a time, turned upright by
// the track's display rotation and fitted inside a maximum size, as a QImage
// in Format_ARGB32_Premultiplied. Blocking; call it off the main thread.
// Immutable once configured; one generator may serve several threads.
#pragma once

#include <expected>
#include <memory>

#include <QImage>
#include <QSize>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

class ThumbnailGenerator {
public:
    explicit ThumbnailGenerator(std::shared_ptr<const MediaAsset> asset);

    // Turn the picture by the track's display rotation (default on).
    void setAppliesPreferredTrackTransform(bool applies) { m_appliesTransform = applies; }
    // Fit inside this size keeping the aspect ratio; never enlarges.
    // An empty size keeps the frame's own size.
    void setMaximumSize(QSize size) { m_maximumSize = size; }

    // The frame of the first video track that shows at `time` (the last
    // frame for times past the end). Fails when the asset has no video or
    // the frame cannot be decoded.
    std::expected<QImage, MediaError> copyImage(const MediaTime& time) const;

    // Where a frame of `source` pixels ends up when fitted inside `maximum`.
    static QSize fittedSize(QSize source, QSize maximum);

private:
    std::shared_ptr<const MediaAsset> m_asset;
    bool m_appliesTransform = true;
    QSize m_maximumSize;
};
