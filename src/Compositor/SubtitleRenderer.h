// The subtitle of a frame: a rounded box of centred, wrapped text across the
// middle 80 % of the frame, at a height set by the subtitle's vertical
// position relative to the screen image. A one-line box is centred in a share
// of the frame's height that grows with the font; a box of wrapped lines keeps
// the one-line box's bottom edge and grows upward (see boxRows), up to half
// the frame and never past the screen image, so every line shows whole. With word highlighting the spoken
// word takes the highlight colour and the others are dimmed; between words
// the highlight cross-fades on the GPU for a tenth of a second.
//
// Each drawn state (a subtitle without highlight, or with word n highlighted)
// is cached under its content hash, so playback draws text only when a state
// is first seen or its look changed. A cursor into the time-sorted list makes
// the lookup constant-time during playback.
//
// Threads: one instance per compositor, on its render thread, one frame at a
// time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QRect>

#include "Model/Geometry.h"
#include "Model/TimelineSubtitle.h"
#include "Model/Uuid.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {
class GpuContext;
}

class SubtitleRenderer {
public:
    struct CacheKey {
        Uuid subtitleId;
        int wordIndex = -1; // -1: drawn without a highlighted word
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct CachedEntry {
        std::shared_ptr<const Gpu::Texture> texture;
        std::size_t contentHash = 0;
        QRect ink; // the texels that are not transparent: the box and its text
        // The frame row of the texture's top edge when it holds wrapped
        // lines (or one line taller than the placement) in rows of its own;
        // none when it fills the placement.
        std::optional<double> grownTop;
    };

    // Rows of the frame: pixels from its top edge, y downward.
    struct Rows {
        double top = 0;
        double bottom = 0;
        friend bool operator==(const Rows&, const Rows&) = default;
    };

    struct Result {
        std::shared_ptr<const Gpu::Texture> texture; // null when nothing is shown
        Rect rect; // frame pixels, origin top-left; zero without a texture
        // The part of `rect` where the texture is not transparent (frame
        // pixels, origin top-left, with a margin bilinear sampling reaches):
        // the box, which seldom spans the whole width.
        Rect ink;
    };

    struct WordProgress {
        int index = 0;
        double progress = 0; // eased, 0...1
        bool crossFading = false;
        friend bool operator==(const WordProgress&, const WordProgress&) = default;
    };

    // None when the cross-fade function cannot be built. Textures are made in
    // `context`, which must be current and outlive the renderer.
    static std::unique_ptr<SubtitleRenderer> create(Gpu::GpuContext& context);

    // The subtitle shown at `time` (subtitles sorted by start; start <= time <
    // end) and where it goes. `screenRect` is the screen image's rectangle in
    // frame pixels with the frame's bottom-left origin, as the snapshot holds it.
    Result render(const std::vector<TimelineSubtitle>& subtitles, double time, Size renderSize, double renderScale,
        const Rect& screenRect);

    // The subtitle covering t, moving the cursor; none in a gap.
    std::optional<TimelineSubtitle> findSubtitle(double t, const std::vector<TimelineSubtitle>& subtitles);
    // Where a subtitle is placed in frame pixels (top-left origin): the share
    // of the frame its box is centred in, or grows upward from.
    static Rect subtitleRect(const TimelineSubtitle& subtitle, Size renderSize, const Rect& screenRect);
    // The screen image's rows from the snapshot's bottom-left `screenRect`.
    static Rows screenRows(const Rect& screenRect, double frameHeight);
    // The rows of a subtitle's box, from its `placement` (subtitleRect), the
    // heights of a box holding its first line and one holding all its lines
    // (each with the padding), the frame's height and the screen image's
    // rows. One line that fits the placement is centred in it. Wrapped lines
    // (or one line taller than the placement) keep the bottom edge a one-line
    // box has, so the last line shows where a single line would, whatever
    // the font size, and grow upward; the box stays inside
    // the screen image's rows (stretched to hold the one-line box of a
    // subtitle placed on the padding) and the frame, moving down from the
    // screen's top edge and up from its bottom edge, and is at most half the
    // frame tall. Lines that still do not fit are cut off.
    static Rows boxRows(
        const Rect& placement, double oneLineHeight, double allLinesHeight, double frameHeight, Rows screen);
    // Which word is highlighted at t and how far the fade to the next one is.
    static WordProgress wordProgress(const std::vector<TimelineSubtitleWord>& words, double t);

    std::size_t cursorIndex() const { return m_cursorIndex; }
    std::size_t cacheSize() const { return m_cache.size(); }
    bool isCached(const CacheKey& key) const { return m_cache.contains(key); }
    // Times a subtitle state was drawn (tests: cache hits draw nothing).
    std::size_t rasterizeCount() const { return m_rasterizeCount; }

private:
    struct KeyHash {
        std::size_t operator()(const CacheKey& key) const noexcept;
    };

    explicit SubtitleRenderer(Gpu::GpuContext& context);
    // Where and at what size a subtitle is drawn into a frame.
    struct Frame {
        Size renderSize;
        double renderScale = 1;
        Rect rect; // the placement
        Rows screen;
    };
    Result highlightTexture(
        const TimelineSubtitle& subtitle, const std::vector<TimelineSubtitleWord>& words, double time, const Frame& f);
    std::optional<CachedEntry> wordTexture(const TimelineSubtitle& subtitle, int wordIndex, const Frame& f);
    std::optional<CachedEntry> rasterize(
        const TimelineSubtitle& subtitle, std::optional<int> highlightedWord, const Frame& f);
    std::shared_ptr<const Gpu::Texture> blend(const Gpu::Texture& from, const Gpu::Texture& to, float factor);
    void store(const CacheKey& key, CachedEntry entry);
    void logCursorMiss(const std::vector<TimelineSubtitle>& subtitles, double time);
    static std::size_t contentHash(const TimelineSubtitle& subtitle, int wordIndex, const Frame& f);

    Gpu::GpuContext& m_context;
    std::unordered_map<CacheKey, CachedEntry, KeyHash> m_cache;
    std::size_t m_cursorIndex = 0;
    std::size_t m_lastSubtitleCount = 0;
    double m_lastLoggedTime = -1.0;
    std::size_t m_rasterizeCount = 0;
};
