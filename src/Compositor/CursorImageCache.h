// The images the editor and the exporter draw the recorded cursor with: the
// desktop's standard cursors for every KnownCursorType, always there, and the
// images of an activated cursor pack, which replace them type by type.
//
// Threads: loading and resetting happen on the main thread; lookups and
// textures are asked for on render threads. Each load publishes a new
// immutable set, and readers work on the set they picked up, so a reload
// never changes what a reader is looking at. Textures belong to their set:
// a reload starts with none.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include "Platform/Gpu/Texture.h"

class CursorTheme;
namespace Gpu {
class GpuContext;
}

class CursorImageCache {
public:
    struct CachedCursor {
        QPointF hotSpot; // fractions of the image's width and height from its top-left corner
        QSizeF size; // points
        QSizeF pixelSize; // pixels
        friend bool operator==(const CachedCursor&, const CachedCursor&) = default;
    };

    // One entry of an installed pack's manifest, as the cursor-pack catalog
    // hands it over: the cursor type name (also the image's file name without
    // ".png") and the hot spot, stored as given.
    struct PackEntry {
        std::string cursorType;
        double hotspotX = 0;
        double hotspotY = 0;
    };

    // A cache over `theme`, with the standard cursors loaded; without a
    // theme it has no cursors, and none are drawn. A program makes one at
    // start-up over the desktop's theme and hands it to its catalogs,
    // previews and exports.
    explicit CursorImageCache(std::shared_ptr<const CursorTheme> theme);
    virtual ~CursorImageCache();

    // (Re)loads the standard cursors into the active and the standard set.
    // Main thread.
    virtual void loadSystemCursors();
    // Makes the pack in `folder` the active set: the standard cursors,
    // overlaid by each entry whose image loads. Names that are not plain
    // (letters, digits, '-' and '_') are skipped: a name from a download never
    // leads outside the pack's folder. Main thread.
    virtual void loadCursorPack(const QString& folder, const std::vector<PackEntry>& entries);
    // Back to the standard cursors, without textures. Main thread.
    virtual void resetToSystemCursors();

    // The cursor of that name in the active set, else the standard one, else
    // the arrow; none when not even the arrow could be loaded. Any thread.
    virtual std::optional<CachedCursor> cursor(std::string_view name) const;
    // The image `texture()` draws for that name (same fallbacks, the arrow of
    // the active set last); null when there is none. Any thread.
    QImage image(std::string_view name) const;
    // A BGRA texture of that image in `context`, made once per name and set
    // (also for a name that fell back to the arrow); null when there is no
    // image or the driver refuses. On the thread where the context is current.
    virtual std::shared_ptr<const Gpu::Texture> texture(std::string_view name, Gpu::GpuContext& context) const;

    // A pack cursor name is a plain file name: letters, digits, '-' and '_'.
    static bool isPlainCursorName(std::string_view name);

private:
    struct Entry {
        CachedCursor cursor;
        QImage image; // Format_ARGB32_Premultiplied
    };
    struct Set;

    std::shared_ptr<const Set> current() const;
    void publish(std::shared_ptr<const Set> set);

    std::shared_ptr<const CursorTheme> m_theme;
    // The standard cursors alone; written only by loadSystemCursors(). Main thread.
    std::map<std::string, Entry, std::less<>> m_system;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Set> m_current; // guarded by m_mutex
};
