// Annotations: the edits of the annotation lane, the preview's handles and the
// inspector, their writer, and their copy in the compositor config (with the
// selection).
#include <algorithm>

#include "Timeline/TimelinePlayer.h"

namespace {
// Each edit below names this one value, so undoable commits and drag previews refresh the same
// derived data.
constexpr auto kAnnotationEdit = TimelinePlayer::Derived::annotations;
constexpr double kMinimumStrokeWidth = 5, kMaximumStrokeWidth = 40;
constexpr double kMinimumFontSize = 24, kMaximumFontSize = 360;
constexpr double kMinimumCornerRadius = 0, kMaximumCornerRadius = 50;
} // namespace

// Hands the compositor its own copy of the annotations, with start and end mapped by
// compositionTime. The times in m_annotations stay as they are, so calling this again never maps a
// time twice.
void TimelinePlayer::syncAnnotationsToCompositor()
{
    const OptionalUuid selected = selectedAnnotationId();
    std::vector<TimelineAnnotation> annotations = m_annotations;
    for (TimelineAnnotation& annotation : annotations) {
        annotation.start = compositionTime(annotation.start);
        annotation.end = compositionTime(annotation.end);
    }
    // Taken only after the selection is read and the times are mapped, so the lock covers just two
    // assignments. Setting both under one lock keeps a reader that also locks from pairing new
    // annotations with an old selection.
    auto config = m_compositorConfig->lock();
    config->setAnnotations(std::move(annotations));
    config->selectedAnnotationId = selected;
}

// Stores the span in source time, although time and duration arrive on the timeline. The new
// annotation becomes the selection once the edit has gone through.
void TimelinePlayer::addAnnotation(const AnnotationShape& shape, double time, double duration)
{
    if (!FiniteArguments::allFinite(shape, time, duration))
        return;
    Uuid added;
    const bool changed = editList(EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor },
        &EditState::annotations, [&](std::vector<Annotation>& annotations) {
            const EditState& state = m_sessionInfo->editState;
            // The start is clamped before the end is derived, so an early start keeps its full
            // duration. With a lead-in of 0.5, time 0.2 gives t0 = 0 rather than -0.3, and a
            // duration of 3 ends at 3 if the timeline is that long.
            const double t0 = std::max(0.0, time - annotationLeadIn);
            const double t1 = std::min(t0 + duration, m_duration);
            const auto s = state.sourceTimeForTimelineTime(t0);
            // The end may be the timeline's own end, which only the
            // extrapolating mapping reaches (the end of the last region).
            const auto e = state.sourceTimeExtrapolatedForTimelineTime(t1);
            // Nothing has been added yet, so a time without a source counterpart leaves the list
            // as it was.
            if (!s || !e)
                return false;
            Annotation annotation;
            annotation.id = Uuid::random();
            annotation.shape = shape;
            annotation.sourceStart = *s;
            annotation.sourceEnd = *e;
            // Only text shapes get white and a placeholder text here; other shapes keep the
            // defaults of Annotation.
            if (std::holds_alternative<AnnotationShape::Text>(shape.value)) {
                annotation.color = AnnotationColor { 1, 1, 1, 1 };
                annotation.text = "Text";
            }
            // Read before the push, which moves the annotation away. The selection below needs the
            // id.
            added = annotation.id;
            annotations.push_back(std::move(annotation));
            sortBySourceStart(annotations);
            return true;
        });
    // On a refused edit the id was never assigned, so the selection must stay as it is.
    if (changed)
        select(TimelineSelection::annotation(added));
}

// Removes by id and moves the selection to the screen track if it pointed at this annotation;
// another selection is left alone.
void TimelinePlayer::deleteAnnotation(Uuid id)
{
    editList(EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor }, &EditState::annotations,
        [&](std::vector<Annotation>& annotations) {
            std::erase_if(annotations, [&](const Annotation& annotation) { return annotation.id == id; });
            return true; // saved also when nothing was removed
        });
    if (selectedAnnotationId() == id)
        select(TimelineSelection::track(TrackID::screen));
}

void TimelinePlayer::moveAnnotation(Uuid id, double start)
{
    if (!FiniteArguments::allFinite(start))
        return;
    editItem(EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor }, &EditState::annotations, id,
        [&](Annotation& annotation, std::vector<Annotation>& annotations) {
            // The list is sorted only if moveSpan accepts the move, and the comma expression then
            // yields true. Sorting reorders the elements, so the annotation reference may name a
            // different one afterwards and must not be used again.
            return moveSpan(m_sessionInfo->editState, annotation, start, extrapolated)
                && (sortBySourceStart(annotations), true);
        });
}

// Either edge may be absent. A new start can change the order of the list, so an accepted resize
// sorts it just as a move does.
void TimelinePlayer::resizeAnnotation(Uuid id, std::optional<double> start, std::optional<double> end)
{
    if (!FiniteArguments::allFinite(start, end))
        return;
    editItem(EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor }, &EditState::annotations, id,
        [&](Annotation& annotation, std::vector<Annotation>& annotations) {
            return resizeSpan(m_sessionInfo->editState, annotation, start, end, minimumAnnotationLength, extrapolated)
                && (sortBySourceStart(annotations), true);
        });
}

// Writes the shape straight into the document for each step of a drag, without commitEdit.
// updateAnnotationShape ends the drag and records it.
void TimelinePlayer::previewAnnotationShape(Uuid id, const AnnotationShape& shape)
{
    if (!FiniteArguments::allFinite(shape))
        return;
    if (!m_sessionInfo || !m_sessionInfo->editState.annotations)
        return;
    std::vector<Annotation>& annotations = *m_sessionInfo->editState.annotations;
    const auto it = std::find_if(
        annotations.begin(), annotations.end(), [&](const Annotation& annotation) { return annotation.id == id; });
    if (it == annotations.end())
        return;
    // The first step of a drag keeps the document from before it for the
    // commit's undo step: by then the document holds the previewed shape.
    if (!m_annotationDragOrigin)
        m_annotationDragOrigin = m_sessionInfo->editState;
    it->shape = shape;
    // No edit cycle runs here, so the signal, the republishing and the preview refresh are made by
    // hand, after the shape is in place.
    emit sessionInfoChanged();
    republish(kAnnotationEdit);
    refreshPreview(kAnnotationEdit, Refresh::compositor);
}

// Commits a shape, either at the end of a drag or on its own. If previews took the shape from A
// through B to C, the document already holds C, and only the kept origin still has A to compare
// with.
void TimelinePlayer::updateAnnotationShape(Uuid id, const AnnotationShape& shape)
{
    if (!FiniteArguments::allFinite(shape))
        return;
    // A drag's steps already show in the document: the commit is measured
    // against, and undoes to, the document from before the drag.
    const std::optional<EditState> origin = std::exchange(m_annotationDragOrigin, std::nullopt);
    // The origin was taken out of the member beforehand, so the next drag captures a fresh one
    // even if this commit finds no annotation. Without a preceding preview it is empty and a null
    // pointer is passed.
    commitEdit(
        EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor },
        [&](EditState& state) {
            if (!state.annotations)
                return false;
            const auto it = std::find_if(state.annotations->begin(), state.annotations->end(),
                [&](const Annotation& annotation) { return annotation.id == id; });
            if (it == state.annotations->end())
                return false;
            it->shape = shape;
            return true;
        },
        origin ? &*origin : nullptr);
}

// Shared path of the single-property setters below. It does not sort the list, so a change passed
// in must leave the source times alone.
void TimelinePlayer::editAnnotation(const Uuid& id, const std::function<void(Annotation&)>& change)
{
    editItem(EditCycle { UndoStep::record, kAnnotationEdit, Refresh::compositor }, &EditState::annotations, id,
        [&](Annotation& annotation, std::vector<Annotation>&) {
            change(annotation);
            return true;
        });
}

void TimelinePlayer::updateAnnotationStrokeWidth(Uuid id, double width)
{
    if (!FiniteArguments::allFinite(width))
        return;
    editAnnotation(
        id, [&](Annotation& a) { a.strokeWidth = heldWithin(width, kMinimumStrokeWidth, kMaximumStrokeWidth); });
}

void TimelinePlayer::updateAnnotationColor(Uuid id, const AnnotationColor& color)
{
    editAnnotation(id, [&](Annotation& a) { a.color = color; });
}

void TimelinePlayer::updateAnnotationText(Uuid id, const std::string& text)
{
    editAnnotation(id, [&](Annotation& a) { a.text = text; });
}

void TimelinePlayer::updateAnnotationFontSize(Uuid id, double size)
{
    if (!FiniteArguments::allFinite(size))
        return;
    editAnnotation(id, [&](Annotation& a) { a.fontSize = heldWithin(size, kMinimumFontSize, kMaximumFontSize); });
}

void TimelinePlayer::updateAnnotationFontFamily(Uuid id, const std::string& font)
{
    editAnnotation(id, [&](Annotation& a) { a.fontFamily = font; });
}

// An absent color is stored as absent, which removes an earlier background.
void TimelinePlayer::updateAnnotationBackgroundColor(Uuid id, const std::optional<AnnotationColor>& color)
{
    editAnnotation(id, [&](Annotation& a) { a.backgroundColor = color; });
}

void TimelinePlayer::updateAnnotationTextAlignment(Uuid id, AnnotationTextAlignment alignment)
{
    editAnnotation(id, [&](Annotation& a) { a.textAlignment = alignment; });
}

void TimelinePlayer::updateAnnotationVerticalAlignment(Uuid id, AnnotationVerticalAlignment alignment)
{
    editAnnotation(id, [&](Annotation& a) { a.verticalAlignment = alignment; });
}

void TimelinePlayer::updateAnnotationTextCornerRadius(Uuid id, double radius)
{
    if (!FiniteArguments::allFinite(radius))
        return;
    editAnnotation(id,
        [&](Annotation& a) { a.textCornerRadius = heldWithin(radius, kMinimumCornerRadius, kMaximumCornerRadius); });
}

namespace {
// An absent blur flag reads as no blur: turning it off there is no edit.
void setBlurFill(Annotation& annotation, bool blurFill)
{
    // The second test asks whether a flag is stored, not whether it is true. A stored true becomes
    // false when turned off, while an absent flag stays absent.
    if (blurFill || annotation.blurFill)
        annotation.blurFill = blurFill;
}
} // namespace

void TimelinePlayer::updateAnnotationBlurFill(Uuid id, bool blurFill)
{
    editAnnotation(id, [&](Annotation& a) { setBlurFill(a, blurFill); });
}

// Flag and color change within one edit, so a single undo step brings both back.
void TimelinePlayer::updateAnnotationFill(Uuid id, bool blurFill, const std::optional<AnnotationColor>& color)
{
    editAnnotation(id, [&](Annotation& a) {
        setBlurFill(a, blurFill);
        a.backgroundColor = color;
    });
}
