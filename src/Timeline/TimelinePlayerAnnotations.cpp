// Annotations: their copy in the compositor config with the selection.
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
