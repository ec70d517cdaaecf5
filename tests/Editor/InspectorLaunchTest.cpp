// The real executable under Xvfb with the inspector column: a drag of the
// canvas page's "Padding" slider, made with XTest, rewrites "edits.json" once,
// the rendered frame shows the new padding, and Ctrl+Z gives the earlier file
// back.
#include <filesystem>
#include <fstream>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../Platform/Capture/X11TestDriver.h"
#include "Model/JsonSupport.h"
#include "PreviewSession.h"
#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kControl = 0xffe3;
constexpr uint32_t kZ = 0x007a;

// The editor window: its id and its rectangle on the screen.
std::optional<std::pair<QString, QRect>> editorWindow()
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", { "-root", "-tree" });
    xwininfo.waitForFinished(kHangDeadlineMs);
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) \"Recording "
                       "[^\"]*\":.*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+([+-]-?\\d+)([+-]-?\\d+)\\s*$"));
    for (const QString& text : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
        const auto match = line.match(text);
        if (match.hasMatch())
            return std::pair { match.captured(1),
                QRect(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt()) };
    }
    return std::nullopt;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double padding(const std::string& edits)
{
    const Json json = Json::parse(edits, nullptr, false);
    if (json.is_discarded() || !json.contains("screenStyling"))
        return -1;
    return json["screenStyling"].value("paddingPercent", -1.0);
}

// The frame at 1 s as norvella-dev renders it.
QImage render(const fs::path& session, const QString& out)
{
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_BINARY),
        { QStringLiteral("render"), QString::fromStdString(session.string()), QStringLiteral("1"), out });
    tool.waitForFinished(60000);
    return QImage(out);
}

class InspectorLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
        session = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
        fs::create_directories(session.parent_path());
        fs::copy(fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session,
            fs::copy_options::recursive);
        // Real stems in place of the fixture's placeholders, so the frame renders.
        const std::string failure
            = PreviewSession::makeStems(session, 640, 400, QStringLiteral("testsrc=size=320x180"), true);
        ASSERT_TRUE(failure.empty()) << failure;
        app.setProcessEnvironment(launchEnvironment(home.path()));
    }
    void TearDown() override
    {
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(kHangDeadlineMs));
    }

    QTemporaryDir home;
    fs::path session;
    QProcess app;
};

} // namespace

TEST_F(InspectorLaunchTest, PaddingDragSavesRendersAndUndoes)
{
    app.start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(session.string()) });
    ASSERT_TRUE(app.waitForStarted(kHangDeadlineMs));
    ASSERT_TRUE(processEventsUntil([] { return editorWindow().has_value(); }, 20000));
    // The session's first look is saved when it opens; the drag starts from it.
    ASSERT_TRUE(processEventsUntil([&] { return padding(readFile(session / "edits.json")) >= 0; }, 20000));
    const std::string before = readFile(session / "edits.json");
    const QImage frameBefore = render(session, home.filePath("before.png"));
    ASSERT_FALSE(frameBefore.isNull());

    const auto [id, window] = *editorWindow();
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    x11.setInputFocus(id.toUInt(nullptr, 16));
    // The "Padding" slider is the canvas page's first row, at the top of the
    // inspector column at the window's right: its track runs from 313 to 41
    // points left of the right edge, 158 points below the top.
    const int y = window.top() + 158;
    const auto at = [&](double fraction) { return QPoint(window.right() - 313 + int(272 * fraction), y); };
    x11.drag(at(0.6), at(0.7), at(0.8), [&] { x11.sync(); });
    ASSERT_TRUE(processEventsUntil([&] { return padding(readFile(session / "edits.json")) > 12; }, kHangDeadlineMs))
        << readFile(session / "edits.json");
    EXPECT_NEAR(padding(readFile(session / "edits.json")), 16, 1.5);

    // The rendered frame shows it: the canvas grows around the same screen.
    const QImage frameAfter = render(session, home.filePath("after.png"));
    ASSERT_FALSE(frameAfter.isNull());
    EXPECT_GT(frameAfter.width(), frameBefore.width());
    EXPECT_GT(frameAfter.height(), frameBefore.height());

    // Ctrl+Z (the Edit menu's Undo) gives the earlier styling back. The
    // keyboard goes to the window as one would give it (no window manager).
    x11.movePointer(window.center());
    x11.setInputFocus(id.toUInt(nullptr, 16));
    x11.sync();
    x11.key(kControl, true);
    x11.key(kZ, true);
    x11.key(kZ, false);
    x11.key(kControl, false);
    x11.sync();
    // The screen styling comes back exactly; settings the player saves
    // without an undo step meanwhile (expanded lanes) may have joined the file.
    const auto styling = [](const std::string& edits) {
        const Json json = Json::parse(edits, nullptr, false);
        return json.is_discarded() ? Json() : json.value("screenStyling", Json());
    };
    EXPECT_TRUE(processEventsUntil(
        [&] { return styling(readFile(session / "edits.json")) == styling(before); }, kHangDeadlineMs))
        << "padding before " << padding(before) << ", now " << padding(readFile(session / "edits.json"));
}
