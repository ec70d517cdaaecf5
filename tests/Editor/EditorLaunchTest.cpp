// The real executable under Xvfb opens the editor for a session folder given
// on its command line; the window is titled after the recording's date, and a
// name typed into its title field renames the folder.
#include <filesystem>
#include <vector>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../Platform/Capture/X11TestDriver.h"
#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kControl = 0xffe3;

QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", { "-root", "-tree" });
    xwininfo.waitForFinished(kHangDeadlineMs);
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

bool isViewable(const QString& windowId)
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", { "-id", windowId });
    xwininfo.waitForFinished(kHangDeadlineMs);
    return xwininfo.readAllStandardOutput().contains("IsViewable");
}

struct TreeWindow {
    QString id;
    QString name;
    QRect rect; // on the screen
};

// The named windows of the display whose names start with `prefix`.
std::vector<TreeWindow> windowsNamed(const QString& prefix)
{
    static const QRegularExpression line(QStringLiteral(
        "^\\s*(0x[0-9a-f]+) \"([^\"]*)\":.*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+([+-]-?\\d+)([+-]-?\\d+)\\s*$"));
    std::vector<TreeWindow> found;
    for (const QString& text : windowTree().split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && match.captured(2).startsWith(prefix))
            found.push_back({ match.captured(1), match.captured(2),
                QRect(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt()) });
    }
    return found;
}

// A home with a recorder-named session in ~/Videos and the executable's
// environment pointing into it.
class EditorLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
        videos = fs::path(home.path().toStdString()) / "Videos";
        session = videos / "2026-03-01_10-15-30";
        fs::create_directories(videos);
        fs::copy(fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session,
            fs::copy_options::recursive);
        env = launchEnvironment(home.path());
    }
    void TearDown() override
    {
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(kHangDeadlineMs));
    }

    void launch(QProcess& process, const fs::path& folder)
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(folder.string()) });
        ASSERT_TRUE(process.waitForStarted(kHangDeadlineMs));
    }

    // The display's windows and, when the app is no longer running, how it
    // ended and what it wrote: a window that never shows says why.
    std::string whatIsShown()
    {
        std::string text = windowTree().toStdString();
        if (app.state() == QProcess::NotRunning)
            text += "\nthe app has ended ("
                + std::string(app.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") + ", code "
                + std::to_string(app.exitCode()) + "):\n" + app.readAllStandardError().toStdString();
        return text;
    }

    QTemporaryDir home;
    fs::path videos;
    fs::path session;
    QProcessEnvironment env;
    QProcess app;
};

} // namespace

TEST_F(EditorLaunchTest, TheBinaryOpensTheEditorTitledAfterTheRecording)
{
    launch(app, session);
    // The C locale's medium date and short time.
    EXPECT_TRUE(processEventsUntil([] { return windowTree().contains("\"Recording 1 Mar 2026 10:15"); }, 20000))
        << whatIsShown();
}

TEST_F(EditorLaunchTest, ATypedNameRenamesTheFolderPastATakenOneAndTheWindowFollows)
{
    // An empty folder already has the name: the rename offers the next free
    // one and leaves the empty folder alone.
    fs::create_directories(videos / "demo");
    launch(app, session);
    // The window is named before it is mapped: it takes the keyboard and a
    // click only once it is viewable, where it then stands.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const std::vector<TreeWindow> named = windowsNamed("Recording 1 Mar 2026");
            return named.size() == 1 && isViewable(named.front().id);
        },
        20000))
        << whatIsShown();
    const TreeWindow editor = windowsNamed("Recording 1 Mar 2026").front();
    const QRect window = editor.rect;
    QStringList before;
    for (const TreeWindow& window : windowsNamed("Norvella"))
        before << window.id;

    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    auto key = [&](uint32_t keysym) {
        x11.key(keysym, true);
        x11.key(keysym, false);
        x11.sync();
    };
    // No window manager gives the clicked window the keyboard here: the test
    // does, as one would.
    x11.setInputFocus(editor.id.toUInt(nullptr, 16));
    // The title field sits in the middle of the toolbar, under the menu bar.
    x11.movePointer(QPoint(window.center().x(), window.top() + 37));
    x11.click(1);
    x11.key(kControl, true);
    key('a');
    x11.key(kControl, false);
    for (const char letter : std::string("demo"))
        key(static_cast<uint32_t>(letter));
    key(kReturn);
    // The alert that "demo" already exists.
    QString alert;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const TreeWindow& window : windowsNamed("Norvella")) {
                if (!before.contains(window.id) && isViewable(window.id))
                    alert = window.id;
            }
            return !alert.isEmpty();
        },
        10000))
        << whatIsShown();
    // Return takes "Use “demo 2”".
    x11.setInputFocus(alert.toUInt(nullptr, 16));
    key(kReturn);

    EXPECT_TRUE(processEventsUntil([&] { return windowsNamed("demo 2").size() == 1; }, 20000))
        << windowTree().toStdString();
    EXPECT_TRUE(fs::exists(videos / "demo 2" / "session.json"));
    EXPECT_FALSE(fs::exists(session));
    EXPECT_TRUE(fs::is_directory(videos / "demo"));
    EXPECT_TRUE(fs::is_empty(videos / "demo"));

    // Opening the new folder again fronts the same window.
    QProcess second;
    launch(second, videos / "demo 2");
    EXPECT_TRUE(second.waitForFinished(kHangDeadlineMs));
    EXPECT_EQ(windowsNamed("demo 2").size(), 1u) << windowTree().toStdString();
}
