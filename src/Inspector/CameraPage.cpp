#include <cmath>

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Inspector/CameraPage.h"
#include "Inspector/ColorWell.h"
#include "Inspector/InspectorSpinner.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"

using namespace InspectorPage;

Binding<QColor> InspectorPage::colorOf(Binding<CodableColor> stored)
{
    return { [stored] {
                const CodableColor c = stored();
                return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f);
            },
        [stored](const QColor& color) {
            const QColor rgb = color.toRgb();
            stored.write(CodableColor { rgb.redF(), rgb.greenF(), rgb.blueF() });
        } };
}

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
    m_bar->setValue(
        std::isfinite(in.maskProgress) ? int(std::lround(std::clamp(in.maskProgress, 0.0, 1.0) * 1000)) : 0);
    const Binding<CameraStyling> camera = live(&InspectorPanelInputs::cameraStyling);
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
    m_mode->setVisible(!generating);
    m_blur->setVisible(!generating && styling.backgroundMode == CameraBackgroundMode::blur);
}

CameraFrameControls::CameraFrameControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("cameraFrameControls"), parent)
{
    m_size = add(new LabeledSlider({}));
    m_shape = add(new LabeledPicker({}));
    m_autoFrame = add(new InspectorToggle({}));
    m_autoFrame->setToolTip(tr("Recenters the camera crop on the detected person. Disable if the framing wobbles in "
                               "low light \u2014 the crop pins to dead center instead."));
    m_padding = add(new LabeledSlider({}));
    m_corners = add(new LabeledSlider({}));
    m_shadow = add(new LabeledSlider({}));
    m_fill = add(new LabeledPicker({}));
    m_color = add(new ColorWell({}));
    m_start = add(new ColorWell({}));
    m_end = add(new ColorWell({}));
    m_angle = add(new LabeledSlider({}));
}

void CameraFrameControls::update()
{
    const CameraStyling styling = inputs().cameraStyling();
    const Binding<CameraStyling> camera = live(&InspectorPanelInputs::cameraStyling);
    const auto apply = [this] { call(inputs().onApplyCameraStyling); };
    const std::function<void(const int&)> commit = [this](const int&) {
        call(inputs().onApplyCameraStyling);
        scheduleUpdate();
    };
    const auto sliderOn = [&](LabeledSlider* row, const QString& label, double CameraStyling::*member, double lower,
                              double upper, const QString& suffix) {
        row->setInputs(slider(label, Bindings::field(camera, member), lower, upper, suffix, 0, apply));
    };
    sliderOn(m_size, tr("Size"), &CameraStyling::sizePercent, 10, 40, QStringLiteral("%"));
    m_shape->setInputs(
        { tr("Shape"), reportingChanges(Bindings::asInt(Bindings::field(camera, &CameraStyling::maskShape)), commit),
            { { tr("Landscape"), int(CameraMaskShape::roundedRect) }, { tr("Circle"), int(CameraMaskShape::circle) },
                { tr("Square"), int(CameraMaskShape::square) }, { tr("Portrait"), int(CameraMaskShape::portrait) } } });
    m_autoFrame->setInputs({ tr("Auto-frame face"), styling.autoFrameFace.value_or(true), [this, camera](bool on) {
                                Bindings::field(camera, &CameraStyling::autoFrameFace).write(std::optional<bool>(on));
                                call(inputs().onApplyCameraStyling);
                                scheduleUpdate();
                            } });
    sliderOn(m_padding, tr("Padding"), &CameraStyling::paddingPercent, 0, 15, QStringLiteral("%"));
    sliderOn(m_corners, tr("Corners"), &CameraStyling::cornerRadius, 0, 248, QStringLiteral("px"));
    sliderOn(m_shadow, tr("Shadow"), &CameraStyling::shadowRadius, 0, 100, QStringLiteral("px"));
    m_fill->setInputs(
        { tr("Fill"), reportingChanges(Bindings::asInt(Bindings::field(camera, &CameraStyling::fillType)), commit),
            { { tr("None"), int(FillType::none) }, { tr("Solid"), int(FillType::solidColor) },
                { tr("Gradient"), int(FillType::gradient) } } });
    const auto well = [&](ColorWell* row, const QString& title, CodableColor CameraStyling::*member) {
        row->setInputs({ title, colorOf(Bindings::field(camera, member)), [this] {
                            call(inputs().onApplyCameraStyling);
                            scheduleUpdate();
                        } });
    };
    well(m_color, tr("Color"), &CameraStyling::solidColor);
    well(m_start, tr("Start"), &CameraStyling::gradientStart);
    well(m_end, tr("End"), &CameraStyling::gradientEnd);
    sliderOn(m_angle, tr("Angle"), &CameraStyling::gradientAngle, 0, 360, QStringLiteral("\u00B0"));

    m_autoFrame->setVisible(
        styling.maskShape != CameraMaskShape::roundedRect && styling.backgroundMode != CameraBackgroundMode::none);
    m_corners->setVisible(styling.maskShape != CameraMaskShape::circle);
    m_color->setVisible(styling.fillType == FillType::solidColor);
    const bool gradient = styling.fillType == FillType::gradient;
    m_start->setVisible(gradient);
    m_end->setVisible(gradient);
    m_angle->setVisible(gradient);
}
