// The floating strip of nine tab buttons (one per InspectorTab, in order)
// with which the user picks the inspector's page. A click on a button, or
// Space on a focused one, writes the tab into `activeTab` and then calls
// onTabSelected, also for the active tab and also while the strip is dimmed
// (dimming disables nothing). While dimmed (an item is selected) the strip is
// at 65 % opacity and no button is highlighted; the change fades in 0.15 s.
// The strip keeps no state but how far it is scrolled: it shows its inputs.
#pragma once

#include <array>
#include <functional>

#include <QWidget>

#include "Inspector/Binding.h"
#include "Inspector/InspectorTab.h"

class QAbstractButton;
class QGraphicsOpacityEffect;
class QVariantAnimation;

class InspectorIconSidebar : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Binding<InspectorTab> activeTab;
        bool isDimmed = false;
        std::function<void()> onTabSelected; // empty: absent
    };

    // Room around the strip for its shadow (radius 8, 2 points down).
    static constexpr int kShadowMargin = 10;

    explicit InspectorIconSidebar(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    // Re-reads the active tab.
    void refresh();

    QAbstractButton* button(InspectorTab tab) const;
    // Whether the tab's button carries the light highlight.
    bool isHighlighted(InspectorTab tab) const;
    // The opacity the strip shows or fades to: 0.65 dimmed, else 1.
    double targetOpacity() const { return m_inputs.isDimmed ? 0.65 : 1.0; }
    double currentOpacity() const;
    // The strip's rectangle inside the widget (without the shadow margins).
    QRect stripRect() const;

    QSize sizeHint() const override;

    // A strip given less height than its sizeHint() shows part of its
    // buttons and scrolls with the wheel; a button taking the focus, and the
    // active tab, scroll into view. `scroll` is in points from the top. At
    // each cut end an arrow (a band of its own, shown only while more
    // buttons lie that way) tells that the strip goes on, and a click on it
    // scrolls one button further.
    int scroll() const { return m_scroll; }
    int maximumScroll() const;
    void setScroll(int scroll);
    void ensureVisible(InspectorTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int contentHeight();
    // The height between the strip's paddings, and the part of it that shows
    // buttons at `scroll` (less the bands of the arrows shown there).
    int innerHeight() const;
    int shownHeight(int scroll) const;

    Inputs m_inputs;
    InspectorTab m_shownTab = InspectorTab::screen;
    QWidget* m_clip = nullptr;
    std::array<QAbstractButton*, 9> m_buttons {};
    QAbstractButton* m_upArrow = nullptr;
    QAbstractButton* m_downArrow = nullptr;
    int m_scroll = 0;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation* m_fade = nullptr;
};
