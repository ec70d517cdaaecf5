/*
 * Turns the backend's camera list into selectable values, and carries such a value to and from
 * JSON and into hash tables. Decoding is strict and ends at the first key that is missing or of
 * the wrong type, so a caller gets either a complete camera or the name of one offending key.
 */
#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include "Platform/Camera/CameraBackend.h"
#include "Recording/Devices/CameraDevice.h"

std::vector<CameraDevice> CameraDevice::availableCameras(CameraBackend& backend)
{
    std::vector<CameraDevice> cameras;
    for (const CameraDeviceInfo& info : backend.devices()) {
        const QString uniqueId = QString::fromStdString(info.uniqueId);
        cameras.push_back({ uniqueId, QString::fromStdString(info.name), uniqueId, info.isBuiltIn });
    }
    return cameras;
}

nlohmann::json CameraDevice::toJson() const
{
    return { { "id", id.toStdString() }, { "name", name.toStdString() }, { "uniqueID", uniqueID.toStdString() },
        { "isBuiltIn", isBuiltIn } };
}

std::expected<CameraDevice, CameraDeviceDecodeError> CameraDevice::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::unexpected(CameraDeviceDecodeError { "<root>" });
    CameraDevice device;
    // The keys are checked in this order, so {"id": "a", "name": 5} reports "name" although
    // "uniqueID" is missing too.
    for (auto [key, field] : { std::pair { "id", &device.id }, std::pair { "name", &device.name },
             std::pair { "uniqueID", &device.uniqueID } }) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::unexpected(CameraDeviceDecodeError { key });
        *field = QString::fromStdString(it->get<std::string>());
    }
    auto builtIn = json.find("isBuiltIn");
    if (builtIn == json.end() || !builtIn->is_boolean())
        return std::unexpected(CameraDeviceDecodeError { "isBuiltIn" });
    device.isBuiltIn = builtIn->get<bool>();
    return device;
}

std::size_t qHash(const CameraDevice& device, std::size_t seed) noexcept
{
    // Hashes the same four fields that the defaulted operator== compares, so equal cameras hash
    // alike.
    return qHashMulti(seed, device.id, device.name, device.uniqueID, device.isBuiltIn);
}
