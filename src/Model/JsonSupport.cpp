/*
 * Checks and converts single JSON values for the model's readers and guards the numbers its
 * writers emit. The read overloads throw a JsonDecodeError with an empty path, and callers add the
 * location through within() as the error travels outwards. Integer fields share the 64-bit reader,
 * and both floating-point readers share numberValue. On the writing side, non-finite numbers are
 * refused before they reach a Json value.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "Model/JsonSupport.h"

// The base class is initialised before the members, so the message is built while path and reason
// are still intact; only then are they moved.
JsonDecodeError::JsonDecodeError(std::string path, std::string reason)
    : std::runtime_error(path.empty() ? reason : path + ": " + reason)
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

// Paths grow from the inside out: "scale" within "[2]" becomes "[2].scale", and that within
// "zoomRanges" becomes "zoomRanges[2].scale". An index attaches without a dot.
JsonDecodeError JsonDecodeError::within(std::string_view component) const
{
    std::string path(component);
    if (!m_path.empty()) {
        if (m_path.front() != '[')
            path.push_back('.');
        path += m_path;
    }
    return JsonDecodeError(std::move(path), m_reason);
}

namespace JsonRead {
namespace {
double numberValue(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        return value.get_ref<const Json::number_float_t&>();
    case Json::value_t::number_integer:
        return static_cast<double>(value.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(value.get_ref<const Json::number_unsigned_t&>());
    default:
        throw JsonDecodeError({}, "expected a number");
    }
}
} // namespace

void read(const Json& value, double& out)
{
    out = numberValue(value);
    if (!std::isfinite(out))
        throw JsonDecodeError({}, "number out of range");
}

void read(const Json& value, float& out)
{
    const double number = numberValue(value);
    // The range is checked before the cast because converting a double beyond the float range is
    // undefined behaviour.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
        throw JsonDecodeError({}, "number does not fit a 32-bit float");
    out = static_cast<float>(number);
}

void read(const Json& value, bool& out)
{
    if (!value.is_boolean())
        throw JsonDecodeError({}, "expected true or false");
    out = value.get<bool>();
}

void read(const Json& value, std::int64_t& out)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        out = value.get_ref<const Json::number_integer_t&>();
        return;
    case Json::value_t::number_unsigned: {
        const auto number = value.get_ref<const Json::number_unsigned_t&>();
        // Compared while still unsigned, since a larger value would turn negative in the cast.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonDecodeError({}, "whole number out of range");
        out = static_cast<std::int64_t>(number);
        return;
    }
    case Json::value_t::number_float: {
        // 3.0 is a whole number; 3.5 is not.
        const double number = value.get_ref<const Json::number_float_t&>();
        // The bounds are -2^63, allowed, and 2^63, refused. The largest int64 is 2^63 - 1, which a
        // double cannot hold, so the upper test must be >= for the cast to be defined.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18
            || number >= 9.2233720368547758e18)
            throw JsonDecodeError({}, "expected a whole number");
        out = static_cast<std::int64_t>(number);
        return;
    }
    default:
        throw JsonDecodeError({}, "expected a whole number");
    }
}

void read(const Json& value, std::uint16_t& out)
{
    // Going through the 64-bit reader means 36.0 is accepted as 36, while -1 and 65536 reach the
    // range check instead of wrapping.
    std::int64_t number = 0;
    read(value, number);
    if (number < 0 || number > 65535)
        throw JsonDecodeError({}, "whole number out of range 0...65535");
    out = static_cast<std::uint16_t>(number);
}

void read(const Json& value, std::string& out)
{
    if (!value.is_string())
        throw JsonDecodeError({}, "expected a string");
    out = value.get_ref<const std::string&>();
}

void read(const Json& value, Uuid& out)
{
    if (!value.is_string())
        throw JsonDecodeError({}, "expected a UUID string");
    const auto parsed = Uuid::parse(value.get_ref<const std::string&>());
    if (!parsed)
        throw JsonDecodeError({}, "not a valid UUID");
    out = *parsed;
}

const Json& object(const Json& value)
{
    if (!value.is_object())
        throw JsonDecodeError({}, "expected an object");
    return value;
}
} // namespace JsonRead

namespace JsonWrite {
Json number(double value)
{
    // nlohmann::json would dump a NaN or infinity as null, which reads back as an absent key.
    if (!std::isfinite(value))
        throw JsonEncodeError("a number is not finite and cannot be written");
    return Json(value);
}

double shortestDecimal(float value)
{
    if (!std::isfinite(value))
        throw JsonEncodeError("a number is not finite and cannot be written");
    char buffer[32];
    // to_chars without a precision gives the shortest text that round-trips as a float, well
    // within 32 characters. It adds no terminator, so printed.ptr marks the end for from_chars.
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, printed.ptr, widened);
    return widened;
}

Json number(float value)
{
    return Json(shortestDecimal(value));
}
} // namespace JsonWrite
