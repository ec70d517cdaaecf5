// The inspector panel: a header naming what is inspected, a divider, and a
// scrolling area holding either the editor of the one selected timeline item
// or the page of the active tab.
//
// Update in place: setInputs() with new inputs sets the header and hands the
// inputs to the shown content, which only sets values. New content widgets are
// built only when the content key (tab, selection kind, item) changes; the old
// content is hidden first (a subtitle field commits its pending text then) and
// deleted later, so a control whose own callback changed the selection is not
// deleted under its feet. Inputs handed in while the panel is applying earlier
// ones (from a callback) are applied right after.
#pragma once

#include <QWidget>

#include "Inspector/InspectorPanelFrame.h"
#include "Inspector/InspectorPanelInputs.h"

class InspectorContent;
class InspectorText;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    // The panel's width when the editor window first shows it.
    static constexpr int kDefaultWidth = 340;

    explicit InspectorPanel(InspectorPanelInputs inputs, QWidget* parent = nullptr);
    void setInputs(InspectorPanelInputs inputs);
    const InspectorPanelInputs& inputs() const { return m_inputs; }
    InspectorPanelState& state() { return m_state; }

    // The close button's action: select the track of the selected item.
    void closeItemEditor();

    InspectorContent* content() const { return m_content; }
    InspectorPanelFrame::ContentKey contentKey() const { return m_key; }
    QString headerTitleText() const;
    QString headerTrackText() const;
    // Hidden unless an item editor shows.
    QAbstractButton* closeButton() const { return m_close; }
    QScrollArea* scrollArea() const { return m_scroll; }

    QSize sizeHint() const override { return { kDefaultWidth, 600 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    InspectorContent* buildContent(const InspectorPanelFrame::ContentKey& key);

    InspectorPanelInputs m_inputs;
    InspectorPanelState m_state;
    InspectorPanelFrame::ContentKey m_key;
    bool m_hasContent = false;
    bool m_applying = false;
    bool m_reapply = false;
    InspectorText* m_title = nullptr;
    InspectorText* m_track = nullptr;
    QAbstractButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_stack = nullptr;
    InspectorContent* m_content = nullptr;
};
