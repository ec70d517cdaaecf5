/*
 * Drives the screen tab: the canvas rows with an optional background image picker, and the crop
 * rows. The crop is kept in the styling as a rectangle in fractions of the frame, while the
 * sliders work in percent; edgePercent and movingEdge convert between the two. A drag rewrites the
 * styling through a binding, and the apply callback commits it. The crop editor's on/off state is
 * shared by the edit button, the crop switch and the edge sliders, which coordinate through a flag
 * in the panel state.
 */
#include <algorithm>

#include <QPushButton>

#include "Inspector/CanvasPage.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PickerSlot.h"

using namespace InspectorPage;

CanvasSectionContent::CanvasSectionContent(QWidget* parent)
    : FrameStylingPiece(QStringLiteral("canvasSectionContent"), parent)
{
    addFrameRows();
    m_image = add(new PickerSlot(QStringLiteral("ImagePickerSection")));
}

void CanvasSectionContent::update()
{
    const InspectorPanelInputs& in = inputs();
    const ScreenStyling styling = in.styling();
    const Binding<ScreenStyling> screen = live(&InspectorPanelInputs::styling);
    updateFrameRows(screen, &InspectorPanelInputs::onApplyStyling, { .paddingPercent = 20, .cornerRadius = 200 },
        ImageFill::offered);

    const bool image = styling.fillType == FillType::image;
    if (image && in.pickers) {
        // The factory and the recorded size are captured by value, so the builder does not depend
        // on this call's locals. Without a factory it yields no widget, and an unknown size is
        // passed on as an empty optional.
        const auto make = in.pickers->backgroundImage;
        const auto size = in.recordedScreenSize;
        m_image->fill([this, make, screen, size](QWidget* parent) -> QWidget* {
            if (!make)
                return nullptr;
            std::optional<QSizeF> recorded;
            if (size)
                recorded = QSizeF(size->width, size->height);
            return make(
                screen, recorded, [this] { call(inputs().onApplyStyling); }, parent);
        });
    }
    // Comes after fill, so a picker made in this pass can be refreshed too. The slot may still be
    // empty, hence the check.
    if (image && m_image->picker() && in.pickers && in.pickers->refreshBackgroundImage)
        in.pickers->refreshBackgroundImage(m_image->picker());

    shadowSlider()->setVisible(styling.paddingPercent > 0);
    m_image->setVisible(image);
}

// Right and bottom are positions measured from the frame's left and top, not widths: the default
// crop, origin 0.1 and span 0.8, shows 10 and 90 on both axes.
double CropSectionContent::edgePercent(const Rect& crop, Edge edge)
{
    switch (edge) {
    case Edge::left:
        return crop.origin.x * 100;
    case Edge::right:
        return (crop.origin.x + crop.size.width) * 100;
    case Edge::top:
        return crop.origin.y * 100;
    case Edge::bottom:
        return (crop.origin.y + crop.size.height) * 100;
    }
    return 0;
}

Rect CropSectionContent::movingEdge(const Rect& crop, Edge edge, double percent)
{
    Rect result = crop;
    const double v = percent / 100;
    // The leading edges move with the trailing edge fixed; the trailing edges
    // move with the origin fixed.
    const auto leading = [&](double& origin, double& span) {
        // The trailing edge is computed before the origin changes, since the new span is measured
        // from it. With origin 0.1 and span 0.8, moving left to 88% is held at 0.85 by the minimum
        // span, leaving 0.05. The outer limit keeps the origin from going below 0.
        const double trailing = origin + span;
        origin = std::max(std::min(v, trailing - kMinimumSpan), 0.0);
        span = trailing - origin;
    };
    const auto trailing = [&](double origin, double& span) {
        // The minimum span is applied last and so wins over the requested position: with the
        // origin at 0.1, moving right to 5% ends at 0.15. An origin of at most 0.95 keeps the end
        // within the frame.
        const double end = std::max(std::min(v, 1.0), origin + kMinimumSpan);
        span = end - origin;
    };
    switch (edge) {
    case Edge::left:
        leading(result.origin.x, result.size.width);
        break;
    case Edge::right:
        trailing(result.origin.x, result.size.width);
        break;
    case Edge::top:
        leading(result.origin.y, result.size.height);
        break;
    case Edge::bottom:
        trailing(result.origin.y, result.size.height);
        break;
    }
    return result;
}

CropSectionContent::CropSectionContent(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("cropSectionContent"), parent)
{
    m_enable = add(new InspectorToggle({}));
    m_edit = add(new QPushButton);
    m_edit->setFont(InspectorStyle::font(11));
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        // Opening the editor commits nothing; closing it applies the crop drawn in the meantime.
        if (inputs().isEditingCrop()) {
            write(inputs().isEditingCrop, false);
            call(inputs().onApplyStyling);
        } else {
            write(inputs().isEditingCrop, true);
        }
        scheduleUpdate();
    });
    for (auto*& edge : m_edges)
        edge = add(new LabeledSlider({}));
}

// Called with true when an edge slider is grabbed and false when it is released. The flag records
// that the grab opened the editor. If it was already open, the grab leaves the flag unset and the
// release then leaves the editor open.
void CropSectionContent::edgeEditingChanged(bool editing)
{
    InspectorPanelState& panel = state();
    if (editing) {
        if (inputs().isEditingCrop())
            return;
        write(inputs().isEditingCrop, true);
        panel.cropSliderStartedEditMode = true;
    } else {
        if (!panel.cropSliderStartedEditMode)
            return;
        write(inputs().isEditingCrop, false);
        panel.cropSliderStartedEditMode = false;
    }
    scheduleUpdate();
}

void CropSectionContent::update()
{
    const InspectorPanelInputs& in = inputs();
    const ScreenStyling styling = in.styling();
    // Cropping has no switch of its own in the styling: a rectangle equal to the full frame means
    // no crop.
    const bool cropped = !(styling.cropRect == kUnitRect);
    m_enable->setInputs({ tr("Enable crop"), cropped, [this](bool on) {
                             ScreenStyling next = inputs().styling();
                             next.cropRect = on ? kEnabledCrop : kUnitRect;
                             write(inputs().styling, next);
                             // The edit button disappears with the crop, so the editor is closed
                             // here too.
                             if (!on)
                                 write(inputs().isEditingCrop, false);
                             call(inputs().onApplyStyling);
                             scheduleUpdate();
                         } });
    m_edit->setText(in.isEditingCrop() ? tr("Done editing") : tr("Edit region on preview"));
    // The limits leave room for the 5% minimum span: leading edges stop at 95, trailing edges
    // start at 5.
    static const struct {
        const char* label;
        Edge edge;
        double lower, upper;
    } kEdges[] = { { "Left", Edge::left, 0, 95 }, { "Right", Edge::right, 5, 100 }, { "Top", Edge::top, 0, 95 },
        { "Bottom", Edge::bottom, 5, 100 } };
    for (const auto& e : kEdges) {
        const Edge edge = e.edge;
        // Both directions read the styling at the moment of the call, so a drag step builds on the
        // crop left by the previous one and keeps the other styling fields as they are now.
        const Binding<double> value { [this, edge] { return edgePercent(inputs().styling().cropRect, edge); },
            [this, edge](const double& percent) {
                ScreenStyling next = inputs().styling();
                next.cropRect = movingEdge(next.cropRect, edge, percent);
                write(inputs().styling, next);
            } };
        m_edges[int(edge)]->setInputs(slider(
            tr(e.label), value, e.lower, e.upper, QStringLiteral("%"), 1, [this] { call(inputs().onApplyStyling); },
            [this](bool editing) { edgeEditingChanged(editing); }));
        m_edges[int(edge)]->setVisible(cropped);
    }
    m_edit->setVisible(cropped);
}
