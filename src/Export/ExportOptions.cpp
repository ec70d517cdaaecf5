/*
 * Turns the sheet's fixed inputs into starting choices, then keeps the preset and the three
 * options it stands for in step as the user changes them. Choosing a preset writes the options,
 * and picking an option by hand clears the preset. The size figures all come from the current
 * options: a bit rate is worked out from pixels and quality, then multiplied by the seconds the
 * edit keeps. The remaining functions copy the choices into the exporter's settings and word them
 * for display.
 */
#include <algorithm>
#include <cmath>
#include <system_error>

#include "Export/ExportOptions.h"
#include "Platform/System/ByteCounts.h"

// The preset is set directly because the options above it already hold that preset's values:
// standard at 30 fps for an upload, high at 30 fps for a local export. Below a height of 1080 no
// preset is selected, so the sheet starts on "Custom".
ExportOptions::ExportOptions(Inputs inputs)
    : m_inputs(std::move(inputs))
{
    const bool upload = m_inputs.context == ExportContext::upload;
    resolution = isTall() ? ExportResolution::hd1080p : ExportResolution::native;
    quality = upload ? ExportQuality::standard : ExportQuality::high;
    frameRate = ExportFrameRate::fps30;
    if (isTall())
        selectedPreset = upload ? ExportPreset::uploadOptimized : ExportPreset::balanced;
    const EditState& edits = m_inputs.sessionInfo.editState;
    includeKeystrokeSounds = edits.keystrokeSoundsEnabled.value_or(false);
    keystrokeVolume = edits.keystrokeVolume.value_or(0.5f);
    uploadTitle = m_inputs.defaultTitle;
}

void ExportOptions::selectPreset(std::optional<ExportPreset> preset)
{
    // Choosing the preset that is already selected leaves the options as they are.
    const bool changed = preset != selectedPreset;
    selectedPreset = preset;
    if (changed)
        applyPreset(preset);
}

void ExportOptions::applyPreset(std::optional<ExportPreset> preset)
{
    if (!preset)
        return;
    // A height of 1440 gives 1080p, while 900 stays native, so a preset never scales up. Full
    // Quality ignores this and takes native at any height.
    const ExportResolution fitting = isTall() ? ExportResolution::hd1080p : ExportResolution::native;
    switch (*preset) {
    case ExportPreset::uploadOptimized:
        resolution = fitting;
        quality = ExportQuality::standard;
        frameRate = ExportFrameRate::fps30;
        break;
    case ExportPreset::balanced:
        resolution = fitting;
        quality = ExportQuality::high;
        frameRate = ExportFrameRate::fps30;
        break;
    case ExportPreset::fullQuality:
        resolution = ExportResolution::native;
        quality = ExportQuality::maximum;
        frameRate = ExportFrameRate::fps60;
        break;
    }
}

void ExportOptions::pickResolution(ExportResolution value)
{
    resolution = value;
    // The preset is cleared even when the picked value equals the one the preset had set.
    selectedPreset.reset();
}

void ExportOptions::pickQuality(ExportQuality value)
{
    quality = value;
    selectedPreset.reset();
}

void ExportOptions::pickFrameRate(ExportFrameRate value)
{
    frameRate = value;
    selectedPreset.reset();
}

std::vector<ExportResolution> ExportOptions::availableResolutions() const
{
    // Native comes first and is offered at any height, so the list is never empty. A height of 900
    // adds 720p but not 1080p.
    std::vector<ExportResolution> offered { ExportResolution::native };
    const double height = m_inputs.nativeRenderSize.height;
    if (height >= 1080)
        offered.push_back(ExportResolution::hd1080p);
    if (height >= 720)
        offered.push_back(ExportResolution::hd720p);
    return offered;
}

ExportSettings ExportOptions::exportSettings() const
{
    ExportSettings settings;
    settings.resolution = resolution;
    settings.quality = quality;
    settings.frameRate = frameRate;
    settings.applyZoom = applyZoom;
    settings.applyClickIndicators = applyClickIndicators;
    settings.includeClickSounds = includeClickSounds;
    settings.clickVolume = clickVolume;
    settings.includeKeystrokeSounds = includeKeystrokeSounds;
    settings.keystrokeVolume = keystrokeVolume;
    settings.systemAudioVolume = m_inputs.systemAudioVolume;
    settings.micVolume = m_inputs.micVolume;
    settings.trackMuteStates = { muteCamera, muteSystemAudio, muteMic };
    settings.playbackSpeed = 1.0;
    settings.preservePitch = true;
    return settings;
}

double ExportOptions::keptDuration(const SessionInfo& session)
{
    // No regions gives 0, which also makes both size estimates 0.
    double total = 0;
    for (const TimeRegion& region : session.editState.regions)
        total += region.sourceEnd - region.sourceStart;
    return total;
}

std::int64_t ExportOptions::sourceFileSize() const
{
    if (!m_inputs.sessionInfo.hasScreen)
        return 0;
    // The error_code overload reports a missing or unreadable file without throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_inputs.sessionInfo.folderURL / "screen.mov", ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

double ExportOptions::outputPixels() const
{
    const ExportSize size = outputSize(resolution, m_inputs.nativeRenderSize);
    return size.width * size.height;
}

double ExportOptions::qualityFactor() const
{
    // Bits per second for each output pixel at 60 fps; estimatedFileSize halves the product for 30
    // fps.
    switch (quality) {
    case ExportQuality::standard:
        return 2;
    case ExportQuality::high:
        return 5;
    case ExportQuality::maximum:
        return 8;
    }
    return 2;
}

std::int64_t ExportOptions::bytesFor(double videoRate) const
{
    // Rates are in bits, so 0.125 turns them into bytes. Ten seconds of 1920x1080 at high quality
    // and 30 fps is 5,184,000 + 192,000 bits per second, or 6,720,000 bytes.
    return static_cast<std::int64_t>(keptDuration(m_inputs.sessionInfo) * (videoRate + kAudioBitsPerSecond) * 0.125);
}

std::int64_t ExportOptions::estimatedFileSize() const
{
    double rate = outputPixels() * qualityFactor();
    if (frameRate == ExportFrameRate::fps30)
        rate *= 0.5;
    return bytesFor(rate);
}

std::int64_t ExportOptions::likelyFileSize() const
{
    const std::int64_t source = sourceFileSize();
    const double duration = m_inputs.sessionInfo.duration;
    const double nativePixels = m_inputs.nativeRenderSize.width * m_inputs.nativeRenderSize.height;
    // Without a native area the scaling is undefined: the upper size stands in.
    if (source < 1 || !(duration > 0) || !(nativePixels > 0))
        return estimatedFileSize();
    const double pixels = outputPixels();
    // The recording's own bit rate, scaled by the share of its pixels that is kept: 15,000,000
    // bytes over 60 s is 2,000,000 bits per second, and a quarter of the pixels leaves 500,000.
    const double scaledSourceRate = double(source) * 8 / duration * (pixels / nativePixels);
    const double nominal = pixels * qualityFactor();
    const SessionInfo& session = m_inputs.sessionInfo;
    const bool restyled = applyZoom || session.hasCamera || session.styling.paddingPercent > 0;
    // Zoom, a camera or padding changes the picture, so the source rate no longer predicts the
    // result and 0.8 of nominal serves as the floor. With a nominal rate of 10,000,000, a scaled
    // 500,000 becomes 8,000,000 when restyled and stays 500,000 otherwise. The nominal rate is the
    // ceiling in both cases.
    double rate = restyled && scaledSourceRate <= 0.8 * nominal ? 0.8 * nominal : scaledSourceRate;
    if (nominal < rate)
        rate = nominal;
    return bytesFor(rate);
}

bool ExportOptions::showsUpperSize() const
{
    // Without a usable source size or duration the likely size is the upper size itself, so there
    // is nothing to add.
    return sourceFileSize() >= 1 && m_inputs.sessionInfo.duration > 0 && likelyFileSize() < estimatedFileSize();
}

bool ExportOptions::isOverUploadLimit() const
{
    // The upper size decides, not the likely one. Exactly 2,000,000,000 bytes still passes.
    return m_inputs.context == ExportContext::upload && estimatedFileSize() > kUploadLimitBytes;
}

bool ExportOptions::keystrokesAvailable() const
{
    const auto& events = m_inputs.sessionInfo.editState.keystrokeEvents;
    return events && std::any_of(events->begin(), events->end(), [](const KeystrokeEvent& e) { return e.enabled; });
}

QString ExportOptions::presetLabel(std::optional<ExportPreset> preset)
{
    if (!preset)
        return QStringLiteral("Custom");
    const std::string_view raw = rawValue(*preset);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

QString ExportOptions::resolutionLabel(ExportResolution value) const
{
    switch (value) {
    case ExportResolution::native:
        return QStringLiteral("Native (%1x%2)")
            .arg(static_cast<long long>(m_inputs.nativeRenderSize.width))
            .arg(static_cast<long long>(m_inputs.nativeRenderSize.height));
    case ExportResolution::hd1080p:
        return QStringLiteral("1080p");
    case ExportResolution::hd720p:
        return QStringLiteral("720p");
    }
    return {};
}

QString ExportOptions::frameRateLabel(ExportFrameRate rate)
{
    return QString::number(framesPerSecond(rate)) + QStringLiteral("fps");
}

QString ExportOptions::byteCountText(std::int64_t bytes)
{
    return fileByteCount(bytes);
}

QString ExportOptions::percentText(float progress)
{
    const float scaled = progress * 100.0f;
    // Truncated rather than rounded, so 0.996 reads 99 and not 100.
    return QString::number(static_cast<long long>(std::trunc(scaled)));
}
