// A sheet of a window: a window-modal dialog that holds one view. The view
// closes the sheet through the dismiss action it was given; Escape dismisses it
// too. dismissed() is emitted exactly once, however the sheet was closed.
#pragma once

#include <functional>

#include <QDialog>

class SheetDialog : public QDialog {
    Q_OBJECT
public:
    // `makeContent` receives the dismiss action and the parent for the view.
    SheetDialog(QWidget* window, const QString& title,
        const std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>& makeContent);

    QWidget* content() const { return m_content; }
    bool isDismissed() const { return m_dismissed; }
    void dismiss();

signals:
    void dismissed();

private:
    QWidget* m_content = nullptr;
    bool m_dismissed = false;
};
