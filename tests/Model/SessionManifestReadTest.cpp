/*
 * Compares two ways of reading a session manifest: one that collects the events while it goes
 * through the text once, and one that builds the whole document tree and extracts them afterwards.
 * The same list of texts, valid and broken, goes through both, and results and errors must match.
 * The tree serves as the reference, so a change to its behaviour also changes what the one-pass
 * reader has to do. A second test fixes the kinds of error directly.
 */
#include <gtest/gtest.h>

#include "Model/SessionManifest.h"

namespace {
// The one-pass reader must agree with reading the document tree, ids aside.
void expectSameAsTree(const std::string& text)
{
    SCOPED_TRACE(text);
    const auto streamed = SessionManifest::read(text);
    const auto tree = SessionManifest::parse(text);
    // Both must accept or both must refuse. A failed ASSERT leaves just this helper, so the
    // remaining documents are still compared.
    ASSERT_EQ(streamed.has_value(), tree.has_value());
    if (!tree) {
        EXPECT_EQ(streamed.error().kind, tree.error().kind);
        // The message has to match as well, not just the kind, so callers see the same text
        // whichever reader they use.
        EXPECT_EQ(streamed.error().detail, tree.error().detail);
        return;
    }
    // The one-pass result keeps the three event lists apart from the rest, so they are removed
    // from a copy of the tree before comparing. Just the top level is touched: a "cursor_events"
    // inside another object must stay in place.
    Json rest = *tree;
    for (const char* key : { "cursor_events", "keystroke_events", "camera_pip_events" })
        rest.erase(key);
    EXPECT_EQ(streamed->object, rest);

    const auto cursors = SessionManifest::parseCursorEvents(*tree);
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(streamed->cursorEvents.size(), cursors.size());
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        auto expected = cursors[i];
        // The id is copied over before comparing, so a difference in ids alone passes. The other
        // fields must match, and in the same order.
        expected.id = streamed->cursorEvents[i].id;
        EXPECT_EQ(streamed->cursorEvents[i], expected) << i;
    }
    const auto keys = SessionManifest::parseKeystrokeEvents(*tree);
    ASSERT_EQ(streamed->keystrokeEvents.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto expected = keys[i];
        expected.id = streamed->keystrokeEvents[i].id;
        EXPECT_EQ(streamed->keystrokeEvents[i], expected) << i;
    }
    const auto cameras = SessionManifest::parseCameraPiPEvents(*tree);
    ASSERT_EQ(streamed->cameraPiPEvents.size(), cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        auto expected = cameras[i];
        expected.id = streamed->cameraPiPEvents[i].id;
        EXPECT_EQ(streamed->cameraPiPEvents[i], expected) << i;
    }
}
} // namespace

TEST(SessionManifestReadTest, OnePassReaderAgreesWithTheTree)
{
    // The texts aim at places where a reader that does not build a tree can go astray: keys given
    // twice with values of different types, event names nested in other objects or used as plain
    // strings, list entries that are not objects, numbers at the limits of their types, and text
    // cut off or malformed after events were already collected. No expected result is listed,
    // since the tree supplies it.
    const char* documents[] = {
        R"({})",
        R"({"duration_seconds": 3, "sources": {"screen": {"enabled": true, "extra": [1, {"a": []}]}}})",
        R"({"cursor_events": [{"type": "click", "t": 1.5, "x": 10.9, "y": -3.7, "button": "left"}]})",
        R"({"cursor_events": [{"x": 1, "x": "a", "y": 2, "y": 3, "t": [1, 2], "type": {"a": {"b": [1]}}}]})",
        R"({"cursor_events": [{"t": 1}, [{"t": 2}], {"t": 3}]})",
        R"({"cursor_events": [{"t": 1}, null]})",
        R"({"cursor_events": {"t": 1}, "keystroke_events": null, "camera_pip_events": "x"})",
        R"({"cursor_events": [{"t": 1}], "cursor_events": 7})",
        R"({"cursor_events": 7, "cursor_events": [{"t": 2, "cursorType": "arrow"}]})",
        R"({"cursor_events": [{"t": 1}], "cursor_events": [[]]})",
        R"({"keystroke_events": [{"id": "6f9619ff-8b86-4011-b42d-00c04fc964ff", "keyCode": 65535.0, "t": 2},
             {"id": 3, "keyCode": -1, "velocity": true, "modifiers": "cmd", "displayString": "K"}, {}]})",
        R"({"camera_pip_events": [{"t": 0, "x": 0.5, "y": 0.5}, {"t": 1e300, "x": 18446744073709551615,
             "y": -9223372036854775808}], "screen_styling": {"padding_percent": 4}})",
        R"({"x": {"cursor_events": [{"t": 1}]}, "cursor_events": []})",
        R"({"cursor_events": [{"t": 1, "nested": {"cursor_events": [1]}}], "tail": [[[]]]})",
        R"([{"cursor_events": []}])",
        R"("text")",
        R"({"cursor_events": [{"t": 1})",
        R"({"a": 1} trailing)",
        // The pointer list in its plain form, and each way out of it.
        R"({"cursor_events": [{"type": "move", "t": 0.016, "x": 1200, "y": -4, "cursorType": "ibeam"},
             {"type":"click","t":2,"x":0,"y":-0,"button":"left"}, {}], "tail": {"s": "a"b"}})",
        R"( {"sources": {"cursor_events": [1]}, "k": "cursor_events", "cursor_events" : [ { "t" : 1E2 } ] } )",
        R"({"cursor_events": [{"t": 1, "x": 12345678901234567890, "y": 123456789012345678}]})",
        R"({"cursor_events": [{"t": -1.5e-3, "x": 1.9e1, "y": 0.5, "type": "move", "cursorType": "é"}]})",
        R"({"cursor_events": [{"t": 1, "x": true, "y": null, "button": {}}], "keystroke_events": [{"t": 1}]})",
        R"({"cursor_events": [{"t": 4.9e-324, "x": -9223372036854775808, "y": 2}]})",
        R"({""cursor_events": [{"t": 1}], "cursor_events\": 2, "cursor_events": [{"t": 3}]})",
        R"({"cursor_events": [{"t": 1}], "x": [1, 2}, "y": 3})",
        R"({"cursor_events": [{"t": 1}], "cursor_events": [{"t": 2}]})",
        R"({"x": {"cursor_events": [{"t": 1}]}})",
        R"({"y": [{"cursor_events": [{"t": 2}]}]})",
        R"({"cursor_events": [{"t": 01}]})",
        R"({"cursor_events": [{"t": 1.}]})",
        R"({"cursor_events": [{"t": 1e999}]})",
        R"({"cursor_events": [{"t": 1},]})",
        R"({"cursor_events": [{"t": 1, }]})",
        R"({"cursor_events": [{"t" 1}]})",
        R"({"cursor_events": [{"t": 1}])",
        R"({"cursor_events": [{"t": "a)",
        "{\"cursor_events\": [{\"type\": \"mo\tve\"}]}",
        "{\"cursor_events\": [{\"t\": 1}]}\n\t ",
    };
    for (const char* document : documents)
        expectSameAsTree(document);
}

// These kinds are stated outright, because the comparison above would also pass if both readers
// reported the same wrong kind.
TEST(SessionManifestReadTest, ErrorKinds)
{
    // An array or a number at the top is valid JSON, so the complaint is about the type and not
    // the syntax.
    EXPECT_EQ(SessionManifest::read("[]").error().kind, SessionManifestError::Kind::notAnObject);
    EXPECT_EQ(SessionManifest::read("3").error().kind, SessionManifestError::Kind::notAnObject);
    EXPECT_EQ(SessionManifest::read("{").error().kind, SessionManifestError::Kind::invalidJson);
    // Empty text counts as invalid JSON, not as an empty manifest.
    EXPECT_EQ(SessionManifest::read("").error().kind, SessionManifestError::Kind::invalidJson);
    // The syntax is correct, but a number beyond the range of a double is still reported as
    // invalid JSON.
    EXPECT_EQ(SessionManifest::read(R"({"t": 1e999})").error().kind, SessionManifestError::Kind::invalidJson);
}
