/*
 * Checks small value types of the session model: which track a timeline selection belongs to, when
 * two selections are equal, how a stored font name becomes a display name, and what a fresh
 * session holds. The tests share no state and can run in any order. Selections are built through
 * named factories and read back through accessors, so a factory and its accessors have to agree.
 */
#include <gtest/gtest.h>

#include "Model/AnnotationFont.h"
#include "Model/SessionLoadResult.h"
#include "Model/TimelineSelection.h"
#include "Model/TrimRegion.h"

TEST(SessionModelTest, SelectionTrackOfEveryCase)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    // A selection carries its own track only where the factory takes one, as
    // volumeKeyframe(TrackID::mic, a) does. Elsewhere the kind decides: zooms, speeds,
    // annotations, subtitles and keystrokes answer screen, camera keyframes and segments answer
    // camera.
    const std::pair<TimelineSelection, TrackID> rows[] = {
        { TimelineSelection::track(TrackID::systemAudio), TrackID::systemAudio },
        { TimelineSelection::zoomRange(a), TrackID::screen },
        { TimelineSelection::speedRange(a), TrackID::screen },
        { TimelineSelection::cameraPiPKeyframe(a), TrackID::camera },
        { TimelineSelection::volumeKeyframe(TrackID::mic, a), TrackID::mic },
        { TimelineSelection::cameraPiPSegment(a, b), TrackID::camera },
        { TimelineSelection::volumeSegment(TrackID::mic, a, b), TrackID::mic },
        { TimelineSelection::annotation(a), TrackID::screen },
        { TimelineSelection::subtitle(a), TrackID::screen },
        { TimelineSelection::keystroke(a), TrackID::screen },
    };
    for (const auto& [selection, track] : rows)
        EXPECT_EQ(selection.trackID(), track) << static_cast<int>(selection.kind());
}

TEST(SessionModelTest, SelectionEqualityComparesCaseAndPayload)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(TimelineSelection::zoomRange(a), TimelineSelection::speedRange(a));
    EXPECT_NE(
        TimelineSelection::volumeKeyframe(TrackID::mic, a), TimelineSelection::volumeKeyframe(TrackID::screen, a));
    // The ends are ordered: the same two ids swapped make another segment.
    EXPECT_NE(TimelineSelection::cameraPiPSegment(a, b), TimelineSelection::cameraPiPSegment(b, a));
    EXPECT_EQ(
        TimelineSelection::volumeSegment(TrackID::mic, a, b), TimelineSelection::volumeSegment(TrackID::mic, a, b));
    // Both selections answer the screen track and neither was given a random id, so the kind has
    // to tell them apart.
    EXPECT_NE(TimelineSelection::track(TrackID::screen), TimelineSelection::annotation(Uuid {}));
    EXPECT_EQ(TimelineSelection::cameraPiPSegment(a, b).from(), a);
    EXPECT_EQ(TimelineSelection::cameraPiPSegment(a, b).to(), b);
}

TEST(SessionModelTest, FontDisplayNames)
{
    EXPECT_EQ(AnnotationFont::options.size(), 9u);
    EXPECT_EQ(AnnotationFont::options[0].displayName, "System");
    EXPECT_EQ(AnnotationFont::displayName(std::string("__system_serif__")), "New York");
    EXPECT_EQ(AnnotationFont::displayName(std::string("Menlo-Regular")), "Menlo");
    EXPECT_EQ(AnnotationFont::displayName(std::nullopt), "System");
    EXPECT_EQ(AnnotationFont::displayName(std::string("")), "System");
    // An unrecognised name falls back to System, as having no name does.
    EXPECT_EQ(AnnotationFont::displayName(std::string("Comic Sans")), "System");
}

TEST(SessionModelTest, SessionInfoDefaults)
{
    const SessionInfo info;
    EXPECT_EQ(info.screenSize, (Size { 1920, 1080 }));
    EXPECT_EQ(info.cameraPiPCorner, CameraPiPCorner::bottomRight);
    EXPECT_EQ(TrackState {}.volume, 1.0f);
    EXPECT_EQ((TrimRegion { 1, 2 }), (TrimRegion { 1, 2 }));
    EXPECT_NE((TrimRegion { 1, 2 }), (TrimRegion { 1, 3 }));
}
