// The screen tab's page: "Canvas" (padding, corners, shadow, the fill and its
// colours, angle or background image) and "Crop" (the crop switch, the edit
// button and the four edge sliders). Sliders write the bound styling during a
// drag and apply it once at release; a fill choice, an accepted colour dialog,
// the crop switch and "Done editing" apply at once.
//
// Crop editing: a grabbed edge slider turns the preview's crop editor on when
// it was off, and its release turns it off again (the panel remembers which
// slider did it); with the editor opened by the button it stays open.
#pragma once

#include "Inspector/FrameStylingPiece.h"
#include "Model/Geometry.h"

class InspectorToggle;
class LabeledPicker;
class LabeledSlider;
class PickerSlot;
class QPushButton;

class CanvasSectionContent : public FrameStylingPiece {
    Q_OBJECT
public:
    explicit CanvasSectionContent(QWidget* parent = nullptr);

protected:
    void update() override;

private:
    PickerSlot* m_image = nullptr;
};

class CropSectionContent : public InspectorPagePiece {
    Q_OBJECT
public:
    enum class Edge { left, right, top, bottom };
    // The smallest cropped width and height, as a fraction of the frame.
    static constexpr double kMinimumSpan = 0.05;
    static constexpr Rect kUnitRect { { 0, 0 }, { 1, 1 } };
    static constexpr Rect kEnabledCrop { { 0.1, 0.1 }, { 0.8, 0.8 } };

    // What an edge slider shows, in percent.
    static double edgePercent(const Rect& crop, Edge edge);
    // The crop with one edge moved to `percent`, the opposite edge kept and
    // the region kept at least kMinimumSpan wide and high.
    static Rect movingEdge(const Rect& crop, Edge edge, double percent);

    explicit CropSectionContent(QWidget* parent = nullptr);

    InspectorToggle* enableSwitch() const { return m_enable; }
    QPushButton* editButton() const { return m_edit; }
    LabeledSlider* edgeSlider(Edge edge) const { return m_edges[int(edge)]; }

protected:
    void update() override;

private:
    void edgeEditingChanged(bool editing);

    InspectorToggle* m_enable = nullptr;
    QPushButton* m_edit = nullptr;
    LabeledSlider* m_edges[4] {};
};
