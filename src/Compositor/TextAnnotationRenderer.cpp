/*
 * Paints a frame's text boxes with QPainter into a reused bitmap and uploads that bitmap to one
 * GPU texture. A call to render checks the size, brings texture and bitmap to it, paints the
 * entries in list order and uploads last, once the painter has ended. Texture and bitmap are kept
 * between calls and remade only when the size in whole pixels changes or an earlier attempt left
 * none. The returned pointer refers to the member texture, not to a copy.
 */
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Compositor/CanvasRendererText.h"
#include "Compositor/TextAnnotationRenderer.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Ui/Fonts.h"

namespace {

Qt::Alignment alignmentOf(AnnotationTextAlignment alignment)
{
    switch (alignment) {
    case AnnotationTextAlignment::left:
        return Qt::AlignLeft;
    case AnnotationTextAlignment::center:
        return Qt::AlignHCenter;
    case AnnotationTextAlignment::right:
        return Qt::AlignRight;
    case AnnotationTextAlignment::justified:
        return Qt::AlignJustify;
    }
    return Qt::AlignLeft;
}

} // namespace

TextAnnotationRenderer::TextAnnotationRenderer(Gpu::GpuContext& context)
    : m_context(context)
{
}

const Gpu::Texture* TextAnnotationRenderer::render(
    const std::vector<Entry>& annotations, const Rect& screenRect, Size renderSize, double r)
{
    if (annotations.empty())
        return nullptr;
    const double widthPixels = std::ceil(renderSize.width);
    const double heightPixels = std::ceil(renderSize.height);
    const double limit = m_context.maxTextureSize() > 0 ? m_context.maxTextureSize() : 16384;
    // Written as one negated condition so that a NaN size fails it too and does not reach the
    // conversion to int.
    if (!(widthPixels >= 1 && heightPixels >= 1 && widthPixels <= limit && heightPixels <= limit))
        return nullptr;
    const int width = int(widthPixels);
    const int height = int(heightPixels);

    // The size is noted before the texture is made. If making it fails, the texture is left empty,
    // so the next call tries again even at the same size.
    if (!m_overlayTexture.isValid() || m_overlaySize != std::pair { width, height }) {
        m_overlaySize = { width, height };
        auto texture = Gpu::Texture::create(m_context, width, height);
        if (!texture) {
            m_overlayTexture = {};
            return nullptr;
        }
        m_overlayTexture = std::move(*texture);
    }
    if (m_bitmap.width() != width || m_bitmap.height() != height)
        m_bitmap = CanvasText::transparentImage(width, height);
    else
        m_bitmap.fill(Qt::transparent);
    if (m_bitmap.isNull())
        return nullptr;

    // The snapshot's screen rectangle has the frame's bottom-left origin.
    const Rect screen = standardized(screenRect);
    // Flips the rectangle's top edge to a distance from the frame's top: in a frame 1080 high, a
    // screen at y 100 and 800 high gives 1080 - 900 = 180.
    const double screenTop = renderSize.height - (screen.origin.y + screen.size.height);
    const double inset = 4 * r;

    QPainter painter(&m_bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const auto& [annotation, opacity] : annotations) {
        const auto* shape = std::get_if<AnnotationShape::Text>(&annotation.shape.value);
        if (!shape || !annotation.text || annotation.text->empty() || !(opacity > 0))
            continue;
        // The shape's origin and size are fractions of the screen image, y downward. A box with a
        // negative width or height is turned into the same area with positive sides.
        const QRectF box = QRectF(screen.origin.x + shape->origin.x * screen.size.width,
            screenTop + shape->origin.y * screen.size.height, shape->size.width * screen.size.width,
            shape->size.height * screen.size.height)
                               .normalized();

        painter.save();
        painter.setOpacity(std::min(double(opacity), 1.0));
        const double radius = r * annotation.textCornerRadius;
        QPainterPath rounded;
        rounded.setFillRule(Qt::WindingFill);
        if (radius > 0)
            rounded.addRoundedRect(box, radius, radius);
        else
            rounded.addRect(box);

        if (!annotation.blurFill && annotation.backgroundColor && annotation.backgroundColor->alpha > 0)
            painter.fillPath(rounded, CanvasText::colour(*annotation.backgroundColor));
        if (radius > 0)
            painter.setClipPath(rounded);

        const double areaWidth = box.width() - 2 * inset;
        const double areaHeight = box.height() - 2 * inset;
        // A box no wider or higher than its two insets keeps its fill but gets no text.
        if (areaWidth > 0 && areaHeight > 0) {
            const QFont font = CanvasText::withPixelSize(
                Fonts::fontForId(QString::fromStdString(annotation.fontFamily), 12, QFont::Normal),
                r * annotation.fontSize);
            const CanvasText::Paragraph paragraph(
                QString::fromStdString(*annotation.text), font, alignmentOf(annotation.textAlignment), areaWidth);
            // Measured whole: text taller than its area starts at the top inset.
            const double measured = paragraph.size().height();
            double y = box.y() + inset;
            // With an area 100 high and text 40 high, middle adds 30 and bottom adds 60. With text
            // 120 high both add 0.
            if (annotation.verticalAlignment == AnnotationVerticalAlignment::middle)
                y += std::max(0.0, (areaHeight - measured) / 2);
            else if (annotation.verticalAlignment == AnnotationVerticalAlignment::bottom)
                y += std::max(0.0, areaHeight - measured);
            paragraph.drawTruncated(
                painter, QPointF(box.x() + inset, y), areaHeight, CanvasText::colour(annotation.color));
        }
        painter.restore();
    }
    painter.end();

    if (!m_overlayTexture.upload(m_bitmap))
        return nullptr;
    return &m_overlayTexture;
}
