#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Platform/System/Clock.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Icons.h"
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
    // A level that reaches the bar after the microphone went was measured
    // before: it would show sound that is no longer recorded.
    if (m_notRecorded)
        return;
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

void MicLevelBarView::setNotRecorded(bool notRecorded)
{
    if (notRecorded == m_notRecorded)
        return;
    m_notRecorded = notRecorded;
    m_level = 0;
    m_isClipping = false;
    m_clippingTimer.reset();
    setAccessibleName(notRecorded ? notRecordedText() : QString());
    update();
}

QString MicLevelBarView::notRecordedText()
{
    return QStringLiteral("Microphone not recorded");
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
    if (m_notRecorded) {
        paintNotRecorded(painter);
        return;
    }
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

void MicLevelBarView::paintNotRecorded(QPainter& painter)
{
    // A pill the width of the track on a deep red, with the microphone
    // struck through and the words in white: readable over any camera
    // picture and on the controls' dark strip alike (white reads 5.4:1 on
    // it, against 3.5:1 on the system red of the recording dot).
    const QRectF pill(4, 1, width() - 8, height() - 2);
    QPainterPath path;
    path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(path, QColor(215, 0, 21));
    const double iconSize = std::max(6.0, pill.height() - 2);
    const QRectF icon(pill.left() + pill.height() / 2, pill.center().y() - iconSize / 2, iconSize, iconSize);
    Icons::symbol(QStringLiteral("mic.slash"), Qt::white).paint(&painter, icon.toAlignedRect());
    const QFont font = Fonts::systemFontInPixels(std::max(7.0, pill.height() - 2), QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(
        pill.adjusted(icon.right() - pill.left() + 3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, notRecordedText());
}
