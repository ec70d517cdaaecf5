/*
 * Paints the pack tiles and keeps a grid of them in step with one pack catalog. PackPicker reaches
 * the catalog through the callbacks in Source, which the factory functions at the end put
 * together. A change of the pack list goes to rebuild(), which makes new tiles; a change of the
 * active pack, the activating pack or the previews goes to refresh(), which only re-marks the
 * tiles that are there. A click runs pick() or pickNoPack(); both advance m_taps, by which an
 * activation that finishes late finds out that it is out of date. The catalog is held by plain
 * pointer and reference, so it must outlive the picker.
 */
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Inspector/AdaptiveGridLayout.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/PackPicker.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"

namespace {
constexpr int kRing = 2; // ring width around the picture area

// Follows the palette of the widget itself. Lightness runs from 0 to 255, and a window colour
// below the middle (128) counts as dark.
Appearance appearanceOf(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

// Sized in pixels like every other caption of the inspector.
QFont captionFont()
{
    return InspectorStyle::font(9);
}
} // namespace

PackTile::PackTile(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click focuses the tile as Tab does, so the focus outline also appears on a tile picked
    // with the mouse.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PackTile::setBox(QSize size, qreal innerRadius, qreal outerRadius, bool fill)
{
    m_boxSize = size;
    m_innerRadius = innerRadius;
    m_outerRadius = outerRadius;
    m_fill = fill;
    // The box is part of sizeHint(), so the layout has to measure again; the setters that change
    // only the picture get by with a repaint.
    updateGeometry();
    update();
}

void PackTile::setGrayOpacity(qreal opacity)
{
    m_grayOpacity = opacity;
    update();
}

QRectF PackTile::outerRect() const
{
    // The ring is added on both sides: a 48 x 48 box gives 52 x 52, which in a tile 64 wide starts
    // at x = 6. It sits at the top edge, and the caption takes the room below.
    const QSizeF outer = QSizeF(m_boxSize) + QSizeF(2 * kRing, 2 * kRing);
    return QRectF((width() - outer.width()) / 2.0, 0, outer.width(), outer.height());
}

void PackTile::setSymbol(const QString& name)
{
    m_symbol = name;
    update();
}

void PackTile::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void PackTile::setCaption(const QString& caption, int width)
{
    m_caption = caption;
    m_captionWidth = width;
    // The button's own text stays empty because the caption is painted by hand, so assistive tools
    // get the name from here, uncut even when the drawn caption is elided.
    setAccessibleName(caption);
    updateGeometry();
    update();
}

void PackTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void PackTile::setBusy(bool busy)
{
    // refresh() calls this for every pack tile, often with an unchanged value. Without the check a
    // repeated true would start a second timer and lose the id of the first, which then could not
    // be stopped.
    if (m_busy == busy)
        return;
    m_busy = busy;
    // The timer runs only while the tile is busy. Twelve steps of 80 ms make one turn in 960 ms;
    // the id goes back to 0 at the stop, so it is not killed twice.
    if (busy)
        m_spinTimer = startTimer(80);
    else if (m_spinTimer)
        killTimer(std::exchange(m_spinTimer, 0));
    update();
}

void PackTile::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_spinTimer) {
        m_spinStep = (m_spinStep + 1) % 12;
        update();
    }
}

// sizeHint() and paintEvent() both take their lines from here, so the height reserved and the text
// drawn agree. Without a width the caption stays on one line at its natural length.
QStringList PackTile::captionLines() const
{
    if (m_captionWidth <= 0)
        return { m_caption };
    // Wrapped into the width; what does not fit two lines is cut from the
    // second with an ellipsis.
    const QFont font = captionFont();
    QTextLayout layout(m_caption, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // The line width must be set before textLength() tells how much fits. The first line takes
    // just its own part, the second all the text that is left: a caption that would wrap into
    // three lines hands its last two to the second, which is then too wide and gets the ellipsis
    // below.
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 2; line = layout.createLine()) {
        line.setLineWidth(m_captionWidth);
        lines << (lines.isEmpty() ? m_caption.mid(line.textStart(), line.textLength())
                                  : m_caption.mid(line.textStart()));
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    // Trimming drops the space left at the wrap point, which would otherwise count toward the
    // width and could cause a needless cut.
    for (QString& line : lines)
        line = metrics.elidedText(line.trimmed(), Qt::ElideRight, m_captionWidth);
    return lines;
}

// The larger of ring box and caption sets the width. With the 48 x 48 box, a caption width of 64
// and two lines of 12 pixels each, the hint is 64 by 52 + 2 + 24 = 78.
QSize PackTile::sizeHint() const
{
    const QFontMetrics metrics(captionFont());
    const QStringList lines = captionLines();
    int width = m_captionWidth;
    if (width <= 0)
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
    const QSize outer = m_boxSize + QSize(2 * kRing, 2 * kRing);
    return { std::max(outer.width(), width), outer.height() + 2 + int(lines.size()) * metrics.lineSpacing() };
}

void PackTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const QRectF outer = outerRect();
    const QRectF box = outer.adjusted(kRing, kRing, -kRing, -kRing);
    if (m_selected) {
        QPainterPath ring;
        ring.addRoundedRect(outer, m_outerRadius, m_outerRadius);
        painter.fillPath(ring, Theme::color(QStringLiteral("accentColor"), appearance));
    }
    QPainterPath clip;
    clip.addRoundedRect(box, m_innerRadius, m_innerRadius);
    QColor gray = Theme::color(QStringLiteral("systemGray"), appearance);
    gray.setAlphaF(m_grayOpacity);
    painter.save();
    painter.setClipPath(clip);
    if (!m_image.isNull()) {
        // A 32 x 16 image in a 48 x 48 box becomes 48 x 24 when fitted. With m_fill it becomes 96
        // x 48, centred, and the clip path cuts 24 pixels off each side.
        const QSizeF fitted
            = QSizeF(m_image.size()).scaled(box.size(), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_image);
    } else {
        painter.fillRect(box, gray);
        if (!m_symbol.isEmpty()) {
            const QColor label = Theme::color(QStringLiteral("labelColor"), appearance);
            // The symbol is requested at 44 and drawn into a 22-pixel square, which leaves detail
            // for displays with two device pixels per point.
            const int size = 22;
            painter.drawImage(QRectF(box.center() - QPointF(size / 2.0, size / 2.0), QSizeF(size, size)),
                Icons::symbolImage(m_symbol, size * 2, label));
        }
    }
    painter.restore();
    if (m_busy) {
        // A small indeterminate spinner: twelve spokes, the leading one darkest.
        const QColor label = Theme::color(QStringLiteral("labelColor"), appearance);
        painter.save();
        painter.translate(box.center());
        for (int i = 0; i < 12; ++i) {
            QColor spoke = label;
            // Opacity runs from 0.15 to 0.85 around the circle. At step 3, spoke 2 gets 11/11 and
            // is the strongest, while spoke 3 gets 0 and is the faintest; the next step moves the
            // peak one spoke on. Adding 12 keeps the left side of the remainder from going
            // negative.
            spoke.setAlphaF(0.15 + 0.7 * double((i + 12 - m_spinStep) % 12) / 11.0);
            painter.setPen(QPen(spoke, 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -5), QPointF(0, -9));
            painter.rotate(30);
        }
        painter.restore();
    }
    if (hasFocus()) {
        QColor focus = Theme::color(QStringLiteral("accentColor"), appearance);
        focus.setAlphaF(0.5);
        painter.setPen(QPen(focus, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inward, so the 1-pixel pen lies on whole pixels and inside the ring area.
        painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), m_outerRadius, m_outerRadius);
    }
    painter.setFont(captionFont());
    painter.setPen(Theme::color(QStringLiteral("secondaryLabelColor"), appearance));
    const QFontMetrics metrics(painter.font());
    // The same 2-pixel gap that sizeHint() counts between box and caption.
    int y = int(outer.height()) + 2;
    for (const QString& line : captionLines()) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
}

PackPicker::PackPicker(Source source, Look look, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_look(std::move(look))
    , m_onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = new QLabel(m_look.title, this);
    m_title->setFont(InspectorStyle::font(11));
    m_title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_title);
    auto* gridHolder = new QWidget(this);
    m_grid = new AdaptiveGridLayout(60, 6, 6, gridHolder);
    layout->addWidget(gridHolder);
    // Extra height goes below the grid, not between the title and the tiles.
    layout->addStretch();

    // The catalog must be set, as it is used without a check. With the picker as context object
    // the connections end when it is destroyed.
    PackCatalog* catalog = m_source.catalog;
    connect(catalog, &PackCatalog::packsChanged, this, [this] { rebuild(); });
    connect(catalog, &PackCatalog::activePackIdChanged, this, [this] { refresh(); });
    connect(catalog, &PackCatalog::activatingPackIdChanged, this, [this] { refresh(); });
    // Only the cursor catalog has this signal, so the cast decides whether to listen for it.
    if (auto* cursors = qobject_cast<CursorPackCatalog*>(catalog))
        connect(cursors, &CursorPackCatalog::previewsChanged, this, [this] { refresh(); });
    rebuild();
}

// Asking here rather than in the constructor means that a picker which is not shown starts no
// fetch. The request is repeated at every show.
void PackPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_source.catalog->fetchIfNeeded();
}

// Makes all tiles anew. m_tiles and m_ids run in parallel, shifted by one: the tile of m_ids[i] is
// m_tiles[i + 1], because the no-pack tile comes first and has no id.
void PackPicker::rebuild()
{
    for (PackTile* tile : m_tiles) {
        m_grid->removeWidget(tile);
        // Deferred, so that a list change raised from within a tile's click does not destroy the
        // button whose signal is still being delivered.
        tile->deleteLater();
    }
    m_tiles.clear();
    m_ids.clear();
    QWidget* holder = m_grid->parentWidget();
    auto* none = new PackTile(holder);
    none->setSymbol(m_look.noPackSymbol);
    none->setCaption(m_look.noPackCaption, 0);
    connect(none, &QAbstractButton::clicked, this, [this] { pickNoPack(); });
    m_grid->addWidget(none);
    m_tiles << none;
    for (const auto& [id, name] : m_source.packs()) {
        auto* tile = new PackTile(holder);
        tile->setCaption(name, 64);
        // With a preview source the picture comes from refresh() instead, and the tile stays a
        // flat gray box until there is one.
        if (!m_source.preview)
            tile->setSymbol(m_look.packSymbol);
        const qint64 packId = id;
        connect(tile, &QAbstractButton::clicked, this, [this, packId] { pick(packId); });
        m_grid->addWidget(tile);
        m_tiles << tile;
        m_ids.push_back(id);
    }
    refresh();
}

// Needs the tiles of rebuild(), at least the first. Ring and spinner are independent: with pack 5
// active and 7 activating, 5 keeps the ring while 7 spins. An empty optional equals no id, so with
// neither set only the no-pack tile is ringed.
void PackPicker::refresh()
{
    const std::optional<qint64> active = m_source.catalog->activePackId();
    const std::optional<qint64> activating = m_source.catalog->activatingPackId();
    m_tiles[0]->setSelected(!active);
    for (size_t i = 0; i < m_ids.size(); ++i) {
        PackTile* tile = m_tiles[qsizetype(i) + 1];
        tile->setSelected(active == m_ids[i]);
        tile->setBusy(activating == m_ids[i]);
        if (m_source.preview)
            tile->setImage(m_source.preview(m_ids[i]));
    }
}

// The click handler drops the returned task; the coroutine runs on regardless and may resume after
// the picker is gone. So self is tested before any member is read. If tap 1 is still waiting when
// tap 2 comes, m_taps is 2 and the first ends silently.
QCoro::Task<> PackPicker::pick(qint64 id)
{
    const quint64 tap = ++m_taps;
    QPointer<PackPicker> self(this);
    co_await m_source.activate(id);
    // Only the latest tap reports, with what the catalog made of it.
    if (self && tap == m_taps && m_onChanged)
        m_onChanged(m_source.catalog->activePackId());
}

void PackPicker::pickNoPack()
{
    // Counts as a tap too, so an activation still under way does not report after this choice.
    ++m_taps;
    m_source.choseNoPack();
    if (m_onChanged)
        m_onChanged(std::nullopt);
}

namespace {
// The returned function reads the catalog afresh at every call, so each rebuild() sees the current
// list.
template <class Catalog> std::function<std::vector<std::pair<qint64, QString>>()> packList(Catalog& catalog)
{
    return [&catalog] {
        std::vector<std::pair<qint64, QString>> list;
        for (const auto& pack : catalog.packs())
            list.emplace_back(pack.id, QString::fromStdString(pack.name));
        return list;
    };
}

// Turns an id back into the catalog's pack at the time of the tap. If the catalog is gone or the
// id is no longer listed, the task ends without activating anything, and pick() goes on to its
// report.
template <class Catalog> std::function<QCoro::Task<>(qint64)> activation(Catalog& catalog)
{
    QPointer<Catalog> guarded(&catalog);
    return [guarded](qint64 id) -> QCoro::Task<> {
        if (!guarded)
            co_return;
        for (const auto& pack : guarded->packs())
            if (pack.id == id) {
                // Leaves right after the wait: the pack list may have changed meanwhile, so the
                // loop must not advance over it.
                co_await guarded->activate(pack);
                co_return;
            }
    };
}
} // namespace

// A pack without a preview yet gives a null image, hence the gray box. The pack symbol is left
// empty since it is not used when a preview function exists.
PackPicker* makeCursorPackPicker(CursorPackCatalog& catalog, std::function<void()> onChanged, QWidget* parent)
{
    PackPicker::Source source { &catalog, packList(catalog),
        [&catalog](qint64 id) {
            auto it = catalog.previews().find(id);
            return it == catalog.previews().end() ? QImage() : it->second;
        },
        activation(catalog), [&catalog] { catalog.deactivate(); } };
    return new PackPicker(
        std::move(source), { QObject::tr("Cursor Pack"), QStringLiteral("cursorarrow"), QObject::tr("System"), {} },
        [onChanged](std::optional<qint64>) {
            if (onChanged)
                onChanged();
        },
        parent);
}

PackPicker* makeSoundPackPicker(
    SoundPackCatalog& catalog, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent)
{
    // The empty preview function makes rebuild() put the common pack symbol on every pack tile.
    PackPicker::Source source { &catalog, packList(catalog), {}, activation(catalog),
        [&catalog] { catalog.setActivePackId(std::nullopt); } };
    return new PackPicker(std::move(source),
        { QObject::tr("Sound Pack"), QStringLiteral("speaker.slash"), QObject::tr("None"),
            QStringLiteral("speaker.wave.2") },
        std::move(onChanged), parent);
}

PackPicker* makeClickSoundPackPicker(
    ClickSoundPackCatalog& catalog, std::function<void(std::optional<qint64>)> onChanged, QWidget* parent)
{
    PackPicker::Source source { &catalog, packList(catalog), {}, activation(catalog),
        [&catalog] { catalog.setActivePackId(std::nullopt); } };
    return new PackPicker(std::move(source),
        { QObject::tr("Click Sound"), QStringLiteral("speaker.slash"), QObject::tr("Default"),
            QStringLiteral("cursorarrow.click") },
        std::move(onChanged), parent);
}
