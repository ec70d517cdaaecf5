// The container of one tab's page: the page's titled sections (or its plain
// stack) one under the other, 14 points apart, each holding its named piece
// of content. The audio page holds one section per audio track, in the
// order of `tracks`, and rebuilds only when that list of tracks changes.
#pragma once

#include <vector>

#include "Inspector/InspectorContent.h"
#include "Inspector/InspectorTab.h"

class QVBoxLayout;

class InspectorTabPage : public InspectorContent {
    Q_OBJECT
public:
    InspectorTabPage(InspectorTab tab, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    InspectorTab tab() const { return m_tab; }
    // The pieces in order (for the audio page, one per audio track).
    const std::vector<InspectorContent*>& pieces() const { return m_pieces; }

private:
    void addSection(const QString& title, InspectorContent* piece);
    void addStack(InspectorContent* piece);

    InspectorTab m_tab;
    QVBoxLayout* m_column = nullptr;
    std::vector<InspectorContent*> m_pieces;
    std::vector<QWidget*> m_blocks;
    std::vector<TrackID> m_audioTracks;
};
