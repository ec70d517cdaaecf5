/*
 * Paints the camera picture, the flat countdown colour and the pulsing dot. Each view keeps its
 * state in members, and a change only stores the value and asks for a repaint. The opacity of the
 * backdrop and the dot is a Qt property, so animations can drive it by name.
 */
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include "Platform/Camera/CameraPreview.h"
#include "RecorderUI/CameraBubbleViews.h"

CameraPreviewView::CameraPreviewView(QWidget* parent)
    : QWidget(parent)
{
    // Promises Qt that every pixel gets painted, so paintEvent has to fill the whole view with
    // black first, even when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreviewView::setPreview(std::shared_ptr<CameraPreview> preview)
{
    // The old preview is disconnected first; otherwise its frames would go on repainting the view
    // if someone else keeps it alive.
    disconnect(m_connection);
    m_preview = std::move(preview);
    if (m_preview)
        m_connection = connect(m_preview.get(), &CameraPreview::frameChanged, this, [this] { update(); });
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_preview)
        return;
    const QImage image = m_preview->currentImage();
    if (image.isNull())
        return;
    // Aspect fill: scale so the picture covers the view, centred.
    const double scale = std::max(double(width()) / image.width(), double(height()) / image.height());
    // One side fits exactly and the other overflows evenly. A 1280 by 720 picture in a 160 by 120
    // view is scaled by 1/6 to about 213 by 120 and starts at x = -26.7.
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

CountdownBackdropView::CountdownBackdropView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CountdownBackdropView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void CountdownBackdropView::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void CountdownBackdropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), m_color);
}

RecordingDotView::RecordingDotView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 1.0 → 0.3 over 0.8 s and back, for ever.
    auto* pulse = new QSequentialAnimationGroup(this);
    pulse->setObjectName(QStringLiteral("pulse"));
    // The string must match the Q_PROPERTY name, as the animation looks it up at run time.
    auto* fade = new QPropertyAnimation(this, "opacity", pulse);
    fade->setStartValue(1.0);
    fade->setEndValue(0.3);
    fade->setDuration(800);
    auto* back = new QPropertyAnimation(this, "opacity", pulse);
    back->setStartValue(0.3);
    back->setEndValue(1.0);
    back->setDuration(800);
    pulse->addAnimation(fade);
    pulse->addAnimation(back);
    pulse->setLoopCount(-1);
    pulse->start();
}

void RecordingDotView::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void RecordingDotView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48)); // the system red
    painter.drawEllipse(rect());
}
