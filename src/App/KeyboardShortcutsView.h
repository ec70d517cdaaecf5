// The read-only reference sheet of the application's keyboard shortcuts, in
// six titled sections. It closes with "Done" or Escape, both of which call the
// presenter's dismiss action.
#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class QScrollArea;

class KeyboardShortcutsView : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString action;
        QString keys;
    };
    struct Section {
        QString title;
        QList<Row> rows;
    };
    // The table shown, in display order.
    static QList<Section> sections();

    static constexpr int kWidth = 340;
    static constexpr int kHeight = 480;

    explicit KeyboardShortcutsView(std::function<void()> dismiss, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return m_done; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    std::function<void()> m_dismiss;
    QPushButton* m_done = nullptr;
    QScrollArea* m_scroll = nullptr;
};
