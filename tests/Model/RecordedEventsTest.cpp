/*
 * Checks the JSON forms of recorded pointer and key events. Each event is written, read back and
 * compared, and keys are then removed or altered to show which are optional and which make reading
 * throw. Keystrokes have two forms: the full one that reads back, and a manifest entry with fewer
 * keys.
 */
#include <gtest/gtest.h>

#include "Model/CursorEvent.h"
#include "Model/KeystrokeEvent.h"

TEST(RecordedEventsTest, CursorEventKeysFollowWhatIsSet)
{
    CursorEvent move { "move", 1.234, 0, -10, std::nullopt, std::string("arrow") };
    Json json;
    to_json(json, move);
    EXPECT_EQ(json.size(), 5u);
    EXPECT_FALSE(json.contains("button"));
    CursorEvent click = move;
    click.type = "click";
    click.button = "left";
    to_json(json, click);
    EXPECT_EQ(json.size(), 6u);
    CursorEvent back;
    from_json(json, back);
    EXPECT_EQ(back, click);
    move.cursorType.reset();
    // The Json object still holds six keys from the click; four afterwards shows that writing
    // replaces the old content and does not merge into it.
    to_json(json, move);
    EXPECT_EQ(json.size(), 4u);

    // The target still has "left" from the earlier read, so null must clear it.
    from_json(Json::parse(R"({"type": "click", "t": 1, "x": 3, "y": 4, "button": null})"), back);
    EXPECT_FALSE(back.button);
    EXPECT_THROW(from_json(Json::parse(R"({"type": "move", "x": 3, "y": 4})"), back), JsonDecodeError);
    // Coordinates are whole numbers, and 3.5 is refused, not rounded.
    EXPECT_THROW(from_json(Json::parse(R"({"type": "move", "t": 0, "x": 3.5, "y": 4})"), back), JsonDecodeError);
}

TEST(RecordedEventsTest, KeystrokeEventValueForm)
{
    KeystrokeEvent event;
    event.sourceTime = 2.5;
    event.keyCode = 40;
    event.keyType = "key";
    event.displayString = "Cmd+K";
    event.modifiers = "cmd";
    event.velocity = 0.731;
    Json json;
    to_json(json, event);
    EXPECT_EQ(json["id"], event.id.toString());
    EXPECT_EQ(json.size(), 8u);
    KeystrokeEvent back;
    from_json(json, back);
    EXPECT_EQ(back, event);

    json.erase("modifiers");
    // Here too the target is reused: a missing key has to reset the "cmd" read before.
    from_json(json, back);
    EXPECT_FALSE(back.modifiers);
    json.erase("enabled");
    EXPECT_THROW(from_json(json, back), JsonDecodeError);

    // 70000 does not fit in 16 bits and must be refused, since wrapping would turn it into 4464.
    // The other keys are valid, so the key code alone causes the failure.
    Json wide = Json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "sourceTime": 1, "keyCode": 70000,
        "keyType": "key", "displayString": "A", "velocity": 0.5, "enabled": true})");
    EXPECT_THROW(from_json(wide, back), JsonDecodeError);
}

TEST(RecordedEventsTest, KeystrokesDifferingOnlyInEnabledShareIdentityButNotEquality)
{
    // A new event is enabled by default; otherwise the copy below would not differ.
    KeystrokeEvent a;
    KeystrokeEvent b = a;
    b.enabled = false;
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
}

TEST(RecordedEventsTest, ManifestEntryUsesTAndOmitsEnabled)
{
    KeystrokeEvent event;
    event.sourceTime = 3;
    event.keyType = "enter";
    event.displayString = "Return";
    const Json entry = keystrokeManifestEntry(event);
    // The manifest names the time "t", where the full form says "sourceTime".
    EXPECT_EQ(entry["t"], 3.0);
    EXPECT_FALSE(entry.contains("sourceTime"));
    EXPECT_FALSE(entry.contains("enabled"));
    EXPECT_FALSE(entry.contains("modifiers"));
}
