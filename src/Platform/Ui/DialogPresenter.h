// The modal dialogs of the application (alerts and the folder panel), behind
// an interface so that tests answer them instead of a person.
// Main thread; each call returns when the dialog has been closed.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

struct AlertRequest {
    enum class Style { informational, warning };
    // What a button means beyond its title: a cancel button answers Escape, a
    // destructive one is drawn as such. Neither is the default button unless
    // it is the only one.
    enum class Role { plain, cancel, destructive };
    QString message;
    QString informativeText;
    // Button titles in the order they are added; the first one is the
    // default. Empty means a single "OK".
    QStringList buttons;
    // The role of each button by index; missing entries are plain.
    QList<Role> roles;
    Style style = Style::informational;
    // With a placeholder, a single-line text field sits above the buttons
    // (runTextFieldAlert()).
    std::optional<QString> textFieldPlaceholder;

    Role roleOf(int index) const { return index >= 0 && index < roles.size() ? roles[index] : Role::plain; }
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    // Runs the alert modally over `parent` (may be null) and returns the index
    // of the chosen button in `request.buttons` (0 for the single "OK"), or -1
    // when it was closed without a choice.
    virtual int runAlert(const AlertRequest& request, QWidget* parent) = 0;

    // The same with the request's text field, which starts with `text` and
    // leaves what the user typed there, whichever button closed the alert.
    virtual int runTextFieldAlert(const AlertRequest& request, QString& text, QWidget* parent)
    {
        Q_UNUSED(text);
        return runAlert(request, parent);
    }

    // A panel that chooses exactly one existing folder, starting in
    // `startFolder` (which need not exist). None when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& message, const QString& startFolder, QWidget* parent)
        = 0;
};
