/*
 * Builds the playback row and keeps it in step with the player. Clicks, the shortcut and slider
 * moves call the player's operations, and the player's change signals call the refresh methods,
 * which read its state again and repaint only their own part of the row. The view holds no copy of
 * that state, so the buttons change when the player reports a change and not when they are
 * clicked. Slider writes made here run under a signal blocker; otherwise each refresh would come
 * back as a seek.
 */
#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Editor/AppShortcuts.h"
#include "Editor/TimelinePaint.h"
#include "Editor/TimelineTexts.h"
#include "Editor/TransportView.h"
#include "Platform/Ui/Icons.h"
#include "Timeline/TimelinePlayer.h"

namespace {
// NoFocus leaves the keyboard focus where it was, for example in a text field, when the button is
// clicked.
QPushButton* transportButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(18, 18));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A press on the groove moves the handle under the pointer (a page step is
// no use for finding a moment) and then drags it like a press on the handle.
class ScrubSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // With an empty range there is no position to jump to, so the press goes straight to the
        // base class.
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                // The handle's left edge can travel only the groove's width less its own. With a
                // 300 px groove at x 0 and a 20 px handle, span is 280; a press at x 150 gives
                // 140, the middle of the range, and the handle ends up centred under the pointer.
                const int span = groove.width() - handle.width();
                const int at = event->position().toPoint().x() - groove.x() - handle.width() / 2;
                setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), at, span, option.upsideDown));
            }
        }
        // Must come after the jump: the base class tests the press against the handle's new place,
        // finds it there and starts a drag instead of a page step.
        QSlider::mousePressEvent(event);
    }
};

QLabel* timeLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(TimelinePaint::monoFont(14));
    label->setFixedWidth(50);
    // The fixed width and centred text keep the slider from shifting as the digits change.
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

TransportView::TransportView(TimelinePlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_play = transportButton(this);
    m_trim = transportButton(this);
    m_current = timeLabel(this);
    m_slider = new ScrubSlider(Qt::Horizontal, this);
    m_slider->setMinimumWidth(150);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_duration = timeLabel(this);
    row->addWidget(m_play);
    row->addWidget(m_trim);
    row->addWidget(m_current);
    row->addWidget(m_slider, 1);
    row->addWidget(m_duration);

    connect(m_play, &QPushButton::clicked, this, &TransportView::togglePlayback);
    m_space = new QShortcut(AppShortcuts::playPause(), this);
    m_space->setContext(Qt::WindowShortcut);
    connect(m_space, &QShortcut::activated, this, &TransportView::togglePlayback);
    connect(m_trim, &QPushButton::clicked, this, [this] {
        // Leaving is tested first, so an active trim can be cancelled even when the player would
        // not allow a new one.
        if (m_player.isTrimModeActive())
            m_player.exitTrimMode();
        else if (m_player.canEnterTrimMode())
            m_player.enterTrimMode();
    });
    // Every user move seeks, also during the drag; programmatic refreshes
    // are blocked and report nothing.
    connect(m_slider, &QSlider::valueChanged, this,
        [this](int value) { m_player.seek(double(value) / sliderUnitsPerSecond); });

    connect(&player, &TimelinePlayer::isPlayingChanged, this, &TransportView::refreshPlayState);
    connect(&player, &TimelinePlayer::isTrimModeActiveChanged, this, &TransportView::refreshTrim);
    connect(&player, &TimelinePlayer::canEnterTrimModeChanged, this, &TransportView::refreshTrim);
    connect(&player, &TimelinePlayer::currentTimeChanged, this, &TransportView::refreshTime);
    connect(&player, &TimelinePlayer::durationChanged, this, &TransportView::refreshDuration);
    // Nothing has been signalled yet, so the first state is read by hand. The slider's range must
    // be set before its value, or the value would be cut to the old range.
    refreshPlayState();
    refreshTrim();
    refreshDuration();
    refreshTime();
}

void TransportView::togglePlayback()
{
    if (m_player.isPlaying())
        m_player.pause();
    else
        m_player.play();
}

void TransportView::refreshPlayState()
{
    const QColor label = TimelinePaint::color(this, "labelColor");
    m_play->setIcon(
        Icons::symbol(m_player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), label));
}

void TransportView::refreshTrim()
{
    const QColor label = TimelinePaint::color(this, "labelColor");
    if (m_player.isTrimModeActive()) {
        m_trim->setIcon(Icons::symbol(QStringLiteral("xmark"), label));
        m_trim->setToolTip(QStringLiteral("Cancel Trim (Escape)"));
        m_trim->setEnabled(true);
    } else {
        m_trim->setIcon(Icons::symbol(QStringLiteral("scissors"), label));
        m_trim->setToolTip(QStringLiteral("Trim Selection (%1)")
                               .arg(AppShortcuts::toggleTrimMode().toString(QKeySequence::NativeText)));
        // Only entering depends on the player's permission; the cancel button above is enabled
        // whatever canEnterTrimMode() says.
        m_trim->setEnabled(m_player.canEnterTrimMode());
    }
}

void TransportView::refreshTime()
{
    m_current->setText(TimelineTexts::transportTime(m_player.currentTime()));
    // The upper limit matches the range set in refreshDuration(), which is at least one second.
    // 12.3456 s becomes slider value 12346; a time past the end stops at the maximum. The text
    // above shows the time unclamped.
    const double t = std::clamp(m_player.currentTime(), 0.0, std::max(1.0, m_player.duration()));
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(int(std::lround(t * sliderUnitsPerSecond)));
}

void TransportView::refreshDuration()
{
    m_duration->setText(TimelineTexts::transportTime(m_player.duration()));
    {
        // A shorter range can pull the value down and emit valueChanged, which would seek the
        // player. The blocker stops that, and its scope ends before refreshTime() sets its own.
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, int(std::lround(std::max(1.0, m_player.duration()) * sliderUnitsPerSecond)));
    }
    // The new range may have cut the slider's value, so it is set again from the player's time.
    refreshTime();
}

// The glyphs are tinted with the appearance's label colour: again on every
// change of palette or style.
void TransportView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refreshPlayState();
        refreshTrim();
    }
}

void TransportView::paintEvent(QPaintEvent* event)
{
    ++m_paintCount;
    QWidget::paintEvent(event);
}
