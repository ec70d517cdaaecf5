// Editor windows of the real application (real editor, player and builder)
// on the test display: Ctrl+Z typed through XTest undoes only the edit of the
// window that has the keyboard, a new window never opens exactly over an
// open one, opening a session again brings its sheet along, and the editor of
// the recording just stopped is the one in front until a later launch brings
// the recorder window back.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include "../Platform/Capture/X11TestDriver.h"
#include "App/AppWindow.h"
#include "AppFixture.h"
#include "Editor/TimelineView.h"
#include "Timeline/TimelinePlayer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kControl = 0xffe3;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path copySession(const AppFixture& f, const char* name)
{
    const fs::path folder = fs::path(f.home.path().toStdString()) / "Videos" / name;
    fs::create_directories(folder.parent_path());
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", folder, fs::copy_options::recursive);
    return folder;
}

} // namespace

TEST(EditorWindowsTest, CtrlZUndoesOnlyTheEditOfTheWindowWithTheKeyboard)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    AppFixture::Options options;
    options.realEditor = true;
    AppFixture f(options);
    const fs::path first = copySession(f, "First");
    const fs::path second = copySession(f, "Second");
    f.app().handleLaunchArguments({ QString::fromStdString(first.string()), QString::fromStdString(second.string()) },
        NorvellaApp::LaunchOrigin::laterLaunch);
    ASSERT_TRUE(processEventsUntil([&] { return f.app().editorWindows().size() == 2; }));

    std::vector<TimelineView*> views;
    for (AppWindow* window : f.app().editorWindows())
        views.push_back(window->findChild<TimelineView*>());
    ASSERT_TRUE(views[0] && views[1]);
    ASSERT_TRUE(processEventsUntil([&] { return views[0]->player().isLoaded() && views[1]->player().isLoaded(); }));
    // Which window holds which session.
    if (views[0]->sessionFolder() != first)
        std::swap(views[0], views[1]);
    for (TimelineView* view : views)
        view->player().waitForSaves();
    const std::string firstBefore = readFile(first / "edits.json");
    const std::string secondBefore = readFile(second / "edits.json");

    const size_t firstRanges = views[0]->player().zoomRanges().size();
    const size_t secondRanges = views[1]->player().zoomRanges().size();
    views[0]->player().addZoomRange(1, 2);
    views[1]->player().addZoomRange(3, 2);
    for (TimelineView* view : views)
        view->player().waitForSaves();
    const std::string secondEdited = readFile(second / "edits.json");
    ASSERT_NE(readFile(first / "edits.json"), firstBefore);
    ASSERT_NE(secondEdited, secondBefore);

    // The first window gets the keyboard, as a window manager would give it.
    QWidget* firstWindow = views[0]->window();
    firstWindow->raise();
    firstWindow->activateWindow();
    x11.setInputFocus(static_cast<uint32_t>(firstWindow->winId()));
    ASSERT_TRUE(processEventsUntil([&] { return firstWindow->isActiveWindow(); }));
    x11.key(kControl, true);
    x11.key('z', true);
    x11.key('z', false);
    x11.key(kControl, false);
    x11.sync();

    ASSERT_TRUE(processEventsUntil([&] {
        views[0]->player().waitForSaves();
        return readFile(first / "edits.json") == firstBefore;
    }));
    views[1]->player().waitForSaves();
    EXPECT_EQ(readFile(second / "edits.json"), secondEdited);
    EXPECT_EQ(views[0]->player().zoomRanges().size(), firstRanges);
    EXPECT_EQ(views[1]->player().zoomRanges().size(), secondRanges + 1);
}

// Where the X server shows a window: its absolute top-left corner and size.
static QRect shownRect(const QWidget* window)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window->winId()) });
    xwininfo.waitForFinished(kHangDeadlineMs);
    const QString text = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -100000;
    };
    return { field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height") };
}

TEST(EditorWindowsTest, EachNewEditorWindowOpensWhereNoOtherEditorWindowIs)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    AppFixture::Options options;
    options.realEditor = true;
    AppFixture f(options);
    QStringList folders;
    for (const char* name : { "One", "Two", "Three" })
        folders << QString::fromStdString(copySession(f, name).string());
    // One at a time, as a person opens them.
    for (int open = 1; open <= folders.size(); ++open) {
        f.app().handleLaunchArguments({ folders[open - 1] }, NorvellaApp::LaunchOrigin::laterLaunch);
        ASSERT_TRUE(processEventsUntil([&] {
            const QList<AppWindow*> windows = f.app().editorWindows();
            return windows.size() == open && std::all_of(windows.begin(), windows.end(), [](AppWindow* w) {
                return w->windowHandle() && w->windowHandle()->isExposed();
            });
        }));
    }
    x11.sync();
    const QRect screen(QPoint(), x11.screenSize());
    std::vector<QRect> shown;
    for (AppWindow* window : f.app().editorWindows()) {
        const QRect rect = shownRect(window);
        EXPECT_TRUE(screen.contains(rect))
            << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        for (const QRect& earlier : shown)
            EXPECT_NE(rect.topLeft(), earlier.topLeft()) << "two editor windows at " << rect.x() << "," << rect.y();
        shown.push_back(rect);
    }
}

TEST(EditorWindowsTest, OpeningASessionAgainBringsItsSheetAlongAboveTheWindow)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    AppFixture::Options options;
    options.realEditor = true;
    AppFixture f(options);
    const QString folder = QString::fromStdString(copySession(f, "Open").string());
    f.app().handleLaunchArguments({ folder }, NorvellaApp::LaunchOrigin::laterLaunch);
    ASSERT_TRUE(processEventsUntil([&] {
        const QList<AppWindow*> windows = f.app().editorWindows();
        return windows.size() == 1 && windows.front()->windowHandle() && windows.front()->windowHandle()->isExposed();
    }));
    AppWindow* window = f.app().editorWindows().front();

    // A window-modal sheet over the editor, as the export sheet is.
    auto* sheet = new QDialog(window);
    sheet->setWindowModality(Qt::WindowModal);
    auto* button = new QPushButton(QStringLiteral("Done"), sheet);
    button->setMinimumSize(240, 160);
    (new QVBoxLayout(sheet))->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    sheet->show();
    ASSERT_TRUE(processEventsUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }));

    // The session is opened again (a later launch hands it over).
    f.app().handleLaunchArguments({ folder }, NorvellaApp::LaunchOrigin::laterLaunch);
    ASSERT_EQ(f.app().editorWindows().size(), 1);
    x11.sync();
    ASSERT_TRUE(x11.settleQt());

    // The sheet is still where the pointer can reach it.
    x11.movePointer(button->mapToGlobal(button->rect().center()));
    x11.settleQt();
    x11.click(1);
    EXPECT_TRUE(processEventsUntil([&] { return clicks == 1; })) << "the click did not reach the sheet";
}

// With an editor open, a second recording is stopped: its editor opens and,
// once the recorder window has gone, is the window in front as the X server
// stacks them, and has the keyboard. A later launch brings the recorder
// window back in front of them.
TEST(EditorWindowsTest, TheEditorOfTheRecordingJustStoppedIsInFrontUntilALaterLaunch)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    AppFixture f;
    const auto exposed = [](QWidget* window) { return window->windowHandle() && window->windowHandle()->isExposed(); };
    f.app().openEditorWindow(QUrl::fromLocalFile(f.makeSessionFolder(QStringLiteral("Older"))));
    ASSERT_TRUE(processEventsUntil([&] { return f.app().editorWindows().size() == 1; }));
    AppWindow* older = f.app().editorWindows().front();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(older); }));

    // The second recording, from "New Recording" to its stop.
    f.app().newRecording();
    ASSERT_TRUE(processEventsUntil([&] { return exposed(f.app().recorderWindow()); }));
    FakeRecorder& recorder = f.recorder();
    recorder.setPhase(RecorderControl::Phase::recording);
    recorder.folderToPublish = QUrl::fromLocalFile(f.makeSessionFolder(QStringLiteral("Newer")));
    [](FakeRecorder* r) -> QCoro::Task<> { co_await r->stopRecording(); }(&recorder);
    ASSERT_TRUE(processEventsUntil([&] { return f.app().editorWindows().size() == 2; }));
    AppWindow* newer = f.app().editorWindowFor(recorder.folderToPublish);
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(newer, older);
    ASSERT_TRUE(processEventsUntil([&] { return exposed(newer); }));
    // Half a second after the opening the recorder is hidden again and an
    // editor is brought forward.
    f.clock.advance(NorvellaApp::kHideRecorderDelaySeconds);
    x11.sync();
    ASSERT_TRUE(x11.settleQt());

    const std::vector<uint32_t> stacked = x11.stackingOrder();
    const auto depth = [&](QWidget* window) {
        return std::find(stacked.begin(), stacked.end(), uint32_t(window->windowHandle()->winId())) - stacked.begin();
    };
    ASSERT_LT(depth(older), qsizetype(stacked.size())) << "the older editor is still shown";
    EXPECT_LT(depth(newer), depth(older)) << "the older editor was stacked over the new one";
    EXPECT_TRUE(processEventsUntil([&] { return newer->isActiveWindow(); })) << "the new editor has the keyboard";

    // Launching the application again, to record once more, brings the
    // recording bar back in front of both editors, which keep their order.
    AppWindow* recorderWindow = f.app().recorderWindow();
    ASSERT_NE(recorderWindow, nullptr);
    ASSERT_FALSE(recorderWindow->isVisible());
    f.app().handleLaunchArguments({}, NorvellaApp::LaunchOrigin::laterLaunch);
    ASSERT_TRUE(processEventsUntil([&] { return exposed(recorderWindow); })) << "no recording bar";
    x11.sync();
    ASSERT_TRUE(x11.settleQt());
    const std::vector<uint32_t> relaunched = x11.stackingOrder();
    const auto depthNow = [&](QWidget* window) {
        return std::find(relaunched.begin(), relaunched.end(), uint32_t(window->windowHandle()->winId()))
            - relaunched.begin();
    };
    EXPECT_LT(depthNow(recorderWindow), depthNow(newer));
    EXPECT_LT(depthNow(newer), depthNow(older));
    EXPECT_EQ(f.app().windowsFrontToBack().value(0), recorderWindow);
    EXPECT_EQ(f.app().editorWindows().size(), 2);
}
