#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Platform/System/SessionLock.h"

std::string SessionLockError::message() const
{
    if (kind == Kind::heldElsewhere)
        return "This recording is open in another window";
    return std::string("The recording cannot be locked for editing: ") + std::strerror(errnoValue);
}

std::expected<SessionLock, SessionLockError> SessionLock::acquire(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(SessionLockError { SessionLockError::Kind::unavailable, errno });
    SessionLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        return std::unexpected(SessionLockError {
            error == EWOULDBLOCK ? SessionLockError::Kind::heldElsewhere : SessionLockError::Kind::unavailable,
            error });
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
