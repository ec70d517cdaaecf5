// Text for the canvas overlays (keystroke pills, subtitles, text
// annotations): images to draw into, fonts sized in pixels, colours, and
// paragraphs wrapped at word boundaries.
//
// Sizes are pixels of the image drawn into. The images carry 72 dots per
// inch, so a font of n points is n pixels tall there, whatever the screen.
// Used on render threads; QPainter on a QImage is safe off the main thread
// once the application's fonts are registered.
#pragma once

#include <memory>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include "Model/AnnotationColor.h"
#include "Model/Geometry.h"

class QPainter;

namespace CanvasText {

// A transparent premultiplied ARGB32 image (B, G, R, A in memory) of 72 dpi;
// a null image when a side is below 1 or memory runs out.
QImage transparentImage(int width, int height);

// The smallest rectangle holding every pixel of `image` (premultiplied) that
// is not fully transparent; empty when there is none.
QRect inkBounds(const QImage& image);

// Where the ink of a texture of `textureSize` texels drawn over `rect` (frame
// pixels) lies in frame pixels, with a margin of two texels that bilinear
// sampling next to it reaches; an empty rectangle when nothing is inked.
Rect inkRect(const QRect& ink, const QSize& textureSize, const Rect& rect);

// The colour with its alpha multiplied by `alphaFactor`; components clamped
// to 0...1.
QColor colour(const AnnotationColor& colour, double alphaFactor = 1.0);

// `font` at a size of `pixels` on a transparentImage().
QFont withPixelSize(QFont font, double pixels);

// One paragraph laid out in lines no wider than a width: lines break at word
// boundaries (a word longer than a line breaks where it must), are aligned by
// `alignment` (Qt::AlignLeft, AlignHCenter, AlignRight or AlignJustify) and
// stack from y = 0 with the font's line height.
class Paragraph {
public:
    Paragraph(const QString& text, const QFont& font, Qt::Alignment alignment, double width,
        const QList<QTextLayout::FormatRange>& formats = {});

    int lineCount() const { return m_layout.lineCount(); }
    // The widest line's natural width and the height of all lines.
    QSizeF size() const { return m_size; }
    // Lines that fit whole in `height` (at least the first when there is one).
    int linesFitting(double height) const;
    // Height of the first `lines` lines.
    double heightOfLines(int lines) const;

    // Draws every line with its top-left corner of the layout at `origin`,
    // in `colour` where no format range sets one.
    void draw(QPainter& painter, QPointF origin, const QColor& colour) const;
    // Draws the lines that fit in `height`; when some are left over, the last
    // one drawn ends in an ellipsis in place of the rest of the text.
    void drawTruncated(QPainter& painter, QPointF origin, double height, const QColor& colour) const;

private:
    QString m_text;
    QFont m_font;
    Qt::Alignment m_alignment;
    double m_width;
    QTextLayout m_layout;
    QSizeF m_size;
};

} // namespace CanvasText
