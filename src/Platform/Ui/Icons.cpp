/*
 * Finds a symbol's SVG through a name table, recolours the SVG as text and renders it into a
 * square image that a mutex-guarded cache keeps for later calls. An icon is built from five such
 * images of different sizes. Since those pixmaps have their colour fixed, a small event filter on
 * the target can run a callback when the palette or style changes, which is where a caller draws
 * its icon again.
 */
#include <mutex>

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "Platform/Ui/Icons.h"

namespace {
// System symbol name -> bundled SVG (resources/icons, from the Lucide set).
const QHash<QString, QString>& table()
{
    // Several names may share one SVG. "stop.fill" maps to the outline "square"; its solid look
    // comes from drawsFilled(), not from a file of its own.
    static const QHash<QString, QString> symbols {
        { "arrow.clockwise", "rotate-cw" },
        { "arrow.counterclockwise", "rotate-ccw" },
        { "arrow.right.to.line", "arrow-right-to-line" },
        { "arrow.up.left.and.arrow.down.right", "maximize-2" },
        { "arrow.up.right", "arrow-up-right" },
        { "arrow.up.to.line", "arrow-up-to-line" },
        { "arrow.down.to.line", "arrow-down-to-line" },
        { "arrow.up.and.down", "arrow-up-down" },
        { "camera", "camera" },
        { "captions.bubble", "captions" },
        { "checkmark", "check" },
        { "checkmark.circle", "circle-check" },
        { "circle", "circle" },
        { "checkmark.circle.fill", "circle-check-big" },
        { "chevron.down", "chevron-down" },
        { "chevron.right", "chevron-right" },
        { "chevron.up", "chevron-up" },
        { "chevron.up.chevron.down", "chevrons-up-down" },
        { "cursorarrow", "mouse-pointer-2" },
        { "cursorarrow.click", "mouse-pointer-click" },
        { "cursorarrow.click.2", "mouse-pointer-click" },
        { "display", "monitor" },
        { "doc.on.doc", "copy" },
        { "drop.halffull", "droplet" },
        { "exclamationmark.triangle", "triangle-alert" },
        { "exclamationmark.triangle.fill", "triangle-alert" },
        { "externaldrive.badge.checkmark", "hard-drive" },
        { "eye", "eye" },
        { "eye.slash", "eye-off" },
        { "film.stack", "film" },
        { "folder", "folder" },
        { "gauge.with.dots.needle.67percent", "gauge" },
        { "gearshape", "settings" },
        { "icloud.and.arrow.up", "cloud-upload" },
        { "keyboard", "keyboard" },
        { "keyboard.badge.ellipsis", "keyboard" },
        { "list.bullet", "list" },
        { "lock.fill", "lock" },
        { "macwindow", "app-window" },
        { "mic", "mic" },
        { "mic.slash", "mic-off" },
        { "minus.magnifyingglass", "zoom-out" },
        { "pause.fill", "pause" },
        { "pencil.and.outline", "pencil" },
        { "person.circle", "circle-user" },
        { "person.crop.circle", "circle-user-round" },
        { "person.crop.circle.fill", "circle-user-round" },
        { "play.fill", "play" },
        { "plus", "plus" },
        { "play.rectangle.on.rectangle", "square-play" },
        { "plus.magnifyingglass", "zoom-in" },
        { "record.circle", "circle-dot" },
        { "record.circle.fill", "circle-dot" },
        { "rectangle", "rectangle-horizontal" },
        { "rectangle.bottomhalf.filled", "panel-bottom" },
        { "rectangle.bottomhalf.inset.filled", "panel-bottom" },
        { "rectangle.dashed", "square-dashed" },
        { "rectangle.dashed.badge.record", "square-dashed-mouse-pointer" },
        { "rectangle.portrait.and.arrow.right", "log-out" },
        { "safari", "compass" },
        { "scissors", "scissors" },
        { "sidebar.trailing", "panel-right" },
        { "slider.horizontal.3", "sliders-horizontal" },
        { "speaker.fill", "volume" },
        { "speaker.slash", "volume-x" },
        { "speaker.slash.fill", "volume-x" },
        { "speaker.wave.1.fill", "volume-1" },
        { "speaker.wave.2", "volume-2" },
        { "speaker.wave.2.fill", "volume-2" },
        { "speaker.wave.3.fill", "volume-2" },
        { "square.and.arrow.down", "download" },
        { "stop.fill", "square" },
        { "text.alignleft", "align-left" },
        { "text.aligncenter", "align-center" },
        { "text.alignright", "align-right" },
        { "text.justify", "align-justify" },
        { "textformat", "type" },
        { "trash", "trash" },
        { "trash.fill", "trash-2" },
        { "video", "video" },
        { "waveform", "audio-waveform" },
        { "video.slash", "video-off" },
        { "xmark", "x" },
        { "xmark.bin", "trash-2" },
        { "xmark.circle.fill", "circle-x" },
    };
    return symbols;
}

// Lucide icons are outlines. These ".fill" symbols are plain solid shapes, so
// filling the outline gives their filled look; symbols with a glyph inside a
// shape (xmark.circle.fill...) stay outlined, or the glyph would vanish.
bool drawsFilled(const QString& name)
{
    static const QStringList solid { "stop.fill", "play.fill", "pause.fill", "record.circle.fill", "lock.fill" };
    return solid.contains(name);
}

// Returns an empty array when the file cannot be opened; the renderer then has nothing to draw and
// the image stays transparent. The colour is written as "#rrggbb", so its alpha does not reach the
// drawing.
QByteArray tinted(const QString& file, const QColor& color, bool filled)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = f.readAll();
    // This must come before the colour replacement: it turns the outline's empty fill into
    // "currentColor", which the next replacement then tints together with the stroke.
    if (filled)
        svg.replace("fill=\"none\"", "fill=\"currentColor\"");
    // Lucide draws with "currentColor"; give it the requested colour.
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    return svg;
}
} // namespace

namespace Icons {

bool hasSymbol(const QString& name)
{
    return table().contains(name);
}

// The order is that of the hash, so it is neither sorted nor the order of the table.
QStringList symbolNames()
{
    return table().keys();
}

// "mic.slash" gives ":/icons/mic-off.svg". Only the table is consulted, not whether the resource
// exists.
QString symbolFile(const QString& name)
{
    const auto it = table().constFind(name);
    return it == table().constEnd() ? QString() : QStringLiteral(":/icons/%1.svg").arg(*it);
}

namespace {
QImage renderSymbol(const QString& name, int pixelSize, const QColor& color)
{
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without this fill an unknown name would return noise
    // instead of a transparent square.
    image.fill(Qt::transparent);
    const QString file = symbolFile(name);
    if (file.isEmpty())
        return image;
    QSvgRenderer renderer(tinted(file, color, drawsFilled(name)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    return image;
}
} // namespace

QImage symbolImage(const QString& name, int pixelSize, const QColor& color)
{
    // Views paint their symbols on every repaint: each name, size and colour
    // is rendered from its SVG once. The few the views use fit well within
    // the bound; past it the cache starts again.
    constexpr qsizetype kMostImages = 512;
    static std::mutex mutex;
    static QHash<QString, QImage> images;
    // The key holds all that the caller can vary, with the colour at 16 bits per channel including
    // alpha. A new parameter that changes the drawing must be added here, or callers would get
    // each other's images.
    const QString key
        = name + QLatin1Char('/') + QString::number(pixelSize) + QLatin1Char('/') + QString::number(color.rgba64(), 16);
    {
        // The lock covers only the lookup, so rendering does not hold up other threads. Two
        // threads that miss the same key both render it, and the later insert replaces an equal
        // image.
        const std::lock_guard lock(mutex);
        if (const auto it = images.constFind(key); it != images.constEnd())
            return *it;
    }
    QImage image = renderSymbol(name, pixelSize, color);
    const std::lock_guard lock(mutex);
    // The check runs before the insert, so the cache holds at most 512 images. Images already
    // handed out survive the clearing, because QImage shares its pixels by reference count.
    if (images.size() >= kMostImages)
        images.clear();
    images.insert(key, image);
    return image;
}

namespace {
// Kept on the target: runs its `apply` on each change of palette or style.
class AppearanceWatch final : public QObject {
public:
    static constexpr const char* kObjectName = "norvella-appearance-watch";

    // The target is also the parent, so the watch is deleted with it and m_target needs no check
    // for a vanished object.
    explicit AppearanceWatch(QObject* target)
        : QObject(target)
        , m_target(target)
    {
        setObjectName(kObjectName);
        target->installEventFilter(this);
    }
    // Empty until onAppearanceChange() assigns it just after construction. The filter tests for
    // that, since calling an empty std::function throws.
    std::function<void()> apply;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && apply
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        // False passes the event on, so the target still does its own handling of the change.
        return false;
    }

private:
    QObject* m_target;
};
} // namespace

// The cast rests on the object name alone, so no other direct child of a target may carry that
// name. Looking at direct children only keeps a parent from picking up the watch of a widget
// nested inside it.
void onAppearanceChange(QObject* target, std::function<void()> apply)
{
    // Found by name: the class has no meta-object of its own.
    auto* watch = static_cast<AppearanceWatch*>(
        target->findChild<QObject*>(QLatin1String(AppearanceWatch::kObjectName), Qt::FindDirectChildrenOnly));
    if (!watch)
        watch = new AppearanceWatch(target);
    // Replacing the callback in the existing watch keeps one filter per target, however often a
    // caller sets a new symbol.
    watch->apply = std::move(apply);
}

QIcon symbol(const QString& name, const QColor& color)
{
    QIcon icon;
    if (!hasSymbol(name))
        return icon;
    // QIcon scales its pixmaps down but not up, so a request above 64 pixels still yields a
    // 64-pixel image.
    for (int size : { 16, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(symbolImage(name, size, color)));
    return icon;
}

} // namespace Icons
