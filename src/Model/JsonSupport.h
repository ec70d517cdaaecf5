// Strict JSON reading and writing shared by every stored type of the model.
//
// Reading is all or nothing: a missing required key, a value of the wrong JSON
// type, a number that does not fit its field or an unknown enumeration string
// throws JsonDecodeError, and the caller of the document decoder turns that into
// an error value. Unrecognised keys are ignored; a null value counts as absent.
// A boolean is never a number and a number never a boolean.
//
// Writing throws JsonEncodeError only for a non-finite number, which JSON cannot
// hold. Objects are nlohmann::json (std::map underneath), so every object's keys
// come out in ascending byte order when dumped.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model/Uuid.h"

using Json = nlohmann::json;

class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError(std::string path, std::string reason);
    // Where in the document, e.g. "zoomRanges[2].scale"; empty at the top level.
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    // The same error one level further out ("[2]" or a key).
    JsonDecodeError within(std::string_view component) const;

private:
    std::string m_path;
    std::string m_reason;
};

class JsonEncodeError : public std::runtime_error {
public:
    explicit JsonEncodeError(std::string reason)
        : std::runtime_error(std::move(reason))
    {
    }
};

namespace JsonRead {
// Scalars. Each throws JsonDecodeError with an empty path on a mismatch.
void read(const Json& value, double& out); // any finite number
void read(const Json& value, float& out); // a number that fits a 32-bit float
void read(const Json& value, bool& out); // true or false
void read(const Json& value, std::int64_t& out); // a whole number in range
void read(const Json& value, std::uint16_t& out); // a whole number in 0...65535
void read(const Json& value, std::string& out);
void read(const Json& value, Uuid& out); // a UUID string in either case

// Model types: their own from_json (found by argument-dependent lookup).
template <class T>
requires requires(const Json& j, T& t)
{
    from_json(j, t);
}
void read(const Json& value, T& out)
{
    from_json(value, out);
}

template <class T> void read(const Json& value, std::vector<T>& out)
{
    if (!value.is_array())
        throw JsonDecodeError({}, "expected an array");
    out.clear();
    out.resize(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        try {
            read(value[i], out[i]);
        } catch (const JsonDecodeError& error) {
            throw error.within("[" + std::to_string(i) + "]");
        }
    }
}

// The object itself; throws when `value` is not an object. The result refers
// to `value`, so a temporary (a document parsed in place) is refused: it would
// be destroyed while the reference is still read.
const Json& object(const Json& value);
const Json& object(Json&& value) = delete;

// The member under `key`, or nullptr when it is missing or null.
inline const Json* member(const Json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

template <class T> void required(const Json& object, std::string_view key, T& out)
{
    const Json* value = member(object, key);
    if (!value)
        throw JsonDecodeError(std::string(key), "missing key");
    try {
        read(*value, out);
    } catch (const JsonDecodeError& error) {
        throw error.within(key);
    }
}

template <class T> T required(const Json& object, std::string_view key)
{
    T out {};
    required(object, key, out);
    return out;
}

// Absent when the key is missing or null; otherwise the value must decode.
template <class T> void optional(const Json& object, std::string_view key, std::optional<T>& out)
{
    const Json* value = member(object, key);
    if (!value) {
        out.reset();
        return;
    }
    T decoded {};
    try {
        read(*value, decoded);
    } catch (const JsonDecodeError& error) {
        throw error.within(key);
    }
    out = std::move(decoded);
}

template <class T> std::optional<T> optional(const Json& object, std::string_view key)
{
    std::optional<T> out;
    optional(object, key, out);
    return out;
}
} // namespace JsonRead

namespace JsonWrite {
// A finite double as a JSON number; throws JsonEncodeError otherwise.
Json number(double value);
// A 32-bit float written with the fewest digits that read back as the same
// float ("0.1", not "0.10000000149011612").
Json number(float value);
inline Json number(std::int64_t value)
{
    return Json(value);
}
// The double that a float's fewest round-tripping digits read as (0.1f gives
// 0.1); both writers store a float as this. Throws JsonEncodeError for a
// non-finite float.
double shortestDecimal(float value);

inline Json value(double v)
{
    return number(v);
}
inline Json value(float v)
{
    return number(v);
}
inline Json value(bool v)
{
    return Json(v);
}
inline Json value(std::int64_t v)
{
    return Json(v);
}
inline Json value(std::uint16_t v)
{
    return Json(static_cast<std::uint64_t>(v));
}
inline Json value(const std::string& v)
{
    return Json(v);
}
inline Json value(const Uuid& v)
{
    return Json(v.toString());
}

template <class T>
requires requires(Json& j, const T& t)
{
    to_json(j, t);
}
Json value(const T& v)
{
    Json j;
    to_json(j, v);
    return j;
}

template <class T> Json value(const std::vector<T>& list)
{
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(list.size());
    for (const T& item : list)
        array.push_back(value(item));
    return array;
}

// Writes the key only when the value is set.
template <class T> void optional(Json& object, const char* key, const std::optional<T>& v)
{
    if (v)
        object[key] = value(*v);
}
} // namespace JsonWrite
