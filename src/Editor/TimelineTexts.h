// The short texts and symbol choices of the timeline: volume levels as
// decibels, the speaker symbol of a level, transport times and the mask
// generation tooltip.
#pragma once

#include <QString>

namespace TimelineTexts {
// A volume level (0 silent, 1 unchanged, 2 loudest) in decibels: −30 × (1 − v)
// up to 1 and 20 × (v − 1) above.
double volumeDecibels(float level);
// "-inf" at 0 or below, "0 dB" within 0.1 dB of zero, else "%+.0f dB".
QString volumeText(float level);
// The speaker symbol of a track's volume badge.
QString volumeSymbol(float level);
// "%d:%02d" of the whole seconds of `seconds`; minutes are not wrapped into
// hours. A time the player never reports (negative, not finite) reads 0:00.
QString transportTime(double seconds);
// "Generating camera mask – 42%" for progress 0.425.
QString maskProgressTooltip(double progress);
} // namespace TimelineTexts
