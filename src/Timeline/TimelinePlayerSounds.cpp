// Click and keystroke sounds of the preview. The sound packs and their
// players are not part of the editor yet, so the preview plays no such
// sounds; playback calls these at every tick with the window just played.
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::loadKeystrokeSoundPack()
{
}

void TimelinePlayer::loadClickSound()
{
}

void TimelinePlayer::playClickSounds(double, double)
{
}

void TimelinePlayer::playKeystrokeSounds(double, double)
{
}
