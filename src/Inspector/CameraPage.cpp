/*
 * Fills the camera tab's two groups of rows from the panel inputs. The constructors create the
 * rows empty, and update() hands them values, callbacks and visibility. Edits travel the other
 * way: a row writes one field of the styling through a binding, then the apply callback commits
 * it. Picker and switch changes also schedule another update, because they can change which rows
 * show or what a row was handed by value.
 */
#include <cmath>

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Inspector/CameraPage.h"
#include "Inspector/InspectorSpinner.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"

using namespace InspectorPage;

CameraBackgroundControls::CameraBackgroundControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("cameraBackgroundControls"), parent)
{
    m_progress = add(new QWidget);
    auto* column = new QVBoxLayout(m_progress);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new InspectorSpinner(m_progress));
    m_progressText = new InspectorText(QString(), InspectorStyle::font(11), 2, m_progress);
    line->addWidget(m_progressText, 1);
    column->addLayout(line);
    m_bar = new QProgressBar(m_progress);
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percentage in
    // the text.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: "
                                        "rgba(128,128,128,60); } QProgressBar::chunk { border-radius: 3px; "
                                        "background: #0a84ff; }"));
    column->addWidget(m_bar);
    m_mode = add(new LabeledPicker({}));
    m_blur = add(new LabeledSlider({}));
}

// Truncates instead of rounding, so 0.999 reads 99% and 100% does not appear before progress
// reaches 1. The finite check comes first because converting NaN or infinity to an integer is
// undefined.
QString CameraBackgroundControls::progressText(double progress)
{
    if (!std::isfinite(progress))
        return QStringLiteral("Processing... --%");
    return QStringLiteral("Processing... %1%").arg(qint64(std::trunc(progress * 100)));
}

void CameraBackgroundControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const CameraStyling styling = in.cameraStyling();
    const bool generating = in.isMaskGenerating;
    m_progress->setVisible(generating);
    m_progressText->setText(progressText(in.maskProgress));
    // Clamped to the bar's range and rounded: 0.4256 gives 426 of 1000, while the text reads 42%.
    // A progress that is not finite empties the bar.
    m_bar->setValue(
        std::isfinite(in.maskProgress) ? int(std::lround(std::clamp(in.maskProgress, 0.0, 1.0) * 1000)) : 0);
    const Binding<CameraStyling> camera = live(&InspectorPanelInputs::cameraStyling);
    // The callback is looked up through inputs() when the choice is made, not captured now, so it
    // is the current one that runs. The update that follows shows or hides the blur slider for the
    // new mode.
    const std::function<void(const int&)> commit = [this](const int&) {
        call(inputs().onApplyCameraStyling);
        scheduleUpdate();
    };
    m_mode->setInputs({ tr("Background"),
        reportingChanges(Bindings::asInt(Bindings::field(camera, &CameraStyling::backgroundMode)), commit),
        { { tr("None"), int(CameraBackgroundMode::none) }, { tr("Blur"), int(CameraBackgroundMode::blur) },
            { tr("Remove"), int(CameraBackgroundMode::transparent) } } });
    m_blur->setInputs(slider(tr("Blur"), Bindings::field(camera, &CameraStyling::backgroundBlurAmount), 1, 30,
        QString(), 0, [this] { call(inputs().onApplyCameraStyling); }));
    // While a mask is being generated the progress row replaces both controls. Otherwise the
    // picker shows, and the blur amount joins it in blur mode.
    m_mode->setVisible(!generating);
    m_blur->setVisible(!generating && styling.backgroundMode == CameraBackgroundMode::blur);
}

CameraFrameControls::CameraFrameControls(QWidget* parent)
    : FrameStylingPiece(QStringLiteral("cameraFrameControls"), parent)
{
    m_size = add(new LabeledSlider({}));
    m_shape = add(new LabeledPicker({}));
    m_autoFrame = add(new InspectorToggle({}));
    m_autoFrame->setToolTip(tr("Recenters the camera crop on the detected person. Disable if the framing wobbles in "
                               "low light \u2014 the crop pins to dead center instead."));
    addFrameRows();
}

void CameraFrameControls::update()
{
    const CameraStyling styling = inputs().cameraStyling();
    const Binding<CameraStyling> camera = live(&InspectorPanelInputs::cameraStyling);
    const std::function<void(const int&)> commit = [this](const int&) {
        call(inputs().onApplyCameraStyling);
        scheduleUpdate();
    };
    m_size->setInputs(slider(tr("Size"), Bindings::field(camera, &CameraStyling::sizePercent), 10, 40,
        QStringLiteral("%"), 0, [this] { call(inputs().onApplyCameraStyling); }));
    m_shape->setInputs(
        { tr("Shape"), reportingChanges(Bindings::asInt(Bindings::field(camera, &CameraStyling::maskShape)), commit),
            { { tr("Landscape"), int(CameraMaskShape::roundedRect) }, { tr("Circle"), int(CameraMaskShape::circle) },
                { tr("Square"), int(CameraMaskShape::square) }, { tr("Portrait"), int(CameraMaskShape::portrait) } } });
    // The field is optional, and unset counts as on. The switch gets a plain value, not a binding,
    // so its callback has to write the field, commit and schedule the update itself. Once toggled,
    // the field holds an explicit true or false.
    m_autoFrame->setInputs({ tr("Auto-frame face"), styling.autoFrameFace.value_or(true), [this, camera](bool on) {
                                Bindings::field(camera, &CameraStyling::autoFrameFace).write(std::optional<bool>(on));
                                call(inputs().onApplyCameraStyling);
                                scheduleUpdate();
                            } });
    updateFrameRows(camera, &InspectorPanelInputs::onApplyCameraStyling, { .paddingPercent = 15, .cornerRadius = 248 },
        ImageFill::notOffered);

    // Auto-framing is offered when the shape is not landscape and a background mode is active: a
    // circle with blur shows the switch, a circle with no background effect hides it.
    m_autoFrame->setVisible(
        styling.maskShape != CameraMaskShape::roundedRect && styling.backgroundMode != CameraBackgroundMode::none);
    // A circle has no corners to round.
    cornersSlider()->setVisible(styling.maskShape != CameraMaskShape::circle);
}
