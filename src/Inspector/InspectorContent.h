// One piece of the inspector panel's content: a tab page, a piece of a page
// (the rows of one titled section), or the editor of one selected item.
//
// The panel builds a piece when what it shows changes (tab, selection kind,
// item) and from then on only hands it new inputs; a piece sets the values of
// the widgets it built and builds nothing new unless its own structure
// changes, so a slider being dragged or a focused field survives model
// updates. `inputs` is the panel's own copy: the reference stays valid, and
// holds the latest inputs, for as long as the piece lives, so callbacks may
// read actions from it at event time. `state` is the panel's own state.
#pragma once

#include <QWidget>

#include "Inspector/InspectorPanelInputs.h"

class InspectorContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Shows the current inputs. Never reports an edit.
    virtual void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) = 0;
};

// An empty, named piece that stands in for a page or editor still to come.
class InspectorStandIn : public InspectorContent {
    Q_OBJECT
public:
    explicit InspectorStandIn(const QString& name, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    void setInputs(const InspectorPanelInputs&, InspectorPanelState&) override { }

private:
    QString m_name;
};
