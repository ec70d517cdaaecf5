/*
 * Builds the same synthetic recording on every run, so that timings can be compared. Both
 * functions seed their own fixed generator and derive times from the loop index, which keeps
 * events in time order. The manifest calls the keystroke builder itself, so its key entries match
 * the list a caller gets separately.
 */
#include <cmath>
#include <random>

#include "Model/JsonSupport.h"
#include "OneHourSession.h"

std::vector<KeystrokeEvent> OneHourSession::keystrokes()
{
    std::mt19937 random(7);
    std::vector<KeystrokeEvent> events;
    for (int i = 0; i < OneHourSession::keystrokeCount; ++i) {
        KeystrokeEvent event;
        // The double duration comes first, so the division is not an integer one; keys fall 0.36 s
        // apart (i = 1 gives 0.36), rounded to milliseconds.
        event.sourceTime = std::round(OneHourSession::duration * i / OneHourSession::keystrokeCount * 1000) / 1000;
        event.keyCode = static_cast<std::uint16_t>(random() % 128);
        event.keyType = i % 20 == 0 ? "enter" : "key";
        event.displayString = i % 7 == 0 ? "Cmd+Shift+K" : "K";
        if (i % 7 == 0)
            event.modifiers = "cmd+shift";
        event.velocity = 0.1 + (random() % 900) / 1000.0;
        events.push_back(std::move(event));
    }
    return events;
}

std::string OneHourSession::manifest()
{
    std::mt19937 random(3);
    Json json = Json::object();
    json["version"] = 1;
    json["duration_seconds"] = OneHourSession::duration;
    json["sources"] = Json::parse(R"({"screen": {"enabled": true, "width": 2880, "height": 1800},
        "system_audio": {"enabled": true}, "mic": {"enabled": true},
        "camera": {"enabled": true, "width": 1280, "height": 720, "pip_corner": "bottom_right"}})");
    Json cursors = Json::array();
    for (int i = 0; i < OneHourSession::cursorEvents; ++i) {
        // Braces evaluate left to right, so x takes its draw before y; reordering them changes the
        // data.
        Json event = { { "type", i % 50 == 0 ? "click" : "move" },
            { "t", std::round(OneHourSession::duration * i / OneHourSession::cursorEvents * 1000) / 1000 },
            { "x", static_cast<int>(random() % 2880) }, { "y", static_cast<int>(random() % 1800) },
            { "cursorType", "arrow" } };
        if (i % 50 == 0)
            event["button"] = "left";
        cursors.push_back(std::move(event));
    }
    json["cursor_events"] = std::move(cursors);
    Json keys = Json::array();
    for (const KeystrokeEvent& event : keystrokes())
        keys.push_back(keystrokeManifestEntry(event));
    json["keystroke_events"] = std::move(keys);
    Json camera = Json::array();
    // Drags start 70 s apart and last 0.95 s; the final one starts at 49 * 70 = 3430 s, inside the
    // hour.
    for (int drag = 0; drag < 50; ++drag)
        for (int sample = 0; sample < 20; ++sample)
            camera.push_back({ { "t", drag * 70.0 + sample * 0.05 }, { "x", 0.5 }, { "y", 0.5 } });
    json["camera_pip_events"] = std::move(camera);
    return json.dump(2);
}
