#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Assets/SoundPackCatalog.h"
#include "Model/JsonSupport.h"
#include "Recording/CursorImageCache.h"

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

void SoundPackCatalog::restoreActivePack(qint64 id)
{
    const QDir folder(packFolder(id));
    QFile manifest(folder.filePath(QStringLiteral("manifest.json")));
    if (!manifest.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = manifest.readAll();
    std::vector<std::string> types;
    try {
        const Json& object = JsonRead::object(Json::parse(bytes.begin(), bytes.end()));
        const Json* sounds = JsonRead::member(object, "sounds");
        if (!sounds || !sounds->is_array())
            return;
        for (const Json& entry : *sounds) {
            types.push_back(JsonRead::required<std::string>(entry, "soundType"));
            JsonRead::required<std::string>(entry, "soundUrl");
        }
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
