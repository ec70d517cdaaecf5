/*
 * Finds the subtitle showing at a frame time, draws it into a texture and places that on the
 * frame. render() looks the subtitle up from a remembered cursor, then uses either one texture of
 * the whole text or, with word highlighting, one texture per highlighted word, two of which are
 * blended on the GPU during a cross-fade. Drawn textures are cached by subtitle and word index,
 * and a content hash tells whether an entry still matches its inputs. Cursor, cache and log time
 * change during render() without a lock, so calls on one instance must not overlap.
 */
#include <cmath>
#include <functional>

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextCharFormat>

#include "Compositor/CanvasRendererText.h"
#include "Compositor/OverlayHash.h"
#include "Compositor/SubtitleRenderer.h"
#include "Model/EasedProgress.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/ImageKernels.h"
#include "Platform/Gpu/Pipeline.h"
#include "Platform/System/Log.h"
#include "Platform/Ui/Fonts.h"

namespace {

using OverlayHash::combine;
using OverlayHash::combineColour;

// Share of the frame height the box may take: 8 % up to a 32-point font,
// growing with the font up to 25 %.
double heightFactor(double fontSize)
{
    // The negated comparison sends a NaN font size to the minimum as well. Above 32 the share
    // grows linearly: 48 gives 0.12, and the cap of 0.25 is reached at 100.
    if (!(fontSize / 32 >= 1))
        return 0.08;
    return std::min(0.08 * fontSize / 32, 0.25);
}

bool covers(const TimelineSubtitle& subtitle, double t)
{
    // The end is exclusive, so where one subtitle ends at the moment the next starts, only the
    // next one covers it.
    return subtitle.start <= t && t < subtitle.end;
}

constexpr EasingCurve kEaseInOut { 0.42, 0.0, 0.58, 1.0 };
constexpr double kFadeLead = 0.05; // the fade to the next word starts this long before a word ends
constexpr double kFadeLength = 0.1;
// Reaching this size makes store() evict. It is not a hard limit: the entries of the subtitle
// being drawn are kept, so one with many words can exceed it.
constexpr std::size_t kCacheLimit = 13;

double eased(double raw)
{
    return easedProgress(std::clamp(raw, 0.0, 1.0), kEaseInOut);
}

} // namespace

// Only the identity is hashed, not the content. A subtitle whose text or style changed therefore
// lands on its old entry and replaces it instead of leaving a stale one behind.
std::size_t SubtitleRenderer::KeyHash::operator()(const CacheKey& key) const noexcept
{
    std::size_t seed = std::hash<Uuid> {}(key.subtitleId);
    combine(seed, key.wordIndex);
    return seed;
}

std::unique_ptr<SubtitleRenderer> SubtitleRenderer::create(Gpu::GpuContext& context)
{
    // The pipeline the cross-fade runs with, built now so that a missing
    // function shows at creation.
    Gpu::PipelineDescriptor blend;
    blend.vertexFunction = "compositor_vertex";
    blend.fragmentFunction = "blend_textures";
    blend.textureSlots = { { "fromTexture", 0 }, { "toTexture", 1 } };
    if (!context.pipeline(blend))
        return nullptr;
    return std::unique_ptr<SubtitleRenderer>(new SubtitleRenderer(context));
}

namespace {

// The result showing `entry` at the subtitle's placement `rect`: a texture
// that wrapped lines made taller than the placement goes where its layout put
// it, texel for pixel.
SubtitleRenderer::Result shown(const SubtitleRenderer::CachedEntry& entry, const Rect& rect)
{
    const QSize size(entry.texture->width(), entry.texture->height());
    Rect placed = rect;
    // Only the vertical placement is replaced. Placement and texture both take 0.8 of the frame's
    // width, so x and width stay valid, and the ink is mapped through the adjusted rectangle.
    if (entry.grownTop) {
        placed.origin.y = *entry.grownTop;
        placed.size.height = size.height();
    }
    return { entry.texture, placed, CanvasText::inkRect(entry.ink, size, placed) };
}

} // namespace

SubtitleRenderer::SubtitleRenderer(Gpu::GpuContext& context)
    : m_context(context)
{
}

SubtitleRenderer::Result SubtitleRenderer::render(const std::vector<TimelineSubtitle>& subtitles, double time,
    Size renderSize, double renderScale, const Rect& screenRect)
{
    // The count is a cheap sign of a changed list. A changed list of the same length keeps the old
    // cursor, which is harmless for the search, since it checks the times at the cursor and moves
    // either way from there.
    if (subtitles.size() != m_lastSubtitleCount) {
        m_cursorIndex = 0;
        m_lastSubtitleCount = subtitles.size();
    }
    const std::optional<TimelineSubtitle> found = findSubtitle(time, subtitles);
    if (!found) {
        logCursorMiss(subtitles, time);
        return {};
    }
    const TimelineSubtitle& subtitle = *found;
    const Frame frame { renderSize, renderScale, subtitleRect(subtitle, renderSize, screenRect),
        screenRows(screenRect, renderSize.height) };
    const Rect& rect = frame.rect;
    // An empty word list must take the plain path, because wordProgress() would return index -1
    // for it, the index that stands for the whole text in the cache.
    if (subtitle.highlightEnabled && subtitle.words && !subtitle.words->empty())
        return highlightTexture(subtitle, *subtitle.words, time, frame);

    const CacheKey key { subtitle.id, -1 };
    const std::size_t hash = contentHash(subtitle, -1, frame);
    // A hit on the key alone is not enough: the entry may have been drawn with another style,
    // frame size or screen rectangle.
    if (auto hit = m_cache.find(key); hit != m_cache.end() && hit->second.contentHash == hash)
        return shown(hit->second, rect);
    std::optional<CachedEntry> drawn = rasterize(subtitle, std::nullopt, frame);
    if (!drawn) {
        const QString text = QString::fromStdString(subtitle.text).left(30);
        qCCritical(Log::compositor(), "Subtitle rasterize failed: id=%s cache=%ld text=%s",
            subtitle.id.toString().c_str(), long(m_cache.size()), qUtf8Printable(text));
        return {};
    }
    // Must be built before the next line moves the entry, and with it the texture pointer, into
    // the cache.
    const Result result = shown(*drawn, rect);
    store(key, std::move(*drawn));
    return result;
}

// Searches outward from the cursor, so successive frames usually need one or two comparisons. It
// relies on subtitles in time order that do not overlap. In a gap the cursor rests on the subtitle
// after it: with [0,2), [3,5) and [6,8), time 5.5 searched from the second returns nothing and
// leaves the cursor on the third.
std::optional<TimelineSubtitle> SubtitleRenderer::findSubtitle(double t, const std::vector<TimelineSubtitle>& subtitles)
{
    if (subtitles.empty() || std::isnan(t))
        return std::nullopt;
    const std::size_t last = subtitles.size() - 1;
    // Keeps the index valid for the access below, whatever list the cursor was left from.
    m_cursorIndex = std::min(m_cursorIndex, last);
    const TimelineSubtitle& current = subtitles[m_cursorIndex];
    if (covers(current, t))
        return current;

    if (t >= current.end) {
        for (std::size_t j = m_cursorIndex + 1; j < subtitles.size(); ++j) {
            if (t < subtitles[j].start) {
                m_cursorIndex = j;
                return std::nullopt;
            }
            if (t < subtitles[j].end) {
                m_cursorIndex = j;
                return subtitles[j];
            }
        }
        // Past the last subtitle the cursor stays on it, so later frames there skip the loop.
        m_cursorIndex = last;
        return std::nullopt;
    }

    if (t < current.start) {
        // The index is unsigned: stopping at 1 keeps j - 1 from wrapping around.
        for (std::size_t j = m_cursorIndex; j >= 1; --j) {
            const TimelineSubtitle& before = subtitles[j - 1];
            // The time lies between this subtitle and the one at j. The cursor goes to the later
            // of the two, as in the forward search.
            if (before.end <= t) {
                m_cursorIndex = j;
                return std::nullopt;
            }
            if (before.start <= t) {
                m_cursorIndex = j - 1;
                return before;
            }
        }
        m_cursorIndex = 0;
        return std::nullopt;
    }
    return std::nullopt; // a subtitle whose times do not compare (NaN)
}

void SubtitleRenderer::logCursorMiss(const std::vector<TimelineSubtitle>& subtitles, double time)
{
    if (subtitles.empty() || !(time > 0))
        return;
    // At most one pass per whole second of timeline time: 12.1 and 12.9 count as the same second.
    if (std::trunc(time) == std::trunc(m_lastLoggedTime))
        return;
    const TimelineSubtitle* nearest = nullptr;
    double best = 0;
    for (const TimelineSubtitle& subtitle : subtitles) {
        const double distance = std::abs((subtitle.start + subtitle.end) / 2 - time);
        if (!nearest || distance < best) {
            nearest = &subtitle;
            best = distance;
        }
    }
    // The nearest subtitle was chosen by the distance to its midpoint, but the ten-second limit is
    // measured from its start.
    if (nearest && std::abs(nearest->start - time) < 10) {
        qCDebug(Log::compositor(), "Subtitle cursor miss: time=%s cursor=%ld/%ld nearest=[%s-%s] cache=%ld",
            qUtf8Printable(QString::number(time, 'f', 2)), long(m_cursorIndex), long(subtitles.size()),
            qUtf8Printable(QString::number(nearest->start, 'f', 2)),
            qUtf8Printable(QString::number(nearest->end, 'f', 2)), long(m_cache.size()));
    }
    // Set even when nothing was logged, so that the scan over the subtitles is also skipped for
    // the rest of that second.
    m_lastLoggedTime = time;
}

// Position 0 puts the centre on the upper anchor and 1 on the lower one. With the screen filling a
// 1080-pixel frame, the anchors are 43.2 + 43.2 = 86.4 and 993.6, so 0.5 gives 540.
Rect SubtitleRenderer::subtitleRect(const TimelineSubtitle& subtitle, Size renderSize, const Rect& screenRect)
{
    const double W = renderSize.width;
    const double H = renderSize.height;
    const double h = H * heightFactor(subtitle.fontSize);
    // The anchors are measured from the top.
    const Rows screen = screenRows(screenRect, H);
    const double screenHeight = screen.bottom - screen.top;
    const double upper = screen.top + 0.04 * screenHeight + 0.04 * H;
    const double lower = screen.bottom - 0.04 * screenHeight - 0.04 * H;
    const double v = subtitle.verticalPosition;
    double centreY;
    // Outside 0 to 1 the centre runs on from the anchor towards the frame's edge, reaching it at
    // -0.5 and at 1.5; beyond that it leaves the frame.
    if (v < 0)
        centreY = upper * (1 + 2 * v);
    else if (v <= 1)
        centreY = upper + v * (lower - upper);
    else
        centreY = lower + 2 * (v - 1) * (H - lower);
    return { { 0.1 * W, centreY - h / 2 }, { 0.8 * W, h } };
}

SubtitleRenderer::Rows SubtitleRenderer::screenRows(const Rect& screenRect, double frameHeight)
{
    // The snapshot's screen rectangle has the frame's bottom-left origin.
    const Rect screen = standardized(screenRect);
    // Flips the axis: in a 1080-pixel frame, a screen with its origin at 100 and a height of 800
    // spans rows 180 to 980 from the top.
    const double top = frameHeight - (screen.origin.y + screen.size.height);
    return { top, top + screen.size.height };
}

// Gives the rows, measured from the frame's top, that the text box takes. Example: in a 1080-pixel
// frame filled by the screen, with a placement centred at 993.6, one line of 60 and all lines of
// 110, the one-line box would end at 1023.6, so the result is 913.6 to 1023.6: the box grows
// upwards.
SubtitleRenderer::Rows SubtitleRenderer::boxRows(
    const Rect& placement, double oneLineHeight, double allLinesHeight, double frameHeight, Rows screen)
{
    const double centre = placement.origin.y + placement.size.height / 2;
    // One line that fits its placement is centred in it. A second line adds
    // a whole line's height; rounding a box up to whole rows adds less.
    const bool wrapped = allLinesHeight > oneLineHeight + 1;
    if (!wrapped && !(allLinesHeight > placement.size.height))
        return { centre - allLinesHeight / 2, centre + allLinesHeight / 2 };
    const double line = std::clamp(oneLineHeight, 0.0, placement.size.height);
    const double lineBottom = centre + line / 2;
    // Where the box may go: the screen image, stretched to hold the one-line
    // box of a subtitle placed beside it, within the frame.
    const double areaTop = std::max(std::min(screen.top, centre - line / 2), 0.0);
    const double areaBottom = std::min(std::max(screen.bottom, lineBottom), frameHeight);
    // The box takes what its lines need, but no more than half the frame or the area available,
    // and no less than one line even where the area is smaller.
    const double height
        = std::max(std::min({ allLinesHeight, std::ceil(0.5 * frameHeight), areaBottom - areaTop }), line);
    // Near the top there may be too little room to grow upwards, so the box moves down instead.
    // With a one-line bottom at 116.4, a height of 180 and an area starting at 0, it takes rows 0
    // to 180.
    const double bottom = std::max(std::min(lineBottom, areaBottom), areaTop + height);
    return { bottom - height, bottom };
}

// Returns the word to highlight and, while cross-fading, the eased progress from it to the word
// after it. The last word has no successor and therefore does not fade.
SubtitleRenderer::WordProgress SubtitleRenderer::wordProgress(const std::vector<TimelineSubtitleWord>& words, double t)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const TimelineSubtitleWord& word = words[i];
        const bool hasNext = i + 1 < words.size();
        if (word.start <= t && t < word.end) {
            if (hasNext && t >= word.end - kFadeLead)
                return { int(i), eased((t - (word.end - kFadeLead)) / kFadeLength), true };
            return { int(i), 0, false };
        }
        if (hasNext && word.end <= t && t < words[i + 1].start) {
            const double g = (t - word.end) / kFadeLength;
            if (g < 1)
                return { int(i), eased(g), true };
            // Once the fade is over, the next word is highlighted for the rest of the gap, ahead
            // of its own start.
            return { int(i + 1), 0, false };
        }
    }
    if (!words.empty() && t < words.front().start)
        return { 0, 0, false };
    // Reached after the last word has ended, which then stays highlighted until the subtitle goes.
    return { int(words.size()) - 1, 0, false };
}

SubtitleRenderer::Result SubtitleRenderer::highlightTexture(
    const TimelineSubtitle& subtitle, const std::vector<TimelineSubtitleWord>& words, double time, const Frame& f)
{
    const Rect& rect = f.rect;
    const WordProgress word = wordProgress(words, time);
    if (!word.crossFading) {
        const std::optional<CachedEntry> entry = wordTexture(subtitle, word.index, f);
        return entry ? shown(*entry, rect) : Result {};
    }
    const int lastIndex = int(words.size()) - 1;
    // Both entries are copies that share ownership of their textures, so changes to the cache
    // while the second is drawn cannot invalidate the first.
    const std::optional<CachedEntry> from = wordTexture(subtitle, word.index, f);
    const std::optional<CachedEntry> to = wordTexture(subtitle, std::min(word.index + 1, lastIndex), f);
    // If one of the two textures cannot be made, the other is shown alone; without either, the
    // result is empty.
    if (!from)
        return to ? shown(*to, rect) : Result {};
    const Gpu::Texture& a = *from->texture;
    if (to && a.width() == to->texture->width() && a.height() == to->texture->height()) {
        // The blend is made anew for each frame of the fade and not cached, so the hash of this
        // temporary entry is unused and set to 0. Its ink is the union because both pictures
        // contribute pixels. If blending fails, the first word's texture is shown below.
        if (auto blended = blend(a, *to->texture, float(word.progress)))
            return shown(CachedEntry { blended, 0, from->ink.united(to->ink), from->grownTop }, rect);
    }
    return shown(*from, rect);
}

std::optional<SubtitleRenderer::CachedEntry> SubtitleRenderer::wordTexture(
    const TimelineSubtitle& subtitle, int wordIndex, const Frame& f)
{
    const CacheKey key { subtitle.id, wordIndex };
    const std::size_t hash = contentHash(subtitle, wordIndex, f);
    if (auto hit = m_cache.find(key); hit != m_cache.end() && hit->second.contentHash == hash)
        return hit->second;
    std::optional<CachedEntry> drawn = rasterize(subtitle, wordIndex, f);
    // Only successful draws are stored, so a failed one is tried again at the next frame.
    if (drawn)
        store(key, *drawn);
    return drawn;
}

void SubtitleRenderer::store(const CacheKey& key, CachedEntry entry)
{
    // Drops the textures of other subtitles and keeps those of this one, whose words are still
    // being stepped through. With 13 entries, 5 of them this subtitle's, 8 are erased.
    if (m_cache.size() >= kCacheLimit)
        std::erase_if(m_cache, [&](const auto& cached) { return cached.first.subtitleId != key.subtitleId; });
    m_cache[key] = std::move(entry);
}

// Must cover every input that rasterize() reads, or an outdated texture would be shown. The
// placement rectangle needs no entry of its own, as it follows from the font size, vertical
// position, frame size and screen rows combined here. Word times are left out because they decide
// which texture is used, not how it looks.
std::size_t SubtitleRenderer::contentHash(const TimelineSubtitle& s, int wordIndex, const Frame& f)
{
    std::size_t seed = 0;
    combine(seed, s.text);
    combine(seed, s.fontSize);
    combine(seed, s.fontFamily);
    combineColour(seed, s.textColor);
    combineColour(seed, s.backgroundColor);
    combine(seed, s.verticalPosition);
    combine(seed, f.renderSize.width);
    combine(seed, f.renderSize.height);
    combine(seed, f.renderScale);
    combine(seed, wordIndex);
    combine(seed, s.highlightEnabled);
    combineColour(seed, s.highlightColor);
    // A grown box is cut to the screen image's rows.
    combine(seed, f.screen.top);
    combine(seed, f.screen.bottom);
    return seed;
}

std::optional<SubtitleRenderer::CachedEntry> SubtitleRenderer::rasterize(
    const TimelineSubtitle& subtitle, std::optional<int> highlightedWord, const Frame& f)
{
    const Size renderSize = f.renderSize;
    const double r = f.renderScale;
    const double widthPixels = std::ceil(0.8 * renderSize.width);
    const double placedHeight = std::ceil(renderSize.height * heightFactor(subtitle.fontSize));
    const double limit = m_context.maxTextureSize() > 0 ? m_context.maxTextureSize() : 16384;
    // The negated test rejects NaN sizes too and keeps the later conversions to int in range. A
    // 1920 x 1080 frame with a font size of 32 gives 1536 x 87, from 86.4 rounded up.
    if (!(widthPixels >= 1 && placedHeight >= 1 && widthPixels <= limit && placedHeight <= limit))
        return std::nullopt;

    const QFont font = CanvasText::withPixelSize(
        Fonts::fontForId(QString::fromStdString(subtitle.fontFamily), 12, QFont::Medium), r * subtitle.fontSize);
    const QColor textColour = CanvasText::colour(subtitle.textColor);
    const QColor dimmed = CanvasText::colour(subtitle.textColor, 0.5);
    const QColor highlight = CanvasText::colour(subtitle.highlightColor);

    QString text;
    QList<QTextLayout::FormatRange> formats;
    if (!highlightedWord) {
        text = QString::fromStdString(subtitle.text);
    } else {
        // Words are the pieces between spaces; each piece, with the space
        // before it, takes its word's colour.
        const QStringList pieces = QString::fromStdString(subtitle.text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The highlighted index counts these pieces, so the subtitle's word list has to match its
        // text split at spaces, one to one. Runs of spaces collapse to one: "so  it goes" becomes
        // "so it goes" with the ranges 0-2, 2-5 and 5-10.
        for (int j = 0; j < pieces.size(); ++j) {
            const int start = int(text.size());
            if (j > 0)
                text += QLatin1Char(' ');
            text += pieces[j];
            QTextCharFormat format;
            format.setForeground(j == *highlightedWord ? highlight : dimmed);
            formats.append({ start, int(text.size()) - start, format });
        }
    }

    const double width = widthPixels;
    const double paddingH = 16 * r;
    const double paddingV = 8 * r;
    const CanvasText::Paragraph paragraph(text, font, Qt::AlignHCenter, width - 2 * paddingH, formats);
    const double textBoxHeight = paragraph.size().height() + 2 * paddingV;
    // One line is centred in the placement's share of the frame. Wrapped
    // lines make a texture (and a box) of their own rows, as tall as they
    // need and their rows allow, whose bottom edge is the one-line box's:
    // centred in the placement they would reach below it, and at the larger
    // sizes below the screen image. Lines past that are cut off.
    std::optional<double> grownTop;
    double grownHeight = 0;
    // A single line whose padded height exceeds the placement also gets rows of its own; otherwise
    // it would be cut at the placement's height.
    if (paragraph.lineCount() > 1 || std::ceil(textBoxHeight) > placedHeight) {
        const Rows rows = boxRows(
            f.rect, paragraph.heightOfLines(1) + 2 * paddingV, std::ceil(textBoxHeight), renderSize.height, f.screen);
        // The texture needs a whole number of rows to be shown texel for pixel. The height is
        // rounded and the top derived from it, so the bottom edge stays exactly where boxRows()
        // put it.
        grownHeight = std::round(rows.bottom - rows.top);
        grownTop = rows.bottom - grownHeight;
    }
    const bool grown = grownTop && grownHeight >= 1 && grownHeight <= limit;
    // Without a usable height the texture falls back to the placement's size, and shown() must
    // then not move it.
    if (!grown)
        grownTop.reset();
    QImage image = CanvasText::transparentImage(int(widthPixels), int(grown ? grownHeight : placedHeight));
    if (image.isNull())
        return std::nullopt;
    ++m_rasterizeCount;

    const double height = image.height();
    const double boxWidth = std::min(width, paragraph.size().width() + 2 * paddingH);
    const double boxHeight = std::min(height, textBoxHeight);
    // A box of its own rows fills its texture's rows.
    const QRectF box(
        (width - boxWidth) / 2, grown ? height - boxHeight : (height - boxHeight) / 2, boxWidth, boxHeight);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const double radius = 6 * r;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, CanvasText::colour(subtitle.backgroundColor));
    // Lines that do not fit the box are cut off at its text area.
    const QRectF textArea = box.adjusted(paddingH, paddingV, -paddingH, -paddingV);
    // Set only after the background is filled, so that the clip cuts the text and not the box with
    // its padding.
    painter.setClipRect(textArea);
    // The paragraph is laid out over the texture's width less the padding and
    // centres its lines, so it lines up with the centred box from x = padding.
    paragraph.draw(painter, QPointF(paddingH, textArea.y()), textColour);
    painter.end();

    auto texture = Gpu::Texture::fromImage(m_context, image);
    if (!texture)
        return std::nullopt;
    // The hash has to be computed as the lookups compute it, with -1 for the whole text; otherwise
    // the stored entry would never be hit.
    return CachedEntry { std::make_shared<const Gpu::Texture>(std::move(*texture)),
        contentHash(subtitle, highlightedWord.value_or(-1), f), CanvasText::inkBounds(image), grownTop };
}

// Returns null when the target cannot be created or the draw fails. The target takes the size of
// the first texture, and the caller has already checked that both sizes are equal.
std::shared_ptr<const Gpu::Texture> SubtitleRenderer::blend(
    const Gpu::Texture& from, const Gpu::Texture& to, float factor)
{
    auto target = Gpu::Texture::create(m_context, from.width(), from.height());
    if (!target)
        return nullptr;
    if (!Gpu::blendTextures(m_context, from, to, *target, factor))
        return nullptr;
    return std::make_shared<const Gpu::Texture>(std::move(*target));
}
