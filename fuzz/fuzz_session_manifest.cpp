// Feeds arbitrary bytes to the "session.json" readers: the one-pass reader the
// loader uses must agree with reading the document tree (ids aside). The
// session is then built from whatever parses, as the loader does, and the
// converters run over the recorded lists. The reader has a fallback for every
// value, so any object must yield a session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Model/SessionManifest.h"

// Aborts when the two readers disagree or a built session breaks one of the limits below. Input
// that both readers reject in the same way counts as a pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto streamed = SessionManifest::read(bytes);
    const auto manifest = SessionManifest::parse(bytes);
    // Both readers must accept or both must reject. Past this check a missing manifest means a
    // missing streamed result as well, which is what makes streamed.error() valid below.
    if (streamed.has_value() != manifest.has_value())
        std::abort();
    if (!manifest) {
        if (streamed.error().kind != manifest.error().kind)
            std::abort();
        return 0;
    }
    if (!manifest->is_object())
        std::abort();

    const auto cursors = SessionManifest::parseCursorEvents(*manifest);
    const auto keystrokes = SessionManifest::parseKeystrokeEvents(*manifest);
    const auto cameras = SessionManifest::parseCameraPiPEvents(*manifest);
    // The streamed result keeps the three event lists apart from its object, so they are removed
    // from a copy of the tree before the two are compared. The manifest itself stays whole for the
    // styling read at the end.
    Json rest = *manifest;
    for (const char* key : { "cursor_events", "keystroke_events", "camera_pip_events" })
        rest.erase(key);
    // The list sizes are compared here, before the loops below use one index for both lists.
    if (!(streamed->object == rest) || streamed->cursorEvents.size() != cursors.size()
        || streamed->keystrokeEvents.size() != keystrokes.size() || streamed->cameraPiPEvents.size() != cameras.size())
        std::abort();
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        auto expected = cursors[i];
        // Taking over the streamed id leaves the equality test to cover the remaining fields.
        expected.id = streamed->cursorEvents[i].id;
        if (!(streamed->cursorEvents[i] == expected))
            std::abort();
    }
    for (std::size_t i = 0; i < keystrokes.size(); ++i) {
        auto expected = keystrokes[i];
        expected.id = streamed->keystrokeEvents[i].id;
        if (!(streamed->keystrokeEvents[i] == expected))
            std::abort();
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        auto expected = cameras[i];
        expected.id = streamed->cameraPiPEvents[i].id;
        if (!(streamed->cameraPiPEvents[i] == expected))
            std::abort();
    }

    // The duration comes from the streamed object and shapes the default edit state that the
    // session is built with.
    const double duration = SessionManifest::readDuration(streamed->object);
    const SessionInfo info
        = SessionManifest::sessionInfo(*streamed, "/session", EditState::defaultState(duration), true);
    if (info.hasCameraMask != info.hasCamera)
        std::abort();
    // Building the session may drop cursor events but not add any. Camera events may at most
    // double: 3 parsed events allow up to 6.
    if (info.cursorEvents.size() > cursors.size() || info.cameraPiPEvents.size() > 2 * cameras.size())
        std::abort();
    // A time that differs from itself is NaN, so this rejects click events without a usable time.
    for (const auto& event : info.cursorEvents)
        if (event.type == "click" && event.time != event.time)
            std::abort();

    const EditState& edits = info.editState;
    (void)edits.timelineCursorEvents(info.cursorEvents);
    (void)edits.timelineCameraPiPEvents(info.cameraPiPEvents);
    // The session's keystrokes are rebuilt as KeystrokeEvent values before conversion. The
    // initialisers are positional, so their order has to follow that struct's members.
    std::vector<KeystrokeEvent> keys;
    for (const auto& key : info.keystrokeEvents)
        keys.push_back(KeystrokeEvent {
            key.id, key.time, key.keyCode, key.keyType, key.displayString, key.modifiers, key.velocity, key.enabled });
    (void)edits.timelineKeystrokeEvents(keys);
    (void)SessionManifest::parseCameraStyling(*manifest, "screen_styling");
    return 0;
}
