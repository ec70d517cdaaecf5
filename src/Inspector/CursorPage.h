// The cursor tab's page: "Clicks" (indicator switch, click volume, indicator
// style and size, click-sound pack) and "Cursor" (pointer switch, scale,
// cursor pack). The rows under a switch exist only while it is on.
#pragma once

#include <QList>

#include "Inspector/InspectorPagePiece.h"
#include "Inspector/SegmentedPicker.h"

class InspectorToggle;
class LabeledPicker;
class LabeledSlider;
class PickerSlot;

class ClickIndicatorControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit ClickIndicatorControls(QWidget* parent = nullptr);

    // "Ring" 0, "Crosshair" 2, "Ripple" 3, "Spotlight" 4: code 1 has no row.
    static QList<SegmentedPicker::Option> styleOptions();

    InspectorToggle* indicatorSwitch() const { return m_switch; }
    LabeledSlider* volumeSlider() const { return m_volume; }
    LabeledPicker* stylePicker() const { return m_style; }
    LabeledSlider* sizeSlider() const { return m_size; }
    PickerSlot* soundPicker() const { return m_sounds; }

protected:
    void update() override;

private:
    InspectorToggle* m_switch = nullptr;
    LabeledSlider* m_volume = nullptr;
    LabeledPicker* m_style = nullptr;
    LabeledSlider* m_size = nullptr;
    PickerSlot* m_sounds = nullptr;
};

class CursorControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit CursorControls(QWidget* parent = nullptr);

    LabeledSlider* scaleSlider() const { return m_scale; }

protected:
    void update() override;

private:
    InspectorToggle* m_switch = nullptr;
    LabeledSlider* m_scale = nullptr;
    PickerSlot* m_packs = nullptr;
};
