// The still a video shows in the service's list: the frame at the smaller of
// `timeSeconds` and 0.5 s, upright, fitted inside 640 x 360, as JPEG at
// quality 70. Blocking (it decodes the movie): call it off the main thread.
// Any thread; no shared state.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace UploadThumbnail {
inline constexpr double kLatestSeconds = 0.5;
inline constexpr int kJpegQuality = 70;

// None when no still could be made; a failure to read or decode the movie is
// logged ("Thumbnail generation failed: ...").
std::optional<QByteArray> generateThumbnail(const QString& moviePath, double timeSeconds);

// The multipart form body that carries `jpeg` as the field "thumbnail".
QByteArray formBody(const QByteArray& jpeg, const QString& boundary);
} // namespace UploadThumbnail
