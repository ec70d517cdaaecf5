// Feeds arbitrary bytes to the "session.json" reader and builds the session
// from whatever parses, as the loader does, then runs the converters over the
// recorded lists. The reader has a fallback for every value, so any object
// must yield a session.
#include "Model/SessionManifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto manifest = SessionManifest::parse(bytes);
    if (!manifest)
        return 0;
    if (!manifest->is_object())
        std::abort();

    const double duration = SessionManifest::readDuration(*manifest);
    const SessionInfo info
        = SessionManifest::sessionInfo(*manifest, "/session", EditState::defaultState(duration), true);
    if (info.hasCameraMask != info.hasCamera)
        std::abort();
    const auto cursors = SessionManifest::parseCursorEvents(*manifest);
    const auto cameras = SessionManifest::parseCameraPiPEvents(*manifest);
    if (info.cursorEvents.size() > cursors.size() || info.cameraPiPEvents.size() > 2 * cameras.size())
        std::abort();
    for (const auto& event : info.cursorEvents)
        if (event.type == "click" && event.time != event.time)
            std::abort();

    const EditState& edits = info.editState;
    (void)edits.timelineCursorEvents(info.cursorEvents);
    (void)edits.timelineCameraPiPEvents(info.cameraPiPEvents);
    std::vector<KeystrokeEvent> keys;
    for (const auto& key : info.keystrokeEvents)
        keys.push_back(KeystrokeEvent {key.id, key.time, key.keyCode, key.keyType, key.displayString, key.modifiers,
                                       key.velocity, key.enabled});
    (void)edits.timelineKeystrokeEvents(keys);
    (void)SessionManifest::parseCameraStyling(*manifest, "screen_styling");
    return 0;
}
