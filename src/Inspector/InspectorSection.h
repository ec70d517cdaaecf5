// A titled, boxed group of rows: the caption in capitals above a rounded box
// whose rows stack 10 points apart, each as wide as the box and aligned to its
// leading edge.
#pragma once

#include <QWidget>

class QVBoxLayout;
class InspectorText;

class InspectorSection : public QWidget {
    Q_OBJECT
public:
    // `title` is shown as given, in upper case. Rows are added with addRow().
    explicit InspectorSection(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Appends a row (the section takes ownership).
    void addRow(QWidget* row);
    // The box's layout, for builders that manage the rows themselves.
    QVBoxLayout* rows() const { return m_rows; }

private:
    QString m_title;
    InspectorText* m_caption = nullptr;
    QWidget* m_box = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
