// Feeds arbitrary bytes to the "edits.json" reader. Whatever decodes must
// encode again, read back as the same document and re-encode to the same
// bytes; the time mappings and converters must cope with whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Model/EditStateEncoding.h"
#include "Model/PlayedTime.h"

// Reports a broken property by aborting, which libFuzzer records as a crash along with the input
// that caused it. Bytes that do not decode are a normal outcome and return 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = decodeEditState(bytes);
    if (!state)
        return 0;

    // The second encoding is compared with the first, not with the input, because the same
    // document can arrive with other spacing or key order.
    const auto encoded = encodeEditState(*state);
    if (!encoded)
        std::abort(); // a decoded document holds only finite numbers
    const auto again = decodeEditState(*encoded);
    if (!again || !(*again == *state))
        std::abort();
    const auto reencoded = encodeEditState(*again);
    if (!reencoded || *reencoded != *encoded)
        std::abort();

    const EditState& s = *state;
    const auto zooms = s.timelineZoomRanges(s.zoomRanges.value_or(std::vector<ZoomRange> {}));
    const auto speeds = s.timelineSpeedRanges(s.speedRanges.value_or(std::vector<SpeedRange> {}));
    const auto keys = s.timelineKeystrokeEvents(s.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {}));
    const auto annotations = s.timelineAnnotations(s.annotations.value_or(std::vector<Annotation> {}));
    const auto subtitles = s.timelineSubtitles(s.subtitles.value_or(std::vector<Subtitle> {}));
    // Keyframes are converted track by track. A conversion may drop keyframes, for instance giving
    // 3 from 5, but may not add any.
    if (s.volumeKeyframes)
        for (const auto& [track, keyframes] : *s.volumeKeyframes)
            if (s.timelineVolumeKeyframes(keyframes).size() > keyframes.size())
                std::abort();
    // Zooms, annotations and subtitles may shrink in conversion but not grow. Keystrokes are held
    // only to a fixed ceiling of 1,000,000, and the speed ranges are not bounded here but feed the
    // time conversions below.
    if (zooms.size() > s.zoomRanges.value_or(std::vector<ZoomRange> {}).size()
        || annotations.size() > s.annotations.value_or(std::vector<Annotation> {}).size()
        || subtitles.size() > s.subtitles.value_or(std::vector<Subtitle> {}).size() || keys.size() > 1'000'000)
        std::abort();
    // Each stored override gets a fresh random id, so the list handed in starts without
    // duplicates. The pairwise loop then requires that resolving leaves no two events sharing one.
    std::vector<TimelineCameraPiPEvent> existing;
    for (const CameraPiPEvent& event : s.cameraPiPOverrides.value_or(std::vector<CameraPiPEvent> {}))
        existing.push_back(TimelineCameraPiPEvent { Uuid::random(), event.t, event.x, event.y, event.outCurve });
    const auto resolved = s.resolvedCameraPiPEvents({}, existing);
    for (std::size_t i = 0; i < resolved.size(); ++i)
        for (std::size_t j = i + 1; j < resolved.size(); ++j)
            if (resolved[i].id == resolved[j].id)
                std::abort();
    (void)s.timelineCameraPiPEvents(resolved);

    const std::vector<float> waveform(257, 0.5f);
    for (const TimeRegion& region : s.regions) {
        // A region from 2 to 5 is tried at 2, 5 and -2, so times before the start are covered too.
        // The results are dropped: these calls only have to return without crashing, whatever the
        // regions hold.
        for (double t : { region.sourceStart, region.sourceEnd, -region.sourceStart }) {
            (void)s.timelineTimeForSourceTime(t);
            (void)s.timelineTimeExtrapolatedForSourceTime(t);
            (void)s.sourceTimeForTimelineTime(t);
            (void)s.sourceTimeExtrapolatedForTimelineTime(t);
            // Goes through the speed ranges and back without comparing the result with t.
            const double played = speedAdjustedTime(t, speeds);
            (void)timelineTimeFromSpeedAdjustedTime(played, speeds);
        }
        (void)s.trimmedWaveform(waveform, region.sourceEnd);
    }
    // Migration changes the document in place, so it runs on a copy; s refers to the const decoded
    // state.
    EditState migrated = s;
    migrated.migrateZoomPanDuration();
    return 0;
}
