// Capture benchmarks. The grab benchmarks start their own Xvfb servers with
// 1920x1080 and 3840x2160 screens (Composite on), so they need Xvfb installed
// but no running display; they are stopped when the program ends.
//
//   build/bench/capture_bench
//   build/bench/capture_bench --benchmark_filter=Grab
#include <csignal>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Capture/FakeInputMonitor.h"
#include "Platform/Capture/PixelConversion.h"
#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11InputMonitor.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/CursorTracker.h"

// The environment of this process. serverFor hands it to posix_spawnp, so Xvfb inherits what the
// benchmark was started with.
extern char** environ;

namespace {

// One private X server per screen size.
struct Server {
    // Zero marks a server that could not be spawned. serverFor and stopServers test it first, so
    // no signal is ever sent to process 0, which would mean the whole process group.
    pid_t pid = 0;
    std::string display;
};
// A std::map keeps its entries in place when others are added, so the pointers serverFor returns
// stay valid. Width is not part of the key: a second call with the same height gets the first
// server, whatever width it asks for.
std::map<int, Server> g_servers; // by screen height

// Any failure of stat counts as absent, not just a missing file.
bool fileExists(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

// Starts a server on the first call for a height and returns the stored one after that. Null means
// the spawn failed. The failure is stored too, so a missing Xvfb is tried once per height, not on
// each benchmark run.
const Server* serverFor(int width, int height)
{
    if (auto found = g_servers.find(height); found != g_servers.end())
        return found->second.pid ? &found->second : nullptr;
    int number = 150;
    // Either the socket or the lock file marks a number as taken. With files for 150 present and
    // none for 151, the new server becomes ":151"; servers started here earlier are passed over in
    // the same way.
    while (fileExists("/tmp/.X11-unix/X" + std::to_string(number))
        || fileExists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    Server server;
    server.display = ":" + std::to_string(number);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args
        = { "Xvfb", server.display, "-screen", "0", screen, "+extension", "Composite", "-nolisten", "tcp" };
    // posix_spawnp takes an array of mutable C strings closed by a null pointer. The pointers
    // reach into the strings of args, so args must not change until the spawn has returned.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // After a failed spawn the pid has no defined value, so it is set back to the "not running"
    // mark.
    if (posix_spawnp(&server.pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0)
        server.pid = 0;
    // The spawn returns before the server accepts connections. The socket file is polled every 25
    // ms, at most 200 times (5 s); a failed spawn skips the wait.
    for (int i = 0; i < 200 && server.pid && !fileExists("/tmp/.X11-unix/X" + std::to_string(number)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Stored before its address is taken: the caller gets the map's entry, not the local variable
    // that ends here.
    g_servers[height] = server;
    return server.pid ? &g_servers[height] : nullptr;
}

// Ends each running server and then waits for it, so none is left behind as a zombie. Entries with
// pid 0 were never started and are skipped.
void stopServers()
{
    for (auto& [height, server] : g_servers) {
        if (server.pid) {
            ::kill(server.pid, SIGTERM);
            ::waitpid(server.pid, nullptr, 0);
        }
    }
}

// Paints a few windows so that the picture is not one flat colour, and, when
// asked, one window of this process (which the grab paints out).
void furnish(bool withOwnWindow, int width, int height)
{
    // A null name makes xcb read DISPLAY, so the caller has to set that variable before calling
    // furnish.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t colours[] = { 0x3366cc, 0xcc6633, 0x33cc66, 0xeeeeee };
    // The windows are stepped so that they overlap but stay on the screen: at 1920x1080 the last
    // one starts at (1152, 540), is 640x360 and ends at (1792, 900).
    for (int i = 0; i < 4; ++i) {
        const uint32_t window = xcb_generate_id(c);
        // The values must stand in the order of the mask bits, background pixel before
        // override-redirect. Override-redirect keeps a window manager from moving or framing the
        // window.
        const uint32_t values[] = { colours[i], 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(i * width / 5),
            static_cast<int16_t>(i * height / 6), static_cast<uint16_t>(width / 3), static_cast<uint16_t>(height / 3),
            0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
            values);
        if (withOwnWindow && i == 3) {
            // 11 is the length of the name, which is sent without its terminating zero. The 0
            // before it asks the server to create the atom if it does not exist yet. The reply is
            // allocated by xcb and has to be freed here.
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
            const uint32_t pid = static_cast<uint32_t>(::getpid());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
            std::free(atom);
        }
        // Without the own window the fourth one is created but never mapped, so three are visible.
        if (withOwnWindow || i < 3)
            xcb_map_window(c, window);
    }
    // Requests are only queued until something flushes them. Waiting for this reply sends them and
    // proves that the server has handled them, so the windows are mapped before the first grab.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The connection stays open: its windows stay for the benchmark.
}

void BM_DisplayGrab(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool withOwnWindow = state.range(2) != 0;
    const Server* server = serverFor(width, height);
    if (!server) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    ::setenv("DISPLAY", server->display.c_str(), 1);
    // The library may call this function several times to find its iteration count, and the
    // windows of furnish stay open. The static map keeps each case from adding its windows again.
    // Both cases of a height share one server, so the second adds its windows to those of the
    // first.
    static std::map<std::pair<int, bool>, bool> furnished;
    if (!furnished[{ height, withOwnWindow }]) {
        furnish(withOwnWindow, width, height);
        furnished[{ height, withOwnWindow }] = true;
    }
    auto content = X11CaptureContent().shareableContent();
    if (!content || content->displays.empty()) {
        state.SkipWithError("no display");
        return;
    }
    auto grabber = X11ScreenGrabber::create(
        { X11ScreenGrabber::Target::Kind::Display, content->displays.front().id, std::nullopt, 0 });
    if (!grabber) {
        state.SkipWithError(grabber.error().debugDescription().c_str());
        return;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    // One grab first: the shared memory and the frame are touched once, as in
    // a running stream, not on every measured grab.
    (void)(*grabber)->grab(frame.data(), width, height, static_cast<size_t>(width) * 4);
    for (auto _ : state) {
        auto result = (*grabber)->grab(frame.data(), width, height, static_cast<size_t>(width) * 4);
        if (!result) {
            state.SkipWithError(result.error().debugDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    // Bytes of the finished frame, not of any copies on the way: 1920 x 1080 x 4 = 8,294,400 per
    // grab.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because the X server does its share in another process, whose CPU time would
// not be counted here.
BENCHMARK(BM_DisplayGrab)
    ->Args({ 1920, 1080, 0 })
    ->Args({ 1920, 1080, 1 })
    ->Args({ 3840, 2160, 0 })
    ->Args({ 3840, 2160, 1 })
    ->ArgNames({ "width", "height", "ownWindow" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The conversion alone: server pixels into opaque BGRA.
void BM_ConvertOpaque(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // Filling both buffers here touches their memory before the timed loop, so page faults stay
    // out of the figures.
    std::vector<uint8_t> src(static_cast<size_t>(width) * height * 4, 0x5a);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        PixelConversion::copyOpaque(
            src.data(), static_cast<size_t>(width) * 4, dst.data(), static_cast<size_t>(width) * 4, width, height);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_ConvertOpaque)->Args({ 1920, 1080 })->Args({ 3840, 2160 })->Unit(benchmark::kMicrosecond);

// A window grown past its first size is shrunk into the frame.
void BM_ScaleToFit(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    std::vector<uint8_t> src(static_cast<size_t>(width) * height * 4, 0x5a);
    std::vector<uint8_t> dst(static_cast<size_t>(1280) * 720 * 4);
    for (auto _ : state) {
        // 1280 / 1920 is two thirds, and 1080 x 2/3 = 720, so the scaled picture fills the frame
        // exactly and leaves no border.
        PixelConversion::scaleToFit(src.data(), static_cast<size_t>(width) * 4, width, height, 1280.0 / 1920.0,
            dst.data(), 1280 * 4, 1280, 720);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ScaleToFit)->Unit(benchmark::kMillisecond);

// The cursor tracker's tick with its platform calls faked: the tracker's own cost.
void BM_CursorSampleTick(benchmark::State& state)
{
    ManualClock clock;
    FakeInputMonitor input;
    FakeCursorSource cursor;
    FakeCursorTheme theme;
    for (const char* name :
        { "default", "text", "pointer", "grab", "grabbing", "crosshair", "w-resize", "e-resize", "ew-resize",
            "n-resize", "s-resize", "ns-resize", "pirate", "not-allowed", "alias", "copy", "context-menu" })
        theme.add(name, QSize(24, 24), QPointF(12, 12));
    cursor.setCursor(CursorShape { 1, "", QPointF(3, 3), QSizeF(32, 32) }); // custom: walks every fingerprint
    CursorTracker tracker(input, cursor, theme, clock, clock, [] { return true; });
    tracker.start();
    double x = 0;
    for (auto _ : state) {
        x += 0.5; // below the threshold most ticks, a move every sixth
        input.setPointerLocation(QPointF(x, 100));
        tracker.sample();
    }
    benchmark::DoNotOptimize(tracker.events().size());
}
BENCHMARK(BM_CursorSampleTick);

// The same tick against a real X server: the pointer query is one round trip.
void BM_CursorSampleTickX11(benchmark::State& state)
{
    // The same server the 1080p grab benchmarks use, if they ran before; otherwise it is started
    // here.
    const Server* server = serverFor(1920, 1080);
    if (!server) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    ::setenv("DISPLAY", server->display.c_str(), 1);
    auto input = X11InputMonitor::create();
    if (!input) {
        state.SkipWithError("no input monitor");
        return;
    }
    ManualClock clock;
    FakeCursorSource cursor;
    FakeCursorTheme theme;
    cursor.setCursor(CursorShape { 1, "left_ptr", QPointF(3, 3), QSizeF(24, 24) });
    // Only the input monitor talks to the X server. Cursor and theme are fakes, so the difference
    // from BM_CursorSampleTick is mainly the pointer query.
    CursorTracker tracker(**input, cursor, theme, clock, clock, [] { return true; });
    tracker.start();
    for (auto _ : state)
        tracker.sample();
    benchmark::DoNotOptimize(tracker.events().size());
}
BENCHMARK(BM_CursorSampleTickX11)->Unit(benchmark::kMicrosecond);

} // namespace

// Written out in place of BENCHMARK_MAIN because the servers have to be stopped after the last
// benchmark, and several benchmarks share them.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopServers();
    return 0;
}
