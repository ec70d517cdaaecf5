#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "Assets/AssetContent.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Platform/System/Log.h"

ClickSoundPackCatalog& ClickSoundPackCatalog::shared()
{
    static ClickSoundPackCatalog* instance = new ClickSoundPackCatalog(AssetCatalogServices::standard());
    return *instance;
}

ClickSoundPackCatalog::ClickSoundPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("click-sound-packs"), QStringLiteral("clickSoundPackId"), parent)
{
    restoreStoredPack();
}

QCoro::Task<bool> ClickSoundPackCatalog::fetchPacks()
{
    const char* const failure = "Failed to fetch click sound packs: ";
    QPointer<ClickSoundPackCatalog> self(this);
    const auto body = co_await fetchList(QStringLiteral("/api/click-sound-packs"), failure);
    if (!self || !body)
        co_return false;
    std::string error;
    auto list = decodeAssetList<RemoteClickSoundPack>(body->toStdString(), error);
    if (!list) {
        listFailed(failure, QString::fromStdString(error));
        co_return false;
    }
    m_packs = std::move(*list);
    emit packsChanged();
    if (const auto active = activePackId())
        for (const RemoteClickSoundPack& pack : m_packs)
            if (pack.id == *active) {
                co_await activate(pack);
                break;
            }
    co_return true;
}

QCoro::Task<> ClickSoundPackCatalog::activate(RemoteClickSoundPack pack)
{
    QPointer<ClickSoundPackCatalog> self(this);
    bool madeFolder = false;
    const quint64 ticket = beginActivation(pack.id, &madeFolder);
    const QString target = QDir(packFolder(pack.id)).filePath(QStringLiteral("click.wav"));
    if (QFileInfo::exists(target)) {
        finishActivation(ticket, pack.id, true);
        co_return;
    }
    const std::optional<QUrl> url = fetcher().assetUrl(pack.soundUrl);
    if (!url) {
        qCCritical(
            Log::exporting(), "Skipped click sound for pack %lld: not an https URL", static_cast<long long>(pack.id));
        failActivation(ticket, pack.id, madeFolder);
        co_return;
    }
    auto bytes = co_await fetcher().get(*url);
    if (!self)
        co_return;
    std::optional<QString> error;
    if (!bytes) {
        error = bytes.error;
    } else {
        // Only a sound is stored: what else the service sent never becomes "click.wav".
        error = co_await checkAssetContent(AssetContentKind::sound, *bytes);
        if (!self)
            co_return;
        if (!error)
            error = writeFile(target, *bytes);
    }
    if (error) {
        qCCritical(Log::exporting(), "Failed to download click sound for pack %lld: %s",
            static_cast<long long>(pack.id), qUtf8Printable(*error));
        failActivation(ticket, pack.id, madeFolder);
        co_return;
    }
    finishActivation(ticket, pack.id, true);
}

std::optional<QString> ClickSoundPackCatalog::activeClickSoundURL() const
{
    const std::optional<QString> folder = activePackFolder();
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(QStringLiteral("click.wav"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

void ClickSoundPackCatalog::restoreActivePack(qint64 id)
{
    if (QFileInfo(QDir(packFolder(id)).filePath(QStringLiteral("click.wav"))).isFile())
        setActivePackId(id);
}
