#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/System/RegularFile.h"

std::string RegularFileError::reason() const
{
    if (kind == Kind::notRegular)
        return "not a regular file";
    return std::strerror(errnoValue);
}

std::expected<std::string, RegularFileError> readRegularFile(const std::filesystem::path& path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(RegularFileError { RegularFileError::Kind::openFailed, errno });
    const auto fail = [fd](RegularFileError::Kind kind, int error) {
        ::close(fd);
        return std::unexpected(RegularFileError { kind, error });
    };
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return fail(RegularFileError::Kind::readFailed, errno);
    if (!S_ISREG(info.st_mode))
        return fail(RegularFileError::Kind::notRegular, 0);

    std::string bytes;
    if (info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(RegularFileError::Kind::readFailed, errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}
