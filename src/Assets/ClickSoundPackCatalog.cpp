#include <QDir>
#include <QFileInfo>

#include "Assets/ClickSoundPackCatalog.h"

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
