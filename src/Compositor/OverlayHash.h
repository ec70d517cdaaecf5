// The hash of what an overlay texture was drawn from. The overlay renderers
// keep a texture while the hash of its inputs stays the same, so every input
// that changes the picture must be combined in.
#pragma once

#include <cstddef>
#include <functional>

#include "Model/AnnotationColor.h"

namespace OverlayHash {

template <class T> void combine(std::size_t& seed, const T& value)
{
    seed ^= std::hash<T> {}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

inline void combineColour(std::size_t& seed, const AnnotationColor& c)
{
    combine(seed, c.red);
    combine(seed, c.green);
    combine(seed, c.blue);
    combine(seed, c.alpha);
}

} // namespace OverlayHash
