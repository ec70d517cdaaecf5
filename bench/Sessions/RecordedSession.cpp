/*
 * Builds bench sessions on disk: make() draws the picture stems frame by frame and feeds them to
 * the media writers, adds two synthetic voices, then writes the manifest and the edits. A request
 * longer than kPieceSeconds first makes the shared one-minute session and has ffmpeg repeat its
 * picture stems. makeCut() starts from make()'s result and changes the edits alone. Steps report
 * failure as text, empty meaning success, and the presence of edits.json decides whether a folder
 * is reused, so the edits have to stay the last thing written.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>

#include "CompositionFixtures.h"
#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Media/MediaWriter.h"
#include "RecordedSession.h"
#include "Recording/Engine/CameraStemRecorder.h"
#include "Recording/Engine/VideoStemRecorder.h"
#include "Timeline/SessionLoader.h"

namespace RecordedSession {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenFps = 60;
constexpr int kCameraFps = 30;
// Longer sessions repeat the pictures of one this long.
constexpr int kPieceSeconds = 60;

// Copies `height` rows of the image, starting at row `top`, into a new buffer. The image must have
// four bytes per pixel and at least top + height rows, as nothing is clipped. Rows are copied one
// at a time because the two row strides may differ.
PixelBuffer bufferOf(const QImage& image, int top, int height)
{
    PixelBuffer buffer = PixelBuffer::create(image.width(), height);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer.row(y), image.constScanLine(top + y), std::size_t(image.width()) * 4);
    return buffer;
}

// Draws one page three screens tall and one panel up front; a frame is then a window cut from the
// page with the panel copied over it, which spares drawing text for every frame.
std::string writeScreen(const fs::path& path, int seconds)
{
    constexpr int w = 1920, h = 1080, pageHeight = 3 * h;
    QImage page(w, pageHeight, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(246, 246, 248));
    {
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(15);
        painter.setFont(font);
        // The fixed seed gives the same text on each run, so sessions made at different times show
        // the same page.
        std::mt19937 random(3);
        for (int y = 20, line = 0; y < pageHeight; y += 19, ++line) {
            painter.setPen(QColor(int(random() % 120), int(random() % 120), int(random() % 160)));
            std::string text = std::to_string(line) + "  ";
            for (int k = int(random() % 80); k > 0; --k)
                text += char('a' + random() % 26);
            // Blanks letters 1 to 9 places apart to make words. Starting at index 5 leaves the
            // line number whole, and a line too short to reach it is left alone.
            for (std::size_t k = 5; k < text.size(); k += 1 + random() % 9)
                text[k] = ' ';
            painter.drawText(140, y, QString::fromStdString(text));
        }
        // The bar is 120 wide and the text starts at 140, so painting it last covers no letters.
        painter.fillRect(0, 0, 120, pageHeight, QColor(52, 56, 66));
    }
    // The marked face below leaves a blue frame: 40 rows on top and 8 pixels on the other sides
    // (40 + 312 + 8 = 360).
    QImage panel(560, 360, QImage::Format_ARGB32_Premultiplied);
    panel.fill(QColor(60, 110, 200));
    {
        QPainter painter(&panel);
        painter.fillRect(8, 40, 544, 312, QColor(kMarkRed, kMarkGreen, kMarkBlue));
    }

    auto made = VideoStemRecorder::makeWriter(QString::fromStdString(path.string()), w, h);
    if (!made)
        return made.error().message;
    if (!made->writer->startWriting())
        return "the screen writer did not start";
    made->writer->startSession(MediaTime::zero());
    for (int i = 0; i < seconds * kScreenFps; ++i) {
        // Four pixels a frame, back to the top after 2160 / 4 = 540 frames, or 9 seconds. The
        // largest offset is 2156, and 2156 + 1080 = 3236 stays within the page's 3240 rows.
        const int scroll = (i * 4) % (pageHeight - h);
        PixelBuffer frame = bufferOf(page, scroll, h);
        // px stays within 300 to 1300 and py within 100 to 500, so the 560 x 360 panel ends by
        // column 1860 and row 860. The raw row copies below rely on this: a wider swing or a
        // larger panel would write outside the frame.
        const int px = 200 + int(600 + 500 * std::sin(i / 90.0)), py = 300 + int(200 * std::cos(i / 70.0));
        for (int y = 0; y < panel.height(); ++y)
            std::memcpy(frame.row(py + y) + px * 4, panel.constScanLine(y), std::size_t(panel.width()) * 4);
        if (!made->input->waitUntilReadyForMoreMediaData(30)
            || !made->input->appendPixelBuffer(frame, MediaTime(i, kScreenFps)))
            return "screen frame " + std::to_string(i) + " was refused";
    }
    // The status is read after the wait, since finishing may still be under way when
    // finishWriting() returns.
    made->input->markAsFinished();
    made->writer->finishWriting();
    made->writer->waitUntilFinished();
    return made->writer->status() == MediaWriterStatus::Completed ? "" : "the screen stem did not complete";
}

// A face-like blob moving over a gradient, and its mask; one cycle of
// pictures is drawn and played over and over.
std::string writeCameraAndMask(const fs::path& camera, const fs::path& mask, int seconds)
{
    // 120 frames at 30 fps are 4 seconds. The phase comes full circle at frame 120, so the loop
    // has no jump, and a 60-second piece holds exactly 15 cycles, so its repeats join smoothly
    // too.
    constexpr int kCycle = 120;
    std::vector<PixelBuffer> pictures, masks;
    for (int i = 0; i < kCycle; ++i) {
        const double phase = 2 * M_PI * i / kCycle;
        // The centre is kept as fractions of the picture, so the camera and the smaller mask place
        // the shape alike.
        const double cx = 0.5 + 0.1 * std::sin(phase), cy = 0.45 + 0.05 * std::cos(phase);
        QImage picture(1280, 720, QImage::Format_ARGB32_Premultiplied);
        QLinearGradient gradient(0, 0, 1280, 720);
        gradient.setColorAt(0, QColor(90, 70, 50));
        gradient.setColorAt(1, QColor(40, 60, 90));
        QImage maskPicture(480, 270, QImage::Format_ARGB32_Premultiplied);
        maskPicture.fill(Qt::black);
        {
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), gradient);
            painter.setBrush(QColor(220, 180, 150));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(cx * 1280, cy * 720), 170, 220);
            painter.drawRect(QRectF(cx * 1280 - 260, cy * 720 + 200, 520, 400));
            QPainter m(&maskPicture);
            m.setBrush(Qt::white);
            m.setPen(Qt::NoPen);
            // The camera's shape scaled by 480 / 1280 = 0.375 and rounded: radii 170 and 220
            // become 64 and 83, and the body's 520 x 400 becomes 196 x 150. Change both drawings
            // together, or the mask no longer fits the person.
            m.drawEllipse(QPointF(cx * 480, cy * 270), 64, 83);
            m.drawRect(QRectF(cx * 480 - 98, cy * 270 + 75, 196, 150));
        }
        // The block above has ended both painters, so the drawing is complete before the pixels
        // are copied.
        pictures.push_back(bufferOf(picture, 0, 720));
        masks.push_back(bufferOf(maskPicture, 0, 270));
    }

    auto cam = CameraStemRecorder::makeWriter(QString::fromStdString(camera.string()), 1280, 720);
    if (!cam)
        return cam.error().message;
    auto maskWriter = MediaWriter::create(mask.string(), MediaFileType::QuickTimeMovie);
    if (!maskWriter)
        return maskWriter.error().message;
    auto maskInput = (*maskWriter)->addVideoInput(CameraMaskFrames::encoderSettings({ 480, 270 }, kCameraFps));
    if (!maskInput)
        return maskInput.error().message;
    (*maskInput)->setExpectsMediaDataInRealTime(true);
    if (!cam->writer->startWriting() || !(*maskWriter)->startWriting())
        return "the camera writers did not start";
    cam->writer->startSession(MediaTime::zero());
    (*maskWriter)->startSession(MediaTime::zero());
    // Both files advance in step, with the same timestamp for camera frame i and mask frame i, so
    // the mask can be matched to its picture by time.
    for (int i = 0; i < seconds * kCameraFps; ++i) {
        if (!cam->input->waitUntilReadyForMoreMediaData(30)
            || !cam->input->appendPixelBuffer(pictures[std::size_t(i % kCycle)], MediaTime(i, kCameraFps)))
            return "camera frame refused";
        if (!(*maskInput)->waitUntilReadyForMoreMediaData(30)
            || !(*maskInput)->appendPixelBuffer(masks[std::size_t(i % kCycle)], MediaTime(i, kCameraFps)))
            return "mask frame refused";
    }
    cam->input->markAsFinished();
    (*maskInput)->markAsFinished();
    // Both writers are told to finish before either is waited for, so neither file's finishing has
    // to wait for the other's.
    cam->writer->finishWriting();
    (*maskWriter)->finishWriting();
    cam->writer->waitUntilFinished();
    (*maskWriter)->waitUntilFinished();
    if (cam->writer->status() != MediaWriterStatus::Completed
        || (*maskWriter)->status() != MediaWriterStatus::Completed)
        return "the camera stems did not complete";
    return "";
}

// `piece` played over and over for `seconds`, into `out`: the same packets
// remuxed by the same muxer with the recorder's fragment settings (a new
// fragment at each key frame, at most every half second).
std::string repeated(const fs::path& piece, const fs::path& out, int seconds)
{
    const fs::path list = out.parent_path() / (out.filename().string() + ".list");
    {
        // The inner scope closes the list, and so flushes it, before ffmpeg reads it. The count is
        // rounded up: 150 seconds give three entries, 180 seconds of pictures, which -t trims to
        // 150.
        std::ofstream pieces(list);
        for (int at = 0; at < seconds; at += kPieceSeconds)
            pieces << "file '" << piece.string() << "'\n";
    }
    QProcess ffmpeg;
    // "-safe 0" lets the list name absolute paths, which the concat demuxer otherwise refuses.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-nostdin", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
            QString::fromStdString(list.string()), "-t", QString::number(seconds), "-c", "copy", "-movflags",
            "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000", "-f", "mov",
            QString::fromStdString(out.string()) });
    // Ten minutes at most, in milliseconds. A missing ffmpeg also ends up here as a failure,
    // because waitForFinished() returns false when the process never started.
    const bool done
        = ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    const std::string complaint = QString::fromLocal8Bit(ffmpeg.readAllStandardError()).toStdString();
    fs::remove(list);
    // The file name in front keeps the result non-empty even when ffmpeg printed nothing, so the
    // caller still sees a failure.
    return done ? "" : out.filename().string() + ": " + complaint;
}

// Speech-like: a voice that comes and goes every few seconds.
std::string writeVoice(const fs::path& path, int seconds, double hz, double amplitude)
{
    // The negative half of the slow sine is clamped to silence, so the voice sounds for half of
    // each period. The period depends on the pitch: 3.44 seconds at 440 Hz and 3.22 at 220 Hz, so
    // the two stems drift in and out of step.
    return fixtures::writeTone(path.string(), seconds, [=](double t) {
        const double envelope = std::max(0.0, std::sin(2 * M_PI * t / (3.0 + hz / 1000)));
        return amplitude * envelope * std::sin(2 * M_PI * hz * t);
    });
}

std::string writeManifestAndEdits(const fs::path& folder, int seconds)
{
    std::ofstream manifest(folder / "session.json");
    manifest << R"({"version": 1, "app_version": "0.1.0", "created": "2026-01-01T00:00:00Z", "duration_seconds": )"
             << seconds << R"(, "capture": {"mode": "full_screen"}, "sources": {
  "screen": {"enabled": true, "file": "screen.mov", "width": 1920, "height": 1080},
  "system_audio": {"enabled": true, "file": "system_audio.m4a"},
  "mic": {"enabled": true, "file": "mic.m4a"},
  "camera": {"enabled": true, "file": "camera.mov", "width": 1280, "height": 720, "pip_corner": "bottom_right"}},
 "cursor_events": [)";
    // The pointer stays on the 1920 x 1080 screen: x runs from 160 to 1760 and y from 140 to 940.
    for (int i = 0; i < seconds * 60; ++i) {
        const double t = i / 60.0;
        const int x = 960 + int(800 * std::sin(t / 3)), y = 540 + int(400 * std::cos(t / 4));
        manifest << (i ? ",\n" : "") << R"({"type": "move", "t": )" << t << R"(, "x": )" << x << R"(, "y": )" << y
                 << R"(, "cursorType": "arrow"})";
        // Clicks fall at 1, 3, 5 seconds and so on, at the pointer's place. The leading comma is
        // valid JSON because a move event has just been written.
        if (i % 120 == 60)
            manifest << R"(, {"type": "click", "t": )" << t << R"(, "x": )" << x << R"(, "y": )" << y
                     << R"(, "button": "left", "cursorType": "arrow"})";
    }
    manifest << "],\n \"keystroke_events\": [";
    for (int i = 0; i < seconds; ++i)
        manifest
            << (i ? ",\n" : "") << R"({"id": ")" << Uuid::random().toString() << R"(", "t": )" << i + 0.2
            << R"(, "keyCode": 40, "keyType": "key", "displayString": "Cmd+K", "velocity": 0.8, "modifiers": "cmd"})";
    manifest << "],\n \"camera_pip_events\": [{\"t\": 0.0, \"x\": 0.85, \"y\": 0.8}]}\n";
    // Closing first flushes what is buffered, so the test below also catches a write that fails at
    // the very end.
    manifest.close();
    if (!manifest)
        return "session.json was not written";

    if (!SessionLoader::saveEditState(styledEdits(seconds), folder))
        return "edits.json was not written";
    return "";
}

} // namespace

EditState styledEdits(int seconds)
{
    EditState edits = EditState::defaultState(seconds);
    ScreenStyling styling;
    styling.paddingPercent = 8;
    styling.cornerRadius = 14;
    styling.fillType = FillType::gradient;
    styling.shadowRadius = 24;
    styling.shadowOpacity = 0.5;
    edits.screenStyling = styling;
    return edits;
}

EditState cutEdits(int seconds)
{
    EditState edits = styledEdits(seconds);
    const double middle = seconds / 2.0;
    // For 60 seconds the regions are 0 to 25 and 35 to 60. The session must be longer than
    // kCutSeconds for both to have any length.
    edits.regions = { TimeRegion { Uuid::random(), 0, middle - kCutSeconds / 2 },
        TimeRegion { Uuid::random(), middle + kCutSeconds / 2, double(seconds) } };
    return edits;
}

std::filesystem::path cutFolder(int seconds)
{
    return std::filesystem::path("/tmp") / ("norvella-bench-session-" + std::to_string(seconds) + "s-cut");
}

std::string makeCut(const std::filesystem::path& folder, int seconds)
{
    if (fs::exists(folder / "edits.json"))
        return "";
    // The source is the shared session whatever `folder` is, so a cut session elsewhere still
    // creates or reuses the one under /tmp.
    const fs::path recorded = standardFolder(seconds);
    if (std::string failed = make(recorded, seconds); !failed.empty())
        return failed;
    // Clears what an interrupted run left behind; a hard link cannot be created over an existing
    // file.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::error_code error;
    for (const char* stem : { "screen.mov", "camera.mov", "camera_mask.mov", "system_audio.m4a", "mic.m4a" }) {
        // An hour's stems are gigabytes: linked where the file system allows.
        fs::create_hard_link(recorded / stem, folder / stem, error);
        // A successful copy clears `error`, so the check after it sees the outcome of the last
        // attempt, not the refused link.
        if (error)
            fs::copy_file(recorded / stem, folder / stem, error);
        if (error) {
            fs::remove_all(folder);
            return std::string(stem) + ": " + error.message();
        }
    }
    // The manifest is the one document a person's copy would not share.
    fs::copy_file(recorded / "session.json", folder / "session.json", error);
    // The edits are saved only once the manifest is in place, so a failed copy leaves no
    // edits.json behind.
    if (error || !SessionLoader::saveEditState(cutEdits(seconds), folder)) {
        fs::remove_all(folder);
        return "the cut session's documents were not written";
    }
    return "";
}

std::filesystem::path standardFolder(int seconds)
{
    return std::filesystem::path("/tmp") / ("norvella-bench-session-" + std::to_string(seconds) + "s");
}

std::string make(const std::filesystem::path& folder, int seconds)
{
    // The length is not compared, so a folder should serve one value of `seconds`.
    if (fs::exists(folder / "edits.json"))
        return "";
    std::string failures;
    // Recursion goes one level deep: a call for 150 seconds makes the 60-second session, and 60 >
    // 60 is false there.
    if (seconds > kPieceSeconds) {
        // The picture stems of a long session are the short session's,
        // played over and over.
        failures = make(standardFolder(kPieceSeconds), kPieceSeconds);
        if (!failures.empty())
            return failures;
    }
    // Anything else in `folder` is deleted as well, so it should be a folder of the session's own.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (seconds > kPieceSeconds) {
        for (const char* stem : { "screen.mov", "camera.mov", "camera_mask.mov" })
            failures += repeated(standardFolder(kPieceSeconds) / stem, folder / stem, seconds);
    } else {
        failures = writeScreen(folder / "screen.mov", seconds);
        failures += writeCameraAndMask(folder / "camera.mov", folder / "camera_mask.mov", seconds);
    }
    // The voices are synthesised at full length even for long sessions, and run even if a picture
    // stem failed; the messages are joined.
    failures += writeVoice(folder / "system_audio.m4a", seconds, 440, 0.4);
    failures += writeVoice(folder / "mic.m4a", seconds, 220, 0.6);
    // No edits.json is written unless every stem succeeded, so a partial session is never taken
    // for a complete one.
    if (failures.empty())
        failures = writeManifestAndEdits(folder, seconds);
    if (!failures.empty())
        fs::remove_all(folder);
    return failures;
}

} // namespace RecordedSession
