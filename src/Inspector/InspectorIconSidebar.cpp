/*
 * Paints the floating strip and keeps its tab buttons in step with the inputs. A click writes the
 * tab through the binding, reports it and ends in refresh(), which re-reads the active tab,
 * scrolls to it if it changed and updates the highlights. Wheel, arrows, resizing and focus all
 * lead to setScroll(), which clamps the offset and places the clip, arrows and buttons. Dimming
 * runs apart from this, through an opacity effect driven by an animation. A tab's numeric value
 * serves as its index throughout.
 */
#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Inspector/InspectorIconSidebar.h"
#include "Inspector/InspectorStyle.h"

namespace {

constexpr int kButtonSide = 30;
constexpr int kButtonSpacing = 2;
constexpr int kPadding = 6;
// From one button's top to the next one's.
constexpr int kRowPitch = kButtonSide + kButtonSpacing;
// The band at a cut end of a strip too short for its buttons, holding the
// arrow that scrolls that way.
constexpr int kArrowBand = 16;

class TabButton : public QAbstractButton {
public:
    TabButton(InspectorTab tab, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(InspectorStyle::text(systemImage(tab)))
    {
        setToolTip(InspectorStyle::text(title(tab)));
        setAccessibleName(toolTip());
        // TabFocus accepts the keyboard's Tab key but not a click, so choosing a page with the
        // mouse leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(kButtonSide, kButtonSide);
    }
    // Written by refresh(), which also asks for the repaint; setting it alone changes nothing on
    // screen.
    bool highlighted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        if (highlighted)
            painter.fillPath(path, QColor(255, 255, 255, 46));
        else if (isDown())
            painter.fillPath(path, QColor(255, 255, 255, 24));
        if (hasFocus()) {
            painter.setPen(QPen(QColor(255, 255, 255, 120), 1.5));
            painter.drawPath(path);
        }
        const QColor fg = highlighted ? QColor(255, 255, 255) : QColor(255, 255, 255, 166);
        InspectorStyle::drawSymbol(painter, QRectF(rect()), m_symbol, 13, fg);
    }

private:
    QString m_symbol;
};

// The sign that the strip goes on past its cut end: a chevron pointing that
// way, which scrolls one button's pitch on a click.
class ScrollArrow : public QAbstractButton {
public:
    ScrollArrow(bool down, QWidget* parent)
        : QAbstractButton(parent)
        , m_down(down)
    {
        setAccessibleName(down ? QStringLiteral("Scroll Down") : QStringLiteral("Scroll Up"));
        setFocusPolicy(Qt::NoFocus);
        // Holding the arrow down repeats clicked(), so the strip keeps scrolling a pitch at a
        // time.
        setAutoRepeat(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 5, 5);
            painter.fillPath(path, QColor(255, 255, 255, isDown() ? 46 : 24));
        }
        InspectorStyle::drawSymbol(painter, QRectF(rect()),
            m_down ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"), 11, QColor(255, 255, 255, 217));
    }
    // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    bool m_down;
};

} // namespace

InspectorIconSidebar::InspectorIconSidebar(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The buttons sit in a clip inside the strip's padding, so that a strip
    // shorter than its buttons shows a scrolled part of them.
    m_clip = new QWidget(this);
    const auto tabs = allCases<InspectorTab>();
    for (size_t i = 0; i < tabs.size(); ++i) {
        const InspectorTab tab = tabs[i];
        auto* button = new TabButton(tab, m_clip);
        // Lets eventFilter see the button receive the focus.
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            // Either callback may replace m_inputs through setInputs() or delete the strip. The
            // copy keeps the running functions alive, and the guarded pointer tells whether there
            // is still a strip to refresh.
            const Inputs inputs = m_inputs;
            QPointer<InspectorIconSidebar> self(this);
            inputs.activeTab.write(tab);
            if (inputs.onTabSelected)
                inputs.onTabSelected();
            if (self)
                refresh();
        });
        m_buttons[i] = button;
    }
    m_upArrow = new ScrollArrow(false, this);
    m_downArrow = new ScrollArrow(true, this);
    connect(m_upArrow, &QAbstractButton::clicked, this, [this] { setScroll(m_scroll - kRowPitch); });
    connect(m_downArrow, &QAbstractButton::clicked, this, [this] { setScroll(m_scroll + kRowPitch); });
    m_opacity = new QGraphicsOpacityEffect(this);
    // The first opacity is set at once; only a later change of isDimmed fades.
    m_opacity->setOpacity(targetOpacity());
    setGraphicsEffect(m_opacity);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(150);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { m_opacity->setOpacity(value.toDouble()); });
    setFixedWidth(sizeHint().width());
    // Leaves room for one button between the paddings: 20 + 12 + 30 = 62.
    setMinimumHeight(2 * kShadowMargin + 2 * kPadding + kButtonSide);
    // Buttons and arrows get their places from setScroll(), which the resize event runs before the
    // strip is first shown.
    resize(sizeHint());
    refresh();
}

// Nine buttons with eight gaps: 270 + 16 = 286. The 9 must agree with the number of tabs and with
// the size of m_buttons.
int InspectorIconSidebar::contentHeight()
{
    return 9 * kButtonSide + 8 * kButtonSpacing;
}

int InspectorIconSidebar::innerHeight() const
{
    return std::max(0, stripRect().height() - 2 * kPadding);
}

int InspectorIconSidebar::maximumScroll() const
{
    // Scrolled to the end, only the arrow back up takes a band.
    const int inner = innerHeight();
    // With an inner height of 200, 184 remain beside the one arrow, so the furthest offset is 286
    // - 184 = 102.
    return contentHeight() > inner ? contentHeight() - (inner - kArrowBand) : 0;
}

int InspectorIconSidebar::shownHeight(int scroll) const
{
    const int max = maximumScroll();
    // With an inner height of 200 this gives 184 at either end and 168 in between, where both
    // arrows take a band. The floor of 0 matters for a very short strip, where two bands exceed
    // the inner height.
    return std::max(0, innerHeight() - (scroll > 0 ? kArrowBand : 0) - (scroll < max ? kArrowBand : 0));
}

void InspectorIconSidebar::setScroll(int scroll)
{
    const int max = maximumScroll();
    // The maximum is never negative, as clamp requires. A strip tall enough for its buttons has a
    // maximum of 0, which puts any offset back to 0.
    m_scroll = std::clamp(scroll, 0, max);
    // The buttons show between the bands of the arrows that can scroll: an
    // arrow shows only where more buttons lie past the cut.
    const QRect strip = stripRect();
    const int innerTop = strip.top() + kPadding;
    const bool up = m_scroll > 0;
    const bool down = m_scroll < max;
    m_upArrow->setGeometry(strip.left(), innerTop, strip.width(), kArrowBand);
    m_downArrow->setGeometry(strip.left(), innerTop + innerHeight() - kArrowBand, strip.width(), kArrowBand);
    m_upArrow->setVisible(up);
    m_downArrow->setVisible(down);
    m_clip->setGeometry(strip.left(), innerTop + (up ? kArrowBand : 0), strip.width(), shownHeight(m_scroll));
    // Positions are relative to the clip, so the offset is subtracted here and the clip cuts off
    // what lies outside it.
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->move(kPadding, int(i) * kRowPitch - m_scroll);
    update();
}

// Scrolls no further than needed and leaves a tab already in full view alone. With an inner height
// of 200 at offset 0, tab 6 spans 192 to 222, past the 184 shown; the new offset is 222 - 168 =
// 54, which puts its bottom edge just above the lower arrow. For the last tab the sum gives 118,
// which setScroll() clamps to 102.
void InspectorIconSidebar::ensureVisible(InspectorTab tab)
{
    const int top = int(size_t(tab)) * kRowPitch;
    const int bottom = top + kButtonSide;
    if (top < m_scroll) {
        setScroll(top);
    } else if (bottom > m_scroll + shownHeight(m_scroll)) {
        // Past the start the arrow up takes its band too, unless this is the end.
        const int scroll = bottom - (innerHeight() - 2 * kArrowBand);
        setScroll(scroll <= 0 ? 0 : scroll);
    }
}

void InspectorIconSidebar::resizeEvent(QResizeEvent*)
{
    // The new height changes the maximum, so the old offset is clamped and everything placed anew
    // before checking that the active tab still shows.
    setScroll(m_scroll);
    ensureVisible(m_shownTab);
}

void InspectorIconSidebar::wheelEvent(QWheelEvent* event)
{
    if (maximumScroll() == 0) {
        // With nothing to scroll, the event is left for the parent widget.
        event->ignore();
        return;
    }
    // Pixel deltas from touchpads, else notches of 120 (one button a notch).
    const QPoint pixels = event->pixelDelta();
    const int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * kRowPitch / 120;
    // A positive delta means turning towards the top, so it lowers the offset.
    setScroll(m_scroll - delta);
    event->accept();
}

bool InspectorIconSidebar::eventFilter(QObject* watched, QEvent* event)
{
    // A button reached with Tab scrolls into view.
    if (event->type() == QEvent::FocusIn)
        for (size_t i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i] == watched)
                ensureVisible(static_cast<InspectorTab>(i));
    // The filter only watches; the button still gets its focus event.
    return QWidget::eventFilter(watched, event);
}

QSize InspectorIconSidebar::sizeHint() const
{
    const int strip = contentHeight() + 2 * kPadding;
    return { kButtonSide + 2 * kPadding + 2 * kShadowMargin, strip + 2 * kShadowMargin };
}

QRect InspectorIconSidebar::stripRect() const
{
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void InspectorIconSidebar::setInputs(Inputs inputs)
{
    // Must be compared before the move below overwrites the old inputs.
    const bool dimChanged = inputs.isDimmed != m_inputs.isDimmed;
    m_inputs = std::move(inputs);
    if (dimChanged) {
        m_fade->stop();
        // Starting from the opacity shown now keeps a fade that is reversed halfway from jumping.
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(targetOpacity());
        m_fade->start();
    }
    refresh();
}

void InspectorIconSidebar::refresh()
{
    const InspectorTab before = m_shownTab;
    m_shownTab = m_inputs.activeTab();
    // Scrolling only on a change of tab lets a refresh leave the user's own scrolling alone.
    if (m_shownTab != before)
        ensureVisible(m_shownTab);
    const auto tabs = allCases<InspectorTab>();
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto* button = static_cast<TabButton*>(m_buttons[i]);
        const bool highlighted = tabs[i] == m_shownTab && !m_inputs.isDimmed;
        if (button->highlighted != highlighted) {
            button->highlighted = highlighted;
            button->update();
        }
    }
}

QAbstractButton* InspectorIconSidebar::button(InspectorTab tab) const
{
    // Indexing by value works only while allCases lists the tabs in value order from 0, since the
    // constructor fills the array by position.
    return m_buttons[size_t(tab)];
}

bool InspectorIconSidebar::isHighlighted(InspectorTab tab) const
{
    return static_cast<TabButton*>(m_buttons[size_t(tab)])->highlighted;
}

double InspectorIconSidebar::currentOpacity() const
{
    return m_opacity->opacity();
}

void InspectorIconSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF strip = QRectF(stripRect());
    // A soft shadow: black at 0.3 spread over 8 points, 2 points down.
    for (int i = 8; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(strip.translated(0, 2).adjusted(-i, -i, i, i), 12 + i, 12 + i);
        painter.fillPath(ring, QColor(0, 0, 0, int(0.3 * 255 / 8.0 * (1.0 - i / 9.0))));
    }
    QPainterPath path;
    path.addRoundedRect(strip, 12, 12);
    painter.fillPath(path, QColor(36, 36, 40, 200));
    painter.setPen(QPen(QColor(255, 255, 255, 28), 0.5));
    painter.drawPath(path);
}
