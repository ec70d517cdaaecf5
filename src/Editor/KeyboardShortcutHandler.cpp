#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "Editor/KeyboardShortcutHandler.h"

KeyboardShortcutHandler::KeyboardShortcutHandler(QWidget* window, QString key, Qt::KeyboardModifiers modifiers,
    std::function<void()> action, Qt::KeyboardModifiers excluded)
    : QObject(window)
    , m_window(window ? window->window() : nullptr)
    , m_key(key.toLower())
    , m_modifiers(modifiers)
    , m_excluded(excluded)
    , m_action(std::move(action))
{
    qApp->installEventFilter(this);
}

KeyboardShortcutHandler::~KeyboardShortcutHandler()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QString KeyboardShortcutHandler::charactersIgnoringModifiers(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Backspace:
        return QString(QChar(0x7F));
    case Qt::Key_Escape:
        return QString(QChar(0x1B));
    case Qt::Key_Left:
        return QString(QChar(0xF702));
    case Qt::Key_Home:
        return QString(QChar(0xF729));
    case Qt::Key_Delete:
        return QString(QChar(0xF728));
    default:
        break;
    }
    // Letters and digits by key, so that Ctrl (which makes control
    // characters of the text) and Shift do not change them.
    if ((event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        || (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9))
        return QString(QChar(event.key())).toLower();
    return event.text().toLower();
}

bool KeyboardShortcutHandler::focusTakesText()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus))
        return true;
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    return false;
}

bool KeyboardShortcutHandler::matches(QObject* receiver, const QKeyEvent& event) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || !m_window || widget->window() != m_window)
        return false;
    if (focusTakesText())
        return false;
    const QString characters = charactersIgnoringModifiers(event);
    if (characters.isEmpty() || characters != m_key)
        return false;
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    return (held & m_modifiers) == m_modifiers && !(held & m_excluded);
}

bool KeyboardShortcutHandler::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the filter once per widget it is offered to on its
    // way up; the shortcut-override pass comes first and claims the key for us.
    if (event->type() == QEvent::ShortcutOverride) {
        if (matches(watched, *static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!matches(watched, *key))
        return false;
    // Consumed here, so the press is not offered to the focus widget's
    // parents again: the action runs once.
    if (m_action)
        m_action();
    return true;
}
