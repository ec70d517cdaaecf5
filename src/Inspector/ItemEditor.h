// The frame of a selected-item editor: its content column (blocks 14 points
// apart) while the item is found, and in its place one line of not-found
// text, or nothing at all where the editor has none (a subtitle). The item is
// looked up afresh in every new set of inputs.
#pragma once

#include "Inspector/InspectorContent.h"

class InspectorSection;
class InspectorText;
class QVBoxLayout;

class ItemEditor : public InspectorContent {
    Q_OBJECT
public:
    // `notFound`: the text shown when the item is missing; empty for none.
    ItemEditor(const QString& objectName, const QString& notFound, QWidget* parent);

    bool isFound() const { return m_found; }
    QWidget* body() const { return m_body; }
    // The line shown instead of the body; null where the editor has none.
    InspectorText* notFoundLine() const { return m_notFound; }

protected:
    // The body's column, for the builder's blocks.
    QVBoxLayout* column() const { return m_column; }
    void setFound(bool found);
    // A caption-and-value row at the end of `section`; returns the value text.
    static InspectorText* addValueRow(InspectorSection* section, const QString& caption);
    // The item-count footer as the body's last block; returns its text.
    InspectorText* addFooter();

private:
    bool m_found = true;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
    InspectorText* m_notFound = nullptr;
};
