#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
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

    // Read straight into the string, in huge pages where it is large (a long
    // recording's manifest is megabytes): no copy through a buffer, and no
    // page fault per 4 KB of it. One byte more than the size sees the end in
    // the same read.
    std::string bytes;
    bytes.reserve(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t(1) << 16);
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (start + bytes.capacity()) & ~(kHugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    for (;;) {
        const std::size_t had = bytes.size();
        if (had == bytes.capacity())
            bytes.reserve(2 * had);
        const std::size_t room = bytes.capacity() - had;
        ssize_t n = 0;
        bytes.resize_and_overwrite(had + room, [&](char* data, std::size_t) {
            n = ::read(fd, data + had, room);
            return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(RegularFileError::Kind::readFailed, errno);
        }
    }
    ::close(fd);
    return bytes;
}

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}
