// One key binding of an editor window: a key (as the characters the key
// reports with modifiers ignored, compared without regard to case), the
// modifiers that must be held and an action. It watches the application's key
// presses but acts only on those aimed at its own window, and never while a
// text field, text editor, spin box or editable combo box has the focus.
// A matched key is consumed even when the action is empty.
//
// The characters follow the editor's stored key conventions: Backspace is
// U+007F, Escape U+001B, Left U+F702, Home U+F729, Forward Delete U+F728.
//
// Main thread.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QWidget;

class KeyboardShortcutHandler : public QObject {
public:
    // `window` is the editor's top-level window (or any widget inside it).
    // `excluded` modifiers must not be held (the plain Backspace binding
    // leaves Ctrl+Backspace to the trim binding).
    KeyboardShortcutHandler(QWidget* window, QString key, Qt::KeyboardModifiers modifiers, std::function<void()> action,
        Qt::KeyboardModifiers excluded = {});
    ~KeyboardShortcutHandler() override;

    // The characters of a key press with modifiers ignored, lower-cased.
    static QString charactersIgnoringModifiers(const QKeyEvent& event);
    // Whether the focus widget takes typed text.
    static bool focusTakesText();

    // Whether `event`, sent to `receiver`, matches (and would be consumed).
    bool matches(QObject* receiver, const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QString m_key;
    Qt::KeyboardModifiers m_modifiers;
    Qt::KeyboardModifiers m_excluded;
    std::function<void()> m_action;
};
