// How long a person waits for a recording's first picture: from starting
// `norvella FOLDER` to the editor's preview showing the recording's first
// frame on the display, for sessions of 1, 20 and 60 minutes with a cut
// (RecordedSession's cut sessions: every stem a recording has, a manifest
// with the pointer at 60 Hz, 25 MB for the hour, and ten seconds cut from
// the middle, so that the pointer events after it move on the timeline),
// beside `ffplay` showing the first frame of the same "screen.mov".
//
// Both programs are timed the same way, back to back in each iteration: the
// program is started (posix_spawn) and the display's root window is grabbed
// through MIT-SHM every 4 ms or so until a pixel of the recording's magenta window
// is on it; then the program is stopped. Neither is told anything. Each
// norvella run gets a fresh home, settings (onboarding done, as for a person
// who has recorded before) and runtime folder, so no earlier instance is
// asked to open the folder instead; the cache folder (the graphics driver's
// shader cache) is kept from run to run of the benchmark, as a person's is.
//
//   warm: the stems in the page cache (one untimed run first);
//   cold: the page cache dropped before every launch of either program
//         (`sync; echo 3 > /proc/sys/vm/drop_caches`: needs root, and slows
//         every other program on the machine for a moment).
//
// Counters: norvella_ms and ffplay_ms (medians), ratio (their quotient), and
// load (the 1-minute load average when the iteration started). At the end the
// 20 and 60-minute sessions' norvella medians are given against the 1-minute
// one's.
// `--norvella=<program>` times another build of the application instead;
// `--baseline=<program>` times another build beside this one, the two taking
// turns to go first in each iteration (baseline_ms, baseline_ratio): on a
// shared machine only figures taken side by side compare.
// Sessions are written once into /tmp/norvella-bench-session-<seconds>s and
// its -cut sibling (the 60-minute one takes a quarter of an hour or so).
// Run under an X server:
//   scripts/with-test-services.sh build/bench/open_first_frame_bench --benchmark_filter=warm
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "RecordedSession.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTimeoutSeconds = 60;

// The display's root window, grabbed into shared memory.
class ScreenWatcher {
public:
    ScreenWatcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        m_shmId = shmget(IPC_PRIVATE, std::size_t(m_width) * m_height * 4, IPC_CREAT | 0600);
        if (m_shmId < 0)
            return;
        m_pixels = static_cast<const std::uint8_t*>(shmat(m_shmId, nullptr, SHM_RDONLY));
        shmctl(m_shmId, IPC_RMID, nullptr);
        m_segment = xcb_generate_id(m_connection);
        // Writable by the server: it puts the grabbed image there.
        xcb_shm_attach(m_connection, m_segment, std::uint32_t(m_shmId), 0);
        m_ready = grab();
    }
    ~ScreenWatcher()
    {
        if (m_pixels)
            shmdt(m_pixels);
        xcb_disconnect(m_connection);
    }
    bool ready() const { return m_ready; }

    // Whether a pixel of the recording's magenta window is on the display;
    // every third pixel of every third row is looked at.
    bool showsMark()
    {
        if (!grab())
            return false;
        for (int y = 0; y < m_height; y += 3) {
            const std::uint8_t* row = m_pixels + std::size_t(y) * m_width * 4;
            for (int x = 0; x < m_width; x += 3) {
                const std::uint8_t* p = row + x * 4; // B, G, R, x
                if (RecordedSession::showsMark(p[2], p[1], p[0]))
                    return true;
            }
        }
        return false;
    }

private:
    bool grab()
    {
        auto cookie = xcb_shm_get_image(
            m_connection, m_root, 0, 0, m_width, m_height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_shm_get_image_reply(m_connection, cookie, &error);
        const bool grabbed = reply && !error;
        free(reply);
        free(error);
        return grabbed;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_width = 0, m_height = 0;
    int m_shmId = -1;
    const std::uint8_t* m_pixels = nullptr;
    xcb_shm_seg_t m_segment = 0;
    bool m_ready = false;
};

ScreenWatcher* g_screen = nullptr;
std::string g_norvella = NORVELLA_EXECUTABLE;
std::string g_baseline; // none: no baseline is timed
// Kept from run to run, as a person's is: the graphics driver's shader cache.
std::string g_cacheHome;

double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void dropPageCache()
{
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

std::string temporaryFolder()
{
    char name[] = "/tmp/norvella-open-bench.XXXXXX";
    return ::mkdtemp(name) ? name : "";
}

// Starts `argv` with `environment` added to this process's, waits for the
// mark on the display, stops the program; seconds from start to mark, none
// when it never came.
std::optional<double> firstFrameSeconds(
    const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // This process's own offscreen platform is not the programs'.
        if (!environment.contains(key) && key != "QT_QPA_PLATFORM")
            env.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        env.push_back(key + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    std::optional<double> seconds;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (g_screen->showsMark()) {
            seconds = elapsed;
            break;
        }
        if (elapsed > kTimeoutSeconds || ::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Until the window is gone from the display, the next run would see it.
    for (int i = 0; i < 500 && g_screen->showsMark(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return seconds;
}

std::optional<double> norvellaFirstFrame(const std::string& program, const fs::path& session)
{
    const std::string home = temporaryFolder();
    const fs::path config = fs::path(home) / ".config";
    fs::create_directories(config / "Norvella");
    std::ofstream(config / "Norvella" / "Norvella.conf") << "[General]\nhasCompletedOnboarding=true\n";
    const fs::path runtime = fs::path(home) / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::map<std::string, std::string> environment { { "HOME", home }, { "XDG_CONFIG_HOME", config.string() },
        { "XDG_DATA_HOME", (fs::path(home) / ".local/share").string() }, { "XDG_CACHE_HOME", g_cacheHome },
        { "XDG_RUNTIME_DIR", runtime.string() } };
    // The sound server stays the one this process has, as a person's does.
    if (const char* own = std::getenv("XDG_RUNTIME_DIR"); own && !std::getenv("PULSE_SERVER"))
        environment["PULSE_SERVER"] = "unix:" + (fs::path(own) / "pulse" / "native").string();
    const auto seconds = firstFrameSeconds({ program, session.string() }, environment);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return seconds;
}

std::optional<double> ffplayFirstFrame(const fs::path& session)
{
    return firstFrameSeconds(
        { "ffplay", "-loglevel", "quiet", "-an", "-autoexit", (session / "screen.mov").string() }, {});
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every timing of each build, by "warm_60s" and so on, over all
// repetitions: the closing ratios are of their medians.
std::map<std::string, std::vector<double>> g_norvellaTimes;
std::map<std::string, std::vector<double>> g_baselineTimes;

void OpenToFirstFrame(benchmark::State& state, int seconds, bool cold)
{
    const fs::path session = RecordedSession::cutFolder(seconds);
    if (const std::string failed = RecordedSession::makeCut(session, seconds); !failed.empty()) {
        state.SkipWithError(("the session could not be written: " + failed).c_str());
        return;
    }
    if (!g_screen->ready()) {
        state.SkipWithError("no X display to watch (run under scripts/with-test-services.sh)");
        return;
    }
    if (cold && ::geteuid() != 0) {
        state.SkipWithError("dropping the page cache needs root");
        return;
    }
    if (!cold) {
        // Untimed: the stems into the page cache, the driver's caches made.
        norvellaFirstFrame(g_norvella, session);
        if (!g_baseline.empty())
            norvellaFirstFrame(g_baseline, session);
        ffplayFirstFrame(session);
    }
    const auto timed = [&](const std::string& program) {
        if (cold)
            dropPageCache();
        return norvellaFirstFrame(program, session);
    };
    std::vector<double> norvella, baseline, ffplay, loads;
    for (auto _ : state) {
        loads.push_back(loadAverage());
        // The two builds take turns to go first.
        const bool baselineFirst = !g_baseline.empty() && norvella.size() % 2 == 1;
        std::optional<double> other;
        if (baselineFirst)
            other = timed(g_baseline);
        const auto editor = timed(g_norvella);
        if (cold)
            dropPageCache();
        const auto player = ffplayFirstFrame(session);
        if (!g_baseline.empty() && !baselineFirst)
            other = timed(g_baseline);
        if (!editor || !player || (!g_baseline.empty() && !other)) {
            state.SkipWithError(!player ? "ffplay showed no frame" : "norvella showed no frame");
            return;
        }
        norvella.push_back(*editor * 1000);
        ffplay.push_back(*player * 1000);
        if (other)
            baseline.push_back(*other * 1000);
        state.SetIterationTime(*editor);
    }
    const double n = median(norvella), f = median(ffplay);
    state.counters["norvella_ms"] = n;
    state.counters["ffplay_ms"] = f;
    state.counters["ratio"] = f > 0 ? n / f : 0;
    state.counters["load"] = median(loads);
    const std::string name = std::string(cold ? "cold_" : "warm_") + std::to_string(seconds) + "s";
    g_norvellaTimes[name].insert(g_norvellaTimes[name].end(), norvella.begin(), norvella.end());
    if (!baseline.empty()) {
        const double b = median(baseline);
        state.counters["baseline_ms"] = b;
        state.counters["baseline_ratio"] = f > 0 ? b / f : 0;
        g_baselineTimes[name].insert(g_baselineTimes[name].end(), baseline.begin(), baseline.end());
    }
}

} // namespace

#define NORVELLA_OPEN_BENCH(name, seconds, cold)                                                                       \
    BENCHMARK_CAPTURE(OpenToFirstFrame, name, seconds, cold)                                                           \
        ->Iterations(3)                                                                                                \
        ->UseManualTime()                                                                                              \
        ->Unit(benchmark::kMillisecond)
NORVELLA_OPEN_BENCH(warm_60s, 60, false);
NORVELLA_OPEN_BENCH(warm_1200s, 1200, false);
NORVELLA_OPEN_BENCH(warm_3600s, 3600, false);
NORVELLA_OPEN_BENCH(cold_60s, 60, true);
NORVELLA_OPEN_BENCH(cold_1200s, 1200, true);
NORVELLA_OPEN_BENCH(cold_3600s, 3600, true);

int main(int argc, char** argv)
{
    // The sessions' screen stems draw text: fonts need a GUI application,
    // and this one needs no display of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ScreenWatcher screen;
    g_screen = &screen;
    // --norvella=<program>: another build of the application (an older one
    // copied aside, to compare in one run).
    // --baseline=<program>: another build timed beside it.
    for (int i = 1; i < argc;) {
        if (std::strncmp(argv[i], "--norvella=", 11) == 0)
            g_norvella = argv[i] + 11;
        else if (std::strncmp(argv[i], "--baseline=", 11) == 0)
            g_baseline = argv[i] + 11;
        else {
            ++i;
            continue;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
    }
    g_cacheHome = temporaryFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g_cacheHome, ignored);
    for (const auto& [build, times] : { std::pair { "norvella", &g_norvellaTimes }, { "baseline", &g_baselineTimes } })
        for (const char* kind : { "warm", "cold" }) {
            const std::string shortOne = std::string(kind) + "_60s";
            for (const auto& [longOne, minutes] :
                { std::pair { std::string(kind) + "_1200s", 20 }, { std::string(kind) + "_3600s", 60 } })
                if (times->contains(shortOne) && times->contains(longOne))
                    std::printf("%s, %s: the %d-minute session's first frame at %.2f x the 1-minute one's (medians "
                                "of %zu and %zu launches)\n",
                        build, kind, minutes, median(times->at(longOne)) / median(times->at(shortOne)),
                        times->at(longOne).size(), times->at(shortOne).size());
        }
    return 0;
}
