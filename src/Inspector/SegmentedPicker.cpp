/*
 * A row of equally styled buttons of which the one matching the selected tag is marked. A click
 * only calls onSelect with the segment's tag; the mark moves when the owner answers with
 * setInputs(). Buttons are made anew only when the options differ, otherwise just their checked
 * state is set. The picker paints the shared background and the dividers, and the segments paint
 * themselves on top.
 */
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Inspector/InspectorStyle.h"
#include "Inspector/SegmentedPicker.h"

namespace {

// Compares every field in order, so a mere reordering also counts as different and leads to a
// rebuild.
bool sameOptions(const QList<SegmentedPicker::Option>& a, const QList<SegmentedPicker::Option>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].tag != b[i].tag || a[i].symbol != b[i].symbol || a[i].help != b[i].help)
            return false;
    return true;
}

class Segment : public QAbstractButton {
public:
    Segment(const SegmentedPicker::Option& option, QWidget* parent)
        : QAbstractButton(parent)
        , m_option(option)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setFont(InspectorStyle::font(11));
        setText(option.title);
        if (!option.help.isEmpty())
            setToolTip(option.help);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // A symbol replaces the title in the picture, so it alone sets the width: 14 + 16 = 30,
        // whatever the title's length. The title remains the button's text.
        const int textWidth = m_option.symbol.isEmpty() ? fontMetrics().horizontalAdvance(text()) : 14;
        return { textWidth + 16, 22 };
    }
    // Far below the hint, so a narrow row can squeeze its segments; long titles are then elided
    // while painting.
    QSize minimumSizeHint() const override { return { 20, 22 }; }

protected:
    // Left empty so that a click does not toggle the checked state. The mark thus comes only from
    // the selected tag, and a choice the owner refuses leaves it where it was.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = InspectorStyle::isDark(this);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            // In dark a lighter pill, kept dark enough that the label on it
            // reads at 4.5:1 or more.
            painter.fillPath(path, dark ? QColor(255, 255, 255, 36) : QColor(255, 255, 255));
            painter.setPen(QPen(QColor(0, 0, 0, dark ? 60 : 30), 0.5));
            painter.drawPath(path);
        } else if (isDown()) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            painter.fillPath(path, dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 18));
        }
        if (hasFocus()) {
            painter.setPen(InspectorStyle::focusPen(this));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 5, 5);
        }
        const QColor fg = InspectorStyle::label(this, 1);
        if (!m_option.symbol.isEmpty()) {
            InspectorStyle::drawSymbol(painter, r, m_option.symbol, 12, fg);
            return;
        }
        painter.setPen(fg);
        // In a segment 60 wide the inset pill is 56, so the title is cut to 52 pixels.
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(text(), Qt::ElideRight, int(r.width()) - 4));
    }

private:
    SegmentedPicker::Option m_option;
};

} // namespace

SegmentedPicker::SegmentedPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

void SegmentedPicker::setInputs(Inputs inputs)
{
    // Has to be compared before the move below overwrites the old options. Keeping the buttons
    // when nothing changed also keeps keyboard focus and a press in progress.
    const bool rebuildSegments = !sameOptions(inputs.options, m_inputs.options);
    m_inputs = std::move(inputs);
    if (rebuildSegments) {
        rebuild();
        return;
    }
    for (int i = 0; i < count(); ++i)
        m_buttons[i]->setChecked(m_inputs.selected && *m_inputs.selected == m_inputs.options[i].tag);
}

void SegmentedPicker::rebuild()
{
    for (QAbstractButton* button : std::as_const(m_buttons))
        delete button;
    m_buttons.clear();
    for (const Option& option : std::as_const(m_inputs.options)) {
        auto* button = new Segment(option, this);
        const int tag = option.tag;
        connect(button, &QAbstractButton::clicked, this, [this, tag] {
            if (m_inputs.onSelect) {
                // Calls a local copy, because the callback may lead to setInputs(), which replaces
                // m_inputs.onSelect while it is still running.
                const auto onSelect = m_inputs.onSelect;
                onSelect(tag);
            }
        });
        // No selection, or a tag that no option has, leaves every segment unmarked.
        button->setChecked(m_inputs.selected && *m_inputs.selected == tag);
        layout()->addWidget(button);
        m_buttons.append(button);
    }
    update();
}

// Returns -1 when nothing is marked, and the first match should several options share the selected
// tag.
int SegmentedPicker::markedIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

QAbstractButton* SegmentedPicker::segment(int index) const
{
    return index >= 0 && index < count() ? m_buttons[index] : nullptr;
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = InspectorStyle::isDark(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20));
    // Hairlines between two unmarked neighbours.
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 36), 1));
    // Divider i stands at the left edge of segment i, which is also the right edge of its
    // neighbour since the row has no spacing. Of three segments with the middle one marked,
    // neither divider is drawn; with the first marked, only the one between the second and third
    // is.
    for (int i = 1; i < count(); ++i) {
        if (m_buttons[i]->isChecked() || m_buttons[i - 1]->isChecked())
            continue;
        const double x = m_buttons[i]->geometry().left();
        painter.drawLine(QPointF(x, 6), QPointF(x, height() - 6));
    }
}
