// A track's volume level (0 silent, 1 as recorded, up to 2 amplified) as a
// linear gain: -30 dB at the bottom of 0...1, +20 dB at 2. The one rule of the
// preview's mix and the export's. Levels are clamped to 0...2 first, so a
// hand-edited level 100 plays as 2; the stored levels stay as given.
// Single-precision arithmetic throughout.
#pragma once

// The decibels of a level above 0 (meaningless at or below 0).
float volumeDecibels(float level);
// 0 at or below 0, else 10^(dB / 20) of the level clamped to 2.
float volumeGain(float level);
