// The rows that style every subtitle at once: size, font, text colour, fill
// colour and, when the subtitles carry word timings, word highlighting. It
// holds the style as plain values and reports each change once through its
// callbacks; it changes nothing itself.
//
// The size slider moves a local size (localFontSize, 32 until the first
// inputs, then following every change of `fontSize`); the subtitles are
// restyled once, at the release, with the unrounded local size.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "Model/AnnotationColor.h"

class ColorPalette;
class FontPicker;
class InspectorDivider;
class LabeledSlider;
class InspectorToggle;

class SubtitleStylingControls : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        double fontSize = 32;
        QString fontFamily;
        AnnotationColor textColor;
        AnnotationColor backgroundColor;
        bool highlightEnabled = false;
        AnnotationColor highlightColor;
        bool hasWordTimings = false;
        std::function<void(double)> onFontSizeChanged;
        std::function<void(const QString&)> onFontFamilyChanged;
        std::function<void(const AnnotationColor&)> onTextColorChanged;
        std::function<void(const AnnotationColor&)> onBackgroundColorChanged;
        std::function<void(bool)> onHighlightEnabledChanged;
        std::function<void(const AnnotationColor&)> onHighlightColorChanged;
    };

    // The presets of the "Text" and "Highlight" palettes, and of "Fill".
    static const std::vector<AnnotationColor>& textColorPresets();
    static const std::vector<AnnotationColor>& fillColorPresets();

    explicit SubtitleStylingControls(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    double localFontSize() const { return m_localFontSize; }
    LabeledSlider* sizeSlider() const { return m_size; }
    ColorPalette* textPalette() const { return m_text; }
    ColorPalette* fillPalette() const { return m_fill; }
    // Shown only with word timings (the palette only while highlighting is on).
    InspectorToggle* highlightSwitch() const { return m_highlight; }
    ColorPalette* highlightPalette() const { return m_highlightColor; }

private:
    void apply();

    Inputs m_inputs;
    double m_localFontSize = 32;
    LabeledSlider* m_size = nullptr;
    FontPicker* m_font = nullptr;
    ColorPalette* m_text = nullptr;
    ColorPalette* m_fill = nullptr;
    InspectorDivider* m_divider = nullptr;
    InspectorToggle* m_highlight = nullptr;
    ColorPalette* m_highlightColor = nullptr;
};
