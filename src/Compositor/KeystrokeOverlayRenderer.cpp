/*
 * Turns the keystrokes around a frame time into one texture and the rectangle it is drawn in.
 * render() picks the visible entries, hashes them with the geometry and styling, and calls
 * rasterize() only when that hash differs from the cached one. overlayRect() and rasterize() start
 * from the same base size and the same product of scales, so the texture fits its rectangle up to
 * rounding to whole pixels. Texture, ink and hash are one cached unit, replaced together after a
 * successful draw.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Compositor/CanvasRendererText.h"
#include "Compositor/KeystrokeOverlayRenderer.h"
#include "Compositor/OverlayHash.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Ui/Fonts.h"

namespace {

using OverlayHash::combine;
using OverlayHash::combineColour;

bool isVertical(const KeystrokeOverlayStyling& styling)
{
    return styling.layoutDirection == KeystrokeLayoutDirection::vertical;
}

// Unscaled size of the overlay's box. Placement and drawing both take it from here; if they used
// different sizes, the pills would be stretched on the frame.
Size baseSize(const KeystrokeOverlayStyling& styling)
{
    if (isVertical(styling))
        return { KeystrokeOverlayRenderer::verticalWidthPt, KeystrokeOverlayRenderer::verticalHeightPt };
    return { KeystrokeOverlayRenderer::horizontalWidthPt, KeystrokeOverlayRenderer::horizontalHeightPt };
}

} // namespace

KeystrokeOverlayRenderer::KeystrokeOverlayRenderer(Gpu::GpuContext& context)
    : m_context(context)
{
}

const std::map<std::string, std::string>& KeystrokeOverlayRenderer::keySymbols()
{
    // The symbols must come out as UTF-8, because rasterize() reads the finished label with
    // QString::fromStdString(). A name without an entry is not an error: symbolize() prints it as
    // it stands.
    static const std::map<std::string, std::string> table {
        { "Cmd", "\u2318" },
        { "Shift", "\u21E7" },
        { "Opt", "\u2325" },
        { "Ctrl", "\u2303" },
        { "Return", "\u21A9" },
        { "Enter", "\u21A9" },
        { "Tab", "\u21E5" },
        { "Delete", "\u232B" },
        { "Fwd Delete", "\u2326" },
        { "Esc", "\u238B" },
        { "Space", "\u2423" },
        { "Up", "\u2191" },
        { "Down", "\u2193" },
        { "Left", "\u2190" },
        { "Right", "\u2192" },
    };
    return table;
}

std::string KeystrokeOverlayRenderer::symbolize(const std::string& displayString)
{
    const auto& symbols = keySymbols();
    std::string label;
    std::size_t start = 0;
    // The bound is inclusive so that a start equal to the size is still a valid find() position;
    // it yields an empty piece, which adds nothing. For "Cmd+A" the pieces end at 3 and 5, and the
    // next start, 6, ends the loop.
    while (start <= displayString.size()) {
        std::size_t end = displayString.find('+', start);
        if (end == std::string::npos)
            end = displayString.size();
        if (end > start) {
            const std::string piece = displayString.substr(start, end - start);
            const auto found = symbols.find(piece);
            label += found != symbols.end() ? found->second : piece;
        }
        start = end + 1;
    }
    return label;
}

std::vector<KeystrokeOverlayRenderer::VisibleEntry> KeystrokeOverlayRenderer::visibleEntries(
    const std::vector<TimelineKeystrokeEvent>& events, double time)
{
    std::vector<VisibleEntry> entries;
    // Walking backwards through time-ordered events puts the newest first, so the cap of
    // maxVisible drops the oldest ones.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        const double age = time - it->time;
        // Written as a negated range so that a NaN age is skipped along with future and expired
        // events. An age of 0.2 gives opacity 1, and 0.65 gives 1 - 0.35 / 0.7 = 0.5.
        if (!(age >= 0 && age <= holdDuration + fadeDuration))
            continue;
        const double opacity = age <= holdDuration ? 1.0 : 1.0 - (age - holdDuration) / fadeDuration;
        entries.push_back({ *it, opacity });
        if (int(entries.size()) == maxVisible)
            break;
    }
    return entries;
}

namespace {

// The origin on one axis of a side of `length` centred on `centre`, moved into
// [0, frame]; a side longer than the frame puts its anchored edge on the
// frame's (`anchor`: -1 the low edge, 1 the high edge, 0 centred on the frame).
double keptInside(double centre, double length, double frame, int anchor)
{
    const double origin = centre - length / 2;
    // std::clamp needs its low bound not above its high one, which this test ensures. With a
    // length of 80 in a frame of 400, a centre of 20 moves the origin from -20 to 0, and a centre
    // of 390 moves it from 350 to 320.
    if (length <= frame)
        return std::clamp(origin, 0.0, frame - length);
    if (anchor < 0)
        return 0;
    if (anchor > 0)
        return frame - length;
    return (frame - length) / 2;
}

} // namespace

Rect KeystrokeOverlayRenderer::overlayRect(
    Point position, Size renderSize, double renderScale, double overlayScale, const KeystrokeOverlayStyling& styling)
{
    const Size base = baseSize(styling);
    const double w = base.width * overlayScale * renderScale;
    const double h = base.height * overlayScale * renderScale;
    // The pills start at the aligned edges: horizontally in both layouts,
    // vertically only in the column (a row is centred on its height).
    const int anchorX = styling.horizontalAlignment == KeystrokeHorizontalAlignment::left ? -1 : 1;
    const int anchorY
        = !isVertical(styling) ? 0 : (styling.verticalAlignment == KeystrokeVerticalAlignment::top ? -1 : 1);
    // Example: a column at a total scale of 2 is 160 x 300. At position (0.9, 0.9) of a 1920 x
    // 1080 frame its origin would be (1648, 822); x fits, and y is pulled up to 780 so that the
    // bottom edge stays on the frame.
    return { { keptInside(position.x * renderSize.width, w, renderSize.width, anchorX),
                 keptInside(position.y * renderSize.height, h, renderSize.height, anchorY) },
        { w, h } };
}

KeystrokeOverlayRenderer::Result KeystrokeOverlayRenderer::render(const std::vector<TimelineKeystrokeEvent>& events,
    double time, Point position, Size renderSize, double renderScale, double overlayScale,
    const KeystrokeOverlayStyling& styling)
{
    const std::vector<VisibleEntry> entries = visibleEntries(events, time);
    if (entries.empty())
        return {};

    std::size_t hash = 0;
    for (const VisibleEntry& entry : entries) {
        combine(hash, entry.event.id);
        combine(hash, entry.event.displayString);
        // Truncation makes 0.51 and 0.59 the same step, so the texture keeps the opacity it was
        // drawn with until the step changes. Only full opacity gives 10, so the start of a fade is
        // noticed.
        combine(hash, int(entry.opacity * 10));
    }
    combine(hash, renderSize.width);
    combine(hash, renderSize.height);
    combine(hash, renderScale);
    combine(hash, overlayScale);
    combine(hash, position.x);
    combine(hash, position.y);
    combine(hash, styling.fontSize);
    combine(hash, styling.cornerRadius);
    combineColour(hash, styling.textColor);
    combineColour(hash, styling.backgroundColor);
    combine(hash, int(styling.layoutDirection));
    combine(hash, int(styling.verticalAlignment));
    combine(hash, int(styling.horizontalAlignment));

    // The pointer is tested too, because before the first draw the stored hash is a plain 0 that
    // belongs to no texture.
    if (!(hash == m_cachedHash && m_cachedTexture)) {
        auto [texture, ink] = rasterize(entries, styling, renderScale, overlayScale);
        // A failed draw leaves the cached unit as it was, and the next call with these inputs
        // tries again.
        if (!texture)
            return {};
        m_cachedTexture = std::move(texture);
        m_cachedInk = ink;
        m_cachedHash = hash;
    }

    const Rect rect = overlayRect(position, renderSize, renderScale, overlayScale, styling);
    return { m_cachedTexture, rect,
        CanvasText::inkRect(m_cachedInk, QSize(m_cachedTexture->width(), m_cachedTexture->height()), rect) };
}

std::pair<std::shared_ptr<const Gpu::Texture>, QRect> KeystrokeOverlayRenderer::rasterize(
    const std::vector<VisibleEntry>& entries, const KeystrokeOverlayStyling& styling, double renderScale,
    double overlayScale)
{
    const double s = renderScale * overlayScale;
    const Size base = baseSize(styling);
    const double widthPixels = std::ceil(s * base.width);
    const double heightPixels = std::ceil(s * base.height);
    const double limit = m_context.maxTextureSize() > 0 ? m_context.maxTextureSize() : 16384;
    // The negated test also rejects NaN sizes, and it must come before the conversions to int
    // below, which are undefined for values out of range.
    if (!(widthPixels >= 1 && heightPixels >= 1 && widthPixels <= limit && heightPixels <= limit))
        return {};
    QImage image = CanvasText::transparentImage(int(widthPixels), int(heightPixels));
    if (image.isNull())
        return {};
    ++m_rasterizeCount;

    const double width = image.width();
    const double height = image.height();
    const QFont font = CanvasText::withPixelSize(Fonts::systemFont(12, QFont::Medium), s * styling.fontSize);
    const double radius = std::max(s * styling.cornerRadius, 0.0);
    const double pillHeight = s * basePillHeight;
    const double spacing = s * basePillSpacing;
    const double padding = s * basePillPaddingH;
    const bool top = styling.verticalAlignment == KeystrokeVerticalAlignment::top;
    const bool left = styling.horizontalAlignment == KeystrokeHorizontalAlignment::left;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &image);

    // The cursor is the edge of the next pill that faces the anchored side: its top or left edge
    // when moving forward, its bottom or right edge when moving backward. That is why the pill's
    // size is subtracted in the second case.
    double cursor = isVertical(styling) ? (top ? spacing : height - spacing) : (left ? spacing : width - spacing);
    for (const VisibleEntry& entry : entries) {
        const QString label = QString::fromStdString(symbolize(entry.event.displayString));
        const double labelWidth = metrics.horizontalAdvance(label);
        const double labelHeight = metrics.height();

        QRectF pill;
        if (isVertical(styling)) {
            // A column's pill is capped at the box less a spacing on both sides, 72 of 80 at scale
            // 1. A row has no such cap and relies on the break below.
            const double pillWidth = std::min(width - 2 * spacing, labelWidth + 2 * padding);
            pill = QRectF(left ? spacing : width - pillWidth - spacing, top ? cursor : cursor - pillHeight, pillWidth,
                pillHeight);
        } else {
            const double pillWidth = labelWidth + 2 * padding;
            pill = QRectF(left ? cursor : cursor - pillWidth, (height - pillHeight) / 2, pillWidth, pillHeight);
        }

        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(pill, radius, radius);
        painter.fillPath(path, CanvasText::colour(styling.backgroundColor, entry.opacity));
        painter.setPen(CanvasText::colour(styling.textColor, entry.opacity));
        const QPointF labelOrigin(
            pill.x() + (pill.width() - labelWidth) / 2, pill.y() + (pill.height() - labelHeight) / 2);
        // drawText() takes the baseline, not the top of the text, hence the added ascent.
        painter.drawText(QPointF(labelOrigin.x(), labelOrigin.y() + metrics.ascent()), label);

        if (isVertical(styling)) {
            cursor = top ? cursor + pillHeight + spacing : cursor - pillHeight - spacing;
            // Stops once the next pill would start outside the image. At scale 1 a top-aligned
            // column has its cursor at 4, 34, 64, 94 and 124; the fifth pill ends exactly at 150,
            // and the next cursor, 154, ends the loop.
            if (top ? cursor > height : cursor < 0)
                break;
        } else {
            cursor = left ? cursor + pill.width() + spacing : cursor - pill.width() - spacing;
            if (left ? cursor > width : cursor < 0)
                break;
        }
    }
    // The painter must let go of the image before its pixels are uploaded and scanned for ink.
    painter.end();

    auto texture = Gpu::Texture::fromImage(m_context, image);
    if (!texture)
        return {};
    return { std::make_shared<const Gpu::Texture>(std::move(*texture)), CanvasText::inkBounds(image) };
}
