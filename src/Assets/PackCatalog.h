// What the three pack catalogs (cursor, click-sound and keystroke-sound packs)
// share beyond every catalog's frame: a folder per pack in the cache folder,
// named by its id in decimal; the active pack, kept in the settings store
// under the catalog's key; and the one activation of a pack: its missing
// files fetched, checked and stored, its manifest written, the pack installed
// and made active. Every assignment of activePackId stores it (an integer, or
// the key removed for none). At start a stored id of 1 or more is active
// whether or not its files are cached; the catalog then confirms it from its
// cache.
//
// The latest choice wins: an activation overtaken by a later activate(),
// deactivate() or assignment of activePackId keeps the files it fetched but
// neither installs its pack nor makes it active; activatingPackId is cleared
// only by the activation it names.
//
// Threads: main thread; the asynchronous operations resume there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Assets/AssetCatalog.h"

class PackCatalog : public AssetCatalog {
    Q_OBJECT
    Q_PROPERTY(std::optional<qint64> activePackId READ activePackId WRITE setActivePackId NOTIFY activePackIdChanged)
    Q_PROPERTY(std::optional<qint64> activatingPackId READ activatingPackId NOTIFY activatingPackIdChanged)
public:
    std::optional<qint64> activePackId() const { return m_activePackId; }
    // Stores the id (or removes the key) and emits on a change. Overtakes any
    // running activation.
    void setActivePackId(std::optional<qint64> id);
    std::optional<qint64> activatingPackId() const { return m_activatingPackId; }

    // Fetches and publishes the list, then activates the active pack again
    // when the list holds it. A failure is logged and lets the next
    // fetchIfNeeded() ask again; the result says whether the list came.
    virtual QCoro::Task<bool> fetchPacks() = 0;

    // The cache folder plus the id in decimal.
    QString packFolder(qint64 id) const;
    // The active pack's folder; none without an active pack.
    std::optional<QString> activePackFolder() const;

    // No active pack (the key removed); overtakes any running activation.
    virtual void deactivate();

signals:
    void activePackIdChanged();
    void activatingPackIdChanged();
    void packsChanged();

protected:
    // `kind`: the cache folder's name; `settingsKey`: where the active id is kept.
    PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent);

    // Makes a stored id of 1 or more active and calls restoreActivePack() with
    // it. Subclasses call this at the end of their constructor.
    void restoreStoredPack();
    // Confirms a stored pack from the cache; the id stays active either way.
    virtual void restoreActivePack(qint64 id) = 0;
    // After a new list has been published, before the active pack is
    // activated again (the cursor packs load their previews).
    virtual void listPublished() { }

    // fetchPacks() of a catalog `self` whose list is `self->*packs` and whose
    // activation is `self->activate(Pack)`.
    template <class Catalog, class Pack>
    static QCoro::Task<bool> fetchPackList(
        Catalog* self, QString path, const char* failurePrefix, std::vector<Pack> Catalog::*packs);

    // One file of a pack: its name in the pack's folder, where it comes from,
    // and how messages name it ("cursor arrow", "click sound").
    struct PackFile {
        QString label;
        QString fileName;
        std::string url;
    };
    // What activating one pack takes.
    struct PackPlan {
        QString packNoun; // "cursor pack", in messages
        AssetContentKind kind = AssetContentKind::image;
        std::vector<PackFile> files;
        // The pack becomes active only with every file in place (a click
        // pack's one sound); otherwise it becomes active with what arrived,
        // and the rest is fetched again at its next activation.
        bool needsEveryFile = false;
        // Written as "manifest.json" when set (a failure is ignored).
        std::optional<QByteArray> manifest;
        // Lines about the pack that were logged before the activation began
        // (items skipped for their names); they count as its problems.
        QStringList skipped;
        // Called with the pack's folder once its files are stored, when the
        // activation is still the latest choice.
        std::function<void(const QString& folder)> install;
    };
    // Adds the item whose type names its file ("<type><extension>") to
    // `plan`; an item whose type is not a plain file name would lead outside
    // the pack's folder, so it is logged, noted in `plan.skipped` and left out.
    static bool addPlainFile(PackPlan& plan, qint64 id, const char* itemNoun, const std::string& type,
        const QString& extension, const std::string& url);
    // The one activation: the files missing from the pack's folder are
    // fetched and checked one after another, then stored; a file that
    // arrives but is not what it claims fails the whole activation, and
    // nothing of it is stored. Then the manifest, the install, and the pack
    // made active. A failed activation leaves no folder it made. The result:
    // the first thing that went wrong, as logged; none when every file of
    // the pack is in place.
    QCoro::Task<std::optional<QString>> activatePack(qint64 id, PackPlan plan);

private:
    // An activation's bracket: begin() sets activatingPackId and returns the
    // activation's ticket; isLatest() tells whether no later choice came
    // since; finish() makes the pack active when asked and still latest, and
    // clears activatingPackId when it still names this activation.
    // `madeFolder` tells whether begin() created the pack folder. fail() ends
    // an activation that stored nothing usable: it removes the pack folder
    // when this activation made it, and makes nothing active.
    quint64 beginActivation(qint64 id, bool* madeFolder);
    bool isLatest(quint64 ticket) const { return ticket == m_choice; }
    void finishActivation(quint64 ticket, qint64 id, bool makeActive);
    void failActivation(quint64 ticket, qint64 id, bool madeFolder);

    QCoro::Task<bool> fetchOperation() override { return fetchPacks(); }
    void storeActivePackId(std::optional<qint64> id);

    QString m_settingsKey;
    std::optional<qint64> m_activePackId;
    std::optional<qint64> m_activatingPackId;
    quint64 m_activatingTicket = 0;
    quint64 m_choice = 0; // bumped by every choice
};

template <class Catalog, class Pack>
QCoro::Task<bool> PackCatalog::fetchPackList(
    Catalog* self, QString path, const char* failurePrefix, std::vector<Pack> Catalog::*packs)
{
    QPointer<Catalog> guard(self);
    std::optional<std::vector<Pack>> list = co_await self->template fetchList<Pack>(path, failurePrefix);
    if (!guard || !list)
        co_return false;
    self->*packs = std::move(*list);
    emit self->packsChanged();
    static_cast<PackCatalog*>(self)->listPublished();
    if (const std::optional<qint64> active = self->activePackId())
        for (const Pack& pack : self->*packs)
            if (pack.id == *active) {
                const Pack listed = pack;
                co_await self->activate(listed);
                break;
            }
    co_return true;
}
