// How the video of a composition becomes frames: the render size, the frame
// duration, the instructions (what each span needs) and the compositor that
// draws each frame, with the configuration the composition was built with.
// A plain value: copy it, change it, hand it to a CompositionReader (which
// copies it). Instructions are shared and immutable.
#pragma once

#include <memory>
#include <vector>

#include <QSizeF>

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/VideoCompositionInstruction.h"
#include "Platform/Media/VideoCompositor.h"

struct VideoComposition {
    // Output size in pixels; kept unrounded, readers truncate it to whole
    // pixels (at least 1).
    QSizeF renderSize;
    // Sequential reading yields one frame per frame duration.
    MediaTime frameDuration { 1, 60 };
    // The track whose frame timing a player may follow; 0 for none.
    int sourceTrackIDForFrameTiming = 0;
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
    // Makes the compositor that draws every frame; empty for none (then only
    // source frames can be read).
    VideoCompositorFactory customVideoCompositor;
    // What the compositor renders from (its settings object); reaches the
    // compositor through the render context. Each composition has its own.
    std::shared_ptr<void> compositorConfig;

    // The first instruction whose range holds `t`; at or past the end of the
    // last one, that last one (so the final frame time still has one). Null
    // without instructions or before the first.
    const VideoCompositionInstruction* instructionAt(const MediaTime& t) const;
    // The render size in whole pixels.
    QSize pixelSize() const;
};
