// The main of every test program: marks the process as running under the test
// harness, creates the Qt application object the code under test expects, and
// runs GoogleTest.
//
// Like the application, a test program takes a write to a peer that has gone
// (the X server a test kills, say) as a failed write, not as SIGPIPE: the code
// under test handles the failure, and the program must live to see it.
//
// Every program runs a LoopbackGuard: a test that reaches past loopback fails.
//
// A program that skipped a test exits with kSkippedExitCode (CTest's
// SKIP_RETURN_CODE, set by norvella_add_test) unless another failed: CTest
// then shows it as skipped, not passed. A program whose services are missing
// (NORVELLA_TEST_NEEDS, from its labels: "display", "sound", "session-bus")
// runs none of its tests and is skipped as a whole, naming what it missed.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/System/BrokenPipes.h"
#include "Platform/System/TestHarness.h"
#include "Support/LoopbackGuard.h"

#ifdef NORVELLA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

constexpr int kSkippedExitCode = 77;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a server accepts connections on the Unix socket `path` (a leading
// '@' names an abstract socket).
bool answersOn(const std::string& path)
{
    sockaddr_un address {};
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    else
        length += 1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

bool hasDisplay()
{
    const std::string display = environment("DISPLAY");
    if (display.empty())
        return false;
    if (display[0] != ':')
        return true; // a display over the network: let the tests find out
    const std::string number = display.substr(1, display.find('.') - 1);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return answersOn(socket) || answersOn("@" + socket);
}

bool hasSoundServer()
{
    if (!environment("PULSE_SERVER").empty())
        return true;
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty())
        runtime = "/run/user/" + std::to_string(::getuid());
    return answersOn(runtime + "/pulse/native");
}

bool hasSessionBus()
{
    return !environment("DBUS_SESSION_BUS_ADDRESS").empty();
}

// What this program needs and does not have, e.g. "no X display".
std::vector<std::string> missingServices()
{
    const std::string needs = "," + environment("NORVELLA_TEST_NEEDS") + ",";
    const auto needed
        = [&](std::string_view service) { return needs.find("," + std::string(service) + ",") != std::string::npos; };
    std::vector<std::string> missing;
    if (needed("display") && !hasDisplay())
        missing.push_back("no X display");
    if (needed("sound") && !hasSoundServer())
        missing.push_back("no PulseAudio server");
    if (needed("session-bus") && !hasSessionBus())
        missing.push_back("no D-Bus session bus");
    return missing;
}

} // namespace

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    ignoreBrokenPipes();
    ::testing::InitGoogleTest(&argc, argv);
    const std::vector<std::string> missing = missingServices();
    if (!missing.empty()) {
        std::string reasons;
        for (const std::string& reason : missing)
            reasons += (reasons.empty() ? "" : ", ") + reason;
        std::printf(
            "[  SKIPPED ] every test of %s: %s (run under scripts/with-test-services.sh)\n", argv[0], reasons.c_str());
        return kSkippedExitCode;
    }
    TestApplication app(argc, argv);
    LoopbackGuard guard;
    int result = RUN_ALL_TESTS();
    if (!guard.noneUnreported())
        result = 1;
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return kSkippedExitCode;
    return result;
}
