// The project-name field in the middle of the editor's toolbar: a single-line
// field whose Return commits, Tab commits and gives up the focus (the key goes
// no further), Escape reverts, and whose focus changes are reported.
// Main thread.
#pragma once

#include <QLineEdit>

class TitleField : public QLineEdit {
    Q_OBJECT
public:
    explicit TitleField(QWidget* parent = nullptr);

signals:
    void submitted();
    void tabPressed();
    void escapePressed();
    void focusChanged(bool focused);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
