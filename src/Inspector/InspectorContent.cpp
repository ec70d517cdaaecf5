#include <QVBoxLayout>

#include "Inspector/InspectorContent.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

InspectorStandIn::InspectorStandIn(const QString& name, QWidget* parent)
    : InspectorContent(parent)
    , m_name(name)
{
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new InspectorText(name, InspectorStyle::font(10), 3, this));
}
