/*
 * Finds the instruction that governs a moment of a video composition, and its render size in whole
 * pixels.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Media/VideoComposition.h"

const VideoCompositionInstruction* VideoComposition::instructionAt(const MediaTime& t) const
{
    const VideoCompositionInstruction* last = nullptr;
    for (const auto& instruction : instructions) {
        if (!instruction)
            continue;
        if (instruction->timeRange.containsTime(t))
            return instruction.get();
        // Fallback for times no range holds, gaps included: of the instructions already begun, the
        // one ending last.
        if (instruction->timeRange.start <= t && (!last || last->timeRange.end() <= instruction->timeRange.end()))
            last = instruction.get();
    }
    return last;
}

QSize VideoComposition::pixelSize() const
{
    // Truncates, so 1279.9 becomes 1279; NaN and infinity give 1.
    auto whole = [](double v) { return std::isfinite(v) ? std::max(1, static_cast<int>(v)) : 1; };
    return QSize(whole(renderSize.width()), whole(renderSize.height()));
}
