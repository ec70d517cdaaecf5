// Built with ThreadSanitizer: writers assign lists while the render thread
// takes snapshots. Every snapshot must show one writer's values and derived
// lists that agree with their own base list; TSan must see no race.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Model/Uuid.h"

namespace {

// Generation g: 40..79 cursor events (every third a click, every seventh
// click disabled, flickering cursor types), keystrokes out of order, all
// marked with g so a snapshot can tell whose lists it holds.
struct Lists {
    std::vector<TimelineCursorEvent> cursor;
    std::vector<TimelineKeystrokeEvent> keystrokes;
    std::vector<TimelineAnnotation> annotations;
};

Lists listsFor(int generation)
{
    Lists lists;
    const int count = 40 + generation % 40;
    for (int i = 0; i < count; ++i) {
        TimelineCursorEvent event;
        event.type = i % 3 == 0 ? "click" : "move";
        event.time = i * 0.1;
        event.x = generation;
        event.y = i;
        event.enabled = i % 7 != 0;
        event.cursorType = (i / 2) % 3 == 0 ? "arrow" : "iBeam";
        lists.cursor.push_back(event);

        TimelineKeystrokeEvent key;
        key.time = (count - i) * 0.05;
        key.keyCode = static_cast<std::uint16_t>(generation);
        key.enabled = i % 5 != 0;
        lists.keystrokes.push_back(key);

        TimelineAnnotation annotation;
        annotation.start = (i * 7919 % count) * 0.01;
        annotation.strokeWidth = generation;
        lists.annotations.push_back(annotation);
    }
    return lists;
}

// What the rules should have made of `cursor`.
void expectDerivedListsMatch(const CompositorSnapshot& s)
{
    std::vector<TimelineCursorEvent> moves;
    std::vector<TimelineCursorEvent> clicks;
    for (const TimelineCursorEvent& event : s.cursorEvents) {
        if (event.type != "click")
            moves.push_back(event);
        else if (event.enabled)
            clicks.push_back(event);
    }
    ASSERT_EQ(s.moveEvents.items(), ZoomClickCompositorConfig::smoothCursorTypes(moves));
    ASSERT_EQ(s.clickEvents.items(), clicks);
    for (std::size_t i = 1; i < s.sortedKeystrokeEvents.size(); ++i)
        ASSERT_LE(s.sortedKeystrokeEvents[i - 1].time, s.sortedKeystrokeEvents[i].time);
    for (std::size_t i = 1; i < s.sortedAnnotations.size(); ++i)
        ASSERT_LE(s.sortedAnnotations[i - 1].start, s.sortedAnnotations[i].start);
}

} // namespace

TEST(ZoomClickCompositorConfigRaceTest, SnapshotsNeverSeeAHalfWrittenAssignment)
{
    ZoomClickCompositorConfig config;
    constexpr int kGenerations = 400;
    std::atomic<bool> writing { true };

    std::thread writer([&] {
        for (int generation = 1; generation <= kGenerations; ++generation) {
            Lists lists = listsFor(generation);
            auto fields = config.lock();
            fields->setCursorEvents(std::move(lists.cursor));
            fields->setKeystrokeEvents(std::move(lists.keystrokes));
            fields->setAnnotations(std::move(lists.annotations));
            fields->outputSize = { static_cast<double>(generation), 1 };
            fields->applyZoom = generation % 2 == 0;
        }
        writing = false;
    });

    // The compositor's side: snapshot, draw, count the frame, write back.
    std::thread compositor([&] {
        int frames = 0;
        while (writing || frames < 10) {
            const CompositorSnapshot s = config.snapshot().scaled({ 1280, 720 });
            const int generation = s.cursorEvents.empty() ? 0 : static_cast<int>(s.cursorEvents[0].x);
            if (generation > 0) {
                EXPECT_EQ(s.outputSize.width, 1280);
                EXPECT_DOUBLE_EQ(s.renderScale, 1280.0 / generation);
                EXPECT_EQ(s.applyZoom, generation % 2 == 0);
                EXPECT_EQ(s.cursorEvents.size(), static_cast<std::size_t>(40 + generation % 40));
                for (const TimelineKeystrokeEvent& key : s.sortedKeystrokeEvents)
                    ASSERT_EQ(key.keyCode, generation);
                for (const TimelineAnnotation& annotation : s.sortedAnnotations)
                    ASSERT_EQ(annotation.strokeWidth, generation);
                expectDerivedListsMatch(s);
            }
            config.recordFrame();
            auto fields = config.lock();
            fields->lastZoomEnabled = s.applyZoom;
            fields->lastOutputSize = s.outputSize;
            ++frames;
        }
    });

    // The preview reads the write-back on the main thread.
    while (writing) {
        auto fields = config.lock();
        (void)fields->lastOutputSize;
        (void)fields->currentFPS();
    }
    writer.join();
    compositor.join();

    const CompositorSnapshot last = config.snapshot();
    EXPECT_EQ(last.outputSize.width, kGenerations);
    expectDerivedListsMatch(last);
}
