// Everything the inspector panel shows and every way a change leaves it, in
// one plain struct that the editor window fills for each render of its
// inspector column. The panel never touches the timeline player, the edit
// state or a file itself.
//
// Kinds of field:
// - value: a copy the panel only reads;
// - Binding: reads the editor window's current value, writes into it at once
//   (the editor window then hands the panel new inputs);
// - std::function: an action the panel calls synchronously from a control's
//   event, at most once per event; empty means absent (the control moves,
//   nothing is reported). Actions report edits only from the user's own input,
//   never because the inputs changed.
//
// Fields in declaration order; the comment after an action says when it is
// called. The crop sliders' "crop editing was switched on by a slider" flag
// is not an input: it is the panel's own state (InspectorPanelState).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Inspector/Binding.h"
#include "Inspector/InspectorPagePickers.h"
#include "Inspector/InspectorTab.h"
#include "Model/Annotation.h"
#include "Model/AnnotationColor.h"
#include "Model/CameraStyling.h"
#include "Model/EasingCurve.h"
#include "Model/Geometry.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenStyling.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineSelection.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineVolumeKeyframe.h"
#include "Model/TimelineZoomRange.h"
#include "Model/TrackState.h"
#include "Model/Uuid.h"

struct InspectorPanelInputs {
    // Selection and navigation.
    std::optional<TimelineSelection> selection; // none: nothing selected
    Binding<InspectorTab> activeTab; // the sidebar writes the same value

    // Canvas, camera, cursor and keystroke settings of the session.
    Binding<ScreenStyling> styling;
    Binding<CameraStyling> cameraStyling;
    Binding<bool> showClickIndicators;
    Binding<float> clickVolume; // 0...1
    Binding<double> clickIndicatorScale;
    Binding<int> clickIndicatorStyle;
    Binding<bool> showCursor;
    Binding<double> cursorScale;
    Binding<bool> keystrokeSoundsEnabled;
    Binding<float> keystrokeVolume;
    Binding<float> keystrokeVelocitySensitivity;
    Binding<bool> keystrokeOverlayEnabled;
    Binding<double> keystrokeOverlayScale;
    Binding<KeystrokeOverlayStyling> keystrokeOverlayStyling;
    Binding<double> playbackSpeed;
    Binding<bool> preservePitch;
    std::optional<Size> recordedScreenSize;
    Binding<bool> isEditingCrop;
    std::function<void()> onApplyStyling; // after each finished canvas change
    std::function<void()> onApplyCameraStyling; // after each finished camera change
    std::function<void()> onEffectsChanged; // slider release, switch or style change
    std::function<void()> onKeystrokeSettingsChanged; // slider release, switch, before a pack loads
    std::function<void(std::optional<int>)> onLoadSoundPack; // a keystroke-sound pack chosen (none: built-in)
    std::function<void(std::optional<int>)> onLoadClickSoundPack; // a click-sound pack chosen
    bool isMaskGenerating = false;
    double maskProgress = 0; // 0...1

    // Audio tracks.
    std::vector<TrackState> tracks;
    std::function<void(TrackID, float)> onVolumeChange; // continuous
    std::function<void(TrackID)> onToggleMute; // when the switch flips

    // Timeline items for the item editors and pages.
    std::vector<TimelineZoomRange> zoomRanges; // sorted by start
    std::vector<TimelineSpeedRange> speedRanges;
    std::vector<TimelineCameraPiPEvent> cameraPiPKeyframes; // sorted by time
    std::map<TrackID, std::vector<TimelineVolumeKeyframe>> volumeKeyframesPerTrack; // each sorted by time
    std::vector<TimelineAnnotation> annotations;

    // Annotations.
    Binding<std::optional<AnnotationTool>> activeAnnotationTool; // none: no tool armed
    std::function<void(Uuid)> onDeleteAnnotation; // on press
    std::function<void(Uuid, double)> onUpdateAnnotationStrokeWidth;
    std::function<void(Uuid, AnnotationColor)> onUpdateAnnotationColor; // fully transparent for none
    std::function<void(Uuid, std::string)> onUpdateAnnotationText;
    std::function<void(Uuid, double)> onUpdateAnnotationFontSize;
    std::function<void(Uuid, std::string)> onUpdateAnnotationFontFamily;
    // A fill choice, one edit: blur or not, and the colour (none with blur).
    std::function<void(Uuid, bool, std::optional<AnnotationColor>)> onUpdateAnnotationFill;
    std::function<void(Uuid, AnnotationTextAlignment)> onUpdateAnnotationTextAlignment;
    std::function<void(Uuid, AnnotationVerticalAlignment)> onUpdateAnnotationVerticalAlignment;
    std::function<void(Uuid, double)> onUpdateAnnotationTextCornerRadius;

    // Subtitles.
    std::vector<TimelineSubtitle> subtitles; // sorted by start
    bool isGeneratingSubtitles = false;
    double subtitleGenerationProgress = 0; // 0...1
    bool subtitleGenerationFoundNoSpeech = false; // the last run recognised nothing
    // The last run found little on the device and had no server to try again.
    bool subtitleGenerationServerUnavailable = false;
    std::function<void()> onGenerateSubtitles;
    std::function<void(Uuid)> onDeleteSubtitle;
    std::function<void(Uuid, std::string)> onUpdateSubtitleText; // editing ended with a changed text
    std::function<void(Uuid, std::string)> onPreviewSubtitleText; // while the text has focus
    // Accepted and never called: subtitles are styled all at once (below).
    std::function<void(Uuid, double)> onUpdateSubtitleFontSize;
    std::function<void(Uuid, AnnotationColor)> onUpdateSubtitleTextColor;
    std::function<void(Uuid, AnnotationColor)> onUpdateSubtitleBackgroundColor;
    std::function<void(Uuid)> onSplitSubtitle;
    std::function<void()> onDeleteAllSubtitles;
    std::function<void(double)> onUpdateAllSubtitlesFontSize;
    std::function<void(std::string)> onUpdateAllSubtitlesFontFamily;
    std::function<void(AnnotationColor)> onUpdateAllSubtitlesTextColor;
    std::function<void(AnnotationColor)> onUpdateAllSubtitlesBackgroundColor;
    std::function<void(bool)> onUpdateAllSubtitlesHighlightEnabled;
    std::function<void(AnnotationColor)> onUpdateAllSubtitlesHighlightColor;

    // The header's close button: select this track instead of the item.
    std::function<void(TrackID)> onSelectTrack;

    // Zoom ranges.
    std::function<void(bool)> onToggleAllZoomRangesEnabled;
    std::function<void(double)> onUpdateAllZoomRangeScales; // on release or a level chip
    std::function<void(Uuid, double)> onUpdateZoomRangeScale; // on release
    std::function<void(Uuid)> onToggleZoomRangeEnabled;
    std::function<void(Uuid, std::optional<Point>)> onUpdateZoomRangeTargetOffset; // none: unpinned
    std::function<void(Uuid, std::optional<EasingCurve>)> onUpdateZoomRangeFadeInCurve;
    std::function<void(Uuid, std::optional<EasingCurve>)> onUpdateZoomRangeFadeOutCurve;
    std::function<void(Uuid, double)> onUpdateZoomRangeFadeInDuration; // on release
    std::function<void(Uuid, double)> onUpdateZoomRangeFadeOutDuration; // on release
    std::function<void(Uuid, double)> onUpdateZoomRangePanDuration; // on release
    std::function<void(double)> onUpdateAllZoomRangeFadeInDurations; // on release
    std::function<void(double)> onUpdateAllZoomRangeFadeOutDurations; // on release
    std::function<void(double)> onUpdateAllZoomRangePanDurations; // on release

    // Speed ranges, camera and volume keyframes.
    std::function<void(Uuid, double)> onUpdateSpeedRangeSpeed;
    std::function<void(Uuid)> onToggleSpeedRangeEnabled;
    std::function<void(Uuid, double, double)> onUpdateCameraPiPPosition; // x and y, 0...1
    std::function<void(Uuid, std::optional<EasingCurve>)> onUpdateCameraPiPOutCurve;
    std::function<void(TrackID, Uuid, float)> onUpdateVolumeKeyframeValue;
    std::function<void(TrackID, Uuid, std::optional<EasingCurve>)> onUpdateVolumeKeyframeOutCurve;

    // Global speed and the zoom page's edge slack.
    std::function<void(double)> onCommitPlaybackSpeed; // on release or a preset
    std::function<void(bool)> onCommitPreservePitch; // when the switch flips
    double zoomParallaxAmount = 0;
    std::function<void(double)> onUpdateZoomParallaxAmount; // on release

    // The catalog pickers of the pages' picker rows; none: empty, named slots.
    std::shared_ptr<const InspectorPagePickers> pickers;
};

// The one value the panel keeps itself across new inputs: a crop slider that
// switched crop editing on by itself switches it off again when its drag ends.
struct InspectorPanelState {
    bool cropSliderStartedEditMode = false;
};
