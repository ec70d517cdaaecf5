// Camera person masks made on demand. Mask generation is not part of the
// editor yet: a session without a mask file previews its camera unmasked.
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::observeMaskGeneration(const SessionInfo&)
{
}
