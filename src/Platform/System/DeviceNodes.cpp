#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/System/DeviceNodes.h"

std::optional<RefusedDeviceNode> refusedDeviceNode(const std::filesystem::path& path)
{
    // The kernel's own check, group memberships and access lists included,
    // without opening the device (which may be busy or start streaming).
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM))
        return std::nullopt;
    RefusedDeviceNode node { path.string(), {} };
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0) {
        std::vector<char> buffer(4096);
        group entry {};
        group* found = nullptr;
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            node.group = found->gr_name;
    }
    return node;
}
