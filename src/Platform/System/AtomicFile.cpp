#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Platform/System/AtomicFile.h"

std::string AtomicWriteError::message() const
{
    const std::string name = std::filesystem::path(path).filename().string();
    return "Could not save \u201C" + name + "\u201D: " + std::strerror(errnoValue);
}

namespace {
// mkstemp() replaces the six X of the template with these characters.
bool isTemporarySuffix(std::string_view suffix)
{
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

std::expected<void, AtomicWriteError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    const std::string target = path.string();
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    if (path.parent_path().empty())
        tmpl = "." + path.filename().string() + ".XXXXXX";

    // The temporary file is locked from its creation until it has its final
    // name: a session being opened elsewhere removes only the temporary
    // files nobody holds (those a crash left behind). One removed in the
    // moment between its creation and its lock is made again.
    Fd file;
    const std::string pattern = tmpl;
    for (int attempt = 0;; ++attempt) {
        tmpl = pattern;
        file.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (file.fd < 0)
            return std::unexpected(AtomicWriteError { AtomicWriteError::Kind::createTemporary, errno, target });
        while (::flock(file.fd, LOCK_EX) != 0 && errno == EINTR) { }
        struct stat created { };
        if (attempt >= 3 || (::fstat(file.fd, &created) == 0 && created.st_nlink > 0))
            break;
        ::close(std::exchange(file.fd, -1));
    }

    auto failWith = [&](AtomicWriteError::Kind kind) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(AtomicWriteError { kind, err, target });
    };

    // Keep the permissions of the file being replaced; new files get 0644 less the umask.
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0) {
        ::fchmod(file.fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(file.fd, 0644 & ~mask);
    }

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(AtomicWriteError::Kind::write);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0)
        return failWith(AtomicWriteError::Kind::flush);
    // Renamed while still open, so still locked; closed (and unlocked) after.
    if (::rename(tmpl.c_str(), target.c_str()) != 0)
        return failWith(AtomicWriteError::Kind::rename);
    ::close(std::exchange(file.fd, -1));

    // Make the rename itself durable.
    const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

int removeAbandonedTemporaries(const std::filesystem::path& path)
{
    const std::string prefix = "." + path.filename().string() + ".";
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return 0;
    int removed = 0;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)
            || !isTemporarySuffix(std::string_view(name).substr(prefix.size())))
            continue;
        std::error_code typeError;
        if (entry.symlink_status(typeError).type() != std::filesystem::file_type::regular)
            continue;
        // A write in progress (in this process or another) holds its file's
        // lock: that file is left alone. A file taken here is removed only if
        // the name still leads to it.
        Fd held;
        held.fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (held.fd < 0 || ::flock(held.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat opened { };
        struct stat named { };
        if (::fstat(held.fd, &opened) != 0 || ::lstat(entry.path().c_str(), &named) != 0
            || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}
