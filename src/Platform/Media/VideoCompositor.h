// The custom video compositor contract: the code that turns the source frames
// of one composition time into the output frame. A CompositionReader creates
// one compositor per reader from the video composition's factory, announces
// the render context before the first request, then calls render() for every
// frame it is asked for, one request at a time, on the thread that reads
// video from it (the render thread; never the main thread in the app).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QSize>

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoCompositionInstruction.h"

// Where output frames go: their size, a pool of buffers of that size, and the
// configuration the video composition was built with (opaque here; the
// compositor knows its type).
struct VideoCompositionRenderContext {
    QSize size;
    MediaTime frameDuration;
    std::shared_ptr<PixelBufferPool> pool;
    std::shared_ptr<void> config;

    // A fresh BGRA buffer of the render size (contents undefined), or null.
    PixelBuffer newPixelBuffer() const { return pool ? pool->makeBuffer() : PixelBuffer(); }
};

// One frame to compose.
struct VideoCompositionRequest {
    MediaTime compositionTime;
    const VideoCompositionInstruction* instruction = nullptr; // the one covering compositionTime
    // (track id, frame) for each required track; a null frame where the
    // track plays nothing at this time (an empty segment, a stem that ended).
    std::vector<std::pair<int, PixelBuffer>> sourceFrames;
    const VideoCompositionRenderContext* renderContext = nullptr;

    // The frame of a track, or null.
    PixelBuffer sourceFrame(int trackID) const
    {
        for (const auto& [id, frame] : sourceFrames)
            if (id == trackID)
                return frame;
        return {};
    }
};

// Why a request failed: the compositor's own domain, a code and a message.
struct VideoCompositionError {
    std::string domain;
    int code = 0;
    std::string message;
};

class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;

    // Called before the first request and whenever the context changes.
    virtual void renderContextChanged(const VideoCompositionRenderContext& context) { (void)context; }
    // Renders one frame into a buffer of the render size (usually from
    // context.newPixelBuffer()). Blocking; returns the finished frame.
    virtual std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) = 0;
    // Draws the request's frame only to make ready what drawing such a frame
    // takes the first time (programs, renderers, textures), while nobody
    // waits for one. Nothing of it is kept or reported, and the frames after
    // it come out as they would have without it. Does nothing by default.
    virtual void rehearse(const VideoCompositionRequest& request) { (void)request; }
    // The reader is giving up on the requests it made (seek, cancel, end).
    virtual void cancelAllPendingRequests() { }
};

// Makes a new compositor instance; each reader gets its own.
using VideoCompositorFactory = std::function<std::unique_ptr<VideoCompositor>()>;
