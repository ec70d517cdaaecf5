/*
 * Edits text in a working copy and reports it in two stages: previews while the user types, then a
 * commit when focus leaves, the widget is hidden or a caller asks for it. The field forwards text
 * and focus changes to the editor. The editor compares m_localText, the text as typed, with
 * m_baselineText, the text last loaded, committed or present when focus came in, and commits only
 * if they differ. While the field has focus, an application-wide event filter ends the edit on a
 * press elsewhere in the window.
 */
#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/SubtitleTextEditor.h"

// The rounded field: paints its background and border, grows from 3 to 6
// lines with the text, and hands focus changes and Tab to the editor.
class SubtitleTextField : public QWidget {
public:
    static constexpr int kPadding = 6;

    explicit SubtitleTextField(SubtitleTextEditor* editor)
        : QWidget(editor)
        , m_editor(editor)
    {
        m_edit = new QPlainTextEdit(this);
        m_edit->setFrameShape(QFrame::NoFrame);
        m_edit->setFont(InspectorStyle::font(12));
        m_edit->setPlaceholderText(QObject::tr("Subtitle text"));
        m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->viewport()->setAutoFillBackground(false);
        m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        m_edit->document()->setDocumentMargin(0);
        m_edit->installEventFilter(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        layout->addWidget(m_edit);
        // The fixed vertical policy makes sizeHint() the actual height, so each change of the line
        // count has to be announced with updateGeometry().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
            updateGeometry();
            m_editor->userChanged();
        });
    }
    QPlainTextEdit* edit() const { return m_edit; }

    // Counts lines as wrapped, not paragraphs; a block not laid out yet counts as one. Paragraphs
    // of 3 and 1 lines give 4, so with a line height of 15 the field is 4 * 15 + 12 + 4 = 76 high.
    // Empty text gets 3 lines, and from 6 lines on the height stays put and the edit scrolls.
    QSize sizeHint() const override
    {
        const int lineHeight = QFontMetrics(m_edit->font()).lineSpacing();
        int lines = 0;
        for (QTextBlock block = m_edit->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, 3, 6);
        return { 200, lines * lineHeight + 2 * kPadding + 4 };
    }

protected:
    // The filter sees Tab before the edit inserts it or QWidget::event turns
    // it into a focus move.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_edit)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // Losing focus runs the FocusOut case below, which commits. Returning true keeps
                // the tab character out of the text and stops the key from moving focus to another
                // widget.
                m_edit->clearFocus();
                return true;
            }
            return false;
        }
        case QEvent::FocusIn:
            m_editor->focusChanged(true);
            // The border is painted by this widget but focus belongs to the inner edit, so the
            // repaint must be requested here.
            update();
            return false;
        case QEvent::FocusOut:
            m_editor->focusChanged(false);
            update();
            return false;
        default:
            return false;
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A new width can wrap the text differently and so change the wanted height.
        updateGeometry();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = m_edit->hasFocus();
        const double lineWidth = focused ? 2 : 1;
        // Inset by half the pen width, so the stroke stays inside the widget: 0.5 at width 1, and
        // 1 at width 2.
        const QRectF r = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        painter.fillPath(path, InspectorStyle::textBackground(this));
        QColor border = focused ? InspectorStyle::accent(this) : QColor(128, 128, 128, 64);
        painter.setPen(QPen(border, lineWidth));
        painter.drawPath(path);
    }

private:
    SubtitleTextEditor* m_editor;
    QPlainTextEdit* m_edit;
};

SubtitleTextEditor::SubtitleTextEditor(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_caption = new InspectorText(tr("Text"), InspectorStyle::font(InspectorStyle::kCaptionPoints), 2, this);
    column->addWidget(m_caption);
    m_field = new SubtitleTextField(this);
    column->addWidget(m_field);
    // Coming on screen: the working copy and the baseline are the model's text.
    m_localText = m_inputs.text;
    m_baselineText = m_localText;
    // setPlainText emits textChanged before it returns; the flag makes userChanged ignore it, so
    // loaded text is not handled as typing.
    m_settingText = true;
    m_field->edit()->setPlainText(m_localText);
    m_settingText = false;
}

QPlainTextEdit* SubtitleTextEditor::field() const
{
    return m_field->edit();
}

void SubtitleTextEditor::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // The callbacks are always replaced, but the text is left alone while the user is typing.
    // Equal text is skipped too, because setPlainText would reset the cursor and the undo history.
    if (m_focused || m_inputs.text == m_localText)
        return;
    m_localText = m_inputs.text;
    m_baselineText = m_localText;
    m_settingText = true;
    m_field->edit()->setPlainText(m_localText);
    m_settingText = false;
}

void SubtitleTextEditor::userChanged()
{
    if (m_settingText)
        return;
    const QString text = m_field->edit()->toPlainText();
    // textChanged can also fire for formatting changes, which must not cause a preview.
    if (text == m_localText)
        return;
    m_localText = text;
    if (m_focused && m_inputs.onPreview) {
        // A copy is called because a preview may bring new inputs and replace the stored callback
        // during the call.
        const auto onPreview = m_inputs.onPreview;
        onPreview(m_localText);
    }
}

void SubtitleTextEditor::focusChanged(bool focused)
{
    // A repeated notification must not reset the baseline in the middle of an edit.
    if (focused == m_focused)
        return;
    // Set before the commit below, so a commit handler that calls setInputs finds the field
    // unfocused and can load the model's text.
    m_focused = focused;
    // Presses are watched only while there is typing to end.
    if (focused) {
        qApp->installEventFilter(this);
        // Commits are measured against the text at the start of the edit: typing a word and
        // deleting it again reports nothing.
        m_baselineText = m_localText;
    } else {
        qApp->removeEventFilter(this);
        commitPending();
    }
}

bool SubtitleTextEditor::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter also sees events sent to objects that are not widgets; the type check
    // makes the cast below valid.
    if (event->type() != QEvent::MouseButtonPress || !m_focused || !watched->isWidgetType())
        return false;
    // A press goes to the widget under the pointer and then up its parents
    // while none takes it: it is judged by where it is, not by who sees it.
    auto* widget = static_cast<QWidget*>(watched);
    const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
    // Presses in another window, such as a popup menu, don't end the edit. Neither do presses on
    // the field's own padding, since the whole field is tested and not just the inner edit.
    if (widget->window() != window() || m_field->rect().contains(m_field->mapFromGlobal(at).toPoint()))
        return false;
    // Leaving the field commits (focusChanged); the press goes on to its
    // widget, which sees the committed text.
    m_field->edit()->clearFocus();
    return false;
}

// May be called repeatedly for one edit: a press on a button commits through the focus loss, and a
// second call from that button's click finds nothing pending. Without a commit handler the
// baseline stays, so the text remains pending.
void SubtitleTextEditor::commitPending()
{
    if (m_localText == m_baselineText || !m_inputs.onCommit)
        return;
    const auto onCommit = m_inputs.onCommit;
    const QString text = m_localText;
    // Moved before the call, so that a handler which hides this widget or otherwise leads back
    // here does not commit the same text twice. The handler and text are local copies because the
    // call may replace the members.
    m_baselineText = text;
    onCommit(text);
}

void SubtitleTextEditor::hideEvent(QHideEvent* event)
{
    // Spontaneous hides come from the window system, for example on minimising, and leave the edit
    // open. A hide made by the program counts as the end of it.
    if (!event->spontaneous())
        commitPending();
    QWidget::hideEvent(event);
}
