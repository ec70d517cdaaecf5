// A two-way connection to a value that a control's builder owns: reading gives
// the builder's current value, writing stores into it at once. Controls read a
// binding whenever they are given new inputs and write it only from the user's
// own input. An empty getter reads a default value; an empty setter drops the
// write (the control still moves).
#pragma once

#include <cmath>
#include <functional>
#include <utility>

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T operator()() const { return get ? get() : T {}; }
    void write(const T& value) const
    {
        if (set)
            set(value);
    }

    // A binding over a value that the caller keeps alive for the binding's life.
    static Binding over(T& value)
    {
        return { [&value] { return value; }, [&value](const T& v) { value = v; } };
    }
};

namespace Bindings {
// A 64-bit view of a single-precision binding: reads widen, writes round to
// the nearest float.
inline Binding<double> widened(Binding<float> source)
{
    return { [source] { return double(source()); }, [source](const double& v) { source.write(float(v)); } };
}

// An integer view of an enumeration binding, for pickers tagged with the
// cases' integer values.
template <typename E> Binding<int> asInt(Binding<E> source)
{
    return { [source] { return int(source()); }, [source](const int& v) { source.write(E(v)); } };
}

// A binding on one field of a bound value: reading gives the field of the
// current value; writing reads the whole value, changes the field and writes
// the whole value back (for the stylings, which are written as a whole).
template <typename Whole, typename Field> Binding<Field> field(Binding<Whole> whole, Field Whole::*member)
{
    return { [whole, member] { return whole().*member; },
        [whole, member](const Field& v) {
            Whole value = whole();
            value.*member = v;
            whole.write(value);
        } };
}
} // namespace Bindings
