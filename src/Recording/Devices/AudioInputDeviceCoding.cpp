/*
 * Converts an audio input device to JSON and back, and hashes it for use as a key. Reading checks
 * one key after another and stops at the first bad one, returning that key's name as the error, so
 * the caller gets either a complete device or none.
 */
#include <limits>

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include "Recording/Devices/AudioInputDeviceCoding.h"

nlohmann::ordered_json audioInputDeviceToJson(const AudioInputDevice& device)
{
    nlohmann::ordered_json ordered;
    ordered["id"] = device.id;
    ordered["name"] = device.name.toStdString();
    ordered["uid"] = device.uid.toStdString();
    ordered["isBuiltIn"] = device.isBuiltIn;
    return ordered;
}

std::expected<AudioInputDevice, std::string> audioInputDeviceFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::unexpected(std::string("not an object"));
    AudioInputDevice device;
    auto id = json.find("id");
    if (id == json.end() || !id->is_number_integer())
        return std::unexpected(std::string("id"));
    // Parsed non-negative integers are stored as unsigned, while a value built in code from a
    // signed integer stays signed even when positive. Both forms are therefore checked before
    // narrowing: 4294967295 passes, and 4294967296 fails instead of wrapping to 0.
    if (id->is_number_unsigned()) {
        if (id->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
            return std::unexpected(std::string("id"));
        device.id = uint32_t(id->get<uint64_t>());
    } else {
        const int64_t value = id->get<int64_t>();
        if (value < 0 || value > int64_t(std::numeric_limits<uint32_t>::max()))
            return std::unexpected(std::string("id"));
        device.id = uint32_t(value);
    }
    auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        return std::unexpected(std::string("name"));
    device.name = QString::fromStdString(name->get<std::string>());
    auto uid = json.find("uid");
    if (uid == json.end() || !uid->is_string())
        return std::unexpected(std::string("uid"));
    device.uid = QString::fromStdString(uid->get<std::string>());
    auto builtIn = json.find("isBuiltIn");
    if (builtIn == json.end() || !builtIn->is_boolean())
        return std::unexpected(std::string("isBuiltIn"));
    device.isBuiltIn = builtIn->get<bool>();
    return device;
}

std::size_t qHash(const AudioInputDevice& device, std::size_t seed) noexcept
{
    // The hash covers the same four fields as the device's equality, so equal devices hash alike.
    // A field hashed but not compared would break lookups.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, device.id);
    seed = combine(seed, device.name);
    seed = combine(seed, device.uid);
    seed = combine(seed, device.isBuiltIn);
    return seed;
}
