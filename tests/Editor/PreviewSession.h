// A small recorded session for the preview's end-to-end checks and
// screenshots, made with ffmpeg: a test-pattern screen stem (any size), a
// camera stem, two key presses, a camera position, a zoom range with a target,
// a subtitle from 4 to 5 s and the keystroke overlay on at scale 1. `extraEdits` is
// appended inside "edits.json"'s object (starting with a comma).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <QProcess>

namespace PreviewSession {

inline const char* const kZoomRangeId = "0B7C2F0E-1111-4222-8333-444455556666";

// Writes 12.5 s test-pattern stems into `folder`: "screen.mov" (`width` x
// `height`), "camera.mov" from the lavfi `cameraSource` and, when asked,
// "system_audio.m4a" with a 440 Hz tone. Returns ffmpeg's complaint, empty
// when every stem was made.
inline std::string makeStems(
    const std::filesystem::path& folder, int width, int height, const QString& cameraSource, bool systemAudio = false)
{
    std::filesystem::create_directories(folder);
    QString failure;
    const auto ffmpeg = [&](const QString& source, const QStringList& codec, const QString& out) {
        QProcess process;
        process.start(QStringLiteral("ffmpeg"),
            QStringList { "-loglevel", "error", "-y", "-f", "lavfi", "-i", source + QStringLiteral(":duration=12.5") }
                + codec + QStringList { QString::fromStdString((folder / out.toStdString()).string()) });
        if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        failure = out + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    };
    const QStringList video { "-c:v", "libx264", "-pix_fmt", "yuv420p" };
    const bool made = ffmpeg(QStringLiteral("testsrc=size=%1x%2:rate=30").arg(width).arg(height), video,
                          QStringLiteral("screen.mov"))
        && ffmpeg(cameraSource + QStringLiteral(":rate=30"), video, QStringLiteral("camera.mov"))
        && (!systemAudio
            || ffmpeg(QStringLiteral("sine=frequency=440"), { "-c:a", "aac" }, QStringLiteral("system_audio.m4a")));
    return made ? std::string() : failure.toStdString();
}

inline bool make(const std::filesystem::path& folder, int width, int height, const std::string& extraEdits = {})
{
    if (!makeStems(folder, width, height, QStringLiteral("testsrc2=size=320x240")).empty())
        return false;
    std::ofstream(folder / "session.json") << R"({"version": 1, "duration_seconds": 12.5, "sources": {
  "screen": {"enabled": true, "file": "screen.mov", "width": )"
                                           << width << R"(, "height": )" << height << R"(},
  "system_audio": {"enabled": false}, "mic": {"enabled": false},
  "camera": {"enabled": true, "file": "camera.mov", "width": 320, "height": 240, "pip_corner": "bottom_right"}},
  "cursor_events": [{"type": "move", "t": 0.0, "x": 100, "y": 100, "cursorType": "arrow"}],
  "keystroke_events": [
    {"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 1.0, "keyCode": 40, "keyType": "key",
     "displayString": "Cmd+K", "velocity": 0.8, "modifiers": "cmd"},
    {"id": "7A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "t": 4.2, "keyCode": 36, "keyType": "enter",
     "displayString": "Return", "velocity": 0.6}],
  "camera_pip_events": [{"t": 0.0, "x": 0.85, "y": 0.8}]})";
    std::ofstream(folder / "edits.json") << R"({
  "regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": 12.5}],
  "zoomRanges": [{"id": ")" << kZoomRangeId
                                         << R"(", "sourceStart": 1, "sourceEnd": 3, "scale": 2,
                  "enabled": true, "targetOffset": [0.5, 0.5]}],
  "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "sourceStart": 4, "sourceEnd": 5,
                 "text": "Hello from the preview", "fontSize": 48}],
  "keystrokeOverlayEnabled": true, "keystrokeOverlayScale": 1)"
                                         << extraEdits << "\n}\n";
    return true;
}

} // namespace PreviewSession
