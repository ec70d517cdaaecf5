// `Expected<T, E>`: std::expected where the standard library offers it. The
// fuzz targets build this folder with a clang whose libstdc++ hides
// <expected>, so a minimal stand-in with the same surface is used there.
// Application code (GCC) always sees std::expected itself.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

template <class T, class E> using Expected = std::expected<T, E>;
template <class E> using Unexpected = std::unexpected<E>;

#else
#include <type_traits>
#include <utility>
#include <variant>

template <class E> class Unexpected {
public:
    explicit Unexpected(E error)
        : m_error(std::move(error))
    {
    }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <class T, class E> class Expected {
public:
    Expected(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    template <class G>
    Expected(Unexpected<G> error)
        : m_value(std::in_place_index<1>, E(std::move(error).error()))
    {
    }
    bool has_value() const { return m_value.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T& operator*() & { return std::get<0>(m_value); }
    const T& operator*() const& { return std::get<0>(m_value); }
    T* operator->() { return &std::get<0>(m_value); }
    const T* operator->() const { return &std::get<0>(m_value); }
    const E& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, E> m_value;
};

template <class E> class Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> error)
        : m_error(E(std::move(error).error()))
        , m_failed(true)
    {
    }
    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const E& error() const { return m_error; }

private:
    E m_error {};
    bool m_failed = false;
};
#endif
