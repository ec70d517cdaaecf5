// The published cursor events after edits of the regions: derived on a worker
// and published once, as the regions map them, only when they change; the
// newest edit wins over derivations still running; a click toggled right
// after a cut acts on the list of the cut; and the session given to a build
// shares the recorded events instead of copying them, with the list mapped
// already (at load, where the session was read) beside it.
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// A move every second from 0 to 29 s and a click at 20.5 s.
std::string cursorEventsJson()
{
    std::string json = "[";
    for (int t = 0; t < 30; ++t)
        json += R"({"type": "move", "t": )" + std::to_string(t) + R"(, "x": 10, "y": 10, "cursorType": "arrow"},)";
    json += R"({"type": "click", "t": 20.5, "x": 20, "y": 20, "button": "left", "cursorType": "arrow"}])";
    return json;
}

class TimelinePlayerCursorEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SessionSpec spec;
        spec.cursorEvents = cursorEventsJson();
        spec.edits = editsWithRegions({ region(0, 10), region(15, 30) });
        const fs::path folder = fs::path(dir.path().toStdString()) / "session";
        writeSession(folder, spec);
        QCoro::waitFor(player.loadSession(folder));
        player.waitForSaves();
    }

    // What the stored document's regions make of the recorded events.
    std::vector<TimelineCursorEvent> expected() const
    {
        return player.sessionInfo()->editState.timelineCursorEvents(player.sessionInfo()->cursorEvents);
    }
    bool settled()
    {
        return processEventsUntil([&] { return !player.isDerivingCursorEvents(); });
    }

    TestHome home;
    QTemporaryDir dir;
    TestServices fakes;
    TimelinePlayer player { fakes.services() };
};

TEST_F(TimelinePlayerCursorEventsTest, LoadingPublishesTheEventsOfTheKeptRegions)
{
    EXPECT_FALSE(player.isDerivingCursorEvents());
    EXPECT_EQ(player.cursorEvents(), expected());
    EXPECT_EQ(player.cursorEvents().size(), 26u) << "the moves at 10...14 s lie in the cut";
    // Mapped where the session was read, once: the preview's build is given
    // that very list, for the regions it builds.
    ASSERT_EQ(fakes.builder->calls.size(), 1u);
    const auto& given = fakes.builder->calls.front()->options.timelineCursorEvents;
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->events.sharesStorageWith(player.sharedCursorEvents()));
    EXPECT_TRUE(given->standsFor(player.sessionInfo()->cursorEvents, player.sessionInfo()->editState.regions));
}

TEST_F(TimelinePlayerCursorEventsTest, ACutPublishesTheMappedEventsOnceTheyAreDerived)
{
    QSignalSpy changed(&player, &TimelinePlayer::cursorEventsChanged);
    player.moveRegionBoundary(0, 12); // keeps 0...12 and 17...30
    ASSERT_TRUE(settled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(player.cursorEvents(), expected());
    ASSERT_EQ(player.cursorEvents().size(), 26u);
    EXPECT_DOUBLE_EQ(player.cursorEvents()[11].time, 11) << "the move at 11 s is kept";
    EXPECT_DOUBLE_EQ(player.cursorEvents()[12].time, 12) << "the move at 17 s follows the cut";

    // Undo and redo take the same path; an edit that moves nothing on the
    // timeline (a zoom range) derives nothing and tells no one.
    player.undo();
    ASSERT_TRUE(settled());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(player.cursorEvents(), expected());
    player.addZoomRange(1, 2);
    player.applyEditState(player.sessionInfo()->editState);
    EXPECT_FALSE(player.isDerivingCursorEvents()) << "same regions: the list in effect stays";
    ASSERT_TRUE(settled());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(TimelinePlayerCursorEventsTest, TheNewestOfQuickEditsWins)
{
    QSignalSpy changed(&player, &TimelinePlayer::cursorEventsChanged);
    std::vector<std::vector<TimelineCursorEvent>> published;
    QObject::connect(
        &player, &TimelinePlayer::cursorEventsChanged, &player, [&] { published.push_back(player.cursorEvents()); });
    for (double t : { 11.0, 12.0, 13.0, 9.0 })
        player.moveRegionBoundary(0, t);
    ASSERT_TRUE(settled());
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(published.back(), expected()) << "no older derivation is published after the newest";
    EXPECT_EQ(player.cursorEvents(), expected());

    // Other regions that keep the same events at the same times (0...8.5
    // holds the moves at 0...8 as 0...9 did): nothing to publish.
    const int before = changed.count();
    player.moveRegionBoundary(0, 8.5);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player.cursorEvents(), expected());
    EXPECT_EQ(changed.count(), before) << "the derived list equals the one published";
}

TEST_F(TimelinePlayerCursorEventsTest, AClickToggledRightAfterACutActsOnTheCutsList)
{
    player.moveRegionBoundary(0, 12); // the moves at 10 and 11 s come back
    std::optional<Uuid> click;
    std::vector<TimelineCursorEvent> events = expected();
    for (const TimelineCursorEvent& event : events)
        if (event.type == "click")
            click = event.id;
    ASSERT_TRUE(click);
    player.toggleClickEnabled(*click);
    EXPECT_FALSE(player.isDerivingCursorEvents());
    for (TimelineCursorEvent& event : events)
        if (event.id == *click)
            event.enabled = false;
    EXPECT_EQ(player.cursorEvents(), events);
    ASSERT_TRUE(settled());
    EXPECT_EQ(player.cursorEvents(), events) << "the finished derivation does not undo the toggle";
}

TEST_F(TimelinePlayerCursorEventsTest, BuildsShareTheRecordedEvents)
{
    player.moveRegionBoundary(0, 12);
    ASSERT_TRUE(settled());
    ASSERT_FALSE(fakes.builder->calls.empty());
    const SessionInfo& built = fakes.builder->calls.back()->session;
    EXPECT_TRUE(built.cursorEvents.sharesStorageWith(player.sessionInfo()->cursorEvents));
    EXPECT_EQ(built.editState.regions, player.sessionInfo()->editState.regions);

    // Once derived, the cut's list goes to the builds that follow.
    player.setEditingCrop(true);
    const auto& given = fakes.builder->calls.back()->options.timelineCursorEvents;
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->events.sharesStorageWith(player.sharedCursorEvents()));
    EXPECT_TRUE(given->standsFor(player.sessionInfo()->cursorEvents, player.sessionInfo()->editState.regions));
}

} // namespace
