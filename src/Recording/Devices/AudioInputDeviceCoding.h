// The coded form of an AudioInputDevice ({"id", "name", "uid", "isBuiltIn"},
// all four required) and its hash, for the recorder's device lists.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Recording/Devices/AudioInputDevice.h"

// Keys in the order "id", "name", "uid", "isBuiltIn".
nlohmann::ordered_json audioInputDeviceToJson(const AudioInputDevice& device);
// Fails (naming the key) when a key is missing or of the wrong kind, or when
// "id" does not fit an unsigned 32-bit number. Other keys are ignored.
std::expected<AudioInputDevice, std::string> audioInputDeviceFromJson(const nlohmann::json& json);

// Combines id, name, uid and isBuiltIn in that order.
std::size_t qHash(const AudioInputDevice& device, std::size_t seed = 0) noexcept;
