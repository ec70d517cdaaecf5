// The modal dialogs of the application shell (alerts and the folder panel),
// behind an interface so that tests answer them instead of a person.
// Main thread; each call returns when the dialog has been closed.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

struct AlertRequest {
    enum class Style { informational, warning };
    QString message;
    QString informativeText;
    // Button titles in the order they are added; the first one is the
    // default. Empty means a single "OK".
    QStringList buttons;
    Style style = Style::informational;
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    // Runs the alert modally over `parent` (may be null) and returns the index
    // of the chosen button in `request.buttons` (0 for the single "OK"), or -1
    // when it was closed without a choice.
    virtual int runAlert(const AlertRequest& request, QWidget* parent) = 0;

    // A panel that chooses exactly one existing folder, starting in
    // `startFolder` (which need not exist). None when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& message, const QString& startFolder, QWidget* parent)
        = 0;
};
