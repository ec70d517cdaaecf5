// The strip across the top of an editor window that says why the session
// cannot be edited there: it is open in another window (read-only here), or
// its folder is gone from the disk. Hidden while neither holds. It follows the
// light or dark appearance, also when that changes at run time.
// Main thread.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

class SessionNoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit SessionNoticeBar(QWidget* parent = nullptr);

    // Shows `title` (bold) over `detail`; an empty title hides the bar.
    void setNotice(const QString& title, const QString& detail);
    QString title() const;
    QString detail() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};
