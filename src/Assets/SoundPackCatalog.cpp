/*
 * Lists, installs and restores keystroke-sound packs on top of PackCatalog, which does the
 * downloading and keeps the active id. Activation turns a pack into a plan of files plus a
 * manifest; at the next start the manifest is read back to find out whether the stored pack is
 * still usable.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Assets/SoundPackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "Model/JsonSupport.h"

SoundPackCatalog::SoundPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("sound-packs"), QStringLiteral("soundPackId"), parent)
{
    // Called here and not in the base constructor, where a virtual call could not reach this
    // class's restoreActivePack.
    restoreStoredPack();
}

QCoro::Task<bool> SoundPackCatalog::fetchPacks()
{
    return fetchPackList(
        this, QStringLiteral("/api/sound-packs"), "Failed to fetch sound packs: ", &SoundPackCatalog::m_packs);
}

QCoro::Task<std::optional<QString>> SoundPackCatalog::activate(RemoteSoundPack pack)
{
    PackPlan plan;
    plan.packNoun = QStringLiteral("sound pack");
    plan.kind = AssetContentKind::sound;
    std::vector<RemoteSoundFile> listed;
    // A sound that addPlainFile turns down is left out of the manifest too. The manifest is
    // composed before any download, so it may list sounds whose files never arrive.
    for (const RemoteSoundFile& sound : pack.sounds)
        if (addPlainFile(plan, pack.id, "sound", sound.soundType, QStringLiteral(".wav"), sound.soundUrl))
            listed.push_back(sound);
    Json manifest = Json::object();
    manifest["sounds"] = JsonWrite::value(listed);
    plan.manifest = QByteArray::fromStdString(manifest.dump());
    return activatePack(pack.id, std::move(plan));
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
    // Being listed does not prove that a file exists, so each name is checked on disk; the first
    // hit is enough.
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
