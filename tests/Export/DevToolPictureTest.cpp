// norvella-dev render and export of one small session (720p, a grid on a
// flat colour, a click, two key presses, a subtitle): the frame the tool
// renders is the frame it exports, for each look the session stores; a
// subtitle that wraps shows both its lines whole and stays on the screen
// picture; the keystroke overlay at its default size shows its pills inside
// the frame.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    QString err;
};

ToolRun runProgram(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return { -1, QString::fromUtf8(process.readAllStandardError()) };
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
}

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kSeconds = 4;
// Eight words with no ascender or descender: each wrapped line's text rows
// stand apart from the other's.
const char* const kEightWords = "some new cars are on our course now";

class DevToolPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_screen = m_dir.filePath(QStringLiteral("screen.mov"));
        const ToolRun made = runProgram(QStringLiteral("ffmpeg"),
            { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("color=c=0x304050:size=%1x%2:rate=30:duration=%3")
                    .arg(kWidth)
                    .arg(kHeight)
                    .arg(kSeconds),
                "-vf", "drawgrid=width=80:height=80:thickness=3:color=white@0.5", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", m_screen });
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
    }

    // A session folder over the shared screen stem; `edits` goes inside
    // "edits.json"'s object after the regions (starting with a comma).
    QString session(const QString& name, const std::string& edits)
    {
        const fs::path folder = fs::path(m_dir.path().toStdString()) / name.toStdString();
        fs::create_directories(folder);
        fs::copy_file(m_screen.toStdString(), folder / "screen.mov");
        std::ofstream(folder / "session.json") << R"({"version": 1, "duration_seconds": 4, "sources": {
  "screen": {"enabled": true, "file": "screen.mov", "width": 1280, "height": 720},
  "system_audio": {"enabled": false}, "mic": {"enabled": false}, "camera": {"enabled": false}},
  "cursor_events": [{"type": "move", "t": 0.0, "x": 100, "y": 100, "cursorType": "arrow"},
    {"type": "click", "t": 1.0, "x": 300, "y": 200, "button": "left", "cursorType": "arrow"}],
  "keystroke_events": [
    {"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 0.5, "keyCode": 40, "keyType": "key",
     "displayString": "Cmd+K", "velocity": 0.8, "modifiers": "cmd"},
    {"id": "7A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "t": 1.8, "keyCode": 36, "keyType": "enter",
     "displayString": "Return", "velocity": 0.6}],
  "camera_pip_events": []})";
        std::ofstream(folder / "edits.json")
            << R"({"regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": 4}])"
            << edits << "}\n";
        return QString::fromStdString(folder.string());
    }

    QImage render(const QString& folder, double t, const QStringList& extra = {})
    {
        const QString out = m_dir.filePath(QStringLiteral("render-%1.png").arg(m_count++));
        const ToolRun run = runProgram(
            QStringLiteral(NORVELLA_DEV), QStringList { "render", folder, QString::number(t), out } + extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Failed to load"))) << run.err.toStdString();
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    // The exported file's frame at `t` (30 frames a second, native size).
    QImage exported(const QString& folder, double t, const QStringList& extra = {})
    {
        const QString movie = m_dir.filePath(QStringLiteral("export-%1.mp4").arg(m_count++));
        const ToolRun run = runProgram(QStringLiteral(NORVELLA_DEV),
            QStringList { "export", folder, movie, "--resolution", "native", "--fps", "30", "--quality", "maximum" }
                + extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QString png = m_dir.filePath(QStringLiteral("frame-%1.png").arg(m_count++));
        const ToolRun decoded = runProgram(QStringLiteral("ffmpeg"),
            { "-nostdin", "-loglevel", "error", "-y", "-i", movie, "-vf",
                QStringLiteral("select=eq(n\\,%1)").arg(qRound(t * 30)), "-frames:v", "1", png });
        EXPECT_EQ(decoded.status, 0) << decoded.err.toStdString();
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir m_dir;
    QString m_screen;
    int m_count = 0;
};

// Pixels of `a` and `b` whose brightness lies more than `tolerance` apart.
// The encoder keeps brightness at every pixel but colour only per 2 x 2
// pixels, so a sharp colour edge differs in colour after encoding while a
// different picture differs in brightness.
int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const auto luma = [](QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); };
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += std::abs(luma(a.pixel(x, y)) - luma(b.pixel(x, y))) > tolerance;
    return count;
}

bool isWhite(QRgb p)
{
    return qRed(p) > 210 && qGreen(p) > 210 && qBlue(p) > 210;
}

// Runs of rows that hold white text between columns `fromX` and `toX`.
std::vector<std::pair<int, int>> whiteRows(const QImage& image, int fromX, int toX)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        int white = 0;
        for (int x = fromX; x < toX; ++x)
            white += isWhite(image.pixel(x, y));
        if (white < 3)
            continue;
        if (!runs.empty() && runs.back().second >= y - 1)
            runs.back().second = y;
        else
            runs.push_back({ y, y });
    }
    return runs;
}

// Pixels with a white label in the lower left quarter, where the keystroke
// pills go by default.
int pillLabelPixels(const QImage& image)
{
    int count = 0;
    for (int y = image.height() * 3 / 4; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            count += isWhite(image.pixel(x, y));
    return count;
}

} // namespace

// Every look the session stores reaches the tool's render as it reaches its
// export, which starts from the choices the editor's export sheet starts
// from: no zoom without enabled zoom ranges, no click indicators unless
// they are switched on. Neither writes to the session folder.
TEST_F(DevToolPictureTest, TheRenderedFrameIsTheExportedFrame)
{
    const std::string overlay = R"(, "keystrokeOverlayEnabled": true)";
    const std::string styled = R"(, "keystrokeOverlayEnabled": true, "keystrokeOverlayScale": 3,
        "keystrokeOverlayPosition": {"x": 0.7, "y": 0.3},
        "keystrokeOverlayStyling": {"textColor": {"red": 1, "green": 1, "blue": 0, "alpha": 1},
          "backgroundColor": {"red": 0.9, "green": 0.1, "blue": 0.1, "alpha": 1}, "fontSize": 20,
          "cornerRadius": 2, "layoutDirection": "vertical", "verticalAlignment": "top",
          "horizontalAlignment": "right"})";
    const std::string screen = R"(, "screenStyling": {"paddingPercent": 6, "cornerRadius": 12,
        "fillType": "solidColor", "solidColor": {"red": 0.8, "green": 0.5, "blue": 0.2}})";
    struct Case {
        const char* what;
        std::string edits;
        double t;
        QStringList flags;
        std::string differsFrom; // a case whose render must look different ("" for none)
    };
    const std::string noZoom = R"(, "zoomRanges": [])";
    const std::vector<Case> cases = {
        { "no zoom ranges, just after a click", overlay + noZoom, 1.2, {}, "" },
        // Opened for the first time, the editor makes zoom ranges at the clicks.
        { "zoom ranges from the clicks", overlay, 1.2, {}, "no zoom ranges, just after a click" },
        { "click indicators", overlay + noZoom, 1.1, { "--click-indicators" }, "no zoom ranges, just after a click" },
        { "another click style", overlay + noZoom + R"(, "clickIndicatorStyle": 3)", 1.1, { "--click-indicators" },
            "click indicators" },
        { "the keystroke overlay", overlay + noZoom, 0.7, {}, "" },
        { "the keystroke overlay's look", styled + noZoom, 0.7, {}, "the keystroke overlay" },
        { "a styled canvas", overlay + noZoom + screen, 0.7, {}, "the keystroke overlay" },
    };
    std::map<std::string, QImage> renders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = session(QString::fromLatin1(c.what).replace(' ', '-').remove(','), c.edits);
        const auto edited = fs::last_write_time(folder.toStdString() + "/edits.json");
        const QImage rendered = render(folder, c.t, c.flags);
        const QImage frame = exported(folder, c.t, c.flags);
        EXPECT_EQ(fs::last_write_time(folder.toStdString() + "/edits.json"), edited);
        ASSERT_FALSE(rendered.isNull());
        ASSERT_EQ(rendered.size(), frame.size());
        // The encoder blurs sharp edges a little; a click indicator of another
        // style alone differs in several hundred pixels.
        EXPECT_LT(differingPixels(rendered, frame, 40), 100);
        renders[c.what] = rendered;
        if (!c.differsFrom.empty()) {
            EXPECT_GT(differingPixels(rendered, renders[c.differsFrom], 40), 300) << c.differsFrom;
        }
    }
}

// Eight words at 72 points wrap on a 720p frame; both lines show whole in the
// render and in the export: their text rows are alike, and the box goes on
// below the second. A single line sits centred where it always did.
TEST_F(DevToolPictureTest, AWrappedSubtitleShowsBothLinesWhole)
{
    const std::string subtitle = std::string(R"(, "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
        "sourceStart": 2.5, "sourceEnd": 3.5, "fontSize": 72, "text": ")")
        + kEightWords + R"(", "textColor": {"red": 1, "green": 1, "blue": 1, "alpha": 1},
        "backgroundColor": {"red": 0, "green": 0, "blue": 0, "alpha": 1}}])";
    const QString folder = session(QStringLiteral("two-lines"), subtitle);
    const QImage frames[] = { render(folder, 3.0), exported(folder, 3.0) };
    for (const QImage& frame : frames) {
        ASSERT_FALSE(frame.isNull());
        const auto lines = whiteRows(frame, kWidth / 2 - 300, kWidth / 2 + 300);
        ASSERT_EQ(lines.size(), 2u);
        const int first = lines[0].second - lines[0].first;
        const int second = lines[1].second - lines[1].first;
        EXPECT_GE(first, 25);
        EXPECT_NEAR(second, first, 3);
        // The box (black) below the second line's text, within the frame.
        const int below = lines[1].second + 4;
        ASSERT_LT(below, frame.height());
        EXPECT_LT(qRed(frame.pixel(kWidth / 2, below)), 30);
    }

    // One line: the box is centred on the placement's centre, 4 % of the
    // screen plus 4 % of the frame above the frame's bottom.
    const std::string single = std::string(R"(, "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
        "sourceStart": 2.5, "sourceEnd": 3.5, "fontSize": 72, "text": "our own course",
        "textColor": {"red": 1, "green": 1, "blue": 1, "alpha": 1},
        "backgroundColor": {"red": 0, "green": 0, "blue": 0, "alpha": 1}}])");
    const QImage one = render(session(QStringLiteral("one-line"), single), 3.0);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < one.height(); ++y) {
        const QRgb p = one.pixel(kWidth / 2 - 150, y);
        if (qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, kHeight - 0.08 * kHeight, 1.0);
}

// On a padded canvas a wrapped subtitle's box stays on the screen picture,
// in the render and in the export: at the bottom position its lines end where
// a single line's box ends, above the screen's bottom edge, and at the top
// position it starts no higher than the screen's top edge.
TEST_F(DevToolPictureTest, AWrappedSubtitleStaysOnTheScreen)
{
    const std::string canvas = R"(, "zoomRanges": [], "screenStyling": {"paddingPercent": 8, "cornerRadius": 16,
        "fillType": "solidColor", "solidColor": {"red": 0.9, "green": 0.55, "blue": 0.15}})";
    const auto subtitleAt = [&](const char* text, double verticalPosition) {
        return canvas + R"(, "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
            "sourceStart": 2.5, "sourceEnd": 3.5, "fontSize": 72, "verticalPosition": )"
            + std::to_string(verticalPosition) + R"(, "text": ")" + text + R"(",
            "textColor": {"red": 1, "green": 1, "blue": 1, "alpha": 1},
            "backgroundColor": {"red": 0, "green": 0, "blue": 0, "alpha": 1}}])";
    };
    // The first and last row of the middle column that is not the orange
    // fill or, with `boxOnly`, that is the black box.
    const auto rowsOf = [](const QImage& frame, bool boxOnly) {
        std::pair<int, int> rows { -1, -1 };
        for (int y = 0; y < frame.height(); ++y) {
            const QRgb p = frame.pixel(frame.width() / 2, y);
            const bool fill = qRed(p) > 180 && qGreen(p) > 100 && qGreen(p) < 170 && qBlue(p) < 80;
            const bool box = qRed(p) < 20 && qGreen(p) < 20 && qBlue(p) < 20;
            if (boxOnly ? box : !fill) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.second = y;
            }
        }
        return rows;
    };
    for (const double position : { 1.0, 0.0 }) {
        SCOPED_TRACE(position);
        const QString tag = QString::number(int(position));
        const QString wrapped = session(QStringLiteral("wrapped-") + tag, subtitleAt(kEightWords, position));
        // The screen picture's rows, from a frame without the subtitle (the
        // padding makes the frame larger than the screen).
        const QImage bare = render(wrapped, 1.0);
        const auto screen = rowsOf(bare, false);
        ASSERT_GT(screen.first, 20);
        ASSERT_LT(screen.second, bare.height() - 20);
        const auto single = rowsOf(
            render(session(QStringLiteral("single-") + tag, subtitleAt("our own course", position)), 3.0), true);
        for (const QImage& frame : { render(wrapped, 3.0), exported(wrapped, 3.0) }) {
            ASSERT_FALSE(frame.isNull());
            const auto box = rowsOf(frame, true);
            ASSERT_GE(box.first, 0);
            EXPECT_GT(box.second - box.first, single.second - single.first + 40) << "two lines";
            EXPECT_GE(box.first, screen.first);
            EXPECT_LE(box.second, screen.second);
            if (position == 1.0) {
                EXPECT_NEAR(box.second, single.second, 2);
            }
        }
    }
}

// With the overlay switched on and every other setting at its default, each
// key's pill shows inside the frame within a second of its press, at 720p
// and at 1080p; a second after the last press nothing is left.
TEST_F(DevToolPictureTest, TheKeystrokeOverlayShowsAtItsDefaultSize)
{
    const QString folder = session(QStringLiteral("overlay"), R"(, "keystrokeOverlayEnabled": true)");
    for (const QStringList& size : { QStringList {}, QStringList { "--size", "1920x1080" } }) {
        SCOPED_TRACE(size.join(' ').toStdString());
        for (double press : { 0.5, 1.8 })
            EXPECT_GT(pillLabelPixels(render(folder, press + 0.25, size)), 20) << press;
        EXPECT_EQ(pillLabelPixels(render(folder, 2.9, size)), 0);
    }
}
