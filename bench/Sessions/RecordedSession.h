// A recorded session of any length for the benchmarks, as the recorder writes
// one: a 1920 x 1080 screen stem at 60 fps (the recorder's real-time x264
// settings and fragments), a 1280 x 720 camera at 30 fps with its 480 x 270
// person mask, system audio and microphone stems, and a manifest with the
// pointer sampled 60 times a second (about 7 MB for 20 minutes), a click every
// two seconds and a key press every second. A session longer than a minute
// plays the one-minute session's pictures over and over (remuxed with the
// recorder's fragment settings), which keeps the writing to a minute or two.
//
// The screen shows a page of text scrolling a few lines a second, with a
// window dragged across it whose face is pure magenta (255, 0, 255): a colour
// no part of the application's interface uses, so a program that grabs the
// display can tell the moment a frame of the recording is on it.
//
// A cut session (cutFolder) is a recorded session edited as most long takes
// are before they are shown: the same stems and manifest, with a stretch
// from the middle cut out, so that every pointer event after the cut moves
// on the timeline.
#pragma once

#include <filesystem>
#include <string>

#include "Model/EditState.h"

namespace RecordedSession {

// The magenta window's colour, and whether a pixel (8-bit channels) shows
// it after H.264, scaling and the preview's drawing.
constexpr int kMarkRed = 255, kMarkGreen = 0, kMarkBlue = 255;
inline bool showsMark(int red, int green, int blue)
{
    return red > 200 && green < 70 && blue > 200;
}

// A session's edits as they stand when it is opened, with the screen styled
// (padding, rounded corners, a gradient, a shadow) as most takes are.
EditState styledEdits(int seconds);

// The session folder the benchmarks share for `seconds`:
// /tmp/norvella-bench-session-<seconds>s.
std::filesystem::path standardFolder(int seconds);

// Writes the session into `folder` unless a complete one is there already
// (it has "edits.json", written last; a longer one writes the one-minute
// session first). Empty on success, else what failed (the folder is removed
// then).
std::string make(const std::filesystem::path& folder, int seconds);

// The cut: kCutSeconds from the middle of the recording are left out.
constexpr double kCutSeconds = 10;
EditState cutEdits(int seconds);

// The cut session the benchmarks share for `seconds`:
// /tmp/norvella-bench-session-<seconds>s-cut.
std::filesystem::path cutFolder(int seconds);

// Writes the cut session into `folder` unless a complete one is there: the
// recorded session of standardFolder(seconds) (made first when missing), its
// stems linked rather than copied, its manifest copied, and cutEdits().
// Empty on success, else what failed.
std::string makeCut(const std::filesystem::path& folder, int seconds);

} // namespace RecordedSession
