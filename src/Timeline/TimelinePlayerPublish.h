// For the player's own sources only: assigns a published value by its name,
// PUBLISH(duration, 3.0), through TimelinePlayer::assign (stores and notifies
// only on a change; true when it changed).
#pragma once

#include "Timeline/TimelinePlayer.h"

#define PUBLISH(name, ...) assign(m_##name, __VA_ARGS__, &TimelinePlayer::name##Changed)
