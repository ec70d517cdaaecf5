/*
 * Text is laid out once, when a Paragraph is built, and can then be measured and drawn many times
 * from the stored lines. Images from transparentImage() and fonts from withPixelSize() belong
 * together, since the layout is made for the same resolution as those images. After drawing,
 * inkBounds() finds the used part of an image and inkRect() maps it to the frame, so that a
 * compositor can limit a layer to that part.
 */
#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include "Compositor/CanvasRendererText.h"

namespace CanvasText {

namespace {
// 72 dots per inch: one point is one pixel.
constexpr int kDotsPerMeter = 2835;
} // namespace

QRect inkBounds(const QImage& image)
{
    // The scan below reads 32-bit premultiplied pixels; for another format the whole image counts
    // as ink.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return image.rect();
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        int first = 0;
        // In premultiplied form a fully transparent pixel has zero colour too, so comparing the
        // whole word with 0 tests its alpha.
        while (first < image.width() && row[first] == 0)
            ++first;
        if (first == image.width())
            continue;
        int last = image.width() - 1;
        // Needs no bounds check: the row is known to hold a non-zero pixel at `first`, where the
        // scan stops at the latest.
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = top < 0 ? y : top;
        bottom = y;
    }
    // QRect takes both corners as inside, so left 3 and right 7 give a width of 5.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

Rect inkRect(const QRect& ink, const QSize& textureSize, const Rect& rect)
{
    if (ink.isEmpty() || textureSize.isEmpty())
        return {};
    constexpr int kMargin = 2;
    // A texture 200 texels wide drawn over 100 pixels has sx = 0.5. With the origin at 50 and ink
    // from texel 10, 20 wide, the result starts at 50 + 8 * 0.5 = 54 and is 24 * 0.5 = 12 wide. It
    // is not clipped, so the margin can reach outside `rect`.
    const double sx = rect.size.width / textureSize.width();
    const double sy = rect.size.height / textureSize.height();
    return { { rect.origin.x + (ink.left() - kMargin) * sx, rect.origin.y + (ink.top() - kMargin) * sy },
        { (ink.width() + 2 * kMargin) * sx, (ink.height() + 2 * kMargin) * sy } };
}

QImage transparentImage(int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    // A new QImage has uninitialised pixels, so they must be cleared before anything is drawn over
    // them.
    image.fill(Qt::transparent);
    return image;
}

QColor colour(const AnnotationColor& c, double alphaFactor)
{
    // Non-finite values, infinity included, become 0. Alpha is clamped after the multiplication,
    // so 0.8 with a factor of 1.5 gives 1.
    const auto unit = [](double v) { return float(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
    return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha * alphaFactor));
}

QFont withPixelSize(QFont font, double pixels)
{
    // Point sizes must be positive; a zero-sized font draws nothing anyway.
    font.setPointSizeF(std::max(pixels, 0.01));
    // Unhinted outlines scale exactly, so text keeps its share of the frame
    // (and its line breaks) at every render size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

Paragraph::Paragraph(const QString& text, const QFont& font, Qt::Alignment alignment, double width,
    const QList<QTextLayout::FormatRange>& formats)
    : m_text(text)
    , m_font(font)
    , m_alignment(alignment)
    , m_width(std::max(width, 0.0))
{
    // Laid out against a 72-dpi image so that sizes are those it is drawn into.
    static const QImage device = transparentImage(1, 1);
    QString laidOut = text;
    // QTextLayout breaks lines at the separator character, not at a newline. One character
    // replaces one, so positions in the layout, in the format ranges and in m_text stay the same.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout.setText(laidOut);
    m_layout.setFont(QFont(font, &device));
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout.setTextOption(option);
    m_layout.setFormats(formats);
    m_layout.setCacheEnabled(true);

    double y = 0;
    double widest = 0;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_size = QSizeF(std::min(widest, m_width), y);
}

int Paragraph::linesFitting(double height) const
{
    int lines = 0;
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        // The small tolerance keeps rounding from rejecting a line that fits exactly. Three lines
        // of 20 in a height of 40 give 2; in a height of 10 the result is still 1.
        if (line.y() + line.height() > height + 0.01)
            break;
        ++lines;
    }
    return std::max(lines, std::min(1, m_layout.lineCount()));
}

double Paragraph::heightOfLines(int lines) const
{
    if (lines <= 0)
        return 0;
    const QTextLine last = m_layout.lineAt(std::min(lines, m_layout.lineCount()) - 1);
    return last.isValid() ? last.y() + last.height() : 0;
}

void Paragraph::draw(QPainter& painter, QPointF origin, const QColor& colour) const
{
    painter.save();
    painter.setPen(colour);
    m_layout.draw(&painter, origin);
    painter.restore();
}

void Paragraph::drawTruncated(QPainter& painter, QPointF origin, double height, const QColor& colour) const
{
    const int fitting = linesFitting(height);
    if (fitting >= m_layout.lineCount()) {
        draw(painter, origin, colour);
        return;
    }
    painter.save();
    painter.setPen(colour);
    // Stops before the last fitting line, which is drawn separately below.
    for (int i = 0; i + 1 < fitting; ++i)
        m_layout.lineAt(i).draw(&painter, origin);

    // The last visible line carries the rest of the text, cut with an ellipsis.
    const QTextLine last = m_layout.lineAt(fitting - 1);
    // `fitting` is at least 1 here, since some line was left over. The text is taken from m_text
    // at the layout's position and joined into a single line for eliding.
    QString rest = m_text.mid(last.textStart());
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetricsF metrics(m_layout.font());
    const QString elided = metrics.elidedText(rest.simplified(), Qt::ElideRight, m_width);
    const double advance = metrics.horizontalAdvance(elided);
    double x = origin.x();
    // With a width of 300 and an advance of 260, centred text moves right by 20 and right-aligned
    // text by 40. Other alignments start at the left edge.
    if (m_alignment & Qt::AlignHCenter)
        x += (m_width - advance) / 2;
    else if (m_alignment & Qt::AlignRight)
        x += m_width - advance;
    painter.setFont(m_layout.font());
    // drawText() places the baseline, so the ascent is added to the line's top. This line is drawn
    // in the paragraph's font and `colour` alone, without the format ranges.
    painter.drawText(QPointF(x, origin.y() + last.y() + last.ascent()), elided);
    painter.restore();
}

} // namespace CanvasText
