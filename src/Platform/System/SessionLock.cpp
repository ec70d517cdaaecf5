#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Platform/System/SessionLock.h"

namespace {

// The application's and the developer tool's program names.
constexpr const char* kApplicationProgram = "norvella";
constexpr const char* kDeveloperTool = "norvella-dev";

// The process that holds the lock on the open folder `fd`, as the kernel's
// lock list gives it; 0 when it cannot be told (no /proc, or a holder in
// another PID namespace, which the list shows as 0).
pid_t lockHolder(int fd)
{
    struct stat held { };
    if (::fstat(fd, &held) != 0)
        return 0;
    // The list names a file by device and inode: "08:01:1234".
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(held.st_dev), minor(held.st_dev),
        static_cast<unsigned long long>(held.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a process waiting for
    // a lock has a line of its own with "->" after the number.
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, id;
        if (!(fields >> number >> type >> mode >> access >> pid >> id))
            continue;
        if (type == "FLOCK" && id == file)
            return static_cast<pid_t>(std::atol(pid.c_str()));
    }
    return 0;
}

// What process `pid` is, named for a person; empty for the application and
// when it cannot be told.
std::string describeHolder(pid_t pid)
{
    if (pid <= 0 || pid == ::getpid())
        return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::istringstream words(raw);
    for (std::string word; std::getline(words, word, '\0');)
        arguments.push_back(word);
    std::string program = arguments.empty() ? std::string() : std::filesystem::path(arguments[0]).filename().string();
    if (program.empty()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, program);
    }
    if (program == kApplicationProgram)
        return {};
    // The tool's first argument is its command, which says what it is doing.
    if (program == kDeveloperTool && arguments.size() > 1)
        return program + " " + arguments[1];
    return program;
}

} // namespace

std::string SessionLockError::message() const
{
    if (kind == Kind::heldElsewhere)
        return holder.empty() ? std::string("This recording is open in another window")
                              : "This recording is in use by " + holder;
    return std::string("The recording cannot be locked for editing: ") + std::strerror(errnoValue);
}

std::expected<SessionLock, SessionLockError> SessionLock::acquire(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(SessionLockError { SessionLockError::Kind::unavailable, errno, {} });
    SessionLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        if (error != EWOULDBLOCK)
            return std::unexpected(SessionLockError { SessionLockError::Kind::unavailable, error, {} });
        return std::unexpected(
            SessionLockError { SessionLockError::Kind::heldElsewhere, error, describeHolder(lockHolder(fd)) });
    }
    return lock;
}

SessionLock::SessionLock(SessionLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SessionLock::~SessionLock()
{
    // Closing the only descriptor of the open folder releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SessionLock::isFolder(const std::filesystem::path& folder) const
{
    struct stat held { };
    struct stat named { };
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

bool SessionLock::folderWasRemoved() const
{
    struct stat held { };
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && held.st_nlink == 0;
}
