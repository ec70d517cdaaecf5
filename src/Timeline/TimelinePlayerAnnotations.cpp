// Annotations and subtitles: their copies in the compositor config (the
// annotations with the selection).
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::syncAnnotationsToCompositor()
{
    const OptionalUuid selected = selectedAnnotationId();
    std::vector<TimelineAnnotation> annotations = m_annotations;
    for (TimelineAnnotation& annotation : annotations) {
        annotation.start = compositionTime(annotation.start);
        annotation.end = compositionTime(annotation.end);
    }
    auto config = m_compositorConfig->lock();
    config->setAnnotations(std::move(annotations));
    config->selectedAnnotationId = selected;
}

void TimelinePlayer::syncSubtitlesToCompositor()
{
    std::vector<TimelineSubtitle> subtitles = m_subtitles;
    for (TimelineSubtitle& subtitle : subtitles) {
        subtitle.start = compositionTime(subtitle.start);
        subtitle.end = compositionTime(subtitle.end);
        if (subtitle.words)
            for (TimelineSubtitleWord& word : *subtitle.words) {
                word.start = compositionTime(word.start);
                word.end = compositionTime(word.end);
            }
    }
    auto config = m_compositorConfig->lock();
    config->setSubtitles(std::move(subtitles));
}
