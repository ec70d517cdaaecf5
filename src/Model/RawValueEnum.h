// String enumerations of stored documents: each case has a raw value (the
// string in JSON), and a string becomes a case only when it equals a raw value
// exactly (case-sensitive). A type takes part by specialising RawValues<E>
// with its cases in declaration order.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Model/JsonSupport.h"

template <class E> struct RawValues; // static constexpr std::array<std::pair<E, std::string_view>, N> table;

template <class E> constexpr std::string_view rawValue(E value)
{
    for (const auto& [item, raw] : RawValues<E>::table)
        if (item == value)
            return raw;
    return {};
}

template <class E> constexpr std::optional<E> fromRawValue(std::string_view raw)
{
    for (const auto& [item, text] : RawValues<E>::table)
        if (text == raw)
            return item;
    return std::nullopt;
}

// Every case in declaration order.
template <class E> constexpr auto allCases()
{
    std::array<E, RawValues<E>::table.size()> cases {};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = RawValues<E>::table[i].first;
    return cases;
}

template <class E> void readRawValueEnum(const Json& json, E& out)
{
    if (!json.is_string())
        throw JsonDecodeError({}, "expected a string");
    const auto value = fromRawValue<E>(json.get_ref<const std::string&>());
    if (!value)
        throw JsonDecodeError({}, "unknown value \"" + json.get_ref<const std::string&>() + "\"");
    out = *value;
}

// Declares the JSON coding of a raw-value enumeration (defined by
// NORVELLA_RAW_VALUE_ENUM_JSON_IMPL in one .cpp, or inline here).
#define NORVELLA_RAW_VALUE_ENUM_JSON(E)                                                                                \
    inline void to_json(Json& json, E value)                                                                           \
    {                                                                                                                  \
        json = std::string(rawValue(value));                                                                           \
    }                                                                                                                  \
    inline void from_json(const Json& json, E& value)                                                                  \
    {                                                                                                                  \
        readRawValueEnum(json, value);                                                                                 \
    }
