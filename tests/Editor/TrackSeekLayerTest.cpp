// The seek and trim layer of the strips and the camera lane, fed pointer
// sequences the way its widget feeds it, with every report recorded.
#include <map>

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "Editor/TrackSeekLayer.h"

namespace {

// A 1000-pt layer over 0…100 s: 10 pt per second.
constexpr double W = 1000;

// Turns every callback into one line of text, so a test compares the whole sequence of reports,
// order and repeats included. The callbacks capture this object's address, so it must stay in
// place for as long as a layer holds the inputs made from it.
struct Recorder {
    std::vector<std::string> log;
    TrackSeekLayer::Inputs inputs(
        std::vector<TimelineCameraPiPEvent> keyframes = {}, bool trimMode = false, bool trimRegion = false)
    {
        TrackSeekLayer::Inputs in;
        in.viewport = { 0, 100, 100, 1 };
        in.keyframes = std::move(keyframes);
        in.isTrimModeActive = trimMode;
        in.hasTrimRegion = trimRegion;
        in.onSeek = [this](double t) { log.push_back("seek " + number(t)); };
        in.onSelectKeyframe = [this](const Uuid& id) { log.push_back("select " + name(id)); };
        // The number reported here is a distance in points from the press, while the one in
        // onDragKeyframeEnded is a time in seconds.
        in.onDragKeyframeChanged
            = [this](const Uuid& id, double dx) { log.push_back("changed " + name(id) + " " + number(dx)); };
        in.onDragKeyframeEnded
            = [this](const Uuid& id, double t) { log.push_back("ended " + name(id) + " " + number(t)); };
        in.onTrimClick = [this](double t) { log.push_back("trimClick " + number(t)); };
        in.onTrimDrag = [this](double a, double b) { log.push_back("trimDrag " + number(a) + " " + number(b)); };
        return in;
    }
    // %g keeps six significant digits and drops trailing zeros, so 50.0 reads "50" and rounding
    // noise in a value such as 50.3 never reaches the comparison.
    static std::string number(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    std::map<Uuid, std::string> names;
    // Looks before it reads, because operator[] would add an empty name for an unknown id; such an
    // id shows up in the log as "?".
    std::string name(const Uuid& id) { return names.count(id) ? names[id] : "?"; }
    // Ids are random on each run, so the label is stored here for the log to have something fixed
    // to print.
    TimelineCameraPiPEvent keyframe(const std::string& label, double t)
    {
        TimelineCameraPiPEvent k;
        k.id = Uuid::random();
        k.time = t;
        names[k.id] = label;
        return k;
    }
};

// press at x, drags through xs, release at the last (or at x without drags).
struct Gesture {
    double press;
    std::vector<double> drags;
    // One answer stands for the press, each drag and the release: a gesture is taken whole or
    // passed whole.
    bool taken;
};
void run(TrackSeekLayer& layer, const Gesture& g, bool inside = true)
{
    EXPECT_EQ(layer.press(g.press, W, inside), g.taken);
    for (double x : g.drags)
        EXPECT_EQ(layer.drag(x, W), g.taken);
    // The release repeats the last position, so a report that differs from the last drag's comes
    // from the release itself.
    EXPECT_EQ(layer.release(g.drags.empty() ? g.press : g.drags.back(), W), g.taken);
}

TEST(TrackSeekLayer, SeeksKeyframesAndTrimAsTheLayerSays)
{
    struct Case {
        const char* name;
        std::vector<double> keyframeTimes; // named a, b…
        bool trimMode, trimRegion;
        Gesture gesture;
        std::vector<std::string> log;
    };
    // At 10 pt per second the keyframe at 50 s stands at x 500. A press at 508 ends at 50, not
    // 50.8: only the distance dragged counts, not where the keyframe was grabbed. A release 2 pt
    // away first reports a change of 0, which puts the keyframe back; 3 pt gives 50 + 0.3. In a
    // scrub 1200 would be 120 s and is held at 100, whereas the trim drag to -200 reports -20 as
    // it is.
    const std::vector<Case> cases {
        { "press exactly 8 pt from a keyframe hits it", { 50 }, false, false, { 508, {}, true },
            { "select a", "changed a 0", "ended a 50" } },
        { "8.01 pt away seeks", { 50 }, false, false, { 508.01, {}, true }, { "seek 50.801" } },
        { "two keyframes 5 pt apart: the first in the list", { 50, 50.5 }, false, false, { 505, {}, true },
            { "select a", "changed a 0", "ended a 50" } },
        { "a scrub past either end seeks within the timeline", {}, false, false, { 500, { 1200, -40 }, true },
            { "seek 50", "seek 100", "seek 0" } },
        { "a keyframe released 2 pt away is a click", { 50 }, false, false, { 500, { 502 }, true },
            { "select a", "changed a 2", "changed a 0", "ended a 50" } },
        { "at 3 pt it moves", { 50 }, false, false, { 500, { 503 }, true },
            { "select a", "changed a 3", "ended a 50.3" } },
        { "a keyframe dragged past the end reports the total", { 50 }, false, false, { 500, { 1500 }, true },
            { "select a", "changed a 1000", "ended a 100" } },
        { "trim click within 4 pt", {}, true, false, { 300, { 303 }, true }, { "trimClick 30.3" } },
        { "trim drag reports beyond 4 pt and at the release", {}, true, false, { 300, { 302, 310 }, true },
            { "trimDrag 30 31", "trimDrag 30 31" } },
        { "leftward and outside: unordered, unclamped", {}, true, false, { 100, { -200 }, true },
            { "trimDrag 10 -20", "trimDrag 10 -20" } },
        { "trim mode with a region passes", { 50 }, true, true, { 500, {}, false }, {} },
        { "a region without trim mode passes", { 50 }, false, true, { 500, {}, false }, {} },
        { "keyframes in trim mode are not dragged", { 50 }, true, false, { 500, {}, true }, { "trimClick 50" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the layer, so that it is destroyed after it and the callbacks never
        // outlive what they capture.
        Recorder recorder;
        std::vector<TimelineCameraPiPEvent> keyframes;
        // Labels follow list order, which lets a row tell which of two keyframes in reach was
        // chosen.
        char label = 'a';
        for (double t : c.keyframeTimes)
            keyframes.push_back(recorder.keyframe(std::string(1, label++), t));
        TrackSeekLayer layer;
        layer.setInputs(recorder.inputs(keyframes, c.trimMode, c.trimRegion));
        run(layer, c.gesture);
        EXPECT_EQ(recorder.log, c.log);
        EXPECT_FALSE(layer.isTracking());
        // The override cursor belongs to the whole application, so one left behind would carry
        // over into the next row.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(TrackSeekLayer, PassesWhatItDoesNotTrack)
{
    Recorder recorder;
    TrackSeekLayer layer;
    layer.setInputs(recorder.inputs());
    EXPECT_FALSE(layer.press(500, W, false)); // outside the bounds
    EXPECT_FALSE(layer.press(500, 0, true)); // no width
    auto empty = recorder.inputs();
    // With no visible time there is no scale for turning x into seconds, so the press is passed
    // on.
    empty.viewport.visibleDuration = 0;
    layer.setInputs(empty);
    EXPECT_FALSE(layer.press(500, W, true));
    // Drags and releases with nothing tracked pass untouched.
    EXPECT_FALSE(layer.drag(10, W));
    EXPECT_FALSE(layer.release(10, W));
    EXPECT_TRUE(recorder.log.empty());
    // A seek press without onSeek still takes the press, its drags and release.
    auto silent = recorder.inputs();
    silent.onSeek = nullptr;
    layer.setInputs(silent);
    run(layer, { 500, { 600 }, true });
    EXPECT_TRUE(recorder.log.empty());
}

TEST(TrackSeekLayer, CursorsArePushedAndPoppedInPairs)
{
    Recorder recorder;
    TrackSeekLayer layer;
    // The keyframe lies at x 500, so 504 and 506 are within the 8 pt reach and 700 is far outside
    // it.
    layer.setInputs(recorder.inputs({ recorder.keyframe("a", 50) }));
    layer.hover(504, W, true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    layer.hover(506, W, true); // still over it: no second push
    ASSERT_TRUE(layer.press(504, W, true));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    layer.release(504, W);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // A single step away has to empty the cursor stack; a second push at 506 would leave a
    // pointing hand behind.
    layer.hover(700, W, true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Leaving mid-hover, or going away, gives the cursor back.
    layer.hover(500, W, true);
    layer.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // Goes out of scope while hovered and pressed, with no release, so the destructor alone
        // has to give the cursor back.
        TrackSeekLayer gone;
        gone.setInputs(recorder.inputs({ recorder.keyframe("b", 50) }));
        gone.hover(500, W, true);
        ASSERT_TRUE(gone.press(500, W, true));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A layer without keyframes never pushes one.
    TrackSeekLayer plain;
    plain.setInputs(recorder.inputs());
    plain.hover(500, W, true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
