/*
 * Treats a click-sound pack as a folder with the single file "click.wav", whose presence decides
 * everything. activate() describes that file in a plan and leaves the work to activatePack(),
 * while restoreActivePack() and activeClickSoundURL() look for it on disk.
 */
#include <QDir>
#include <QFileInfo>

#include "Assets/ClickSoundPackCatalog.h"

ClickSoundPackCatalog::ClickSoundPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("click-sound-packs"), QStringLiteral("clickSoundPackId"), parent)
{
    // Called here rather than in the base constructor, where a virtual call would not yet reach
    // this class's restoreActivePack().
    restoreStoredPack();
}

QCoro::Task<bool> ClickSoundPackCatalog::fetchPacks()
{
    return fetchPackList(this, QStringLiteral("/api/click-sound-packs"),
        "Failed to fetch click sound packs: ", &ClickSoundPackCatalog::m_packs);
}

QCoro::Task<std::optional<QString>> ClickSoundPackCatalog::activate(RemoteClickSoundPack pack)
{
    // The pack is its one sound: without it, it does not become active.
    PackPlan plan;
    plan.packNoun = QStringLiteral("click sound pack");
    plan.kind = AssetContentKind::sound;
    plan.files = { { QStringLiteral("click sound"), QStringLiteral("click.wav"), pack.soundUrl } };
    plan.needsEveryFile = true;
    return activatePack(pack.id, std::move(plan));
}

std::optional<QString> ClickSoundPackCatalog::activeClickSoundURL() const
{
    const std::optional<QString> folder = activePackFolder();
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(QStringLiteral("click.wav"));
    // Tested on each call, so a file deleted after activation gives none instead of a dead path.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

void ClickSoundPackCatalog::restoreActivePack(qint64 id)
{
    // Without the file the id is not made active here.
    if (QFileInfo(QDir(packFolder(id)).filePath(QStringLiteral("click.wav"))).isFile())
        setActivePackId(id);
}
