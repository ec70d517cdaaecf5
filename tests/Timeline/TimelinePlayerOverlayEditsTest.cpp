// The edits of what is drawn over the video and of the session's look on
// fixture sessions: annotations (adds at the timeline's ends, clamps, the
// handle drag undone to the shape before it), subtitles (resize and split
// rules, the text preview, refused while generating), key presses (delete,
// move, the recording copied once), the last-used stylings a session takes
// when it opens, and the playback settings.
#include <cmath>
#include <limits>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/Analytics.h"
#include "SessionPlayerTest.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// The tests here share one pattern: describe a session, open it, edit through the player, then
// compare the stored edit state, the player's published lists and, where it matters, the undo
// stack and the compositor's copy. A change can reach one of these and not another, as the shape
// and text previews do.
class TimelinePlayerOverlayEditsTest : public SessionPlayerTest {
protected:
    // A session with nothing but a length and its kept regions. An empty region list is allowed
    // and means that no material is kept, which the annotation test uses to get an add refused.
    static SessionSpec plain(double duration, std::vector<TimeRegion> regions)
    {
        SessionSpec spec;
        spec.duration = duration;
        spec.edits = editsWithRegions(std::move(regions));
        return spec;
    }
    // Times are source seconds. The id is new on each call, so a test that needs it keeps the
    // returned subtitle or reads the id back from the opened player. Word timings and style fields
    // stay unset.
    static Subtitle subtitle(double start, double end, std::string text)
    {
        Subtitle s;
        s.id = Uuid::random();
        s.sourceStart = start;
        s.sourceEnd = end;
        s.text = std::move(text);
        return s;
    }
    // Returns a copy of the edit state, so a value taken before an edit does not change with it
    // and can be compared with the state afterwards.
    static EditState stored(const TimelinePlayer& player) { return player.sessionInfo()->editState; }
};

const AnnotationShape kBox = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.3, 0.3 });

// ---- Annotations ---------------------------------------------------------------------------

TEST_F(TimelinePlayerOverlayEditsTest, AnnotationsAddedAtThePlayheadStayInsideTheTimeline)
{
    // The annotation starts 0.1 s before the given time: 10.0 gives 9.9. At 0.05 the start would
    // be -0.05 and is held to 0, and the end is counted from the held start, hence 3.0. At 58.5
    // the end would be 61.4 and is held to 60, which shortens the annotation to 1.6 s.
    struct Case {
        const char* name;
        AnnotationShape shape;
        double at;
        double start, end; // timeline seconds
    };
    const Case cases[] = {
        { "inside", kBox, 10.0, 9.9, 12.9 },
        { "at the start", AnnotationShape::arrow({ 0, 0 }, { 1, 1 }), 0.05, 0.0, 3.0 },
        { "near the end", AnnotationShape::text({ 0.2, 0.2 }, { 0.4, 0.1 }), 58.5, 58.4, 60.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The single region covers the whole recording, so source and timeline seconds are the
        // same and the stored source times can be compared with the table's timeline times. A new
        // player for each case keeps the added annotation at index 0.
        auto player = open(plain(60, { region(0, 60) }));
        player->addAnnotation(c.shape, c.at, 3.0);
        ASSERT_EQ(player->annotations().size(), 1u);
        const Annotation added = stored(*player).annotations->at(0);
        EXPECT_NEAR(added.sourceStart, c.start, 1e-9);
        EXPECT_NEAR(added.sourceEnd, c.end, 1e-9);
        EXPECT_EQ(added.shape, c.shape);
        EXPECT_EQ(player->selection(), TimelineSelection::annotation(added.id));
        // Only a text shape gets a starting text and a colour, opaque white. Other shapes keep
        // both unset, and stroke width, font size and background stay unset for either kind.
        const bool isText = std::holds_alternative<AnnotationShape::Text>(c.shape.value);
        EXPECT_EQ(added.text, isText ? std::optional<std::string>("Text") : std::nullopt);
        EXPECT_EQ(added.color, isText ? std::optional(AnnotationColor { 1, 1, 1, 1 }) : std::nullopt);
        EXPECT_FALSE(added.strokeWidth || added.fontSize || added.backgroundColor);
    }
    auto empty = open(plain(60, {}));
    // Counted after opening and before the add, so the comparison below sees just what the add
    // itself put on the stack.
    const std::size_t steps = empty->undoStack().size();
    empty->addAnnotation(kBox, 3, 3);
    EXPECT_TRUE(empty->annotations().empty()) << "no kept material";
    EXPECT_EQ(empty->undoStack().size(), steps) << "the refused add leaves no step";
}

TEST_F(TimelinePlayerOverlayEditsTest, AnnotationStyleSettersHoldTheirValuesInRange)
{
    auto player = open(plain(60, { region(0, 60) }));
    player->addAnnotation(kBox, 10, 3);
    const Uuid id = player->annotations().at(0).id;
    // The state is read anew after each edit. The lambda returns a plain Annotation, not a
    // reference, so the element is copied out before the temporary edit state it lives in is
    // destroyed.
    const auto annotation = [&] { return stored(*player).annotations->at(0); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pointers to members pair each setter with the field it writes, so one loop can cover three
    // setters. The ranges that show in the rows are 5 to 40 for the stroke width, 24 to 360 for
    // the font size and 0 to 50 for the corner radius.
    struct Case {
        void (TimelinePlayer::*set)(Uuid, double);
        std::optional<double> Annotation::*field;
        double given, expected;
    };
    // The rows run in order on one annotation. The NaN row expects 40 because the row before it
    // left 40 there: NaN is dropped, not clamped, so moving that row changes what it has to
    // expect.
    const Case cases[] = {
        { &TimelinePlayer::updateAnnotationStrokeWidth, &Annotation::strokeWidth, 2, 5 },
        { &TimelinePlayer::updateAnnotationStrokeWidth, &Annotation::strokeWidth, 100, 40 },
        { &TimelinePlayer::updateAnnotationStrokeWidth, &Annotation::strokeWidth, nan, 40 }, // refused
        { &TimelinePlayer::updateAnnotationFontSize, &Annotation::fontSize, 12, 24 },
        { &TimelinePlayer::updateAnnotationFontSize, &Annotation::fontSize, 500, 360 },
        { &TimelinePlayer::updateAnnotationFontSize, &Annotation::fontSize, 48, 48 },
        { &TimelinePlayer::updateAnnotationTextCornerRadius, &Annotation::textCornerRadius, -3, 0 },
        { &TimelinePlayer::updateAnnotationTextCornerRadius, &Annotation::textCornerRadius, 80, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        (player.get()->*c.set)(id, c.given);
        // The field is an optional, and an unset one never equals a number, so this also shows
        // that the setter stored something.
        EXPECT_EQ(annotation().*c.field, c.expected);
    }
    // A colour is set first, since clearing a field that was never set would prove nothing.
    player->updateAnnotationBackgroundColor(id, AnnotationColor { 0, 0, 1, 1 });
    player->updateAnnotationBackgroundColor(id, std::nullopt);
    EXPECT_FALSE(annotation().backgroundColor) << "absent clears it";
    player->updateAnnotationText(id, "  two words ");
    EXPECT_EQ(annotation().text, "  two words ") << "untrimmed";
}

TEST_F(TimelinePlayerOverlayEditsTest, AnnotationTimesMoveAndResizeOrAreRefusedAsAWhole)
{
    SessionSpec spec = plain(60, { region(0, 60) });
    Annotation a;
    a.id = Uuid::random();
    a.shape = kBox;
    a.sourceStart = 10;
    a.sourceEnd = 12;
    spec.edits->annotations = std::vector { a };
    auto player = open(spec);
    // Both ends are read from one copy of the state, so the pair belongs to a single moment.
    const auto span = [&] {
        const Annotation s = stored(*player).annotations->at(0);
        return std::pair { s.sourceStart, s.sourceEnd };
    };

    // The steps below run on one annotation and each starts from what the last one left. The
    // shortest length lies above 0.4 s and at most at 0.5 s: a start of 11.6 against the end 12 is
    // refused, 11.5 is taken.
    player->resizeAnnotation(a.id, 11.6, std::nullopt);
    EXPECT_EQ(span(), std::pair(10.0, 12.0)) << "0.4 s left";
    // The start alone would be accepted, as the next step shows, but 11.5 to 11.7 is just 0.2 s.
    // Both ends have to be checked before either is written.
    player->resizeAnnotation(a.id, 11.5, 11.7);
    EXPECT_EQ(span(), std::pair(10.0, 12.0)) << "a good start with a bad end changes nothing";
    player->resizeAnnotation(a.id, 11.5, std::nullopt);
    EXPECT_EQ(span(), std::pair(11.5, 12.0));
    // A move keeps the length, here the 0.5 s left by the resize, and is not held to the kept
    // material: -2 gives -2 to -1.5, and 59.8 gives an end of 60.3. Adding an annotation clamps
    // instead, and moving a subtitle to the end is refused.
    player->moveAnnotation(a.id, -2);
    EXPECT_NEAR(span().first, -2, 1e-9) << "before the first kept region";
    EXPECT_NEAR(span().second, -1.5, 1e-9);
    player->moveAnnotation(a.id, 59.8);
    EXPECT_NEAR(span().second, 60.3, 1e-9) << "past the last";
}

TEST_F(TimelinePlayerOverlayEditsTest, DeletingTheSelectedItemSelectsTheScreenTrack)
{
    SessionSpec spec = plain(60, { region(0, 60) });
    spec.edits->subtitles = std::vector { subtitle(1, 2, "a"), subtitle(3, 4, "b") };
    // These presses belong to the recording, not to the edits. Opening the session copies them
    // into the edit state, and the deletions below work on that copy.
    spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 1, "keyCode": 0,
        "keyType": "key", "displayString": "A", "velocity": 1},
        {"id": "7F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 2, "keyCode": 1, "keyType": "key",
        "displayString": "S", "velocity": 1}])";
    auto player = open(spec);
    player->addAnnotation(kBox, 5, 3);
    player->addAnnotation(kBox, 20, 3);
    // The same steps run for three kinds of item. The callbacks hide which list and which delete
    // method is used, and they read the player's lists at the time of the call, so they see the
    // result of earlier edits.
    struct Kind {
        const char* name;
        std::function<Uuid(std::size_t)> id;
        std::function<TimelineSelection(Uuid)> select;
        std::function<void(Uuid)> remove;
        std::function<std::size_t()> count;
    };
    TimelinePlayer& p = *player;
    const Kind kinds[] = {
        { "annotation", [&](std::size_t i) { return p.annotations().at(i).id; }, TimelineSelection::annotation,
            [&](Uuid id) { p.deleteAnnotation(id); }, [&] { return p.annotations().size(); } },
        { "subtitle", [&](std::size_t i) { return p.subtitles().at(i).id; }, TimelineSelection::subtitle,
            [&](Uuid id) { p.deleteSubtitle(id); }, [&] { return p.subtitles().size(); } },
        { "keystroke", [&](std::size_t i) { return p.keystrokeEvents().at(i).id; }, TimelineSelection::keystroke,
            [&](Uuid id) { p.deleteKeystroke(id); }, [&] { return p.keystrokeEvents().size(); } },
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.count(), 2u);
        // Both ids are copied before anything is deleted, because the indexes shift with the first
        // deletion.
        const Uuid first = k.id(0), second = k.id(1);
        p.select(k.select(first));
        k.remove(second);
        EXPECT_EQ(p.selection(), k.select(first)) << "another one keeps the selection";
        // Taken after the first deletion, which records a step of its own, so that the unknown id
        // is measured alone.
        const std::size_t steps = p.undoStack().size();
        k.remove(Uuid::random());
        EXPECT_EQ(p.undoStack().size(), steps) << "an unknown id records no step";
        k.remove(first);
        EXPECT_EQ(p.selection(), TimelineSelection::track(TrackID::screen));
        EXPECT_EQ(k.count(), 0u);
    }
    // The deletions have to be on disk before the session is opened a second time.
    p.waitForSaves();
    auto reopened = reopen();
    EXPECT_TRUE(reopened->keystrokeEvents().empty()) << "the recording is not copied in again";
    // An emptied list is stored as present and empty. That differs from an absent one, which is
    // what a session has before its key presses are first copied in; dropping the empty list on
    // save would bring the deleted presses back.
    EXPECT_TRUE(stored(*reopened).keystrokeEvents.has_value());
}

// A view hands in the id of the item it shows, often a reference into the
// player's own list, which the edit replaces: the id must be read before.
TEST_F(TimelinePlayerOverlayEditsTest, DeletingByAnIdFromThePlayersOwnListDeletesThatItem)
{
    SessionSpec spec = plain(60, { region(0, 60) });
    spec.edits->subtitles = std::vector { subtitle(1, 2, "a"), subtitle(3, 4, "b") };
    auto player = open(spec);
    TimelinePlayer& p = *player;
    p.addAnnotation(kBox, 5, 3);
    p.addAnnotation(kBox, 20, 3);
    p.addZoomRange(10, 2);
    p.addZoomRange(30, 2);
    // Unlike the test above, the delete callback takes no id. It passes the id straight out of the
    // player's list, so the argument can refer to memory that the edit is about to replace.
    struct Kind {
        const char* name;
        std::function<Uuid(std::size_t)> id;
        std::function<TimelineSelection(Uuid)> select;
        std::function<void()> removeFirst;
        // What is selected after the selected item is deleted: the screen track for annotations
        // and subtitles, nothing for zoom ranges.
        TimelinePlayer::OptionalSelection selectedAfter;
    };
    const auto screen = TimelineSelection::track(TrackID::screen);
    const Kind kinds[] = {
        { "annotation", [&](std::size_t i) { return p.annotations().at(i).id; }, TimelineSelection::annotation,
            [&] { p.deleteAnnotation(p.annotations().at(0).id); }, screen },
        { "subtitle", [&](std::size_t i) { return p.subtitles().at(i).id; }, TimelineSelection::subtitle,
            [&] { p.deleteSubtitle(p.subtitles().at(0).id); }, screen },
        { "zoom range", [&](std::size_t i) { return p.zoomRanges().at(i).id; }, TimelineSelection::zoomRange,
            [&] { p.deleteZoomRange(p.zoomRanges().at(0).id); }, std::nullopt },
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Copied before the deletion. Afterwards the second item has to stand at index 0, which
        // shows that the first one was removed and not its neighbour.
        const Uuid second = k.id(1);
        p.select(k.select(k.id(0)));
        k.removeFirst();
        EXPECT_EQ(k.id(0), second);
        EXPECT_EQ(p.selection(), k.selectedAfter) << "the deleted one was selected";
    }
}

TEST_F(TimelinePlayerOverlayEditsTest, UndoAfterAHandleDragGivesBackTheShapeFromBeforeTheDrag)
{
    auto player = open(plain(60, { region(0, 60) }));
    player->addAnnotation(kBox, 10, 3);
    // Puts the added box on disk before the drag. The first reopening below compares with exactly
    // that saved shape.
    player->waitForSaves();
    const Uuid id = player->annotations().at(0).id;
    const std::size_t steps = player->undoStack().size();
    const AnnotationShape step1 = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.4, 0.4 });
    const AnnotationShape step2 = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.5, 0.5 });

    // Two previews in a row, as a drag gives them. The shape to come back to on undo is the one
    // from before the first, so the second preview must not replace it with step1.
    player->previewAnnotationShape(id, step1);
    player->previewAnnotationShape(id, step2);
    EXPECT_EQ(player->undoStack().size(), steps) << "previews record nothing";
    EXPECT_EQ(player->annotations().at(0).shape, step2) << "and show at once";
    // The compositor reads its own configuration, so a preview has to reach that too and not just
    // the published list.
    EXPECT_EQ(player->compositorConfig()->lock()->annotations()[0].shape, step2);
    // Any save the previews had started would be finished by now, so the reopened session would
    // show it.
    player->waitForSaves();
    EXPECT_EQ(reopen()->annotations().at(0).shape, kBox) << "nothing saved before the commit";

    // The commit carries the shape that the last preview already shows. It still has to record a
    // step and save, so it cannot be skipped because nothing seems to change.
    player->updateAnnotationShape(id, step2);
    player->waitForSaves();
    EXPECT_EQ(player->undoStack().size(), steps + 1);
    EXPECT_EQ(reopen()->annotations().at(0).shape, step2);
    // One undo goes back over the whole drag to the box, without stopping at step1, and redo
    // returns to the committed shape.
    player->undo();
    EXPECT_EQ(player->annotations().at(0).shape, kBox);
    player->redo();
    EXPECT_EQ(player->annotations().at(0).shape, step2);

    // A commit without a preview records the document as it is.
    player->updateAnnotationShape(id, step1);
    // The shape remembered for the first drag must be used up by its commit. If it were still
    // held, this undo would give the box and not step2.
    player->undo();
    EXPECT_EQ(player->annotations().at(0).shape, step2);
}

// ---- Subtitles -----------------------------------------------------------------------------

TEST_F(TimelinePlayerOverlayEditsTest, SubtitleTimesResizeAndMoveOrAreRefusedAsAWhole)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    Subtitle s = subtitle(10, 12, "one two");
    // The words fill the subtitle's span exactly, so a rule that trimmed or shifted them along
    // with the span would show in the comparison below.
    s.words = std::vector<SubtitleWord> { { "one", 10, 11 }, { "two", 11, 12 } };
    spec.edits->subtitles = std::vector { s };
    // The subtitle starts at 10 to 12, and that pair as the expected result means that the edit is
    // refused. A length of 0.2 s is too short and 0.3 s is enough. A move to 28 would end at 30,
    // the very end of the timeline, and is refused too.
    struct Case {
        const char* name;
        std::function<void(TimelinePlayer&)> edit;
        std::pair<double, double> expected;
    };
    const Case cases[] = {
        { "start leaving 0.2 s", [&](TimelinePlayer& p) { p.resizeSubtitle(s.id, 11.8, std::nullopt); }, { 10, 12 } },
        { "start leaving 0.3 s", [&](TimelinePlayer& p) { p.resizeSubtitle(s.id, 11.7, std::nullopt); }, { 11.7, 12 } },
        { "good start, short end", [&](TimelinePlayer& p) { p.resizeSubtitle(s.id, 10.5, 10.6); }, { 10, 12 } },
        { "both ends", [&](TimelinePlayer& p) { p.resizeSubtitle(s.id, 9, 13); }, { 9, 13 } },
        { "end at the timeline's end", [&](TimelinePlayer& p) { p.moveSubtitle(s.id, 28); }, { 10, 12 } },
        { "inside", [&](TimelinePlayer& p) { p.moveSubtitle(s.id, 20); }, { 20, 22 } },
        { "unknown id", [&](TimelinePlayer& p) { p.moveSubtitle(Uuid::random(), 20); }, { 10, 12 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own session from the same description, so the subtitle has the same
        // id and starts at 10 to 12 again.
        auto player = open(spec);
        const std::size_t steps = player->undoStack().size();
        c.edit(*player);
        // Derived from the table: a result other than 10 to 12 must have cost exactly one undo
        // step, an unchanged one none.
        const bool changed = c.expected != std::pair { 10.0, 12.0 };
        EXPECT_EQ(player->undoStack().size(), steps + (changed ? 1 : 0)) << "a refused edit records no step";
        const Subtitle after = stored(*player).subtitles->at(0);
        EXPECT_NEAR(after.sourceStart, c.expected.first, 1e-9);
        EXPECT_NEAR(after.sourceEnd, c.expected.second, 1e-9);
        // Also after the move to 20 to 22, where the words still say 10 to 11 and 11 to 12. Code
        // that reads the words cannot assume that they lie inside the subtitle's span.
        EXPECT_EQ(after.words, s.words) << "word timings stay in source time";
    }
}

TEST_F(TimelinePlayerOverlayEditsTest, SplittingDividesTheWordsAndSelectsTheSecondPart)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    Subtitle timed = subtitle(10, 13, "one two three");
    // The words have gaps between them. The split at 10.9 falls in the gap from 10.8 to 11, so no
    // word is cut: "one" goes to the first part, the other two to the second.
    timed.words = std::vector<SubtitleWord> { { "one", 10, 10.8 }, { "two", 11, 11.8 }, { "three", 12, 12.9 } };
    timed.fontSize = 40;
    timed.highlightEnabled = true;
    const Subtitle untimed = subtitle(20, 22, "no words");
    spec.edits->subtitles = std::vector { timed, untimed };
    auto player = open(spec);

    player->splitSubtitle(timed.id, 10.9);
    // The vector is taken out of the temporary state here, so the checks below do not depend on
    // its lifetime.
    const std::vector<Subtitle> parts = *stored(*player).subtitles;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "one");
    EXPECT_EQ(parts[0].words, (std::vector<SubtitleWord> { timed.words->at(0) }));
    // With word timings, the text of each part is put together from the words it received.
    EXPECT_EQ(parts[1].text, "two three");
    EXPECT_EQ(parts[1].words->size(), 2u);
    EXPECT_NEAR(parts[0].sourceEnd, 10.9, 1e-9);
    EXPECT_NEAR(parts[1].sourceStart, 10.9, 1e-9);
    EXPECT_EQ(parts[1].sourceEnd, 13);
    // Neither part keeps the old id, so an id held from before the split no longer finds a
    // subtitle. The style fields are carried over to both.
    for (const Subtitle& part : { parts[0], parts[1] }) {
        EXPECT_NE(part.id, timed.id);
        EXPECT_EQ(part.fontSize, 40);
        EXPECT_EQ(part.highlightEnabled, true);
    }
    EXPECT_EQ(player->selection(), TimelineSelection::subtitle(parts[1].id));

    // Both ends of the subtitle are excluded: a split there would leave one part with no length.
    for (double at : { 20.0, 22.0 }) {
        player->splitSubtitle(untimed.id, at);
        EXPECT_EQ(stored(*player).subtitles->size(), 3u) << "at an end nothing is split";
    }
    player->splitSubtitle(untimed.id, 21);
    const std::vector<Subtitle> halves = *stored(*player).subtitles;
    ASSERT_EQ(halves.size(), 4u);
    // Without word timings there is nothing to divide the text by, so both halves keep all of it
    // and still have no words.
    EXPECT_EQ(halves[2].text, "no words");
    EXPECT_EQ(halves[3].text, "no words");
    EXPECT_FALSE(halves[2].words || halves[3].words);
}

TEST_F(TimelinePlayerOverlayEditsTest, SubtitleTextPreviewShowsWithoutSavingAndStylesApplyToEveryOne)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.edits->subtitles = std::vector { subtitle(1, 2, "old"), subtitle(3, 4, "other") };
    auto player = open(spec);
    const Uuid id = player->subtitles().at(0).id;
    const std::size_t steps = player->undoStack().size();

    player->previewSubtitleText(id, "typing");
    EXPECT_EQ(player->subtitles().at(0).text, "typing");
    // The preview has to reach the compositor as well, or the video would go on showing the old
    // text while the list shows the new one.
    EXPECT_EQ(player->compositorConfig()->lock()->subtitles()[0].text, "typing");
    EXPECT_EQ(player->undoStack().size(), steps);
    // Waiting first makes the check below meaningful: a save caused by the preview would be on
    // disk by then.
    player->waitForSaves();
    EXPECT_EQ(reopen()->subtitles().at(0).text, "old");
    player->updateSubtitleText(id, "");
    EXPECT_EQ(stored(*player).subtitles->at(0).text, "") << "an empty text is stored";

    // Positions are held to -0.5 to 1.5, so a subtitle may be placed partly outside the 0 to 1
    // range. The first pair names its type because the list's element type is deduced from it; the
    // bare braces after it then convert.
    for (const auto& [given, held] : { std::pair { 2.0, 1.5 }, { -1.0, -0.5 }, { 0.25, 0.25 } }) {
        player->setSubtitleVerticalPositionForAll(given);
        // Held in a variable: a loop over *stored(...).subtitles would read a
        // destroyed temporary.
        const EditState state = stored(*player);
        for (const Subtitle& s : *state.subtitles)
            EXPECT_EQ(s.verticalPosition, held);
    }
}

TEST_F(TimelinePlayerOverlayEditsTest, SubtitleEditsAreRefusedWhileSubtitlesAreGenerated)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.edits->subtitles = std::vector { subtitle(1, 2, "a") };
    auto player = open(spec);
    const Uuid id = player->subtitles().at(0).id;
    // A full copy of the edit state, so the comparison below covers every field and not just the
    // subtitle's text.
    const EditState before = stored(*player);
    const std::size_t steps = player->undoStack().size();
    TimelinePlayerTestAccess::setIsGeneratingSubtitles(*player, true);

    // The ids and times are ones the player would otherwise take: 1.5 lies inside 1 to 2, and a
    // start of 0.5 leaves 1.5 s. The generating flag is what refuses them.
    player->deleteSubtitle(id);
    player->moveSubtitle(id, 5);
    player->resizeSubtitle(id, 0.5, std::nullopt);
    player->previewSubtitleText(id, "b");
    player->updateSubtitleText(id, "b");
    player->splitSubtitle(id, 1.5);
    player->updateSubtitleFontSize(id, 10);
    player->setSubtitleVerticalPositionForAll(0);
    player->setSubtitleHighlightEnabledForAll(true);
    EXPECT_EQ(stored(*player), before);
    // The published list is checked on its own, because a text preview shows there without
    // recording a step.
    EXPECT_EQ(player->subtitles().at(0).text, "a");
    EXPECT_EQ(player->undoStack().size(), steps) << "no step either";

    TimelinePlayerTestAccess::setIsGeneratingSubtitles(*player, false);
    // The same call as above, now accepted once the flag is cleared.
    player->updateSubtitleText(id, "b");
    EXPECT_EQ(player->subtitles().at(0).text, "b");
}

// ---- Key presses ---------------------------------------------------------------------------

TEST_F(TimelinePlayerOverlayEditsTest, KeyPressEditsChangeOnlyTheirOwnFields)
{
    // Two regions of 10 s make a timeline of 20 s with a cut in the middle, so timeline and source
    // times differ from 10 s on.
    SessionSpec spec = plain(30, { region(0, 10), region(20, 30) });
    spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 2, "keyCode": 0,
        "keyType": "key", "displayString": "A", "velocity": 0.4, "modifiers": "cmd"},
        {"id": "7F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 5, "keyCode": 36, "keyType": "enter",
        "displayString": "Return", "velocity": 1}])";
    auto player = open(spec);
    ASSERT_EQ(stored(*player).keystrokeEvents->size(), 2u) << "copied in when the session opens";
    const KeystrokeEvent a = stored(*player).keystrokeEvents->at(0);
    const KeystrokeEvent enter = stored(*player).keystrokeEvents->at(1);
    EXPECT_EQ(a.sourceTime, 2);
    EXPECT_TRUE(a.enabled && enter.enabled);

    const std::size_t steps = player->undoStack().size();
    // The position is in timeline seconds. 20 is exactly the end of the timeline, and the end does
    // not belong to the kept material.
    player->moveKeystroke(a.id, 20);
    EXPECT_EQ(stored(*player).keystrokeEvents->at(0), a) << "at the end of the kept material: refused";
    // Timeline 12 is 2 s into the second region, which starts at source 20, so the press lands at
    // 22. That puts it behind the other one at 5 and swaps their indexes, which is why the checks
    // below look for it at index 1.
    player->moveKeystroke(a.id, 12);
    const std::vector<KeystrokeEvent> moved = *stored(*player).keystrokeEvents;
    EXPECT_EQ(moved.at(0).id, enter.id) << "re-sorted by source time";
    EXPECT_EQ(moved.at(1).sourceTime, 22) << "timeline 12 lies after the cut";
    EXPECT_EQ(player->keystrokeEvents().at(1).id, a.id);

    player->updateKeystrokeText(a.id, "");
    player->toggleKeystrokeEnabled(a.id);
    // Starting from the original event and changing three fields makes the comparison fail if an
    // edit touches a fourth.
    KeystrokeEvent expected = a;
    expected.sourceTime = 22;
    expected.displayString = "";
    expected.enabled = false;
    EXPECT_EQ(stored(*player).keystrokeEvents->at(1), expected) << "code, type, modifiers and velocity kept";
    // The three steps are the accepted move, the text and the toggle.
    EXPECT_EQ(player->undoStack().size(), steps + 3) << "the refused move records no step";
    EXPECT_FALSE(player->keystrokeEvents().at(1).enabled) << "published, disabled";
    // A disabled press stays in the compositor's list too, so whatever reads that list has to look
    // at the enabled flag itself.
    EXPECT_EQ(player->compositorConfig()->lock()->keystrokeEvents().size(), 2u);
}

// ---- Stylings ------------------------------------------------------------------------------

TEST_F(TimelinePlayerOverlayEditsTest, ASessionRecordedPlainTakesTheLastUsedStylings)
{
    PresetManager& presets = fakes.usePresets(home.filePath("presets"));
    // The primary screen has a different size from the recording. The monitor's picture can
    // therefore come only from matching the recorded size, not from falling back to the primary
    // screen.
    fakes.screens = { DesktopScreen { "eDP-1", QSizeF(3024, 1964), true },
        DesktopScreen { "HDMI-1", QSizeF(1920, 1080), false } };
    fakes.desktopPicture->setPicture("eDP-1", "/pictures/laptop.jpg");
    fakes.desktopPicture->setPicture("HDMI-1", "/pictures/monitor.jpg");

    // The first session of a user (recorded at 1920 x 1080): the desktop
    // picture of its screen.
    auto first = open(plain(30, { region(0, 30) }));
    ScreenStyling wallpaper = first->sessionInfo()->styling;
    EXPECT_EQ(wallpaper.fillType, FillType::image);
    EXPECT_EQ(wallpaper.fillImagePath, "/pictures/monitor.jpg");
    EXPECT_EQ(wallpaper.paddingPercent, 5);
    EXPECT_EQ(wallpaper.cornerRadius, 36);
    EXPECT_EQ(wallpaper.imageBlurRadius, 20);
    EXPECT_EQ(stored(*first).screenStyling, wallpaper) << "saved";
    EXPECT_EQ(presets.loadLastUsedScreenStyling(), wallpaper) << "and now the last used one";
    EXPECT_EQ(first->sessionInfo()->cameraStyling, TimelinePlayer::defaultCameraStyling());
    EXPECT_EQ(presets.loadLastUsedCameraStyling(), TimelinePlayer::defaultCameraStyling());
    EXPECT_TRUE(first->undoStack().empty()) << "no undo step";

    // Later sessions take the last used one; a stored styling is kept even
    // when plain; a recorded styled one is left alone.
    ScreenStyling lastUsed = wallpaper;
    // Changing one field sets this styling apart from the desktop one, so the next session's
    // result shows where it came from.
    lastUsed.paddingPercent = 9;
    presets.saveLastUsedScreenStyling(lastUsed);
    EXPECT_EQ(open(plain(30, { region(0, 30) }))->sessionInfo()->styling, lastUsed);

    SessionSpec chosenPlain = plain(30, { region(0, 30) });
    // The stored value equals a default styling. That it is present is what counts, not what it
    // holds, so a comparison with the default would be the wrong test for "not chosen yet".
    chosenPlain.edits->screenStyling = ScreenStyling {};
    auto kept = open(chosenPlain);
    EXPECT_EQ(kept->sessionInfo()->styling, ScreenStyling {});
    EXPECT_EQ(stored(*kept).screenStyling, ScreenStyling {});

    SessionSpec recordedStyled = plain(30, { region(0, 30) });
    // The styling comes with the recording and not from the edits. The 3 must win over the 9 that
    // is now the last used padding.
    recordedStyled.extraManifest = R"("screen_styling": {"padding_percent": 3})";
    EXPECT_EQ(open(recordedStyled)->sessionInfo()->styling.paddingPercent, 3);
}

TEST_F(TimelinePlayerOverlayEditsTest, TheDesktopStylingFallsBackToThePrimaryScreenAndThenToTheGradient)
{
    TimelinePlayer player(fakes.services());
    // The screens are set after the player is built and changed again further down. The player has
    // to ask for them on each call and must not keep them from its construction.
    fakes.screens = { DesktopScreen { "HDMI-1", QSizeF(1920, 1080), false },
        DesktopScreen { "eDP-1", QSizeF(3024, 1964), true } };
    fakes.desktopPicture->setPicture("eDP-1", "/pictures/laptop.jpg");
    // 1512 x 982 is half the laptop screen in both directions, and half does not count as a match.
    EXPECT_EQ(player.desktopWallpaperStyling(Size { 1512, 982 }).fillImagePath, "/pictures/laptop.jpg")
        << "no screen of that size: the primary one";
    // The monitor matches by size but has no picture set. The result is the gradient and not the
    // primary screen's picture: the fallback to the primary is for an unmatched size alone.
    const ScreenStyling none = player.desktopWallpaperStyling(Size { 1920, 1080 });
    EXPECT_EQ(none.fillType, FillType::gradient) << "an image fill without an image would draw nothing";
    EXPECT_FALSE(none.fillImagePath);
    EXPECT_EQ(none.gradientAngle, 45);
    fakes.screens.clear();
    EXPECT_EQ(player.desktopWallpaperStyling(Size { 3024, 1964 }).fillType, FillType::gradient);
}

TEST_F(TimelinePlayerOverlayEditsTest, PlaybackSettingsAreHeldToWhatThePlayerCanRun)
{
    SessionSpec broken = plain(30, { region(0, 30) });
    broken.edits->playbackSpeed = 0;
    auto player = open(broken);
    EXPECT_EQ(player->playbackSpeed(), 1.0) << "a stored speed of 0 would stop the preview";

    const std::size_t steps = player->undoStack().size();
    // Zero, negative and non-finite speeds are dropped and not clamped, so the speed stays at 1.0.
    // NaN needs care here, since it is neither below nor above a limit.
    for (double speed :
        { 0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        player->commitPlaybackSpeed(speed);
    EXPECT_EQ(player->undoStack().size(), steps) << "ignored: no step";
    EXPECT_EQ(player->playbackSpeed(), 1.0);

    // Puts the fake into a known paused state, so a rate other than 0 after the commit could come
    // only from the commit.
    fakes.player()->setRate(0);
    player->commitPlaybackSpeed(2);
    EXPECT_EQ(player->playbackSpeed(), 2);
    EXPECT_EQ(stored(*player).playbackSpeed, 2);
    EXPECT_EQ(fakes.player()->rate(), 0) << "paused: the rate stays";
    player->play();
    player->commitPlaybackSpeed(1.5);
    EXPECT_EQ(fakes.player()->rate(), 1.5f) << "playing: at once";
    player->pause();

    // The parallax amount is clamped to 0 to 1, unlike the speed, where bad values are ignored.
    // Each of the three commits therefore records a step.
    for (const auto& [given, held] : { std::pair { 1.7, 1.0 }, { -0.2, 0.0 }, { 0.4, 0.4 } }) {
        player->commitZoomParallaxAmount(given);
        EXPECT_EQ(player->zoomParallaxAmount(), held);
        EXPECT_EQ(stored(*player).zoomParallaxAmount, held);
    }
    player->commitPreservePitch(false);
    EXPECT_EQ(stored(*player).preservePitch, false);
    // The setting has to reach the item that is already loaded, not just the next one built.
    EXPECT_EQ(player->playerItem()->audioTimePitchAlgorithm(), TimePitchAlgorithm::Varispeed);
    // Two speeds, three parallax amounts and the pitch setting make six. The four refused speeds
    // add nothing.
    EXPECT_EQ(player->undoStack().size(), steps + 6);
}

TEST_F(TimelinePlayerOverlayEditsTest, ACameraBackgroundStartsTheMaskItNeedsBeforeTheRebuild)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    auto player = open(spec);
    // Opening the session has already built at least once or not at all; counting from here leaves
    // just the rebuild caused by the styling.
    const std::size_t builds = fakes.builder->calls.size();
    CameraStyling styling = TimelinePlayer::defaultCameraStyling();
    player->updateCameraStyling(styling);
    EXPECT_FALSE(player->isMaskGenerating()) << "background none";
    EXPECT_GT(fakes.builder->calls.size(), builds) << "rebuilt";
    styling.backgroundMode = CameraBackgroundMode::blur;
    player->updateCameraStyling(styling);
    // Checked straight after the call and before any events are processed, so the mask has to be
    // started inside the update itself.
    EXPECT_TRUE(player->isMaskGenerating());
    EXPECT_EQ(player->sessionInfo()->cameraStyling, styling);
    EXPECT_EQ(stored(*player).cameraStyling, styling);
    // The generation finishes through the event loop, which has to be run here for the flag to
    // drop before the player goes away.
    processEventsUntil([&] { return !player->isMaskGenerating(); }, 30000);
}

} // namespace
