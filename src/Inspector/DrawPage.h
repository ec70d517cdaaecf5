// The draw tab's page: the three annotation tools as toggling chips in a
// flowing row, and while a tool is armed the hint "Draw on preview to add
// annotation". The tool travels through the binding alone.
#pragma once

#include <array>

#include "Inspector/InspectorPagePiece.h"
#include "Model/Annotation.h"

class InspectorText;
class PresetChip;

class AnnotationToolControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit AnnotationToolControls(QWidget* parent = nullptr);

    // "Arrow", "Rectangle", "Text", in this order.
    PresetChip* toolButton(int index) const { return m_buttons[index]; }
    InspectorText* hint() const { return m_hint; }

protected:
    void update() override;

private:
    std::array<PresetChip*, 3> m_buttons {};
    InspectorText* m_hint = nullptr;
};
