// The timeline's lanes in the real executable under Xvfb, driven with XTest
// the way a person's pointer and keys arrive: block drags and resizes, keyframe
// drags, the right-click menus, the keystroke label editor and the overview
// bar. The window is a separate process, so every place is worked out from
// the panel's own layout rules (its height formula, the header column, the lane
// rows) and the window's rectangle; every effect is read from "edits.json" as
// the async writer leaves it, and every change is undone with Ctrl+Z back to
// the file's earlier bytes. A menu's items are known by what each does when
// picked with the keyboard, and its titles by its size, which must be that of
// a menu of the same titles in the application's font. One window serves
// every case.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Editor/TimelinePanel.h"
#include "Editor/TimelineViewport.h"
#include "Model/JsonSupport.h"
#include "Platform/Ui/Fonts.h"
#include "PreviewSession.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDeadlineMs = 30000;

const char* const kZoomId = "0B7C2F0E-1111-4222-8333-444455556666";
const char* const kSpeedId = "5A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D";
const char* const kFirstKeyId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

// The session's timeline: 12.5 s, one kept region. The lanes lay every
// range out on the recording's time, the speed range too.
constexpr double kTimelineDuration = 12.5;

// The rows of the session, in the panel's order, with the lanes each shows
// expanded: screen (zoom, speed, keystrokes), system audio (volume), camera
// (position).
enum Row { screenRow, systemAudioRow, cameraRow };
constexpr int kLanesPerRow[] = { 3, 1, 1 };
enum ScreenLane { zoomLane, speedLane, keystrokeLane };

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Json parsed(const std::string& text)
{
    return Json::parse(text, nullptr, false);
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kDeadlineMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct TopLevel {
    QString id;
    QString name;
    QRect rect;
};

// The windows directly under the root whose names match `name` (any when empty).
std::vector<TopLevel> topLevels(const QRegularExpression& name = QRegularExpression(QStringLiteral(".*")))
{
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) (?:\"([^\"]*)\"|\\(has no name\\)):.*\\s("
                       "\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+([+-]-?\\d+)([+-]-?\\d+)\\s*$"));
    std::vector<TopLevel> found;
    for (const QString& text : run(QStringLiteral("xwininfo"), { "-root", "-children" }).split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && name.match(match.captured(2)).hasMatch())
            found.push_back({ match.captured(1), match.captured(2),
                QRect(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt()) });
    }
    return found;
}

// The size of a context menu of `items` (an empty one is a separator) in the
// application's font and this display's style, as the application lays it
// out: the width follows the longest title, the height the items and
// separators.
QSize menuSize(const QStringList& items)
{
    static const bool fontSet = [] {
        Fonts::registerBundledFonts();
        QFont font = Fonts::systemFont(13);
        font.setPixelSize(13);
        QApplication::setFont(font);
        return true;
    }();
    (void)fontSet;
    QMenu menu;
    for (const QString& item : items) {
        if (item.isEmpty())
            menu.addSeparator();
        else
            menu.addAction(item);
    }
    menu.ensurePolished();
    return menu.sizeHint();
}

bool isViewable(const QString& id)
{
    return run(QStringLiteral("xwininfo"), { "-id", id }).contains("IsViewable");
}

QString windowId(uint32_t window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

using WindowTypes = std::vector<std::string>;

bool hasType(const WindowTypes& types, const char* type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A context menu's window, by the window type it carries: a popup menu (a
// menu bar's a drop-down one) where Qt marks it so; Qt 6.4 marks a QMenu
// with the plain normal type alone, on a window that bypasses the window
// manager, which an application's own top-level window never does.
bool isMenu(const WindowTypes& types, bool overridesRedirect)
{
    return hasType(types, "_NET_WM_WINDOW_TYPE_POPUP_MENU") || hasType(types, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")
        || (overridesRedirect && types == WindowTypes { "_NET_WM_WINDOW_TYPE_NORMAL" });
}

// An editor's popover, a Qt::Popup widget without a frame, which Qt marks as
// a normal window that overrides the window manager; not a menu, and not the
// tooltip that a pointer resting on a button brings up.
bool isPopover(const WindowTypes& types, bool overridesRedirect)
{
    return overridesRedirect && hasType(types, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE")
        && !hasType(types, "_NET_WM_WINDOW_TYPE_POPUP_MENU") && !hasType(types, "_NET_WM_WINDOW_TYPE_TOOLTIP");
}

// Where the panel's parts lie on the screen, from the window's rectangle and
// the panel's layout: the panel fills the window's width less the style's
// layout margin on each side and ends 72 pt above the window's bottom (the
// floating transport's room); the header (30 pt, 44 with the overview row
// while zoomed in) is followed by the track rows, 48 pt plus 33 per lane,
// 1 pt apart; a lane row is a 1-pt divider, 4 pt of padding and the 24-pt
// body, whose time axis starts 188 pt in and spans the width less 196.
struct PanelPlace {
    QRect window;
    int margin = 0;
    TimelineViewport viewport;

    int panelWidth() const { return window.width() - 2 * margin; }
    int panelHeight() const
    {
        int lanes = 0;
        for (int n : kLanesPerRow)
            lanes += n;
        return TimelinePanel::panelHeight(int(std::size(kLanesPerRow)), lanes, viewport.zoomLevel);
    }
    int panelTop() const { return window.top() + window.height() - 72 - panelHeight(); }
    int panelLeft() const { return window.left() + margin; }
    int laneLeft() const { return panelLeft() + int(TimelineGeometry::laneOffset); }
    double laneWidth() const { return TimelineGeometry::laneWidth(panelWidth()); }
    int rowTop(Row row) const
    {
        int y = panelTop() + (viewport.zoomLevel > 1 ? 44 : 30);
        for (int r = 0; r < row; ++r)
            y += 48 + 33 * kLanesPerRow[r] + 1;
        return y;
    }
    // The top of a lane body, 24 pt high.
    int laneTop(Row row, int lane) const
    {
        return rowTop(row) + 48 + 33 * lane + 1 + TimelineGeometry::laneBodyPadding;
    }
    int laneMiddle(Row row, int lane) const { return laneTop(row, lane) + TimelineGeometry::laneBodyHeight / 2; }
    // The pixel column nearest to time `t` and the time that column stands for.
    int xAt(double t) const { return laneLeft() + int(std::lround(viewport.xForTime(t, laneWidth()))); }
    double timeAt(int x) const { return viewport.timeForX(x - laneLeft(), laneWidth()); }
    QPoint at(double t, Row row, int lane) const { return { xAt(t), laneMiddle(row, lane) }; }
    // The zoom-in button of the header (the hidden "Fit" takes no room at
    // level 1) and the overview bar of the row under the header.
    QPoint zoomInButton() const
    {
        return { panelLeft() + int(TimelineGeometry::padding) + 24 + 4 + 12, panelTop() + 15 };
    }
    QRect overviewBar() const { return { laneLeft(), panelTop() + 30, int(laneWidth()), 14 }; }
    // The zoom lane's "Add zoom range at playhead", the first of its three
    // 14-pt controls, 2 pt apart, at the trailing end of the lane's header.
    QPoint addZoomRangeAtPlayheadButton() const
    {
        const int headerRight = panelLeft() + int(TimelineGeometry::padding + TimelineGeometry::headerWidth);
        return { headerRight - (3 * 14 + 2 * 2) + 7, laneMiddle(screenRow, zoomLane) };
    }
};

// The launched editor shared by every case: its home, session and process.
struct LaunchedEditor {
    QTemporaryDir home;
    fs::path session;
    QProcess app;
    QString windowId;
    std::string error;
    bool answered = false;

    ~LaunchedEditor()
    {
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
    }

    bool makeSession()
    {
        session = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
        fs::create_directories(session);
        if (const std::string failure
            = PreviewSession::makeStems(session, 640, 360, QStringLiteral("testsrc2=size=320x240"), true);
            !failure.empty()) {
            error = "ffmpeg failed: " + failure;
            return false;
        }
        std::ofstream(session / "session.json") << R"({"version": 1, "duration_seconds": 12.5, "sources": {
  "screen": {"enabled": true, "file": "screen.mov", "width": 640, "height": 360},
  "system_audio": {"enabled": true, "file": "system_audio.m4a"}, "mic": {"enabled": false},
  "camera": {"enabled": true, "file": "camera.mov", "width": 320, "height": 240, "pip_corner": "bottom_right"}},
  "cursor_events": [{"type": "move", "t": 0.0, "x": 100, "y": 100, "cursorType": "arrow"},
    {"type": "click", "t": 4.0, "x": 300, "y": 200, "button": "left", "cursorType": "arrow"},
    {"type": "click", "t": 6.5, "x": 500, "y": 100, "button": "left", "cursorType": "arrow"}],
  "keystroke_events": [
    {"id": ")" << kFirstKeyId << R"(", "t": 2.0, "keyCode": 40, "keyType": "key",
     "displayString": "Cmd+K", "velocity": 0.8, "modifiers": "cmd"},
    {"id": "7A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "t": 5.0, "keyCode": 36, "keyType": "enter",
     "displayString": "Return", "velocity": 0.6}],
  "camera_pip_events": [{"t": 0.0, "x": 0.85, "y": 0.8}]})";
        std::ofstream(session / "edits.json") << R"({
  "regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": 12.5}],
  "zoomRanges": [{"id": ")" << kZoomId << R"(", "sourceStart": 1, "sourceEnd": 3, "scale": 2,
                  "enabled": true}],
  "speedRanges": [{"id": ")" << kSpeedId << R"(", "sourceStart": 8, "sourceEnd": 12, "speed": 2,
                   "enabled": true}],
  "cameraPiPOverrides": [{"t": 0, "x": 0.85, "y": 0.8},
    {"t": 3.5, "x": 0.2, "y": 0.2, "outCurve": {"x1": 0.42, "y1": 0, "x2": 0.58, "y2": 1}},
    {"t": 6, "x": 0.5, "y": 0.5}],
  "expandedLanes": {"screen": true, "systemAudio": true, "mic": false, "camera": true}
}
)";
        return true;
    }

    bool launch()
    {
        app.setProcessEnvironment(launchEnvironment(home.path()));
        app.start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(session.string()) });
        if (!app.waitForStarted(kDeadlineMs)) {
            error = "the editor did not start";
            return false;
        }
        const QRegularExpression title(QStringLiteral("^Recording "));
        if (!processEventsUntil([&] { return !topLevels(title).empty(); }, 60000)) {
            error = "no editor window";
            return false;
        }
        windowId = topLevels(title).front().id;
        // The session's first look is saved when it opens; every case starts after it.
        if (!processEventsUntil(
                [&] { return parsed(readFile(session / "edits.json")).contains("screenStyling"); }, 60000)) {
            error = "the opened session was never saved";
            return false;
        }
        return true;
    }
};

std::unique_ptr<LaunchedEditor> s_editor;

class LanesEndToEndTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { s_editor.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
        ASSERT_TRUE(x11.ok());
        if (!s_editor) {
            s_editor = std::make_unique<LaunchedEditor>();
            if (s_editor->makeSession())
                s_editor->launch();
        }
        ASSERT_TRUE(s_editor->error.empty()) << s_editor->error;
        ASSERT_EQ(s_editor->app.state(), QProcess::Running);
        focusWindow();
        if (!s_editor->answered) {
            ASSERT_TRUE(lanesAnswer()) << "the zoom lane never opened its menu: " << waited;
            s_editor->answered = true;
        }
    }

    std::string file() const { return readFile(s_editor->session / "edits.json"); }
    Json json() const { return parsed(file()); }

    // The panel as it lies now, at zoom level `zoom` with the window
    // starting at `start`.
    PanelPlace place(double zoom = 1, double start = 0) const
    {
        PanelPlace p;
        for (const TopLevel& w : topLevels())
            if (w.id == s_editor->windowId)
                p.window = w.rect;
        p.margin = QApplication::style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        p.viewport.zoomLevel = zoom;
        p.viewport.totalDuration = kTimelineDuration;
        p.viewport.visibleDuration = kTimelineDuration / zoom;
        p.viewport.visibleStart = start;
        return p;
    }

    void focusWindow()
    {
        x11.setInputFocus(s_editor->windowId.toUInt(nullptr, 16));
        x11.sync();
    }
    void key(uint32_t keysym, uint32_t modifier = 0)
    {
        if (modifier)
            x11.key(modifier, true);
        x11.key(keysym, true);
        x11.key(keysym, false);
        if (modifier)
            x11.key(modifier, false);
    }
    // Ctrl+Z, the Edit menu's undo, with the keyboard on the window.
    void undo()
    {
        focusWindow();
        key(XK_z, XK_Control_L);
    }
    void undoBackTo(const std::string& before)
    {
        undo();
        EXPECT_TRUE(processEventsUntil([&] { return file() == before; }, kDeadlineMs)) << "expected:\n"
                                                                                       << before << "\nnow:\n"
                                                                                       << file();
    }
    // Presses at `from`, moves to `to` in `steps` steps and lets go.
    void drag(QPoint from, QPoint to, int steps = 5)
    {
        x11.movePointer(from);
        x11.button(1, true);
        for (int i = 1; i <= steps; ++i)
            x11.movePointer(from + (to - from) * i / steps);
        x11.button(1, false);
        x11.sync();
    }
    void click(QPoint at)
    {
        x11.movePointer(at);
        x11.click(1);
        x11.sync();
    }
    // "0x2a00017 (_NET_WM_WINDOW_TYPE_POPUP_MENU, 210 x 96 at 400,300)".
    std::string describeWindow(uint32_t window)
    {
        std::string types;
        for (const std::string& type : x11.windowTypes(window))
            types += (types.empty() ? "" : " ") + type;
        if (x11.overridesRedirect(window))
            types += " override-redirect";
        const QRect rect = x11.geometryOf(window);
        return windowId(window).toStdString() + " (" + (types.empty() ? "no window type" : types) + ", "
            + std::to_string(rect.width()) + " x " + std::to_string(rect.height()) + " at " + std::to_string(rect.x())
            + "," + std::to_string(rect.y()) + ")";
    }
    // A viewable window of the type `ofType` accepts that did not exist before `act`,
    // such as a menu or a popover. When none came, `waited` says what was
    // waited on and which new windows came instead.
    std::optional<QString> newWindowAfter(const std::function<void()>& act,
        const std::function<bool(const WindowTypes&, bool)>& ofType, const std::string& what,
        int timeoutMs = kDeadlineMs)
    {
        const std::vector<uint32_t> before = x11.stackingOrder();
        act();
        std::optional<uint32_t> found;
        std::set<uint32_t> others;
        processEventsUntil(
            [&] {
                for (const uint32_t window : x11.stackingOrder()) {
                    if (std::find(before.begin(), before.end(), window) != before.end())
                        continue;
                    if (ofType(x11.windowTypes(window), x11.overridesRedirect(window)))
                        found = window;
                    else
                        others.insert(window);
                }
                return found.has_value();
            },
            timeoutMs);
        if (found)
            return windowId(*found);
        waited = "no " + what + " within " + std::to_string(timeoutMs) + " ms; other new windows:";
        for (const uint32_t window : others)
            waited += " " + describeWindow(window);
        if (others.empty())
            waited += " none";
        return std::nullopt;
    }
    // Right-clicks at `at` and waits up to `timeoutMs` for the menu. Every
    // other click lands 6 pt higher, still on the lane: two quick right
    // clicks at one place would be a double click, and the second menu
    // would close as it opens.
    std::optional<QString> openMenu(QPoint at, int timeoutMs = kDeadlineMs)
    {
        static int opened = 0;
        x11.movePointer(at - QPoint(0, 6 * (opened++ % 2)));
        return newWindowAfter([&] { x11.click(3); }, isMenu, "menu", timeoutMs);
    }
    // Escape with the keyboard on `window` itself: without a window manager
    // the focus stays where it was last put (or follows the pointer), and a
    // popup's keyboard grab may not have been taken. The editor gets the
    // keyboard back afterwards.
    ::testing::AssertionResult closesOnEscape(const QString& window, const std::string& what = "menu")
    {
        const uint32_t id = window.toUInt(nullptr, 16);
        const std::string described = describeWindow(id);
        x11.setInputFocus(id);
        const uint32_t focus = x11.inputFocus();
        key(XK_Escape);
        const bool closed = processEventsUntil([&] { return !isViewable(window); }, kDeadlineMs);
        focusWindow();
        if (closed)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the " << what << " " << described << " did not close on Escape within " << kDeadlineMs
            << " ms; the keyboard was on " << windowId(focus).toStdString();
    }
    // The session's lanes are laid out and take input where the panel's
    // layout puts them once a right click on the zoom lane opens its menu.
    // The window may still be showing its loading page: each try waits a
    // while for the menu before clicking again.
    bool lanesAnswer()
    {
        return processEventsUntil(
            [&] {
                const auto menu = openMenu(place().at(5.5, screenRow, zoomLane), 5000);
                return menu && closesOnEscape(*menu);
            },
            60000);
    }
    // Right-clicks at `at`, waits for the menu and picks an item with the
    // keyboard: Down `downs` times (from no item: the first, second, …
    // enabled item) or, with `downs` 0, Up once (the last item), then Return.
    void chooseFromMenu(QPoint at, int downs)
    {
        const auto menu = openMenu(at);
        ASSERT_TRUE(menu) << waited;
        x11.setInputFocus(menu->toUInt(nullptr, 16));
        if (downs == 0)
            key(XK_Up);
        for (int i = 0; i < downs; ++i)
            key(XK_Down);
        key(XK_Return);
        ASSERT_TRUE(processEventsUntil([&] { return !isViewable(*menu); }, kDeadlineMs))
            << "the menu " << describeWindow(menu->toUInt(nullptr, 16)) << " stayed open after Return";
        focusWindow();
    }
    // The menu a right click at `at` opens has the size of a menu of
    // `items` (its titles and separators); Escape closes it.
    ::testing::AssertionResult menuLooksLike(QPoint at, const QStringList& items)
    {
        const auto menu = openMenu(at);
        if (!menu)
            return ::testing::AssertionFailure() << waited;
        QSize shown;
        for (const TopLevel& w : topLevels())
            if (w.id == *menu)
                shown = w.rect.size();
        if (::testing::AssertionResult closed = closesOnEscape(*menu); !closed)
            return closed;
        const QSize expected = menuSize(items);
        if (shown != expected)
            return ::testing::AssertionFailure()
                << "the menu is " << shown.width() << " x " << shown.height() << ", one of the items would be "
                << expected.width() << " x " << expected.height();
        return ::testing::AssertionSuccess();
    }
    // The first item of the menu at `at` opens a popover, which Escape
    // closes with nothing saved.
    ::testing::AssertionResult firstItemOpensAPopover(QPoint at)
    {
        const std::string before = file();
        const auto menu = openMenu(at);
        if (!menu)
            return ::testing::AssertionFailure() << waited;
        x11.setInputFocus(menu->toUInt(nullptr, 16));
        key(XK_Down);
        const auto popover = newWindowAfter([&] { key(XK_Return); }, isPopover, "popover");
        if (!popover)
            return ::testing::AssertionFailure() << waited;
        if (::testing::AssertionResult closed = closesOnEscape(*popover, "popover"); !closed)
            return closed;
        if (file() != before)
            return ::testing::AssertionFailure() << "the file changed";
        return ::testing::AssertionSuccess();
    }
    // Waits until "edits.json" satisfies `holds`.
    ::testing::AssertionResult savedWhen(const std::function<bool(const Json&)>& holds)
    {
        if (processEventsUntil([&] { return holds(json()); }, kDeadlineMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "edits.json is now:\n" << file();
    }

    X11TestDriver x11;
    // What the last wait for a new window waited on, when it came to nothing.
    std::string waited;
};

// The system audio track's volume keyframes: "volumeKeyframes" alternates
// track names and keyframe lists.
Json keyframes(const Json& edits)
{
    const Json all = edits.value("volumeKeyframes", Json());
    for (std::size_t i = 0; all.is_array() && i + 1 < all.size(); i += 2)
        if (all[i] == "system_audio")
            return all[i + 1];
    return Json::array();
}

std::optional<Json> findById(const Json& list, const char* id)
{
    if (!list.is_array())
        return std::nullopt;
    for (const Json& item : list)
        if (item.is_object() && item.value("id", std::string()) == id)
            return item;
    return std::nullopt;
}

// The start of the one zoom range besides the session's own.
std::optional<double> addedZoomRangeStart(const Json& edits)
{
    const Json ranges = edits.value("zoomRanges", Json::array());
    if (ranges.size() != 2 || !findById(ranges, kZoomId))
        return std::nullopt;
    return ranges[ranges[0]["id"] == kZoomId ? 1 : 0]["sourceStart"].get<double>();
}

} // namespace

TEST_F(LanesEndToEndTest, DraggingAZoomBlockMovesItsStartByTheDistanceOverTheLane)
{
    const std::string before = file();
    const PanelPlace p = place();
    const QPoint from = p.at(2.0, screenRow, zoomLane);
    drag(from, from + QPoint(100, 0));
    const double expected = 1 + 100 / p.laneWidth() * kTimelineDuration;
    ASSERT_TRUE(savedWhen([&](const Json& j) {
        const auto range = findById(j.value("zoomRanges", Json()), kZoomId);
        return range && std::abs((*range)["sourceStart"].get<double>() - 1) > 0.01;
    }));
    const auto range = findById(json()["zoomRanges"], kZoomId);
    ASSERT_TRUE(range);
    EXPECT_NEAR((*range)["sourceStart"].get<double>(), expected, 1e-6);
    EXPECT_NEAR((*range)["sourceEnd"].get<double>(), expected + 2, 1e-6);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, DraggingASpeedBlocksEndHandleResizesIt)
{
    const std::string before = file();
    const PanelPlace p = place();
    // The block spans 8...12 s; its end handle is the last 12 pt.
    const QPoint from(p.xAt(12.0) - 4, p.laneMiddle(screenRow, speedLane));
    drag(from, from - QPoint(50, 0));
    const double expected = 12 - 50 / p.laneWidth() * kTimelineDuration;
    ASSERT_TRUE(savedWhen([&](const Json& j) {
        const auto range = findById(j.value("speedRanges", Json()), kSpeedId);
        return range && (*range)["sourceEnd"].get<double>() < 11.99;
    }));
    const auto range = findById(json()["speedRanges"], kSpeedId);
    ASSERT_TRUE(range);
    EXPECT_EQ((*range)["sourceStart"].get<double>(), 8);
    EXPECT_NEAR((*range)["sourceEnd"].get<double>(), expected, 1e-6);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, AnAddedVolumeKeyframeDraggedUpThreePointsGainsHalfALevel)
{
    const std::string before = file();
    const PanelPlace p = place();
    const QPoint at = p.at(4.5, systemAudioRow, 0);
    chooseFromMenu(at, 1); // "Add Keyframe", the one item off a keyframe
    // The track's first keyframe comes with one at 0 s holding its level.
    ASSERT_TRUE(savedWhen([&](const Json& j) { return keyframes(j).size() == 2; }));
    EXPECT_EQ(keyframes(json())[0]["t"], 0.0);
    const Json added = keyframes(json())[1];
    EXPECT_NEAR(added["t"].get<double>(), p.timeAt(at.x()), 1e-6);
    const double level = added["volume"].get<double>();
    const std::string afterAdd = file();

    drag(at, at - QPoint(0, 3), 3);
    ASSERT_TRUE(savedWhen(
        [&](const Json& j) { return keyframes(j).size() == 2 && keyframes(j)[1]["volume"].get<double>() != level; }));
    const Json dragged = keyframes(json())[1];
    EXPECT_NEAR(dragged["volume"].get<double>(), level + 0.5, 1e-6);
    EXPECT_NEAR(dragged["t"].get<double>(), added["t"].get<double>(), 1e-9);
    undoBackTo(afterAdd);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, ACameraKeyframeClickOnlySelectsWhileADragMovesIt)
{
    const std::string before = file();
    const PanelPlace p = place();
    const auto overrides = [&] { return json().value("cameraPiPOverrides", Json()); };
    // A click on the keyframe with an eased way out: nothing to save, no
    // undo step. The drag of another keyframe after it is then the only
    // change, and one undo takes the file back.
    click(p.at(3.5, cameraRow, 0));
    const QPoint from = p.at(6.0, cameraRow, 0);
    drag(from, from + QPoint(50, 0));
    const double expected = 6.0 + 50 / p.laneWidth() * kTimelineDuration;
    ASSERT_TRUE(savedWhen([&](const Json& j) {
        const Json list = j.value("cameraPiPOverrides", Json());
        return list.size() == 3 && std::abs(list[2]["t"].get<double>() - 6) > 0.01;
    }));
    const Json list = overrides();
    EXPECT_NEAR(list[2]["t"].get<double>(), expected, 1e-6);
    EXPECT_EQ(list[1], parsed(before)["cameraPiPOverrides"][1]);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, EditingAKeystrokePillStoresTheTrimmedLabel)
{
    const std::string before = file();
    const PanelPlace p = place();
    const QPoint pill = p.at(2.0, screenRow, keystrokeLane);
    x11.movePointer(pill);
    x11.click(1);
    x11.click(1);
    x11.sync();
    // The editor holds the label selected; the typed text replaces it.
    const auto type = [&](uint32_t keysym, bool shifted = false) { key(keysym, shifted ? XK_Shift_L : 0); };
    type(XK_space);
    type(XK_c, true);
    type(XK_m);
    type(XK_d);
    type(XK_space);
    type(XK_k, true);
    type(XK_space);
    key(XK_Return);
    ASSERT_TRUE(savedWhen([&](const Json& j) {
        const auto event = findById(j.value("keystrokeEvents", Json()), kFirstKeyId);
        return event && event->value("displayString", std::string()) != "Cmd+K";
    }));
    EXPECT_EQ((*findById(json()["keystrokeEvents"], kFirstKeyId))["displayString"], "Cmd K");
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, TheZoomLaneMenuOffersItsItemsInOrder)
{
    const std::string before = file();
    const PanelPlace p = place();
    const QPoint onRange = p.at(2.0, screenRow, zoomLane);
    const auto range = [](const Json& j) { return findById(j.value("zoomRanges", Json()), kZoomId); };

    // "Edit Scale...", —, "Delete Range", "Disable Range", —, "Regenerate All Zooms".
    EXPECT_TRUE(
        menuLooksLike(onRange, { "Edit Scale...", "", "Delete Range", "Disable Range", "", "Regenerate All Zooms" }));
    ASSERT_TRUE(firstItemOpensAPopover(onRange));

    chooseFromMenu(onRange, 2);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return !range(j); }));
    undoBackTo(before);

    chooseFromMenu(onRange, 3);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return range(j) && !(*range(j))["enabled"].get<bool>(); }));
    undoBackTo(before);

    chooseFromMenu(onRange, 0);
    // The clicks at 4 and 6.5 s make the new ranges.
    ASSERT_TRUE(savedWhen([&](const Json& j) { return !range(j) && j.value("zoomRanges", Json()).size() >= 1; }));
    undoBackTo(before);

    // Off the range: "Add Zoom Range" at the time under the pointer, —, "Regenerate All Zooms".
    const QPoint empty = p.at(5.5, screenRow, zoomLane);
    EXPECT_TRUE(menuLooksLike(empty, { "Add Zoom Range", "", "Regenerate All Zooms" }));
    chooseFromMenu(empty, 1);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return addedZoomRangeStart(j).has_value(); }));
    EXPECT_NEAR(*addedZoomRangeStart(json()), p.timeAt(empty.x()), 1e-6);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, TheKeyframeLaneMenusOfferTheirItemsInOrder)
{
    const std::string before = file();
    const PanelPlace p = place();
    const auto overrides = [](const Json& j) { return j.value("cameraPiPOverrides", Json()); };

    // Where "Jump to Keyframe" put the playhead: a zoom range added there
    // starts at it.
    const auto playheadAfterJump = [&](QPoint keyframe) -> std::optional<double> {
        const std::string was = file();
        chooseFromMenu(keyframe, 2);
        click(p.addZoomRangeAtPlayheadButton());
        if (!savedWhen([&](const Json& j) { return addedZoomRangeStart(j).has_value(); }))
            return std::nullopt;
        const double start = *addedZoomRangeStart(json());
        undoBackTo(was);
        return start;
    };

    // On a camera keyframe: "Edit Position...", "Jump to Keyframe", —, "Delete Keyframe".
    const QPoint keyframe = p.at(6.0, cameraRow, 0);
    EXPECT_TRUE(menuLooksLike(keyframe, { "Edit Position...", "Jump to Keyframe", "", "Delete Keyframe" }));
    ASSERT_TRUE(firstItemOpensAPopover(keyframe));
    EXPECT_EQ(playheadAfterJump(keyframe), 6.0);
    chooseFromMenu(keyframe, 3);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return overrides(j).size() == 2; }));
    EXPECT_EQ(overrides(json())[1]["t"], 3.5);
    undoBackTo(before);

    // Off every keyframe: "Add Keyframe" at the time under the pointer.
    const QPoint empty = p.at(8.5, cameraRow, 0);
    EXPECT_TRUE(menuLooksLike(empty, { "Add Keyframe" }));
    chooseFromMenu(empty, 1);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return overrides(j).size() == 4; }));
    EXPECT_NEAR(overrides(json())[3]["t"].get<double>(), p.timeAt(empty.x()), 1e-6);
    undoBackTo(before);

    // On a volume keyframe: "Edit Volume...", "Jump to Keyframe", —, "Delete Keyframe".
    const QPoint volume = p.at(7.0, systemAudioRow, 0);
    chooseFromMenu(volume, 1);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return keyframes(j).size() == 2; }));
    const std::string added = file();
    EXPECT_TRUE(menuLooksLike(volume, { "Edit Volume...", "Jump to Keyframe", "", "Delete Keyframe" }));
    ASSERT_TRUE(firstItemOpensAPopover(volume));
    const double volumeKeyframe = keyframes(json())[1]["t"].get<double>();
    const auto jumped = playheadAfterJump(volume);
    ASSERT_TRUE(jumped);
    // The player's clock keeps whole nanoseconds.
    EXPECT_NEAR(*jumped, volumeKeyframe, 1e-6);
    chooseFromMenu(volume, 3);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return keyframes(j).size() == 1; }));
    undoBackTo(added);
    undoBackTo(before);
}

TEST_F(LanesEndToEndTest, AnOverviewBarClickCentresTheWindowOnTheTimeThere)
{
    const std::string before = file();
    click(place().zoomInButton());
    // One step in shows two thirds of the timeline, from the playhead at 0.
    const double zoom = 1.5;
    const PanelPlace zoomed = place(zoom, 0);
    // The overview row takes the header's place and the header moves up, once
    // the window has laid itself out again: a menu opened and closed after
    // the zoom shows that it has (the lanes themselves stay where they were).
    const auto menu = openMenu(zoomed.at(5.5, screenRow, zoomLane));
    ASSERT_TRUE(menu) << waited;
    ASSERT_TRUE(closesOnEscape(*menu));
    const QRect bar = zoomed.overviewBar();
    const int x = bar.left() + int(std::lround(bar.width() * 0.6));
    click(QPoint(x, bar.center().y()));
    const double visible = kTimelineDuration / zoom;
    const double start = std::clamp(
        kTimelineDuration * double(x - bar.left()) / bar.width() - visible / 2, 0.0, kTimelineDuration - visible);
    // The window shows from `start` now: a zoom range added from the menu
    // starts at the time the window puts under the pointer.
    const PanelPlace centred = place(zoom, start);
    const QPoint empty(centred.laneLeft() + int(centred.laneWidth() * 0.75), centred.laneMiddle(screenRow, zoomLane));
    chooseFromMenu(empty, 1);
    ASSERT_TRUE(savedWhen([&](const Json& j) { return addedZoomRangeStart(j).has_value(); }));
    EXPECT_NEAR(*addedZoomRangeStart(json()), centred.timeAt(empty.x()), 1e-6);
    undoBackTo(before);
    // Fit All (Ctrl+0) for the cases after this one.
    key(XK_0, XK_Control_L);
}
