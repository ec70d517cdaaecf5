/*
 * Puts the widget from the first fill() that yields one into a column without margins; a null
 * result leaves a later call free to try again.
 */
#include <QVBoxLayout>

#include "Inspector/PickerSlot.h"

PickerSlot::PickerSlot(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void PickerSlot::fill(const std::function<QWidget*(QWidget* parent)>& make)
{
    if (m_picker || !make)
        return;
    m_picker = make(this);
    if (m_picker)
        layout()->addWidget(m_picker);
}
