// A track's volume level (0 silent, 1 as recorded, up to 2 amplified) as a
// linear gain: -30 dB at the bottom of 0...1, +20 dB at 2, as the preview plays
// it. Single-precision arithmetic throughout.
#pragma once

// The decibels of a level above 0 (meaningless at or below 0).
float volumeDecibels(float level);
// 0 at or below 0, else 10^(dB / 20).
float volumeGain(float level);
