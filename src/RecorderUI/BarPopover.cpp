/*
 * Builds the widgets of one menu, sizes a popup window around them and paints panel, arrow and
 * shadow. setMenu fills m_content and m_rowWidgets, and showUnder remembers the anchor and has
 * place() work out the window's position before it is shown. The window is larger than the visible
 * panel: it also holds the arrow and a margin for the shadow, so place(), panelGeometry() and
 * outline() all depend on where m_content sits inside it. Clicks leave through onRow and onToggle
 * with a copy of the row, and hiding emits dismissed().
 */
#include <algorithm>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/UiFont.h"

using RecordingBarModel::MenuRow;

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Judged from the widget's own palette (window lightness under 128 on a scale of 0 to 255), so the
// colours follow the palette in use rather than a separate setting.
bool isDark(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}

// An action or check row: symbol (or checkmark slot) and text, the whole row
// clickable, a faint highlight under the pointer.
class RowButton final : public QAbstractButton {
public:
    RowButton(const MenuRow& row, QWidget* parent)
        : QAbstractButton(parent)
        , m_row(row)
    {
        // Painting reads m_row.text; the base class gets the caption too, so that text() and
        // accessibility tools can report it.
        setText(row.text);
        // Makes Qt repaint the row when the pointer enters or leaves. Without it the highlight,
        // which depends on underMouse(), would appear and vanish late.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(uiFont(12));
        setFixedHeight(QFontMetrics(font()).height() + 10 + 2);
    }
    const MenuRow& row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        if (underMouse()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 5, 5);
            painter.fillPath(path, withAlpha(text, isDown() ? 0.14 : 0.08));
        }
        double x = 10;
        const double symbolSize = 14;
        const double midY = height() / 2.0;
        // The symbol is rendered in device pixels to stay sharp on scaled screens, rounded up: at
        // a ratio of 1.25, 14 points need 17.5, so 18 pixels. It is still drawn into a 14-point
        // square.
        const int pixels = int(std::ceil(symbolSize * devicePixelRatioF()));
        if (m_row.kind == MenuRow::Kind::check) {
            // A 16 pt slot holds the checkmark of the selected row.
            if (m_row.on) {
                QImage mark = Icons::symbolImage(QStringLiteral("checkmark"), pixels, text);
                mark.setDevicePixelRatio(devicePixelRatioF());
                painter.drawImage(QRectF(x + 1, midY - symbolSize / 2, symbolSize, symbolSize), mark);
            }
            // Advances whether or not the row is checked, so the captions of check rows line up at
            // x = 32.
            x += 16 + 6;
        } else if (!m_row.symbol.isEmpty()) {
            QImage symbol = Icons::symbolImage(m_row.symbol, pixels, text);
            symbol.setDevicePixelRatio(devicePixelRatioF());
            painter.drawImage(QRectF(x, midY - symbolSize / 2, symbolSize, symbolSize), symbol);
            x += symbolSize + 7;
        }
        painter.setPen(text);
        painter.setFont(font());
        // Leaves 10 points free at the right edge, and longer text is elided. In a 220-point
        // popover a check row has 220 - 32 - 10 = 178 points for its caption.
        const QRectF textRect(x, 0, width() - x - 10, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font()).elidedText(m_row.text, Qt::ElideRight, int(textRect.width())));
    }

private:
    MenuRow m_row;
};

// The fixed height of 9 is the 1-point line plus margins of 4 above and below. The line is a plain
// widget filled with its palette's window colour, which is why it needs auto-fill.
QWidget* dividerLine(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setFixedHeight(9);
    auto* line = new QWidget(holder);
    line->setObjectName(QStringLiteral("divider"));
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, withAlpha(parent->palette().color(QPalette::WindowText), 0.12));
    line->setPalette(p);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(line);
    line->setFixedHeight(1);
    return holder;
}

} // namespace

ToggleSwitch::ToggleSwitch(Size size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Also gives the fixed size set in the constructor, so the geometry painted below depends only on
// m_size.
QSize ToggleSwitch::sizeHint() const
{
    return m_size == Size::small ? QSize(32, 18) : QSize(26, 15);
}

// Does not emit toggled(): only a click does. Code that sets the state therefore never sets off
// the popover's onToggle.
void ToggleSwitch::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent
        = Theme::color(QStringLiteral("accentColor"), isDark(this) ? Appearance::dark : Appearance::light);
    const QColor off = withAlpha(palette().color(QPalette::WindowText), isDark(this) ? 0.25 : 0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? accent : off);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 3 smaller than the track, leaving 1.5 on each side. For the small switch the
    // track is 31 by 17 and the knob 14, with its left edge at 2 when off and at 31.5 - 1.5 - 14 =
    // 16 when on.
    const double knob = track.height() - 3;
    const double x = m_on ? track.right() - 1.5 - knob : track.left() + 1.5;
    // A faint copy of the knob half a point lower shows beneath it as a shadow, so it has to be
    // drawn first.
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

// The switch changes on release, and only inside its bounds, so dragging off it before letting go
// cancels the click. The state is stored before the signal, so a receiver already sees the new
// value in isOn().
void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    m_on = !m_on;
    update();
    emit toggled(m_on);
}

BarPopover::BarPopover(int width, int verticalPadding, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_width(width)
    , m_verticalPadding(verticalPadding)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoMouseReplay); // the click that closes it does not reach the bar
    // The popover outlives being closed, so its owner can show it again with the same or a new
    // menu.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(uiFont(12));
    m_content = new QWidget(this);
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    m_rows->setSpacing(0);
    m_rows->setSizeConstraint(QLayout::SetMinAndMaxSize);
}

// Rebuilds all rows, and may be called from inside onRow or onToggle. Each menu entry, dividers
// included, gets exactly one widget, so an index into m_menu is also an index into m_rowWidgets.
void BarPopover::setMenu(const RecordingBarModel::Menu& menu)
{
    m_menu = menu;
    // The old rows go later: the switch or row whose signal led here is still
    // handling its event.
    for (QWidget* row : std::exchange(m_rowWidgets, {})) {
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (const MenuRow& row : m_menu) {
        QWidget* widget = nullptr;
        // Each kind must set widget, because it is used after the switch without a check.
        switch (row.kind) {
        case MenuRow::Kind::divider:
            widget = dividerLine(m_content);
            break;
        case MenuRow::Kind::action:
        case MenuRow::Kind::check: {
            auto* button = new RowButton(row, m_content);
            // The lambda captures the row by value. A reference would point into m_menu, which is
            // replaced as soon as the callback sets a new menu.
            connect(button, &QAbstractButton::clicked, this, [this, row] {
                if (onRow)
                    onRow(row);
            });
            widget = button;
            break;
        }
        case MenuRow::Kind::toggle:
        case MenuRow::Kind::miniToggle: {
            auto* holder = new QWidget(m_content);
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(10, 10, 10, 10);
            auto* caption = new QLabel(row.text, holder);
            caption->setFont(uiFont(row.kind == MenuRow::Kind::toggle ? 12 : 11,
                row.kind == MenuRow::Kind::toggle ? QFont::Medium : QFont::Normal));
            auto* toggle = new ToggleSwitch(
                row.kind == MenuRow::Kind::toggle ? ToggleSwitch::Size::small : ToggleSwitch::Size::mini, holder);
            // rowWidget() finds the switch inside its holder by this name.
            toggle->setObjectName(QStringLiteral("switch"));
            toggle->setOn(row.on);
            connect(toggle, &ToggleSwitch::toggled, this, [this, row](bool on) {
                if (onToggle)
                    onToggle(row, on);
            });
            layout->addWidget(caption);
            layout->addStretch();
            layout->addWidget(toggle);
            widget = holder;
            break;
        }
        case MenuRow::Kind::notice: {
            auto* label = new QLabel(row.text, m_content);
            label->setWordWrap(true);
            label->setFont(uiFont(11));
            label->setContentsMargins(10, 10, 10, 10);
            // The height of wrapped text depends on its width, so the width is fixed before the
            // layout measures the label.
            label->setFixedWidth(m_width);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, withAlpha(palette().color(QPalette::WindowText), 0.55));
            label->setPalette(p);
            widget = label;
            break;
        }
        }
        m_rows->addWidget(widget);
        // A row added to a popover on screen would stay hidden until a later
        // turn of the event loop, and the layout would measure the menu
        // without it: the popover would shrink to its arrow.
        widget->show();
        m_rowWidgets.append(widget);
    }
    m_content->setFixedWidth(m_width);
    // Runs the layout now instead of waiting for the event loop, so that place() reads the height
    // of the new rows. A hidden popover is only rebuilt here; showUnder places it later.
    m_rows->activate();
    m_content->adjustSize();
    if (isVisible())
        place();
}

// Returns null for an index out of range. A switch row's widget is a holder with caption and
// switch, so the switch itself is returned; other rows have no such child and are returned as they
// are.
QWidget* BarPopover::rowWidget(int index) const
{
    if (index < 0 || index >= m_rowWidgets.size())
        return nullptr;
    QWidget* widget = m_rowWidgets[index];
    if (auto* toggle = widget->findChild<ToggleSwitch*>(QStringLiteral("switch")))
        return toggle;
    return widget;
}

// Placed before it is shown, so the window first appears at its final position. The anchor is kept
// because setMenu places the popover again while it is visible. It is a QPointer, so it turns null
// if the button is destroyed.
void BarPopover::showUnder(QWidget* anchor)
{
    m_anchor = anchor;
    place();
    show();
    raise();
}

void BarPopover::place()
{
    m_content->adjustSize();
    const QSize panel(m_width, m_content->sizeHint().height());
    const QPoint anchorTop = m_anchor ? m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, 0)) : QPoint();
    const QPoint anchorBottom
        = m_anchor ? m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height())) : QPoint();
    QScreen* screen = m_anchor ? m_anchor->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->geometry() : QRect(0, 0, 100000, 100000);
    // Below the button when it fits, else above it.
    m_arrowUp = anchorBottom.y() + kArrowHeight + panel.height() <= available.bottom();
    // The shadow margin lies on all four sides, but the arrow's height is added only once, since
    // the arrow is on one side. A 220 by 200 panel gives a window of 244 by 232.
    const int windowWidth = panel.width() + 2 * kShadowMargin;
    const int windowHeight = panel.height() + kArrowHeight + 2 * kShadowMargin;
    int x = anchorBottom.x() - windowWidth / 2;
    // The limits apply to the panel, not the window: the transparent margin may hang off the
    // screen while the panel stays at least 4 inside. On a screen starting at x = 0 the smallest x
    // is -8, which puts the panel at 4.
    x = std::clamp(x, available.left() - kShadowMargin + 4, available.right() - windowWidth + kShadowMargin - 4);
    // The margin overlaps the button so that the arrow tip touches it. With the arrow up, the
    // panel starts at 20 in the window, 8 below the anchor's bottom edge, and the arrow fills
    // those 8.
    const int y = m_arrowUp ? anchorBottom.y() - kShadowMargin : anchorTop.y() - windowHeight + kShadowMargin;
    // The window must have its final geometry, and the content its place, before outline() is
    // called below: the arrow's position is mapped through both.
    setGeometry(x, y, windowWidth, windowHeight);
    m_content->move(kShadowMargin, kShadowMargin + (m_arrowUp ? kArrowHeight : 0));
    m_content->resize(panel);
    // Without a compositing manager nothing blends the transparent margin:
    // the window is cut to the panel and its arrow instead.
    PickerPanels::cutTo(this, PickerPanels::regionOf(outline()));
    update();
}

QRect BarPopover::panelGeometry() const
{
    return QRect(mapToGlobal(m_content->pos()), m_content->size());
}

// The x comes from the anchor and the y from the panel, so x may lie outside the panel when the
// popover was pushed in from a screen edge; outline() limits it. QRect::bottom() is the last row
// inside the rectangle, hence the + 1.
QPoint BarPopover::arrowTip() const
{
    const QPoint anchor = m_anchor
        ? m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_arrowUp ? m_anchor->height() : 0))
        : QPoint();
    const QRect panel = panelGeometry();
    return QPoint(anchor.x(), m_arrowUp ? panel.top() - kArrowHeight : panel.bottom() + 1 + kArrowHeight);
}

QPainterPath BarPopover::outline() const
{
    const QRectF panel = QRectF(m_content->geometry());
    // Keeps the tip at least 18 (corner radius plus arrow height) from the panel's sides, so the
    // arrow does not sit on a rounded corner. For a 220-wide panel at x = 12 the tip stays between
    // 30 and 214.
    const double tipX = std::clamp(double(mapFromGlobal(arrowTip()).x()), panel.left() + kCornerRadius + kArrowHeight,
        panel.right() - kCornerRadius - kArrowHeight);
    QPainterPath shape;
    shape.addRoundedRect(panel, kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    if (m_arrowUp) {
        // The arrow's base reaches half a point into the panel. The overlap lets united() merge
        // both into one shape, so the border drawn along it has no line across the base.
        arrow.moveTo(tipX - kArrowHeight - 1, panel.top() + 0.5);
        arrow.lineTo(tipX, panel.top() - kArrowHeight);
        arrow.lineTo(tipX + kArrowHeight + 1, panel.top() + 0.5);
    } else {
        arrow.moveTo(tipX - kArrowHeight - 1, panel.bottom() - 0.5);
        arrow.lineTo(tipX, panel.bottom() + kArrowHeight);
        arrow.lineTo(tipX + kArrowHeight + 1, panel.bottom() - 0.5);
    }
    arrow.closeSubpath();
    return shape.united(arrow);
}

void BarPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(m_content->geometry());
    const QPainterPath shape = outline();

    // A soft shadow under the panel.
    for (int i = kShadowMargin; i > 0; i -= 2) {
        QPainterPath blur;
        blur.addRoundedRect(panel.adjusted(-i / 2.0, -i / 2.0 + 3, i / 2.0, i / 2.0 + 3), kCornerRadius + i / 2.0,
            kCornerRadius + i / 2.0);
        painter.fillPath(blur, QColor(0, 0, 0, isDark(this) ? 14 : 7));
    }
    const bool dark = isDark(this);
    painter.fillPath(shape, dark ? QColor(44, 44, 46, 250) : QColor(250, 250, 250, 250));
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 30), 1));
    painter.drawPath(shape);
}

// Esc, a click outside and a hide() by the owner all end here, so dismissed() reports every one of
// them.
void BarPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit dismissed();
}

void BarPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
