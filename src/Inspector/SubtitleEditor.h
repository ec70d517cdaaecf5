// The editor of one selected subtitle: its text (previewed while typing,
// committed when editing ends), duration and time span, "Split at Playhead"
// and a delete button. It shows nothing at all when the subtitle is missing.
// Its text field belongs to this subtitle: selecting another one builds a new
// editor (the old field commits first, with the old id), while new inputs for
// the same subtitle keep the field and its focus. Split and delete commit the
// text being typed, with this subtitle's id, before they act.
#pragma once

#include <functional>

#include "Inspector/ItemEditor.h"
#include "Model/Uuid.h"

class BorderedButton;
class InspectorText;
class SubtitleTextEditor;

class SubtitleEditor : public ItemEditor {
    Q_OBJECT
public:
    SubtitleEditor(Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    SubtitleTextEditor* textEditor() const { return m_text; }
    QString durationText() const;
    QString timeText() const;
    BorderedButton* splitButton() const { return m_split; }
    BorderedButton* deleteButton() const { return m_delete; }

private:
    // Commits the typed text, then runs `action` with this subtitle's id.
    void commitThen(const std::function<void(Uuid)>& action);

    Uuid m_id;
    SubtitleTextEditor* m_text = nullptr;
    InspectorText* m_duration = nullptr;
    InspectorText* m_time = nullptr;
    BorderedButton* m_split = nullptr;
    BorderedButton* m_delete = nullptr;
    std::function<void(Uuid)> m_onSplit;
    std::function<void(Uuid)> m_onDelete;
};
