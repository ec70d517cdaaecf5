#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "Assets/AssetContent.h"
#include "Assets/SoundPackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "Model/JsonSupport.h"
#include "Platform/System/Log.h"

SoundPackCatalog& SoundPackCatalog::shared()
{
    static SoundPackCatalog* instance = new SoundPackCatalog(AssetCatalogServices::standard());
    return *instance;
}

SoundPackCatalog::SoundPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("sound-packs"), QStringLiteral("soundPackId"), parent)
{
    restoreStoredPack();
}

QCoro::Task<bool> SoundPackCatalog::fetchPacks()
{
    const char* const failure = "Failed to fetch sound packs: ";
    QPointer<SoundPackCatalog> self(this);
    const auto body = co_await fetchList(QStringLiteral("/api/sound-packs"), failure);
    if (!self || !body)
        co_return false;
    std::string error;
    auto list = decodeAssetList<RemoteSoundPack>(body->toStdString(), error);
    if (!list) {
        listFailed(failure, QString::fromStdString(error));
        co_return false;
    }
    m_packs = std::move(*list);
    emit packsChanged();
    if (const auto active = activePackId())
        for (const RemoteSoundPack& pack : m_packs)
            if (pack.id == *active) {
                co_await activate(pack);
                break;
            }
    co_return true;
}

QCoro::Task<> SoundPackCatalog::activate(RemoteSoundPack pack)
{
    QPointer<SoundPackCatalog> self(this);
    bool madeFolder = false;
    const quint64 ticket = beginActivation(pack.id, &madeFolder);
    const QDir folder(packFolder(pack.id));
    // A sound type names a file: one that is not a plain name would lead
    // outside the pack's folder, so it is neither fetched nor listed.
    std::vector<RemoteSoundFile> sounds;
    for (const RemoteSoundFile& sound : pack.sounds) {
        if (CursorImageCache::isPlainCursorName(sound.soundType))
            sounds.push_back(sound);
        else
            qCCritical(Log::exporting(), "Skipped a sound of pack %lld whose type is not a plain name",
                static_cast<long long>(pack.id));
    }
    // A sound that does not arrive is fetched again at the next activation;
    // one that arrives but is no sound fails the whole activation, and
    // nothing of it is stored.
    std::vector<std::pair<QString, QByteArray>> downloaded;
    for (const RemoteSoundFile& sound : sounds) {
        const QString target = folder.filePath(QString::fromStdString(sound.soundType) + QStringLiteral(".wav"));
        if (QFileInfo::exists(target))
            continue;
        const std::optional<QUrl> url = fetcher().assetUrl(sound.soundUrl);
        if (!url) {
            qCCritical(Log::exporting(), "Skipped sound %s for pack %lld: not an https URL", sound.soundType.c_str(),
                static_cast<long long>(pack.id));
            continue;
        }
        auto bytes = co_await fetcher().get(*url);
        if (!self)
            co_return;
        if (!bytes) {
            qCCritical(Log::exporting(), "Failed to download sound %s for pack %lld: %s", sound.soundType.c_str(),
                static_cast<long long>(pack.id), qUtf8Printable(bytes.error));
            continue;
        }
        const std::optional<QString> problem = co_await checkAssetContent(AssetContentKind::sound, *bytes);
        if (!self)
            co_return;
        if (problem) {
            qCCritical(Log::exporting(), "Failed to activate sound pack %lld: sound %s is %s",
                static_cast<long long>(pack.id), sound.soundType.c_str(), qUtf8Printable(*problem));
            failActivation(ticket, pack.id, madeFolder);
            co_return;
        }
        downloaded.emplace_back(target, *bytes);
    }
    for (const auto& [target, bytes] : downloaded)
        if (const std::optional<QString> error = writeFile(target, bytes))
            qCCritical(Log::exporting(), "Failed to download sound %s for pack %lld: %s",
                qUtf8Printable(QFileInfo(target).completeBaseName()), static_cast<long long>(pack.id),
                qUtf8Printable(*error));
    Json manifest = Json::object();
    manifest["sounds"] = JsonWrite::value(sounds);
    writeFile(folder.filePath(QStringLiteral("manifest.json")), QByteArray::fromStdString(manifest.dump()));
    finishActivation(ticket, pack.id, true);
}

void SoundPackCatalog::restoreActivePack(qint64 id)
{
    const QDir folder(packFolder(id));
    QFile manifest(folder.filePath(QStringLiteral("manifest.json")));
    if (!manifest.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = manifest.readAll();
    std::vector<std::string> types;
    try {
        const Json parsed = Json::parse(bytes.begin(), bytes.end());
        const Json& object = JsonRead::object(parsed);
        std::vector<RemoteSoundFile> sounds;
        JsonRead::required(object, "sounds", sounds);
        for (const RemoteSoundFile& sound : sounds)
            types.push_back(sound.soundType);
    } catch (const std::exception&) {
        return;
    }
    for (const std::string& type : types) {
        // A name from the manifest becomes a file name only when plain.
        if (!CursorImageCache::isPlainCursorName(type))
            continue;
        if (QFileInfo(folder.filePath(QString::fromStdString(type) + QStringLiteral(".wav"))).isFile()) {
            setActivePackId(id);
            return;
        }
    }
}
