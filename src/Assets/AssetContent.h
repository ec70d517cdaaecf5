// Whether a downloaded asset is what it claims to be, before it is stored:
// a sound must decode as audio within the limit the players and the export
// keep (kMaxSoundEffectSeconds), an image must decode as an image within the
// image reader's allocation limit. A service that answers with an error page
// or anything else must not leave it in a cache as "click.wav" or "15.png".
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

enum class AssetContentKind { image, sound };

// None when `bytes` decode as `kind`; otherwise why not, in words ("not a
// sound: Invalid data found when processing input"). Any thread; a sound goes
// through a temporary file.
std::optional<QString> assetContentProblem(AssetContentKind kind, const QByteArray& bytes);

// The same check on a worker thread, so that a large image does not hold up
// the main thread. Resumes on the calling thread.
QCoro::Task<std::optional<QString>> checkAssetContent(AssetContentKind kind, QByteArray bytes);
