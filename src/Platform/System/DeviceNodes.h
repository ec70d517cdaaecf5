// Device nodes (a camera's /dev/video*, a sound card's /dev/snd/pcm*) that are
// there but that this user may not open, with the group that would let them:
// what the recorder tells a person whose camera or microphone cannot be used
// for lack of access.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct RefusedDeviceNode {
    std::string path; // "/dev/video0"
    std::string group; // the group that owns the node ("video"); empty when unknown
    friend bool operator==(const RefusedDeviceNode&, const RefusedDeviceNode&) = default;
};

// The node at `path` when it exists and this user may not read and write it;
// none when it may, or when it is not there. Opens nothing. Any thread.
std::optional<RefusedDeviceNode> refusedDeviceNode(const std::filesystem::path& path);
