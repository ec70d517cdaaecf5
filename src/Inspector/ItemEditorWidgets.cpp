/*
 * Builds the caption, value and footer texts of the item editors and paints their buttons, chips
 * and hints by hand in colours that InspectorStyle picks for the widget. The buttons hold little
 * state: a changed current or selected flag asks for a repaint, and clicks come from
 * QAbstractButton. The annotation text box carries the most logic. Typing only refits its height;
 * the text goes out through commitPending, which runs when the field loses the focus or the box is
 * hidden. New inputs arrive through setInputs, which leaves the field alone during editing.
 */
#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/LabeledSlider.h"
#include "Platform/Ui/Theme.h"

namespace ItemEditorWidgets {

// The value starts out empty; the caller fills it through the returned pointer, while owner stays
// its parent.
InspectorText* valueRow(QWidget* owner, const QString& caption)
{
    auto* value = new InspectorText(QString(), InspectorStyle::monoFont(InspectorStyle::kValuePoints), 2, owner);
    InspectorText::captionRow(owner, value)->setText(caption);
    return value;
}

// Installs the row as owner's layout, so owner must not have a layout yet. The stretch after the
// text keeps it at the leading edge.
InspectorText* footer(QWidget* owner)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 4, 0, 0);
    auto* text = new InspectorText(QString(), InspectorStyle::font(10), 2, owner);
    row->addWidget(text);
    row->addStretch();
    return text;
}

QString trackItemCount(TrackID track, const InspectorPanelInputs& in)
{
    return InspectorFormat::trackItemCountString(
        track, in.zoomRanges, in.cameraPiPKeyframes, in.volumeKeyframesPerTrack);
}

InspectorText* notFoundText(const QString& text, QWidget* parent)
{
    return new InspectorText(text, InspectorStyle::font(InspectorStyle::kCaptionPoints), 2, parent);
}

// The formatter holds its own copies of suffix and decimals because it runs after this function
// has returned. It ignores its bool argument, so a value reads the same whichever flag comes with
// it.
CommitOnReleaseSlider::Inputs releaseSlider(const QString& label, double display, double lower, double upper,
    const QString& suffix, int decimals, std::function<void(double)> onCommit)
{
    return { label, display,
        [suffix, decimals](double value, bool) { return LabeledSlider::formattedValue(value, suffix, decimals); },
        lower, upper, std::move(onCommit) };
}

} // namespace ItemEditorWidgets

namespace {
// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.4 ends
// at 0.2.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}
} // namespace

BorderedButton::BorderedButton(const QString& text, const QString& symbol, Role role, Width width, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_role(role)
{
    setText(text);
    setFont(InspectorStyle::font(InspectorStyle::kCaptionPoints));
    // Tab is the only way to focus the button; a click on it does not take the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(width == Width::full ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a text there is nothing for a screen reader to announce, so the symbol's name stands
    // in.
    if (!symbol.isEmpty() && text.isEmpty())
        setAccessibleName(symbol);
}

// Adds 8 on each side of the content: a label 40 wide gives 56 x 22, a symbol 29 x 22. A symbol
// decides the width even if a text is set too, which matches paintEvent, where the symbol is drawn
// instead of the text.
QSize BorderedButton::sizeHint() const
{
    const int content = m_symbol.isEmpty() ? fontMetrics().horizontalAdvance(text()) : 13;
    return { content + 16, 22 };
}

void BorderedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = InspectorStyle::isDark(this);
    // The half-pixel inset centres the 1-wide border on pixel centres, so at a scale of 1 it stays
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    QColor fill = dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 230);
    if (isDown())
        fill = dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 30);
    painter.fillPath(path, fill);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 45), 1));
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setPen(InspectorStyle::focusPen(this, 2));
        painter.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 5.5, 5.5);
    }
    const QColor ink = m_role == Role::destructive ? InspectorStyle::error(this) : InspectorStyle::label(this, 1);
    if (!m_symbol.isEmpty()) {
        InspectorStyle::drawSymbol(painter, QRectF(rect()), m_symbol, 11, ink);
        return;
    }
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

AlignmentButton::AlignmentButton(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AlignmentButton::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

void AlignmentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, m_current ? withAlpha(InspectorStyle::accent(this), 0.2) : QColor(128, 128, 128, 38));
    if (hasFocus()) {
        painter.setPen(InspectorStyle::focusPen(this, 1.5));
        // The inset is half the pen's 1.5 width, which keeps the whole focus ring inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4.5, 4.5);
    }
    // Set after the background and the ring are painted, so pressing dims the symbol alone.
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    InspectorStyle::drawSymbol(painter, QRectF(rect()), m_symbol, 11, InspectorStyle::label(this, 1));
}

SpeedPresetChip::SpeedPresetChip(double preset, QWidget* parent)
    : QAbstractButton(parent)
    , m_preset(preset)
{
    setText(InspectorFormat::speedPresetChipText(preset));
    setAccessibleName(text());
    QFont font = InspectorStyle::monoFont(11, QFont::Medium);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Changes the look only and emits nothing; the owner decides which chip of a row is selected.
void SpeedPresetChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize SpeedPresetChip::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 8 };
}

// Keeps a layout from squeezing the chip below the width of its label when the row gets narrow.
QSize SpeedPresetChip::minimumSizeHint() const
{
    return sizeHint();
}

void SpeedPresetChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = InspectorStyle::accent(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    if (m_selected)
        painter.fillPath(path, withAlpha(accent, 0.25));
    // Painted over the selection tint, so a selected chip still shows that it is pressed.
    if (isDown())
        painter.fillPath(path, QColor(128, 128, 128, 40));
    painter.setPen(QPen(m_selected ? accent : withAlpha(InspectorStyle::label(this, 2), 0.4), 1));
    painter.drawPath(path);
    if (hasFocus()) {
        painter.setPen(InspectorStyle::focusPen(this, 2));
        painter.drawRoundedRect(box, 4, 4);
    }
    // The label keeps the primary colour in both states: the accent drawn
    // over its own tint reads at about 2.5:1. The tint and the accent border
    // mark the chosen chip.
    painter.setPen(InspectorStyle::label(this, 1));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

WrappingHint::WrappingHint(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(InspectorStyle::font(10));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures the wrapped text in a rectangle far taller than a hint needs, so only the width limits
// it. The clamp to 1 covers a layout that asks with a width of zero. Font and wrap flag must match
// paintEvent, or the height would not fit the lines drawn.
int WrappingHint::heightForWidth(int width) const
{
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 10000), Qt::TextWordWrap, m_text).height();
}

QSize WrappingHint::sizeHint() const
{
    return { 200, heightForWidth(200) };
}

void WrappingHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(InspectorStyle::label(this, 2));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

namespace {
// The box behind the field: the quaternary fill at half opacity, 6-point corners.
class TextBoxBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, withAlpha(InspectorStyle::label(this, 4), 0.5));
        // Looks the field up among the children on each paint, so the field must exist before the
        // box is first painted. The AnnotationTextBox constructor creates both together.
        if (findChild<QPlainTextEdit*>()->hasFocus()) {
            painter.setPen(InspectorStyle::focusPen(this, 2));
            painter.drawPath(path);
        }
    }
};
} // namespace

AnnotationTextBox::AnnotationTextBox(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new InspectorText(tr("Text"), InspectorStyle::font(InspectorStyle::kCaptionPoints), 2, this));
    m_box = new TextBoxBackground(this);
    m_field = new QPlainTextEdit(m_box);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(InspectorStyle::font(InspectorStyle::kCaptionPoints));
    m_field->setTabChangesFocus(true);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the transparent style sheet below, this lets the rounded fill of the box show
    // through the field.
    m_field->viewport()->setAutoFillBackground(false);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Focus events go to the field and not to this widget, so they have to be watched from here.
    m_field->installEventFilter(this);
    auto* inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->addWidget(m_field);
    column->addWidget(m_box);
    m_field->setPlainText(m_inputs.text);
    // Connected after the first text is set, hence the explicit fitHeight call that follows.
    connect(m_field, &QPlainTextEdit::textChanged, this, &AnnotationTextBox::fitHeight);
    fitHeight();
}

void AnnotationTextBox::setInputs(Inputs inputs)
{
    // A changed model text ends the memory of the last commit, so the same words typed again later
    // are reported again. The comparison needs the old inputs and must come before the move.
    if (inputs.text != m_inputs.text)
        m_lastCommitted.reset();
    m_inputs = std::move(inputs);
    if (!m_focused && m_field->toPlainText() != m_inputs.text)
        m_field->setPlainText(m_inputs.text);
}

// Two comparisons stop repeats. With the model at "A" and "B" typed, losing the focus reports "B";
// hiding the box before the model has changed finds "B" in m_lastCommitted and reports nothing.
void AnnotationTextBox::commitPending()
{
    const QString text = m_field->toPlainText();
    if (text == m_inputs.text || text == m_lastCommitted || !m_inputs.onCommit)
        return;
    // Recorded before the callback runs, so a commit triggered from within it does not report the
    // text twice.
    m_lastCommitted = text;
    // The callback may lead to setInputs, which replaces m_inputs; the copy keeps the running
    // function alive.
    const auto onCommit = m_inputs.onCommit;
    onCommit(text);
}

bool AnnotationTextBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            m_focused = true;
            m_box->update();
        } else if (event->type() == QEvent::FocusOut) {
            // A context menu opening over the box is no end of editing.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                // Cleared before the commit, so inputs that arrive from the callback may already
                // replace the field's text.
                m_focused = false;
                commitPending();
            }
            m_box->update();
        }
    }
    // The event is only observed; the field still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// A new width can change where lines wrap, and with that the height needed.
void AnnotationTextBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void AnnotationTextBox::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, such as minimizing the window, and does not
    // end the editing.
    if (!event->spontaneous())
        commitPending();
    QWidget::hideEvent(event);
}

// Counts wrapped lines, not just paragraphs. A block that has no lines laid out yet counts as one.
void AnnotationTextBox::fitHeight()
{
    int lines = 0;
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // The 16 extra cover the inner layout's margins of 4 above and below plus 8 more. With a line
    // spacing of 14, three lines want 58 and get the minimum of 60; eight want 128 and are held at
    // 120, where the field scrolls.
    const int wanted = lines * m_field->fontMetrics().lineSpacing() + 8 + 8;
    m_box->setFixedHeight(std::clamp(wanted, kMinimumHeight, kMaximumHeight));
}
