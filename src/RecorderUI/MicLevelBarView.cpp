#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Platform/System/Clock.h"
#include "RecorderUI/MicLevelBarView.h"

MicLevelBarView::MicLevelBarView(QWidget* parent)
    : MicLevelBarView(TimerSource::system(), parent)
{
}

MicLevelBarView::MicLevelBarView(TimerSource& timers, QWidget* parent)
    : QWidget(parent)
    , m_timers(timers)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MicLevelBarView::~MicLevelBarView() = default;

void MicLevelBarView::updateLevel(float value)
{
    const float v = value > 0 ? value : 0;
    if (m_level < v)
        m_level = v;
    else
        m_level = m_level + (v - m_level) * 0.15f;
    if (v > 0.9f) {
        m_isClipping = true;
        QPointer<MicLevelBarView> self(this);
        m_clippingTimer = m_timers.start(1.0, false, [self] {
            if (!self)
                return;
            self->m_isClipping = false;
            self->update();
        });
    }
    update();
}

double MicLevelBarView::fillFraction(float level)
{
    return std::min(double(level) * 2.5, 1.0);
}

QColor MicLevelBarView::fillColor(double fraction, bool clipping)
{
    if (clipping)
        return QColor::fromRgbF(1.0f, 0.25f, 0.25f, 0.95f);
    if (fraction > 0.8)
        return QColor::fromRgbF(1.0f, 0.8f, 0.2f, 0.95f);
    return QColor::fromRgbF(0.3f, 0.9f, 0.4f, 0.95f);
}

void MicLevelBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double y = (height() - 3) / 2.0; // centred, so the y-up and y-down spaces agree
    const double trackWidth = width() - 8;
    QPainterPath track;
    track.addRoundedRect(QRectF(4, y, trackWidth, 3), 1.5, 1.5);
    painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.15f));
    const double fraction = fillFraction(m_level);
    const double fillWidth = trackWidth * fraction;
    if (fillWidth > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(4, y, fillWidth, 3), 1.5, 1.5);
        painter.fillPath(fill, fillColor(fraction, m_isClipping));
    }
}
