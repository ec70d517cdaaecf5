/*
 * Serves cursor pictures and their textures by name out of immutable sets. Loading builds a new
 * Set and publish swaps it in under m_mutex; a lookup takes the current set once and works on
 * that, even if another is published meanwhile. Names are looked up among the active pictures,
 * then the standard ones, then as "arrow". Textures are made on first request and live in their
 * set, so a newly published set starts without them. m_system is used outside m_mutex, so loads
 * must not overlap.
 */
#include <QDir>
#include <QImageReader>

#include "Compositor/CursorImageCache.h"
#include "Model/KnownCursorType.h"
#include "Platform/Capture/CursorSource.h"

// One published active set. Immutable apart from its texture table, which
// only grows and has its own lock.
struct CursorImageCache::Set {
    // What is shown now, standard or from a pack, while `system` holds only the standard pictures.
    // The transparent comparator lets a string_view be looked up without building a string.
    std::map<std::string, Entry, std::less<>> active;
    std::map<std::string, Entry, std::less<>> system;

    mutable std::mutex textureMutex;
    // Keyed by context too: a texture belongs to the context that made it, and
    // the preview and an export each render with their own.
    mutable std::map<std::pair<const Gpu::GpuContext*, std::string>, std::shared_ptr<const Gpu::Texture>>
        textures; // guarded by textureMutex

    const Entry* find(const std::map<std::string, Entry, std::less<>>& table, std::string_view name) const
    {
        const auto found = table.find(name);
        // Points into the set's own map, so it is valid only while the caller holds the set.
        return found == table.end() ? nullptr : &found->second;
    }
};

namespace {
// Standard cursors are loaded at twice their shown size, so that zoomed-in
// pictures stay sharp; sizes in points are the shown ones.
constexpr double kPixelsPerPoint = 2.0;
// Size of a pack picture when not even a standard arrow was loaded: 32 points at two pixels per
// point give the 64 below.
constexpr double kDefaultHeight = 32.0;
constexpr double kDefaultPixelHeight = 64.0;

} // namespace

CursorImageCache::CursorImageCache(std::shared_ptr<const CursorTheme> theme)
    : m_theme(std::move(theme))
{
    // An empty set must be in place first: loadSystemCursors reads the current one, and without a
    // theme it returns before publishing any.
    publish(std::make_shared<Set>());
    loadSystemCursors();
}

CursorImageCache::~CursorImageCache() = default;

std::shared_ptr<const CursorImageCache::Set> CursorImageCache::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void CursorImageCache::publish(std::shared_ptr<const Set> set)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(set);
}

bool CursorImageCache::isPlainCursorName(std::string_view name)
{
    // The name becomes part of a file name in loadCursorPack, so dots and slashes are refused:
    // "../arrow" fails at its first character.
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

void CursorImageCache::loadSystemCursors()
{
    if (!m_theme)
        return;
    // The shown size in points: the theme's size on this desktop.
    const double scale = m_theme->scale() > 0 ? m_theme->scale() : 1.0;
    const double pointSize = m_theme->nominalPixelSize() / scale;
    // A nominal 36 pixels at a desktop scale of 1.5 is 24 points, so 48 pixels are asked for.
    const int pixelSize = static_cast<int>(std::lround(pointSize * kPixelsPerPoint));

    const std::shared_ptr<const Set> old = current();
    auto next = std::make_shared<Set>();
    // Starts from the active pictures so that names the theme cannot load keep theirs; those it
    // does load are replaced.
    next->active = old->active;
    for (KnownCursorType type : allKnownCursorTypes()) {
        std::optional<CursorImage> loaded = m_theme->load(themeCursorNames(type), pixelSize);
        // Skipping null images also keeps the divisions by width and height below away from zero.
        if (!loaded || loaded->image.isNull())
            continue;
        const QImage image = loaded->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The theme may offer another size than asked for: points follow the
        // image, at the same pixels per point.
        const double width = image.width(), height = image.height();
        // The hot spot is stored as a fraction of the picture: pixel (8, 4) of a 64 x 64 image
        // becomes (0.125, 0.0625), with a shown size of 32 x 32 points.
        Entry entry { { QPointF(loaded->hotSpotPixels.x() / width, loaded->hotSpotPixels.y() / height),
                          QSizeF(width / kPixelsPerPoint, height / kPixelsPerPoint), QSizeF(width, height) },
            image };
        const std::string name(rawValue(type));
        next->active[name] = entry;
        m_system[name] = entry;
    }
    next->system = m_system;
    publish(std::move(next));
}

void CursorImageCache::loadCursorPack(const QString& folder, const std::vector<PackEntry>& entries)
{
    // The standard cursors supply the sizes and the fallback pictures for the pack, so they have
    // to be loaded first.
    if (m_system.empty())
        loadSystemCursors();
    auto next = std::make_shared<Set>();
    // Starts from the standard pictures, not the active ones, so nothing of an earlier pack
    // remains.
    next->active = m_system;
    next->system = m_system;

    double defaultHeight = kDefaultHeight;
    double defaultPixelHeight = kDefaultPixelHeight;
    if (const auto arrow = m_system.find("arrow"); arrow != m_system.end()) {
        defaultHeight = arrow->second.cursor.size.height();
        defaultPixelHeight = arrow->second.cursor.pixelSize.height();
    }
    const QDir dir(folder);
    for (const PackEntry& entry : entries) {
        if (!isPlainCursorName(entry.cursorType))
            continue;
        QImageReader reader(dir.filePath(QString::fromStdString(entry.cursorType) + QStringLiteral(".png")));
        // Goes by the file's content, so a picture in another supported format is read despite its
        // .png name.
        reader.setDecideFormatFromContent(true);
        const QImage loaded = reader.read();
        if (loaded.isNull() || loaded.height() <= 0)
            continue; // the standard cursor of that name stays
        double height = defaultHeight;
        double pixelHeight = defaultPixelHeight;
        // A pack picture takes the height of the standard cursor it replaces, or the arrow's for a
        // name without one.
        if (const auto standard = m_system.find(entry.cursorType); standard != m_system.end()) {
            height = standard->second.cursor.size.height();
            pixelHeight = standard->second.cursor.pixelSize.height();
        }
        // Only the shape comes from the file: a 100 x 50 picture at a height of 32 points is shown
        // 64 x 32, whatever its resolution.
        const double aspect = static_cast<double>(loaded.width()) / loaded.height();
        // The hot spot is taken as it stands, so entries must give it as fractions, like the
        // standard cursors. If a name is repeated, the last readable picture wins.
        next->active[entry.cursorType]
            = Entry { { QPointF(entry.hotspotX, entry.hotspotY), QSizeF(height * aspect, height),
                          QSizeF(pixelHeight * aspect, pixelHeight) },
                  loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied) };
    }
    publish(std::move(next));
}

void CursorImageCache::resetToSystemCursors()
{
    // Published with nothing active before loading, because loadSystemCursors carries over the
    // active pictures and would otherwise keep the pack's.
    auto next = std::make_shared<Set>();
    next->system = m_system;
    publish(std::move(next));
    loadSystemCursors();
}

std::optional<CursorImageCache::CachedCursor> CursorImageCache::cursor(std::string_view name) const
{
    const std::shared_ptr<const Set> set = current();
    for (const Entry* entry : { set->find(set->active, name), set->find(set->system, name),
             set->find(set->active, "arrow"), set->find(set->system, "arrow") }) {
        if (entry)
            return entry->cursor;
    }
    return std::nullopt;
}

QImage CursorImageCache::image(std::string_view name) const
{
    const std::shared_ptr<const Set> set = current();
    for (const Entry* entry :
        { set->find(set->active, name), set->find(set->system, name), set->find(set->active, "arrow") }) {
        if (entry)
            return entry->image;
    }
    return {};
}

std::shared_ptr<const Gpu::Texture> CursorImageCache::texture(std::string_view name, Gpu::GpuContext& context) const
{
    const std::shared_ptr<const Set> set = current();
    // Keyed by the requested name, not the one it resolves to, so an unknown name drawn as the
    // arrow gets an entry of its own.
    const std::pair<const Gpu::GpuContext*, std::string> key(&context, std::string(name));
    {
        // Released before the texture is made, so other lookups need not wait for that. Two
        // threads may then both make one; the later replaces the earlier in the table, and each
        // caller's pointer stays valid.
        std::lock_guard lock(set->textureMutex);
        // A context at the address of one that is gone owns none of these.
        if (const auto found = set->textures.find(key);
            found != set->textures.end() && found->second->belongsTo(context))
            return found->second;
    }
    const Entry* entry = nullptr;
    for (const Entry* candidate :
        { set->find(set->active, name), set->find(set->system, name), set->find(set->active, "arrow") }) {
        if (candidate) {
            entry = candidate;
            break;
        }
    }
    if (!entry)
        return nullptr;
    auto made = Gpu::Texture::fromImage(context, entry->image);
    if (!made)
        return nullptr; // nothing cached: the next request tries again
    auto texture = std::make_shared<const Gpu::Texture>(std::move(*made));
    std::lock_guard lock(set->textureMutex);
    // Assigns instead of inserting, so an entry left by a former context at the same address is
    // replaced.
    set->textures[key] = texture;
    return texture;
}
