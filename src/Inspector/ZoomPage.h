// The zoom tab's page: with zoom ranges, "Enable All Zoom" and the sections
// "All Zoom Levels" (a scale slider and four level chips) and "All Zoom
// Timing" (fade in, fade out, pan); always "Edge Slack" (the parallax slider
// once the canvas padding is 2 % or more, else an explanation) and "Zoom
// Ranges" (one row with a switch per range, or a hint). Its sliders commit
// once, at release; a field whose ranges disagree reads "Mixed".
#pragma once

#include <array>
#include <vector>

#include "Inspector/InspectorPagePiece.h"
#include "Model/Uuid.h"

class CommitOnReleaseSlider;
class InspectorSection;
class InspectorText;
class InspectorToggle;
class PresetChip;
class QVBoxLayout;

class ZoomPageControls : public InspectorPagePiece {
    Q_OBJECT
public:
    static constexpr std::array<double, 4> kLevelPresets { 1.25, 1.5, 2.0, 2.5 };
    static constexpr double kScaleTolerance = 0.001;
    static constexpr double kDurationTolerance = 0.005;
    static constexpr double kChipTolerance = 0.01;
    static constexpr double kEdgeSlackPadding = 2.0;

    // One field over all ranges: uniform when every value is strictly within
    // the tolerance of the first (then uniform and display are the first
    // value); otherwise mixed, uniform 0 and display the mean.
    struct Summary {
        bool mixed = false;
        double uniform = 0;
        double display = 0;
    };
    static Summary summarize(const std::vector<double>& values, double tolerance);

    explicit ZoomPageControls(QWidget* parent = nullptr);

    InspectorToggle* enableAllSwitch() const { return m_enableAll; }
    InspectorSection* levelsSection() const { return m_levels; }
    CommitOnReleaseSlider* scaleSlider() const { return m_scale; }
    PresetChip* levelChip(int index) const { return m_chips[size_t(index)]; }
    CommitOnReleaseSlider* fadeInSlider() const { return m_fadeIn; }
    CommitOnReleaseSlider* panSlider() const { return m_pan; }
    CommitOnReleaseSlider* slackSlider() const { return m_slack; }
    WrappingText* slackHint() const { return m_slackHint; }
    WrappingText* emptyListHint() const { return m_emptyHint; }
    // The list's switches, in the order of the ranges.
    const std::vector<InspectorToggle*>& rowSwitches() const { return m_rowSwitches; }

protected:
    void update() override;

private:
    void updateList();

    InspectorToggle* m_enableAll = nullptr;
    InspectorSection* m_levels = nullptr;
    InspectorSection* m_timing = nullptr;
    CommitOnReleaseSlider* m_scale = nullptr;
    std::array<PresetChip*, 4> m_chips {};
    CommitOnReleaseSlider* m_fadeIn = nullptr;
    CommitOnReleaseSlider* m_fadeOut = nullptr;
    CommitOnReleaseSlider* m_pan = nullptr;
    CommitOnReleaseSlider* m_slack = nullptr;
    WrappingText* m_slackHint = nullptr;
    WrappingText* m_emptyHint = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listRows = nullptr;
    std::vector<Uuid> m_rowIds;
    std::vector<QWidget*> m_rowWidgets;
    std::vector<InspectorText*> m_rowScales;
    std::vector<InspectorToggle*> m_rowSwitches;
};
