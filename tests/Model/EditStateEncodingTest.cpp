/*
 * Checks how an edit state is written to JSON text and read back: which members are required,
 * which forms are refused, and that the written bytes stay the same. Small helpers build items or
 * wrap JSON members in a minimal document, and the tests pass the result through decodeEditState
 * and encodeEditState. Two fixed states in the golden namespace are compared byte for byte with
 * files on disk, so they must give the same text on every run. Other tests use random ids and
 * compare states, or look for pieces of the text.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "Model/EasingPreset.h"
#include "Model/EditStateEncoding.h"

namespace {
// Leaves the optional styling members at their defaults, so a test that wants one written sets it
// afterwards. The id is random, so a test must compare against the same object and not a second
// one built alike.
Annotation makeAnnotation(AnnotationShape shape, double start, double end)
{
    Annotation annotation;
    annotation.id = Uuid::random();
    annotation.shape = shape;
    annotation.sourceStart = start;
    annotation.sourceEnd = end;
    return annotation;
}

Subtitle makeSubtitle(double start, double end, std::string text)
{
    Subtitle subtitle;
    subtitle.id = Uuid::random();
    subtitle.sourceStart = start;
    subtitle.sourceEnd = end;
    subtitle.text = std::move(text);
    return subtitle;
}

ZoomRange makeZoom(double start, double end, double scale)
{
    ZoomRange range;
    range.id = Uuid::random();
    range.sourceStart = start;
    range.sourceEnd = end;
    range.scale = scale;
    return range;
}

// The id is fixed and in upper case, so a test can look for this exact text in the written bytes.
const char* kRegion = R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "sourceStart": 0, "sourceEnd": 10})";

// Puts extraMembers after "regions" and adds the comma itself, so callers pass members without a
// leading one. An empty string gives a document with one region and nothing else.
std::string document(const std::string& extraMembers)
{
    return std::string(R"({"regions": [)") + kRegion + "]" + (extraMembers.empty() ? "" : ", " + extraMembers) + "}";
}

// Reports a decoding failure with its detail but does not stop the test: the caller then goes on
// with an empty EditState.
EditState decoded(const std::string& text)
{
    auto result = decodeEditState(text);
    EXPECT_TRUE(result) << (result ? "" : result.error().detail);
    return result ? *result : EditState {};
}

bool fails(const std::string& text)
{
    return !decodeEditState(text).has_value();
}

// The edit documents behind the golden "edits.json" files: every field set at
// least once, every boolean of an item both ways, with the values whose bytes are easy to get wrong (escapes,
// shortest float digits, negative zero, extremes of each integer width).
namespace golden {
// Gives the same id for the same number on every run, which the golden bytes need; a random id
// would change them each time. The number is padded to 12 digits, so 10 ends in 000000000010. The
// fixed part has 24 characters, which with those 12 and the terminating zero fills the 37 bytes of
// the buffer.
inline Uuid id(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// The timeline and the items on it.
inline EditState items()
{
    EditState state;
    state.regions = { { id(1), 0, 60 }, { id(2), 70, 80.5 } };
    // The first event has a curve and the second has none, so both the written and the omitted
    // form are covered.
    state.cameraPiPOverrides
        = std::vector<CameraPiPEvent> { { 1, 0.2, 0.8, easingCurve(EasingPreset::easeOut) }, { 2, 0.5, 0.5, {} } };
    ZoomRange zoom { id(3), 2, 5, 2.5, false };
    zoom.fadeInCurve = easingCurve(EasingPreset::quad);
    zoom.fadeInDuration = 0.3;
    zoom.fadeOutCurve = easingCurve(EasingPreset::backOut);
    zoom.fadeOutDuration = 0.6;
    zoom.panDuration = 0.2;
    // Negative zero compares equal to zero, so a lost sign would pass a comparison of states and
    // shows up just in the bytes. One third has no finite decimal form and tests how many digits
    // are written.
    zoom.targetOffset = Point { -0.0, 1.0 / 3 };
    // The end lies before the start here. The codec does not check the order of times, which
    // leaves room for one very small and one very large number that test how exponents are
    // written.
    ZoomRange bare { id(4), 1.25, 3e-7, 1e21, true };
    state.zoomRanges = std::vector<ZoomRange> { zoom, bare };
    state.speedRanges = std::vector<SpeedRange> { { id(5), 10, 20, 1.5, true }, { id(16), 30, 40, 0.5, false } };
    // The empty list for the screen track must survive as an entry of its own, distinct from a
    // track that is not listed. The map sorts by TrackID, so the order of the entries here does
    // not matter.
    state.volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> {
        { TrackID::mic, { { id(6), 3, 0.25f, easingCurve(EasingPreset::linear) }, { id(7), 4, 0.7f, {} } } },
        { TrackID::screen, {} }, { TrackID::systemAudio, { { id(8), 1.5, 1, {} } } }
    };
    Annotation arrow { id(9), AnnotationShape::arrow({ 0.1, 0.2 }, { 0.5, 0.6 }), 1, 2 };
    Annotation rectangle { id(10), AnnotationShape::rectangle({ 0.1, 0.2 }, { 0.3, 0.4 }), 1, 2 };
    rectangle.color = AnnotationColor { 0.1, 0.2, 0.3, 0.4 };
    rectangle.strokeWidth = 4;
    // False is set explicitly here, true on the text below and nothing on the arrow, since an
    // unset optional differs from false.
    rectangle.blurFill = false;
    // The times may be negative or far beyond the recording; they are written as they stand.
    Annotation text { id(11), AnnotationShape::text({ 0, 0 }, { 1, 1 }), -1, 1e9 };
    text.text = "Click here";
    text.fontFamily = "__system_mono__";
    text.fontSize = 24;
    text.backgroundColor = AnnotationColor { 1, 1, 1, 0.5 };
    text.textAlignment = AnnotationTextAlignment::justified;
    text.verticalAlignment = AnnotationVerticalAlignment::bottom;
    text.textCornerRadius = 6;
    text.blurFill = true;
    state.annotations = std::vector<Annotation> { arrow, rectangle, text };
    Subtitle words { id(12), 1, 3, "Hello world" };
    words.words = std::vector<SubtitleWord> { { "Hello", 1, 1.5 }, { "world", 1.6, 2.9 } };
    words.position = SubtitlePosition::center;
    words.verticalPosition = 0.25;
    words.highlightEnabled = false;
    words.highlightColor = AnnotationColor { 1, 1, 0, 1 };
    words.textColor = AnnotationColor { 0, 0, 0, 1 };
    words.backgroundColor = AnnotationColor { 1, 1, 1, 0.75 };
    words.fontFamily = "Georgia";
    words.fontSize = 32;
    Subtitle empty { id(13), 5, 6, "" };
    // An empty word list is set, not absent, and must still be so after reading.
    empty.words = std::vector<SubtitleWord> {};
    empty.highlightEnabled = true;
    state.subtitles = std::vector<Subtitle> { words, empty };
    KeystrokeEvent key { id(14), 7.25, 12, "key", "Q", "ctrl+shift", 0.9, false };
    // 65535 is the largest value a 16-bit key code can hold. This event also has no modifiers and
    // is enabled, the opposite of the one before it.
    KeystrokeEvent space { id(15), 8, 65535, "space", "Space", std::nullopt, 0.1, true };
    state.keystrokeEvents = std::vector<KeystrokeEvent> { key, space };
    return state;
}

// The document's settings: title, tracks, styling and the playback values.
inline EditState settings()
{
    EditState state;
    // The space after \x1f ends the hex escape; a letter from a to f directly behind it would be
    // read as part of the number.
    state.title = "Quotes \" backslash \\ slash / tab \t newline \n control \x01\x1f unicode \u00e9\u4e2d";
    state.regions = { { id(1), 0, 10 } };
    state.trackToggles = TrackToggles { { TrackID::systemAudio, TrackID::mic } };
    state.expandedLanes = ExpandedLanes { true, false, true, false };
    state.keystrokeSoundsEnabled = true;
    state.keystrokeOverlayEnabled = false;
    state.keystrokeVolume = 0.1f;
    // Close to the largest finite float, about 3.4028e38, so the value must be written without
    // leaving the float range when it is read back.
    state.keystrokeVelocitySensitivity = 3.4e38f;
    state.keystrokeOverlayPosition = CodablePoint { 0.1, 0.9 };
    state.keystrokeOverlayScale = 1.25;
    // The two ends of the 64-bit range cannot both pass through a double unchanged, so ids have to
    // be written and read as integers.
    state.soundPackId = std::numeric_limits<std::int64_t>::min();
    state.clickSoundPackId = std::numeric_limits<std::int64_t>::max();
    state.clickIndicatorStyle = 2;
    state.keystrokeOverlayStyling = KeystrokeOverlayStyling {};
    ScreenStyling screen;
    screen.fillImagePath = "/home/u/Pictures/bg.png";
    screen.paddingPercent = 12.5;
    state.screenStyling = screen;
    CameraStyling camera;
    camera.autoFrameFace = false;
    state.cameraStyling = camera;
    state.playbackSpeed = 1.5;
    state.preservePitch = false;
    state.zoomParallaxAmount = 0.123456;
    // Ends in one eighth, which binary holds exactly, so the twelve digits must all appear.
    state.zoomPanDuration = 123456789.125;
    return state;
}
} // namespace golden
} // namespace

// Shows that "regions" is the one required top-level member: alone it gives a default state, and
// without it decoding fails whatever else is present.
TEST(EditStateEncodingTest, RegionsAloneAndDefaults)
{
    const EditState empty = decoded(R"({"regions": []})");
    EXPECT_TRUE(empty.regions.empty());
    EXPECT_EQ(empty, EditState {});
    EXPECT_TRUE(fails("{}"));
    EXPECT_TRUE(fails(R"({"title": "x"})"));
    EXPECT_TRUE(fails("[]"));
    EXPECT_TRUE(fails("not json"));
    // The error kind tells text that is not JSON from JSON that parses but is not an edit
    // document.
    EXPECT_EQ(decodeEditState("not json").error().kind, EditStateDecodeError::Kind::invalidJson);
    EXPECT_EQ(decodeEditState("{}").error().kind, EditStateDecodeError::Kind::invalidDocument);

    // A duration of zero still gives one region, from 0 to 0, not an empty list.
    const EditState zero = EditState::defaultState(0);
    ASSERT_EQ(zero.regions.size(), 1u);
    EXPECT_EQ(zero.regions[0].sourceStart, 0);
    EXPECT_EQ(zero.regions[0].sourceEnd, 0);
    // Each call makes a fresh region id, so two default states are not equal even for the same
    // duration.
    EXPECT_NE(EditState::defaultState(5).regions[0].id, EditState::defaultState(5).regions[0].id);
}

TEST(EditStateEncodingTest, NullAndUnknownKeys)
{
    // Null is read like a missing member, and an unknown key is skipped instead of failing the
    // document.
    const EditState state = decoded(document(R"("title": null, "zoomRanges": null, "somethingNew": [1, 2])"));
    EXPECT_FALSE(state.title);
    EXPECT_FALSE(state.zoomRanges);
    EXPECT_EQ(state.regions.size(), 1u);
}

TEST(EditStateEncodingTest, WritingIsSortedPrettyAndOmitsUnsetFields)
{
    EditState state = decoded(document(""));
    state.title = "Demo";
    const auto bytes = encodeEditState(state);
    ASSERT_TRUE(bytes);
    const Json json = Json::parse(*bytes);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "regions", "title" }));
    // The order is checked in the raw text as well, because a parsed object may hand out its keys
    // in an order of its own.
    EXPECT_LT(bytes->find("\"regions\""), bytes->find("\"title\""));
    // A line break and two spaces before a top-level key show the indentation.
    EXPECT_NE(bytes->find("\n  \"regions\""), std::string::npos);
    // Unset optionals are left out entirely, not written as null.
    EXPECT_EQ(bytes->find("null"), std::string::npos);
    EXPECT_NE(bytes->find("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), std::string::npos);
}

TEST(EditStateEncodingTest, ItemFormsAndTheirFailures)
{
    // The id is given in lower case to show that reading accepts it and that writing turns it into
    // upper case. The point is an array of two numbers, not an object with x and y.
    const char* zoom = R"("zoomRanges": [{"id": "0b7c2f0e-1111-4222-8333-444455556666", "sourceStart": 1,
        "sourceEnd": 2, "scale": 2, "enabled": true, "targetOffset": [0.25, 0.75]}])";
    const EditState state = decoded(document(zoom));
    ASSERT_EQ(state.zoomRanges->size(), 1u);
    EXPECT_EQ((*state.zoomRanges)[0].targetOffset, (Point { 0.25, 0.75 }));
    EXPECT_FALSE((*state.zoomRanges)[0].fadeInDuration);
    const Json written = Json::parse(*encodeEditState(state));
    EXPECT_EQ(written["zoomRanges"][0]["targetOffset"], Json::parse("[0.25, 0.75]"));
    EXPECT_EQ(written["zoomRanges"][0]["id"], "0B7C2F0E-1111-4222-8333-444455556666");

    struct Case {
        const char* members;
        // Whether the whole document decodes. A single malformed item makes it fail; the item is
        // not dropped on its own.
        bool ok;
    };
    // Near misses stand beside accepted forms. The muted track list uses "system_audio" while the
    // lanes use "systemAudio". A whole number written as 2.0 passes for an integer, but 3.5 does
    // not. 1e39 is a valid double but too large for a float. Booleans and numbers do not stand in
    // for each other. Empty screen styling is accepted, empty camera styling is not.
    const Case cases[] = {
        { R"("trackToggles": {"mutedTrackIds": ["system_audio"]})", true },
        { R"("trackToggles": {"mutedTrackIds": ["systemAudio"]})", false },
        { R"("trackToggles": {})", false },
        { R"("expandedLanes": {"screen": true, "camera": false, "mic": true, "systemAudio": false})", true },
        { R"("expandedLanes": {"screen": true, "camera": false, "mic": true})", false },
        { R"("expandedLanes": {"screen": true, "camera": false, "mic": true, "system_audio": false})", false },
        { R"("speedRanges": [{"id": "0b7c2f0e-1111-4222-8333-444455556666", "sourceStart": 1, "sourceEnd": 2,
            "speed": 2}])",
            false },
        { R"("zoomRanges": [{"id": "not-a-uuid", "sourceStart": 1, "sourceEnd": 2, "scale": 2, "enabled": true}])",
            false },
        { R"("cameraPiPOverrides": [{"t": 1, "x": 0.5, "y": 0.5}])", true },
        { R"("cameraPiPOverrides": [{"t": 1, "x": 0.5}])", false },
        { R"("keystrokeVolume": 0.8, "soundPackId": 3, "clickIndicatorStyle": 2.0)", true },
        { R"("soundPackId": 3.5)", false },
        { R"("keystrokeVolume": 1e39)", false },
        { R"("preservePitch": 1)", false },
        { R"("playbackSpeed": true)", false },
        { R"("keystrokeOverlayPosition": {"x": 0.1})", false },
        { R"("screenStyling": {})", true },
        { R"("cameraStyling": {})", false },
        { R"("regions": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "sourceStart": 0}])", false },
    };
    for (const Case& c : cases) {
        // A later "regions" member replaces the first one.
        EXPECT_EQ(!fails(document(c.members)), c.ok) << c.members;
    }
}

TEST(EditStateEncodingTest, VolumeKeyframesAreAFlatTrackListArray)
{
    // Track ids and keyframe lists alternate in one array, so two tracks take four elements.
    const EditState state = decoded(document(R"("volumeKeyframes": ["mic", [], "screen", [{"t": 1, "volume": 0.5}]])"));
    ASSERT_TRUE(state.volumeKeyframes);
    ASSERT_EQ(state.volumeKeyframes->size(), 2u);
    EXPECT_TRUE(state.volumeKeyframes->at(TrackID::mic).empty());
    const auto& screen = state.volumeKeyframes->at(TrackID::screen);
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].volume, 0.5f);
    EXPECT_FALSE(screen[0].id.isNil());

    // A keyframe without an id gets a fresh one on every read.
    const EditState again = decoded(document(R"("volumeKeyframes": ["mic", [], "screen", [{"t": 1, "volume": 0.5}]])"));
    EXPECT_NE(again.volumeKeyframes->at(TrackID::screen)[0].id, screen[0].id);

    // A repeated track replaces the earlier list and is not merged with it: just the keyframe at t
    // 2 remains.
    const EditState twice = decoded(
        document(R"("volumeKeyframes": ["mic", [{"t": 1, "volume": 0.1}], "mic", [{"t": 2, "volume": 0.2}]])"));
    ASSERT_EQ(twice.volumeKeyframes->at(TrackID::mic).size(), 1u);
    EXPECT_EQ(twice.volumeKeyframes->at(TrackID::mic)[0].t, 2);

    // Refused are a track without its list, the object form, an unknown track name, and a list
    // standing before its track.
    EXPECT_TRUE(fails(document(R"("volumeKeyframes": ["mic"])")));
    EXPECT_TRUE(fails(document(R"("volumeKeyframes": {"mic": []})")));
    EXPECT_TRUE(fails(document(R"("volumeKeyframes": ["microphone", []])")));
    EXPECT_TRUE(fails(document(R"("volumeKeyframes": [[], "mic"])")));

    const Json written = Json::parse(*encodeEditState(state));
    EXPECT_TRUE(written["volumeKeyframes"].is_array());
    EXPECT_EQ(written["volumeKeyframes"].size(), 4u);
    // Equality holds because the id made up on the first read is now written out; without it, the
    // second read would make up another.
    EXPECT_EQ(*decodeEditState(*encodeEditState(state)), state);
}

// Widened to a double, 0.1f is about 0.10000000149, and those digits must not reach the file. The
// writer has to pick the shortest digits that give the same float again.
TEST(EditStateEncodingTest, FloatsAreWrittenWithTheirShortestDigits)
{
    EditState state = EditState::defaultState(3);
    state.keystrokeVolume = 0.1f;
    state.volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> { { TrackID::systemAudio,
        { VolumeKeyframe { Uuid::random(), 1.5, 0.7f, std::nullopt } } } };
    const std::string bytes = *encodeEditState(state);
    // The comma and the line break in the search texts matter: they prove that the number ends
    // there, where "0.1" alone would also match longer digits. The volume is the last key of its
    // keyframe, so no comma follows it.
    EXPECT_NE(bytes.find("\"keystrokeVolume\": 0.1,"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\"volume\": 0.7\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\"system_audio\""), std::string::npos);
    EXPECT_EQ(*decodeEditState(bytes), state);
}

// JSON has no form for infinity or NaN. Encoding reports a failure for them, both in an optional
// setting and in the time of a region, and writes no null in their place.
TEST(EditStateEncodingTest, NonFiniteNumbersCannotBeWritten)
{
    EditState state = EditState::defaultState(3);
    state.playbackSpeed = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeEditState(state));
    state = EditState::defaultState(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(encodeEditState(state));
    // The same limit holds when reading: 1e999 is well-formed JSON but exceeds the range of a
    // double.
    EXPECT_TRUE(fails(R"({"regions": [], "playbackSpeed": 1e999})"));
}

TEST(EditStateEncodingTest, AnnotationsAndSubtitles)
{
    Annotation arrow = makeAnnotation(AnnotationShape::arrow({ 0.1, 0.2 }, { 0.5, 0.6 }), 1, 2);
    EditState state = EditState::defaultState(10);
    state.annotations = std::vector<Annotation> { arrow };
    Json written = Json::parse(*encodeEditState(state));
    const Json& annotation = written["annotations"][0];
    // The four keys are id, shape, sourceStart and sourceEnd; no unset styling member is written.
    EXPECT_EQ(annotation.size(), 4u);
    EXPECT_EQ(annotation["shape"], Json::parse(R"({"arrow": {"from": [0.1, 0.2], "to": [0.5, 0.6]}})"));
    // dump() gives compact text, so this also shows that reading does not depend on the
    // indentation.
    EXPECT_EQ(*decodeEditState(written.dump()), state);

    // Builds a document with one annotation around the given shape text. Any extra members must
    // start with their own comma.
    const auto withShape = [](const char* shape, const char* extra = "") {
        return document(std::string(R"("annotations": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "shape": )")
            + shape + R"(, "sourceStart": 1, "sourceEnd": 2)" + extra + "}]");
    };
    const char* box = R"({"origin": [0, 0], "size": [1, 1]})";
    // A shape is an object with the shape's name as its key. Unknown keys beside it do not count,
    // so "colour" is harmless, while two known names below are an error.
    EXPECT_FALSE(fails(withShape((std::string(R"({"text": )") + box + R"(, "colour": 1})").c_str())));
    const auto twoKeys = decodeEditState(
        withShape((std::string(R"({"arrow": {"from": [0, 0], "to": [1, 1]}, "rectangle": )") + box + "}").c_str()));
    ASSERT_FALSE(twoKeys);
    EXPECT_NE(twoKeys.error().detail.find("Invalid number of keys found, expected one."), std::string::npos);
    EXPECT_TRUE(fails(withShape("{}")));
    EXPECT_TRUE(fails(withShape(R"({"arrow": {"from": [0, 0]}})")));
    EXPECT_TRUE(fails(withShape(R"({"arrow": {"from": [0, 0], "to": [1]}})")));
    const std::string textShape = std::string(R"({"text": )") + box + "}";
    // The accepted spellings differ between the axes: "justified" but not "justify" for the text,
    // and "middle" but not "center" for the vertical alignment.
    EXPECT_TRUE(fails(withShape(textShape.c_str(), R"(, "textAlignment": "justify")")));
    EXPECT_FALSE(
        fails(withShape(textShape.c_str(), R"(, "textAlignment": "justified", "verticalAlignment": "middle")")));
    EXPECT_TRUE(fails(withShape(textShape.c_str(), R"(, "verticalAlignment": "center")")));
    // The box alone has no key that names a shape.
    EXPECT_TRUE(fails(withShape(box)));

    // Same geometry, different kind: equality must look at the kind too.
    EXPECT_NE(AnnotationShape::rectangle({ 0, 0 }, { 1, 1 }), AnnotationShape::text({ 0, 0 }, { 1, 1 }));

    const auto subtitle = [](const char* extra) {
        return document(std::string(R"("subtitles": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)")
            + R"( "sourceStart": 1, "sourceEnd": 2, "text": "Hi")" + extra + "}]");
    };
    // An empty list and a missing one are kept apart on reading.
    EXPECT_EQ((*decoded(subtitle(R"(, "words": [])")).subtitles)[0].words, std::vector<SubtitleWord> {});
    EXPECT_FALSE((*decoded(subtitle("")).subtitles)[0].words);
    EXPECT_TRUE(fails(subtitle(R"(, "position": "bottom")")));
    EXPECT_FALSE(fails(subtitle(R"(, "position": "topCenter")")));
    EXPECT_TRUE(fails(subtitle(R"(, "words": [{"text": "Hi", "sourceStart": 1}])")));
    EXPECT_TRUE(fails(document(R"("subtitles": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "sourceStart": 1, "sourceEnd": 2}])")));
}

// Migration moves the document-wide pan duration into each zoom range that has none of its own,
// then clears it. The return value tells whether anything changed.
TEST(EditStateEncodingTest, ZoomPanDurationMigration)
{
    EditState state = EditState::defaultState(10);
    state.zoomPanDuration = 0.4;
    ZoomRange range = makeZoom(1, 2, 2);
    ZoomRange own = range;
    own.id = Uuid::random();
    own.panDuration = 0.2;
    // The same range stands in the list twice with one id, and both entries must receive 0.4. The
    // middle one keeps its own 0.2.
    state.zoomRanges = std::vector<ZoomRange> { range, own, range };
    EXPECT_TRUE(state.migrateZoomPanDuration());
    EXPECT_FALSE(state.zoomPanDuration);
    EXPECT_EQ((*state.zoomRanges)[0].panDuration, 0.4);
    EXPECT_EQ((*state.zoomRanges)[1].panDuration, 0.2);
    EXPECT_EQ((*state.zoomRanges)[2].panDuration, 0.4);

    EditState bare = EditState::defaultState(10);
    bare.zoomPanDuration = 0.4;
    EXPECT_TRUE(bare.migrateZoomPanDuration());
    ASSERT_TRUE(bare.zoomRanges);
    // Without zoom ranges the migration still clears the old value and leaves an empty list, which
    // is set, not absent.
    EXPECT_TRUE(bare.zoomRanges->empty());

    EditState untouched = EditState::defaultState(10);
    const EditState before = untouched;
    EXPECT_FALSE(untouched.migrateZoomPanDuration());
    EXPECT_EQ(untouched, before);
}

// Sets each top-level member once and expects the same state after writing and reading. A new
// member should be added here too, together with the count below.
TEST(EditStateEncodingTest, FullDocumentRoundTrips)
{
    EditState state = EditState::defaultState(60);
    state.title = "Launch demo";
    state.regions.push_back(TimeRegion { Uuid::random(), 70, 80 });
    state.trackToggles = TrackToggles { { TrackID::mic, TrackID::screen } };
    state.cameraPiPOverrides = std::vector<CameraPiPEvent> { { 1, 0.2, 0.8, easingCurve(EasingPreset::easeOut) } };
    ZoomRange zoom = makeZoom(2, 5, 2.5);
    zoom.enabled = false;
    zoom.fadeInCurve = easingCurve(EasingPreset::quad);
    zoom.fadeInDuration = 0.3;
    zoom.fadeOutDuration = 0.6;
    zoom.panDuration = 0.2;
    zoom.targetOffset = Point { 0.4, 0.6 };
    state.zoomRanges = std::vector<ZoomRange> { zoom };
    state.speedRanges
        = std::vector<SpeedRange> { { Uuid::random(), 10, 20, 1.5, true }, { Uuid::random(), 30, 40, 0.5, false } };
    state.expandedLanes = ExpandedLanes { true, false, true, true };
    state.volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> {
        { TrackID::mic, { { Uuid::random(), 3, 0.25f, easingCurve(EasingPreset::linear) } } }, { TrackID::camera, {} }
    };
    Annotation text = makeAnnotation(AnnotationShape::text({ 0.1, 0.1 }, { 0.3, 0.1 }), 4, 9);
    text.text = "Click here";
    text.color = AnnotationColor { 1, 0, 0, 1 };
    text.textAlignment = AnnotationTextAlignment::right;
    text.blurFill = true;
    state.annotations = std::vector<Annotation> { text };
    Subtitle subtitle = makeSubtitle(1, 3, "Hello world");
    subtitle.words = std::vector<SubtitleWord> { { "Hello", 1, 1.5 }, { "world", 1.6, 2.9 } };
    subtitle.position = SubtitlePosition::center;
    subtitle.highlightColor = AnnotationColor { 1, 1, 0, 1 };
    state.subtitles = std::vector<Subtitle> { subtitle };
    KeystrokeEvent key;
    key.sourceTime = 7.25;
    key.keyCode = 12;
    key.keyType = "key";
    key.displayString = "Q";
    state.keystrokeEvents = std::vector<KeystrokeEvent> { key };
    state.keystrokeSoundsEnabled = true;
    state.keystrokeOverlayEnabled = false;
    state.keystrokeVolume = 0.35f;
    state.keystrokeVelocitySensitivity = 0.9f;
    state.keystrokeOverlayPosition = CodablePoint { 0.1, 0.9 };
    state.keystrokeOverlayScale = 1.25;
    state.soundPackId = 4;
    state.clickSoundPackId = -1;
    state.clickIndicatorStyle = 2;
    state.keystrokeOverlayStyling = KeystrokeOverlayStyling {};
    state.screenStyling = ScreenStyling {};
    state.cameraStyling = CameraStyling {};
    state.playbackSpeed = 1.5;
    state.preservePitch = true;
    state.zoomParallaxAmount = 0.3;
    state.zoomPanDuration = 0.35;

    const auto bytes = encodeEditState(state);
    ASSERT_TRUE(bytes);
    const auto back = decodeEditState(*bytes);
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, state);
    // One key for each member set above. zoomPanDuration is among them, since decoding does not
    // run the migration by itself.
    EXPECT_EQ(Json::parse(*bytes).size(), 27u);
    // Writing the decoded state again must give the same bytes, so loading and saving an unchanged
    // document does not alter it.
    EXPECT_EQ(*encodeEditState(*back), *bytes);
}

// The bytes written today, kept as files: stored sessions and the peers that
// read them rely on them, so a change of any byte here is a change of format.
TEST(EditStateEncodingTest, BytesMatchTheGoldenFiles)
{
    const std::pair<const char*, EditState> cases[] = {
        { "edits-items.json", golden::items() },
        { "edits-settings.json", golden::settings() },
    };
    for (const auto& [name, state] : cases) {
        SCOPED_TRACE(name);
        // Binary mode keeps line ends as they are stored; a converted line end would break the
        // byte comparison.
        std::ifstream file(std::string(NORVELLA_SOURCE_DIR) + "/tests/Model/golden/" + name, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        // A file that cannot be opened yields an empty string, so a missing golden file is
        // reported here and not as a mismatch.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(*encodeEditState(state), bytes);
        // Decoding starts from the stored bytes, so files already written must stay readable, not
        // just reproducible.
        const auto back = decodeEditState(bytes);
        ASSERT_TRUE(back) << back.error().detail;
        EXPECT_EQ(*back, state);
    }
    // The smallest document: an empty array stays on one line, and no line break ends the text.
    EXPECT_EQ(*encodeEditState(EditState {}), "{\n  \"regions\": []\n}");
}
