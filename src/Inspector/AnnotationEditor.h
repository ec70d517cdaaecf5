// The editor of one selected annotation: a read-only shape and duration
// header, then the controls that suit its shape (arrow, rectangle or text),
// then "Delete Annotation".
//
// Rows by shape (a row is built once and shown only where it applies):
//   row                        arrow          rectangle      text
//   Shape, Duration            yes            yes            yes
//   Text box                   -              -              yes
//   Stroke palette             without None   with None      with None
//   Fill palette               -              yes            yes
//   Font Size, Font, Align,
//   Vertical                   -              -              yes
//   Corners                    with a fill    with a fill    yes
//   Width                      yes            yes            -
//   Delete Annotation          yes            yes            yes
// An annotation has a fill when it has a background colour or a blur fill.
//
// The sliders report once, at release; the text box commits when it loses
// the focus or goes away; palettes and buttons report at once (a fill choice
// sends the blur flag first, then the colour). "Delete Annotation" commits
// the text being typed, with this annotation's id, before it deletes.
#pragma once

#include <array>

#include "Inspector/ItemEditor.h"
#include "Model/AnnotationColor.h"
#include "Model/Uuid.h"

class AlignmentButton;
class AnnotationTextBox;
class BorderedButton;
class ColorPalette;
class CommitOnReleaseSlider;
class FontPicker;
class InspectorSymbol;
class InspectorText;

class AnnotationEditor : public ItemEditor {
    Q_OBJECT
public:
    // The presets of the "Stroke" and "Fill" palettes, in order.
    static const std::vector<AnnotationColor>& colorPresets();

    AnnotationEditor(Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    // The names of the rows shown, top to bottom ("Shape", "Duration", "Text",
    // "Stroke", "Fill", "Font Size", "Font", "Align", "Vertical", "Corners",
    // "Width", "Delete Annotation").
    QStringList visibleRows() const;
    QString shapeText() const;
    QString shapeSymbol() const;
    QString durationText() const;
    AnnotationTextBox* textBox() const { return m_textBox; }
    ColorPalette* strokePalette() const { return m_stroke; }
    ColorPalette* fillPalette() const { return m_fill; }
    CommitOnReleaseSlider* fontSizeSlider() const { return m_fontSize; }
    FontPicker* fontPicker() const { return m_font; }
    AlignmentButton* alignButton(int index) const { return m_align[size_t(index)]; }
    AlignmentButton* verticalButton(int index) const { return m_vertical[size_t(index)]; }
    CommitOnReleaseSlider* cornersSlider() const { return m_corners; }
    CommitOnReleaseSlider* widthSlider() const { return m_width; }
    BorderedButton* deleteButton() const { return m_delete; }

private:
    void deleteAnnotation();

    Uuid m_id;
    std::vector<std::pair<QString, QWidget*>> m_rows;
    InspectorSymbol* m_shapeSymbol = nullptr;
    InspectorText* m_shapeName = nullptr;
    InspectorText* m_duration = nullptr;
    AnnotationTextBox* m_textBox = nullptr;
    ColorPalette* m_stroke = nullptr;
    ColorPalette* m_fill = nullptr;
    CommitOnReleaseSlider* m_fontSize = nullptr;
    FontPicker* m_font = nullptr;
    std::array<AlignmentButton*, 4> m_align {};
    std::array<AlignmentButton*, 3> m_vertical {};
    CommitOnReleaseSlider* m_corners = nullptr;
    CommitOnReleaseSlider* m_width = nullptr;
    BorderedButton* m_delete = nullptr;
    // The actions of the buttons, as last handed.
    std::function<void(Uuid)> m_onDelete;
    std::function<void(Uuid, AnnotationTextAlignment)> m_onAlign;
    std::function<void(Uuid, AnnotationVerticalAlignment)> m_onVertical;
};
