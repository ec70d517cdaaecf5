/*
 * Turns panel actions into text that tests can compare. install puts a recorder into the
 * item-editor callbacks; when one is called it empties m_pending, formats its arguments from left
 * to right through the arg overloads, and stores the finished line with the numbers gathered on
 * the way. The callbacks hold a pointer to this object, so it must stay at the same address and
 * outlive any use of the inputs.
 */
#include "RecordingCallbacks.h"

// The template arguments choose the arg overload for each parameter. The quoted name is what
// callsOf searches for, so it has to match the member it is assigned to.
void RecordingCallbacks::install(InspectorPanelInputs& in)
{
    in.onDeleteAnnotation = recorder<Uuid>("onDeleteAnnotation");
    in.onUpdateAnnotationStrokeWidth = recorder<Uuid, double>("onUpdateAnnotationStrokeWidth");
    in.onUpdateAnnotationColor = recorder<Uuid, AnnotationColor>("onUpdateAnnotationColor");
    in.onUpdateAnnotationText = recorder<Uuid, std::string>("onUpdateAnnotationText");
    in.onUpdateAnnotationFontSize = recorder<Uuid, double>("onUpdateAnnotationFontSize");
    in.onUpdateAnnotationFontFamily = recorder<Uuid, std::string>("onUpdateAnnotationFontFamily");
    // An empty optional prints as nil, so a call may read "onUpdateAnnotationFill(A, true, nil)".
    in.onUpdateAnnotationFill = recorder<Uuid, bool, std::optional<AnnotationColor>>("onUpdateAnnotationFill");
    in.onUpdateAnnotationTextAlignment = recorder<Uuid, AnnotationTextAlignment>("onUpdateAnnotationTextAlignment");
    in.onUpdateAnnotationVerticalAlignment
        = recorder<Uuid, AnnotationVerticalAlignment>("onUpdateAnnotationVerticalAlignment");
    in.onUpdateAnnotationTextCornerRadius = recorder<Uuid, double>("onUpdateAnnotationTextCornerRadius");
    in.onDeleteSubtitle = recorder<Uuid>("onDeleteSubtitle");
    in.onUpdateSubtitleText = recorder<Uuid, std::string>("onUpdateSubtitleText");
    in.onPreviewSubtitleText = recorder<Uuid, std::string>("onPreviewSubtitleText");
    in.onUpdateSubtitleFontSize = recorder<Uuid, double>("onUpdateSubtitleFontSize");
    in.onUpdateSubtitleTextColor = recorder<Uuid, AnnotationColor>("onUpdateSubtitleTextColor");
    in.onUpdateSubtitleBackgroundColor = recorder<Uuid, AnnotationColor>("onUpdateSubtitleBackgroundColor");
    in.onSplitSubtitle = recorder<Uuid>("onSplitSubtitle");
    in.onUpdateZoomRangeScale = recorder<Uuid, double>("onUpdateZoomRangeScale");
    in.onToggleZoomRangeEnabled = recorder<Uuid>("onToggleZoomRangeEnabled");
    in.onUpdateZoomRangeTargetOffset = recorder<Uuid, std::optional<Point>>("onUpdateZoomRangeTargetOffset");
    in.onUpdateZoomRangeFadeInCurve = recorder<Uuid, std::optional<EasingCurve>>("onUpdateZoomRangeFadeInCurve");
    in.onUpdateZoomRangeFadeOutCurve = recorder<Uuid, std::optional<EasingCurve>>("onUpdateZoomRangeFadeOutCurve");
    in.onUpdateZoomRangeFadeInDuration = recorder<Uuid, double>("onUpdateZoomRangeFadeInDuration");
    in.onUpdateZoomRangeFadeOutDuration = recorder<Uuid, double>("onUpdateZoomRangeFadeOutDuration");
    in.onUpdateZoomRangePanDuration = recorder<Uuid, double>("onUpdateZoomRangePanDuration");
    in.onUpdateSpeedRangeSpeed = recorder<Uuid, double>("onUpdateSpeedRangeSpeed");
    in.onToggleSpeedRangeEnabled = recorder<Uuid>("onToggleSpeedRangeEnabled");
    in.onUpdateCameraPiPPosition = recorder<Uuid, double, double>("onUpdateCameraPiPPosition");
    in.onUpdateCameraPiPOutCurve = recorder<Uuid, std::optional<EasingCurve>>("onUpdateCameraPiPOutCurve");
    // A float argument is promoted to double, so it reaches the double overload and is kept among
    // the call's numbers.
    in.onUpdateVolumeKeyframeValue = recorder<TrackID, Uuid, float>("onUpdateVolumeKeyframeValue");
    in.onUpdateVolumeKeyframeOutCurve
        = recorder<TrackID, Uuid, std::optional<EasingCurve>>("onUpdateVolumeKeyframeOutCurve");
}

std::vector<std::string> RecordingCallbacks::lines() const
{
    std::vector<std::string> out;
    for (const Call& call : m_calls)
        out.push_back(call.line);
    return out;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// bracket keeps "onUpdateAnnotationText" from also matching "onUpdateAnnotationTextAlignment". The
// result holds copies, which stay valid after clear().
std::vector<RecordingCallbacks::Call> RecordingCallbacks::callsOf(const std::string& action) const
{
    std::vector<Call> out;
    for (const Call& call : m_calls)
        if (call.line.rfind(action + "(", 0) == 0)
            out.push_back(call);
    return out;
}

// An id without a short name prints in full. Using find keeps the lookup from adding an entry.
std::string RecordingCallbacks::arg(const Uuid& id) const
{
    const auto it = m_names.find(id);
    return it == m_names.end() ? id.toString() : it->second;
}

std::string RecordingCallbacks::arg(TrackID track) const
{
    return std::string(rawValue(track));
}

// Also stores the unrounded value for the call being logged, which is why m_pending is mutable.
// The text has six significant digits: 1.23456789 prints as 1.23457, so tests needing more
// precision should read the numbers.
std::string RecordingCallbacks::arg(double value) const
{
    m_pending.push_back(value);
    return QString::number(value, 'g', 6).toStdString();
}

// A plain character pointer would convert to bool before std::string, so text actions must be
// recorded with std::string as their type.
std::string RecordingCallbacks::arg(bool value) const
{
    return value ? "true" : "false";
}

// The quotes keep an empty text visible in the line and set text apart from raw enum values.
std::string RecordingCallbacks::arg(const std::string& text) const
{
    return "\"" + text + "\"";
}

// The chained arg calls are QString's, so components don't enter the call's numbers. Spaces
// separate them, leaving commas to divide whole arguments: "rgba(1 0.2 0.2 1)".
std::string RecordingCallbacks::arg(const AnnotationColor& c) const
{
    return QStringLiteral("rgba(%1 %2 %3 %4)").arg(c.red).arg(c.green).arg(c.blue).arg(c.alpha).toStdString();
}

std::string RecordingCallbacks::arg(const EasingCurve& c) const
{
    return QStringLiteral("curve(%1 %2 %3 %4)").arg(c.x1).arg(c.y1).arg(c.x2).arg(c.y2).toStdString();
}

std::string RecordingCallbacks::arg(const Point& p) const
{
    return QStringLiteral("(%1 %2)").arg(p.x).arg(p.y).toStdString();
}

std::string RecordingCallbacks::arg(AnnotationTextAlignment alignment) const
{
    return std::string(rawValue(alignment));
}

std::string RecordingCallbacks::arg(AnnotationVerticalAlignment alignment) const
{
    return std::string(rawValue(alignment));
}
