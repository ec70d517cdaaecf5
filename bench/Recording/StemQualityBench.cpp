// Picture quality and size of the video stems at their own bit rates, with
// the encoder's default key-frame interval (250 frames, as stems were written
// before) beside the recorder's interval (a key frame every second):
//   - the 1080p60 screen stem on a moving test pattern (ffmpeg's testsrc2,
//     what bench/Recording/record_bench.sh records), every frame changing;
//   - the screen stem on a mostly still desktop with typing: a wallpaper, a
//     panel whose clock ticks, an editor window where a line of text is
//     typed a few characters a second with a blinking caret;
//   - the 720p30 camera stem on the moving test pattern.
// Each stem is written by the recorder's own writer and settings
// (VideoStemRecorder / CameraStemRecorder::encoderSettings, real time,
// fragments), one frame at a time without drops, then decoded by ffmpeg and
// compared with the frames it was given, converted to 4:2:0 by the writer's
// own conversion, so that only what the encoder lost counts. Prints PSNR of
// luma and of all three planes (from the mean squared error over every
// frame), the worst frame's luma PSNR, key frames, and megabytes per minute.
//
// Usage: stem_quality_bench [seconds, default 20]
// Needs ffmpeg on the path. The machine's load does not change the figures
// (no frame is dropped), only how long they take.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "Platform/Media/MediaWriterConversion.h"
#include "Recording/Engine/CameraStemRecorder.h"
#include "Recording/Engine/VideoStemRecorder.h"

namespace {

struct Format {
    int width, height, fps;
};

// Frames one after another, from the first; the same sequence every time.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame into `bgra` (width x height x 4 bytes); false at the end.
    virtual bool next(uint8_t* bgra) = 0;
};

class TestPattern : public FrameSource {
public:
    TestPattern(Format format, int seconds)
        : m_bytes(std::size_t(format.width) * format.height * 4)
    {
        const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(format.width) + "x"
            + std::to_string(format.height) + ":rate=" + std::to_string(format.fps) + " -t " + std::to_string(seconds)
            + " -f rawvideo -pix_fmt bgra -";
        m_pipe = popen(command.c_str(), "r");
    }
    ~TestPattern() override
    {
        if (m_pipe)
            pclose(m_pipe);
    }
    bool next(uint8_t* bgra) override { return m_pipe && std::fread(bgra, 1, m_bytes, m_pipe) == m_bytes; }

private:
    std::size_t m_bytes;
    FILE* m_pipe = nullptr;
};

// 1080p60 only.
constexpr int kWidth = 1920, kHeight = 1080, kFps = 60;

class TypingDesktop : public FrameSource {
public:
    explicit TypingDesktop(int seconds)
        : m_frames(seconds * kFps)
        , m_screen(kWidth, kHeight, QImage::Format_RGB32)
    {
        QPainter painter(&m_screen);
        QLinearGradient wallpaper(0, 0, kWidth, kHeight);
        wallpaper.setColorAt(0, QColor(38, 70, 112));
        wallpaper.setColorAt(1, QColor(112, 62, 96));
        painter.fillRect(m_screen.rect(), wallpaper);
        painter.fillRect(0, 0, kWidth, 32, QColor(30, 30, 34));
        painter.fillRect(m_window, QColor(250, 250, 250));
        painter.fillRect(m_window.x(), m_window.y(), m_window.width(), 36, QColor(222, 224, 230));
        painter.setFont(font());
        painter.setPen(QColor(60, 60, 70));
        // Lines already written above the one being typed.
        for (int line = 0; line < 14; ++line)
            painter.drawText(m_window.x() + 24, m_window.y() + 70 + line * 24,
                QStringLiteral("%1  int value%2 = compute(input, %3); // already there")
                    .arg(line + 1)
                    .arg(line)
                    .arg(line * 7));
    }
    bool next(uint8_t* bgra) override
    {
        if (m_index >= m_frames)
            return false;
        const double t = double(m_index) / kFps;
        QPainter painter(&m_screen);
        painter.setFont(font());
        // The panel clock, once a second.
        painter.fillRect(kWidth - 140, 0, 140, 32, QColor(30, 30, 34));
        painter.setPen(QColor(230, 230, 230));
        const int second = int(t);
        painter.drawText(kWidth - 120, 22,
            QStringLiteral("10:%1:%2").arg(12 + second / 60).arg(second % 60, 2, 10, QLatin1Char('0')));
        // Six characters a second, a new line every 60 characters.
        static const QString text
            = QStringLiteral("for (const auto& frame : frames) total += frame.size(); return total * scale; ");
        const int typed = int(t * 6);
        const int line = typed / 60, column = typed % 60;
        const int baseline = m_window.y() + 70 + (14 + line % 16) * 24;
        const QRect lineRect(m_window.x() + 8, baseline - 18, m_window.width() - 16, 24);
        painter.fillRect(lineRect, QColor(250, 250, 250));
        painter.setPen(QColor(20, 20, 28));
        const QString shown = text.repeated(4).mid(line * 60, column);
        painter.drawText(m_window.x() + 24, baseline, shown);
        // The caret blinks twice a second.
        if (int(t * 2) % 2 == 0) {
            const int x = m_window.x() + 24 + QFontMetrics(font()).horizontalAdvance(shown);
            painter.fillRect(x + 1, baseline - 16, 2, 20, QColor(20, 20, 28));
        }
        painter.end();
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(bgra + std::size_t(y) * kWidth * 4, m_screen.constScanLine(y), std::size_t(kWidth) * 4);
        ++m_index;
        return true;
    }

private:
    static QFont font()
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(16);
        return font;
    }
    int m_frames;
    int m_index = 0;
    QImage m_screen;
    const QRect m_window { 260, 140, 1300, 800 };
};

struct Planes {
    std::vector<uint8_t> y, u, v;
    explicit Planes(Format format)
        : y(std::size_t(format.width) * format.height)
        , u(std::size_t(format.width / 2) * (format.height / 2))
        , v(u.size())
    {
    }
};

double squaredError(const std::vector<uint8_t>& a, const uint8_t* b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += double(d * d);
    }
    return sum;
}

double psnr(double meanSquaredError)
{
    return meanSquaredError > 0 ? 10 * std::log10(255.0 * 255.0 / meanSquaredError) : 99;
}

struct Result {
    int frames = 0;
    double psnrY = 0, psnrAll = 0, worstFrameY = 99, megabytesPerMinute = 0;
    int keyFrames = 0;
    std::string error;
};

int countKeyFrames(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries frame=pts_time "
                                "-of csv=p=0 '"
        + path + "' | grep -c .";
    FILE* pipe = popen(command.c_str(), "r");
    int count = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &count) != 1)
            count = -1;
        pclose(pipe);
    }
    return count;
}

struct Stem {
    const char* name;
    Format format;
    VideoEncoderSettings settings;
    std::function<std::unique_ptr<FrameSource>()> source;
};

Result measure(const std::string& path, bool secondKeyFrames, const Stem& stem, int seconds)
{
    Result result;
    const Format format = stem.format;
    VideoEncoderSettings settings = stem.settings;
    if (!secondKeyFrames)
        settings.keyFrameIntervalSeconds = 0;
    auto made = BaseStemRecorder::makeVideoWriter(QString::fromStdString(path), settings);
    if (!made || !made->writer->startWriting()) {
        result.error = "the writer did not start";
        return result;
    }
    made->writer->startSession(MediaTime::zero());
    {
        auto frames = stem.source();
        std::vector<uint8_t> bgra(std::size_t(format.width) * format.height * 4);
        for (int i = 0; frames->next(bgra.data()); ++i) {
            PixelBuffer frame = made->input->pixelBufferPool()->makeBuffer();
            for (int y = 0; y < format.height; ++y)
                std::memcpy(
                    frame.row(y), bgra.data() + std::size_t(y) * format.width * 4, std::size_t(format.width) * 4);
            if (!made->input->waitUntilReadyForMoreMediaData(30)
                || !made->input->appendPixelBuffer(frame, MediaTime(i, format.fps))) {
                result.error = "frame " + std::to_string(i) + " was refused";
                return result;
            }
        }
    }
    made->input->markAsFinished();
    made->writer->finishWriting();
    made->writer->waitUntilFinished();
    if (made->writer->status() != MediaWriterStatus::Completed) {
        result.error = "the stem did not complete";
        return result;
    }

    const std::string command
        = "ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
    FILE* decoded = popen(command.c_str(), "r");
    auto frames = stem.source();
    std::vector<uint8_t> bgra(std::size_t(format.width) * format.height * 4);
    Planes expected(format);
    std::vector<uint8_t> picture(expected.y.size() + expected.u.size() * 2);
    double sumY = 0, sumAll = 0;
    while (frames->next(bgra.data())) {
        if (std::fread(picture.data(), 1, picture.size(), decoded) != picture.size()) {
            result.error = "the stem has fewer frames than were written";
            break;
        }
        MediaWriterConversion::bgraToI420(bgra.data(), std::size_t(format.width) * 4, format.width, format.height,
            expected.y.data(), format.width, expected.u.data(), format.width / 2, expected.v.data(), format.width / 2);
        const double y = squaredError(expected.y, picture.data());
        const double all = y + squaredError(expected.u, picture.data() + expected.y.size())
            + squaredError(expected.v, picture.data() + expected.y.size() + expected.u.size());
        sumY += y;
        sumAll += all;
        result.worstFrameY = std::min(result.worstFrameY, psnr(y / double(expected.y.size())));
        ++result.frames;
    }
    pclose(decoded);
    result.psnrY = psnr(sumY / (double(expected.y.size()) * result.frames));
    result.psnrAll = psnr(sumAll / (double(picture.size()) * result.frames));
    result.megabytesPerMinute = double(std::filesystem::file_size(path)) / 1e6 / seconds * 60;
    result.keyFrames = countKeyFrames(path);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;
    const Format screen { kWidth, kHeight, kFps }, camera { 1280, 720, 30 };
    const Stem stems[] = {
        { "screen, test pattern", screen, VideoStemRecorder::encoderSettings(screen.width, screen.height),
            [&] { return std::make_unique<TestPattern>(screen, seconds); } },
        { "screen, desktop typing", screen, VideoStemRecorder::encoderSettings(screen.width, screen.height),
            [&] { return std::make_unique<TypingDesktop>(seconds); } },
        { "camera, test pattern", camera, CameraStemRecorder::encoderSettings(camera.width, camera.height),
            [&] { return std::make_unique<TestPattern>(camera, seconds); } },
    };
    std::printf("screen stem 1920x1080 at 60 fps, camera stem 1280x720 at 30 fps, %d s each; load %s\n", seconds, [] {
        FILE* f = std::fopen("/proc/loadavg", "r");
        static char line[64] = "?";
        if (f) {
            if (!std::fgets(line, sizeof line, f))
                line[0] = 0;
            std::fclose(f);
            line[std::strcspn(line, "\n")] = 0;
        }
        return line;
    }());
    std::printf(
        "%-24s %-22s %8s %8s %8s %6s %8s\n", "stem", "key frames", "PSNR Y", "PSNR", "worst Y", "keys", "MB/min");
    int failures = 0;
    for (const Stem& stem : stems) {
        for (const bool everySecond : { false, true }) {
            const std::string path
                = folder.filePath(QStringLiteral("%1-%2.mov").arg(&stem - stems).arg(everySecond ? "1s" : "default"))
                      .toStdString();
            const Result r = measure(path, everySecond, stem, seconds);
            const char* interval = everySecond ? "every second" : "encoder default (250)";
            if (!r.error.empty()) {
                std::printf("%-24s %-22s %s\n", stem.name, interval, r.error.c_str());
                ++failures;
                continue;
            }
            std::printf("%-24s %-22s %8.2f %8.2f %8.2f %6d %8.1f\n", stem.name, interval, r.psnrY, r.psnrAll,
                r.worstFrameY, r.keyFrames, r.megabytesPerMinute);
            std::fflush(stdout);
        }
    }
    return failures ? 1 : 0;
}
