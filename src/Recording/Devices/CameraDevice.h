// A camera as the recorder shows it and keeps it as its selection. Stored in
// the recorder settings as a small JSON object.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <QString>

#include <nlohmann/json_fwd.hpp>

class CameraBackend;

struct CameraDeviceDecodeError {
    std::string key; // the missing or mistyped key
    static constexpr std::string_view typeName = "CameraDeviceDecodeError";
    std::string debugDescription() const { return "keyNotFoundOrMistyped(" + key + ")"; }
};

struct CameraDevice {
    QString id; // same text as uniqueID for listed cameras
    QString name; // shown to the user
    QString uniqueID; // the key by which a capture finds its camera
    bool isBuiltIn = false;

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;

    // Every camera of the backend, in its discovery order.
    static std::vector<CameraDevice> availableCameras(CameraBackend& backend);

    // {"id", "name", "uniqueID", "isBuiltIn"}; all four are required on decoding.
    nlohmann::json toJson() const;
    static std::expected<CameraDevice, CameraDeviceDecodeError> fromJson(const nlohmann::json& json);
};

// Combines id, name, uniqueID and isBuiltIn in that order.
std::size_t qHash(const CameraDevice& device, std::size_t seed = 0) noexcept;

template <> struct std::hash<CameraDevice> {
    std::size_t operator()(const CameraDevice& device) const noexcept { return qHash(device); }
};
