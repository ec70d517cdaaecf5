/*
 * Decides whether downloaded bytes are usable by decoding them, and returns the reason when they
 * are not. checkAssetContent() moves the work to a pool thread, where assetContentProblem() picks
 * the image or the sound decoder. No state is shared between checks.
 */
#include <QBuffer>
#include <QImageReader>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Assets/AssetContent.h"
#include "Assets/SoundEffectFile.h"

namespace {
std::optional<QString> imageProblem(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.read().isNull())
        return std::nullopt;
    return QStringLiteral("not an image: ") + reader.errorString();
}

std::optional<QString> soundProblem(const QByteArray& bytes)
{
    // The media reader opens files only.
    QTemporaryFile file;
    // Flushed because the decoder opens the file by name and would miss bytes still in this
    // object's write buffer. A short write counts as a failure too.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("could not be checked: ") + file.errorString();
    const auto decoded = decodeSoundEffectFile(file.fileName());
    if (decoded)
        return std::nullopt;
    // The reader names the file it opened: the temporary copy, which is
    // nothing the person knows of.
    QString why = QString::fromStdString(decoded.error().description);
    why.replace(file.fileName(), QStringLiteral("the downloaded file"));
    return QStringLiteral("not a usable sound: ") + why;
}
} // namespace

std::optional<QString> assetContentProblem(AssetContentKind kind, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    return kind == AssetContentKind::image ? imageProblem(bytes) : soundProblem(bytes);
}

QCoro::Task<std::optional<QString>> checkAssetContent(AssetContentKind kind, QByteArray bytes)
{
    // The lambda owns its bytes, so the worker does not depend on the caller's buffer staying
    // alive.
    QFuture<std::optional<QString>> check
        = QtConcurrent::run([kind, bytes = std::move(bytes)] { return assetContentProblem(kind, bytes); });
    co_await check;
    co_return check.result();
}
