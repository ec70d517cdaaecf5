// One writer per session folder: an advisory lock on the folder itself, held
// for as long as the lock object lives. The kernel drops it when the process
// ends however it ends, so a crash never leaves a session locked. Another
// process (or another open in this one) that asks for the same folder is
// told it is held elsewhere. A rename of the folder keeps the lock, which
// belongs to the folder and not to its name.
//
// Any thread; acquire() never waits for the holder.
//
// Who holds a folder is read from the kernel's own list of locks
// (/proc/locks), which names the holding process: nothing is written into the
// session folder, and the answer is never left behind by a crash.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

struct SessionLockError {
    enum class Kind {
        heldElsewhere, // another window or program has the session open
        unavailable, // the folder cannot be opened or this file system has no locks (errnoValue says why)
    };
    Kind kind;
    int errnoValue = 0;
    // heldElsewhere: what holds the folder, named for a person ("norvella-dev
    // share", or another program's name). Empty for a window of the
    // application (in this process or another one) and when nobody can tell.
    std::string holder;

    // "This recording is open in another window", "This recording is in use
    // by norvella-dev share", or why no lock could be taken.
    std::string message() const;
};

class SessionLock {
public:
    static std::expected<SessionLock, SessionLockError> acquire(const std::filesystem::path& folder);

    SessionLock(SessionLock&& other) noexcept;
    SessionLock& operator=(SessionLock&& other) noexcept;
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    ~SessionLock();

    // Whether `folder` names the folder this lock holds (under any name).
    bool isFolder(const std::filesystem::path& folder) const;
    // Whether the folder this lock holds has been removed from the disk.
    bool folderWasRemoved() const;

private:
    explicit SessionLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};
