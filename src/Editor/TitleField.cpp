#include <QKeyEvent>

#include "Editor/TitleField.h"

TitleField::TitleField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Project name"));
    setAlignment(Qt::AlignCenter);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    setFont(font);
    setMinimumWidth(220);
    setMaximumWidth(360);
    // Editing starts with a click in the field: a window that opens does not
    // hand it the keyboard, so the editor's keys work at once.
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QLineEdit::returnPressed, this, &TitleField::submitted);
}

bool TitleField::event(QEvent* event)
{
    // Tab would move the focus before keyPressEvent sees it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            emit tabPressed();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TitleField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TitleField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void TitleField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}
