/*
 * Edits all zoom ranges together and lists them one by one. The constructor builds the sections;
 * update() condenses each field over all ranges with field() and summarize() and gives the result
 * to its slider, then updateList() brings the rows in line with the ranges. Sliders and chips of
 * the upper sections call the handlers for all ranges, while a row's switch passes the id of its
 * own range. The row vectors run parallel to the ranges: index i means the same range in each.
 */
#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/PresetChip.h"
#include "Inspector/ZoomPage.h"

using namespace InspectorPage;

namespace {
// Collects one member from every range, in order. The pointer to member lets the scale and the
// three durations share this code.
std::vector<double> field(const std::vector<TimelineZoomRange>& ranges, double TimelineZoomRange::*member)
{
    std::vector<double> values;
    values.reserve(ranges.size());
    for (const TimelineZoomRange& range : ranges)
        values.push_back(range.*member);
    return values;
}
} // namespace

ZoomPageControls::Summary ZoomPageControls::summarize(const std::vector<double>& values, double tolerance)
{
    // Without values there is neither a first one to compare with nor a count to divide by, so the
    // result is the default: not mixed, all zero.
    if (values.empty())
        return {};
    const double first = values.front();
    double sum = 0;
    bool uniform = true;
    for (double value : values) {
        sum += value;
        // Each value is compared with the first, not with its neighbours. With a tolerance of
        // 0.005, the values 0.300, 0.304 and 0.296 are uniform although the last two lie 0.008
        // apart.
        uniform = uniform && std::abs(value - first) < tolerance;
    }
    if (uniform)
        return { false, first, first };
    // The mean only gives the knob a place to stand: scales 1.0 and 2.0 put it at 1.5.
    return { true, 0, sum / double(values.size()) };
}

ZoomPageControls::ZoomPageControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("zoomPageControls"), parent)
{
    rows()->setSpacing(16);
    m_enableAll = add(new InspectorToggle({}));

    m_levels = add(new InspectorSection(tr("All Zoom Levels")));
    m_scale = new CommitOnReleaseSlider({});
    m_levels->addRow(m_scale);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    for (size_t i = 0; i < kLevelPresets.size(); ++i) {
        const double level = kLevelPresets[i];
        auto* chip = new PresetChip(PresetChip::Look::preset, PresetChip::zoomText(level), QString(), chips);
        chipRow->addWidget(chip);
        m_chips[i] = chip;
        connect(
            chip, &QAbstractButton::clicked, this, [this, level] { call(inputs().onUpdateAllZoomRangeScales, level); });
    }
    m_levels->addRow(chips);

    m_timing = add(new InspectorSection(tr("All Zoom Timing")));
    m_fadeIn = new CommitOnReleaseSlider({});
    m_fadeOut = new CommitOnReleaseSlider({});
    m_pan = new CommitOnReleaseSlider({});
    m_timing->addRow(m_fadeIn);
    m_timing->addRow(m_fadeOut);
    m_timing->addRow(m_pan);

    auto* slack = add(new InspectorSection(tr("Edge Slack")));
    m_slack = new CommitOnReleaseSlider({});
    m_slackHint
        = new WrappingText(tr("Add canvas padding above 2% to enable \u2014 Edge Slack slides the screen over the "
                              "styled background, so there needs to be background visible."),
            10);
    slack->addRow(m_slack);
    slack->addRow(m_slackHint);

    auto* list = add(new InspectorSection(tr("Zoom Ranges")));
    m_emptyHint = new WrappingText(tr("No zoom ranges. Click + on the Screen track's Zoom lane to add one."), 11);
    list->addRow(m_emptyHint);
    m_list = new QWidget;
    m_listRows = new QVBoxLayout(m_list);
    m_listRows->setContentsMargins(0, 0, 0, 0);
    m_listRows->setSpacing(6);
    list->addRow(m_list);
}

void ZoomPageControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const auto& ranges = in.zoomRanges;
    const bool any = !ranges.empty();
    m_enableAll->setVisible(any);
    m_levels->setVisible(any);
    m_timing->setVisible(any);
    if (any) {
        // The switch shows on only if every range is enabled; a single disabled one turns it off.
        bool allEnabled = true;
        for (const TimelineZoomRange& range : ranges)
            allEnabled = allEnabled && range.enabled;
        m_enableAll->setInputs({ tr("Enable All Zoom"), allEnabled,
            [this](bool on) { call(inputs().onToggleAllZoomRangesEnabled, on); } });

        const Summary scale = summarize(field(ranges, &TimelineZoomRange::scale), kScaleTolerance);
        // "Mixed" is shown only at rest. During a drag the number appears, since that is the value
        // the release will give to all ranges.
        m_scale->setInputs({ tr("Scale"), scale.display,
            [mixed = scale.mixed](
                double v, bool editing) { return mixed && !editing ? tr("Mixed") : QString::asprintf("%.2fx", v); },
            1.0, 3.0, [this](double v) { call(inputs().onUpdateAllZoomRangeScales, v); } });
        // This tolerance is wider than the one for uniformity, so a common scale of 1.495 still
        // marks the 1.5 chip. Mixed scales mark none.
        for (size_t i = 0; i < kLevelPresets.size(); ++i)
            m_chips[i]->setSelected(!scale.mixed && std::abs(scale.uniform - kLevelPresets[i]) < kChipTolerance);

        // Capturing the ranges by reference is fine here because this helper runs only within
        // update(). The callbacks it creates live on in the slider, so they capture the flag, the
        // format and the action by value.
        const auto timing = [this, &ranges](CommitOnReleaseSlider* slider, const QString& label,
                                double TimelineZoomRange::*member, double lower, double upper, const char* format,
                                std::function<void(double)> InspectorPanelInputs::*action) {
            const Summary summary = summarize(field(ranges, member), kDurationTolerance);
            const QString fmt = QString::fromLatin1(format);
            slider->setInputs({ label, summary.display,
                [mixed = summary.mixed, fmt](double v, bool editing) {
                    // The temporary byte array lives until the end of the full expression, so its
                    // pointer stays valid throughout the asprintf call.
                    return mixed && !editing ? tr("Mixed") : QString::asprintf(fmt.toLatin1().constData(), v);
                },
                lower, upper, [this, action](double v) { call(inputs().*action, v); } });
        };
        timing(m_fadeIn, tr("Fade In"), &TimelineZoomRange::fadeInDuration, 0.1, 2.0, "%.1fs",
            &InspectorPanelInputs::onUpdateAllZoomRangeFadeInDurations);
        timing(m_fadeOut, tr("Fade Out"), &TimelineZoomRange::fadeOutDuration, 0.1, 2.0, "%.1fs",
            &InspectorPanelInputs::onUpdateAllZoomRangeFadeOutDurations);
        timing(m_pan, tr("Pan"), &TimelineZoomRange::panDuration, 0.05, 1.0, "%.2fs",
            &InspectorPanelInputs::onUpdateAllZoomRangePanDurations);
    }

    const bool slackEnabled = in.styling().paddingPercent >= kEdgeSlackPadding;
    m_slack->setVisible(slackEnabled);
    m_slackHint->setVisible(!slackEnabled);
    // Set even while the slider is hidden, so it already shows the current amount when the padding
    // reaches 2.
    m_slack->setInputs(
        { tr("Slack"), in.zoomParallaxAmount, [](double v, bool) { return QString::asprintf("%.2f", v); }, 0.0, 1.0,
            [this](double v) { call(inputs().onUpdateZoomParallaxAmount, v); } });
    updateList();
}

void ZoomPageControls::updateList()
{
    const auto& ranges = inputs().zoomRanges;
    std::vector<Uuid> ids;
    ids.reserve(ranges.size());
    for (const TimelineZoomRange& range : ranges)
        ids.push_back(range.id);
    // Rows are rebuilt only when the ids or their order change. A new scale or enabled flag keeps
    // the widgets, so a switch survives the update that its own click brings about.
    if (ids != m_rowIds) {
        for (QWidget* row : m_rowWidgets) {
            // Hidden at once so the old row does not show beside the new ones, but deleted later:
            // the rebuild may have been started from a switch in this very row, which must outlive
            // its own callback.
            row->hide();
            row->deleteLater();
        }
        // All three vectors must be cleared together, as the scales and switches are children of
        // the rows being deleted.
        m_rowWidgets.clear();
        m_rowScales.clear();
        m_rowSwitches.clear();
        m_rowIds = ids;
        for (const Uuid& id : ids) {
            auto* row = new QWidget(m_list);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* scale = new InspectorText(QString(), InspectorStyle::monoFont(11), 1, row);
            auto* toggle = new InspectorToggle({}, row);
            line->addWidget(scale);
            line->addStretch(1);
            line->addWidget(toggle);
            m_listRows->addWidget(row);
            m_rowWidgets.push_back(row);
            m_rowScales.push_back(scale);
            m_rowSwitches.push_back(toggle);
            Q_UNUSED(id);
        }
    }
    // Runs on every update, also without a rebuild. The indexes are valid because the rows now
    // match the ranges one to one. The callback captures the id, not the index, and drops the
    // switch's value because the handler takes only the id.
    for (size_t i = 0; i < ranges.size(); ++i) {
        const Uuid id = ranges[i].id;
        m_rowScales[i]->setText(QString::asprintf("%.1fx", ranges[i].scale));
        m_rowSwitches[i]->setInputs(
            { QString(), ranges[i].enabled, [this, id](bool) { call(inputs().onToggleZoomRangeEnabled, id); } });
    }
    m_emptyHint->setVisible(ranges.empty());
    m_list->setVisible(!ranges.empty());
}
