/*
 * Frames an editor with a body and an optional not-found line, of which at most one is meant to
 * show. Derived editors fill the body's column through column() and addFooter(), then call
 * setFound() as the item comes and goes. The body is only hidden, so its widgets outlive a missing
 * item.
 */
#include <QVBoxLayout>

#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditor.h"
#include "Inspector/ItemEditorWidgets.h"

ItemEditor::ItemEditor(const QString& objectName, const QString& notFound, QWidget* parent)
    : InspectorContent(parent)
{
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    outer->addWidget(m_body);
    if (!notFound.isEmpty()) {
        m_notFound = ItemEditorWidgets::notFoundText(notFound, this);
        // Matches m_found starting as true: a first setFound(true) returns early and would not
        // hide the line.
        m_notFound->hide();
        outer->addWidget(m_notFound);
    }
}

void ItemEditor::setFound(bool found)
{
    if (found == m_found)
        return;
    m_found = found;
    m_body->setVisible(found);
    if (m_notFound)
        m_notFound->setVisible(!found);
}

InspectorText* ItemEditor::addValueRow(InspectorSection* section, const QString& caption)
{
    auto* row = new QWidget(section);
    InspectorText* value = ItemEditorWidgets::valueRow(row, caption);
    section->addRow(row);
    return value;
}

InspectorText* ItemEditor::addFooter()
{
    auto* footer = new QWidget(m_body);
    InspectorText* text = ItemEditorWidgets::footer(footer);
    // Appends at the column's present end, so call this after the other blocks have been added.
    m_column->addWidget(footer);
    return text;
}
