/*
 * Provides the media side of the export tests: generated WAV input, decoded audio, a simple
 * compositor and a summary of a finished movie. The test and the compositor share one control
 * object: the test sets delays, holds, failures or noise in it, and the compositor records there
 * what each frame request carried. After the export, probe() and readAllAudio() read the resulting
 * file back for comparison.
 */
#include <algorithm>
#include <cmath>
#include <fstream>

#include "ExportTestSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Support/DecodedAudio.h"

namespace exporttest {

namespace {
// Writes the lowest byte first, as WAV requires: 0x1234 in 2 bytes goes out as 0x34, 0x12. At most
// 4 bytes make sense, since the value has 32 bits.
void put(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}
} // namespace

// Writes 16-bit PCM. The signal is called once per frame with the frame index, and its value goes
// to every channel.
void writeWav(const std::filesystem::path& path, int sampleRate, int channels, std::int64_t frames,
    const std::function<double(std::int64_t)>& signal)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Two bytes per sample; the total has to fit the header's 32-bit size fields. One second of
    // stereo at 48000 Hz is 192,000 bytes.
    const std::uint32_t dataBytes = std::uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, channels, 2);
    put(out, sampleRate, 4);
    put(out, sampleRate * channels * 2, 4);
    put(out, channels * 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    for (std::int64_t i = 0; i < frames; ++i) {
        // Clamping keeps an overshoot from wrapping in 16 bits: 1.5 is written as 32767.
        const double v = std::clamp(signal(i), -1.0, 1.0);
        const auto sample = static_cast<std::int16_t>(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c)
            put(out, std::uint16_t(sample), 2);
    }
}

// Either output pointer may be null. A rate or channel count decoded as zero leaves the caller's
// variable as it was.
std::vector<float> readAllAudio(const std::filesystem::path& path, int* sampleRate, int* channels)
{
    DecodedAudio decoded = decodeAudio(path);
    if (sampleRate && decoded.sampleRate)
        *sampleRate = decoded.sampleRate;
    if (channels && decoded.channels)
        *channels = decoded.channels;
    return std::move(decoded.samples);
}

} // namespace exporttest

#include <cstring>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Compositor/ZoomClickCompositorInstruction.h"

namespace exporttest {

namespace {
// Copies the screen track into the output, or draws noise, with no effects applied. A null control
// is accepted and turns off recording, delays, holds and failures.
class CopyCompositor final : public VideoCompositor {
public:
    explicit CopyCompositor(std::shared_ptr<CopyCompositorControl> control)
        : m_control(std::move(control))
    {
    }

    void renderContextChanged(const VideoCompositionRenderContext& context) override
    {
        m_config = std::static_pointer_cast<ZoomClickCompositorConfig>(context.config);
    }

    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        // fetch_add returns the count before this frame, so indexes start at 0.
        const int index = m_control ? m_control->rendered.fetch_add(1) : 0;
        if (m_control && m_config) {
            // The locked access ends with this block, so the config is not held during the delay
            // or the hold below. The saw flags stay set once any frame sets them, while the cursor
            // scale is overwritten by each frame.
            auto fields = m_config->lock();
            m_control->sawSelection = m_control->sawSelection || fields->selectedAnnotationId.has_value()
                || fields->selectedZoomRangeId.has_value();
            m_control->sawHiddenCursor = m_control->sawHiddenCursor || !fields->showCursor;
            m_control->lastCursorScale = fields->cursorScale;
        }
        if (m_control) {
            if (const auto* i = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction))
                m_control->sawEditOverlays = m_control->sawEditOverlays || i->renderEditOverlays;
        }
        if (m_control && m_control->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_control->delayMs.load()));
        // Only the frame with this exact index stops. It announces itself through held, then
        // blocks its thread until released becomes true, or passes straight on if it already is.
        if (m_control && index == m_control->holdAtFrame) {
            m_control->held = true;
            m_control->released.wait(false);
        }
        // A negative value turns failures off; 0 fails from the first frame on.
        if (m_control && m_control->failFromFrame >= 0 && index >= m_control->failFromFrame)
            return std::unexpected(VideoCompositionError { "CopyCompositor", 7, "Frame could not be drawn" });
        const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
        if (!instruction)
            return std::unexpected(VideoCompositionError { "CopyCompositor", 1, "Not a compositor instruction" });
        PixelBuffer out = request.renderContext->newPixelBuffer();
        if (m_control && m_control->noise) {
            // Seeding from the index makes each frame differ yet repeat between runs. The + 1
            // keeps frame 0 from a zero seed, which these shifts would never leave.
            std::uint64_t state = 0x9E3779B97F4A7C15ull * std::uint64_t(index + 1);
            for (int y = 0; y < out.height(); ++y) {
                auto* dst = reinterpret_cast<std::uint64_t*>(out.row(y));
                for (int x = 0; x < out.width() / 2; ++x) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    // One 64-bit value covers two four-byte pixels, and the mask forces the top
                    // byte of both to 255.
                    dst[x] = state | 0xFF000000FF000000ull;
                }
            }
            return out;
        }
        const PixelBuffer screen = request.sourceFrame(instruction->screenTrackID);
        // A missing source frame gives a black picture, not an error, so the export carries on.
        if (screen.isNull()) {
            out.fill(0, 0, 0, 255);
            return out;
        }
        // Nearest-pixel scaling with integer division: from 240 to 120 wide, column 50 reads
        // column 100. Rounding down keeps the index inside the source.
        for (int y = 0; y < out.height(); ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(screen.row(y * screen.height() / out.height()));
            auto* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
            for (int x = 0; x < out.width(); ++x)
                dst[x] = src[x * screen.width() / out.width()];
        }
        return out;
    }

private:
    std::shared_ptr<CopyCompositorControl> m_control;
    std::shared_ptr<ZoomClickCompositorConfig> m_config;
};
} // namespace

// Each call makes a new compositor on the same control, so the frame count runs on across them.
VideoCompositorFactory copyCompositor(std::shared_ptr<CopyCompositorControl> control)
{
    return [control] { return std::make_unique<CopyCompositor>(control); };
}

// Counting frames makes ffprobe decode the whole file, so the count reflects readable frames. Only
// the first video and first audio stream are reported.
ProbeResult probe(const std::filesystem::path& path)
{
    ProbeResult r;
    QProcess ffprobe;
    ffprobe.start("ffprobe",
        { "-v", "error", "-count_frames", "-show_streams", "-of", "json", QString::fromStdString(path.string()) });
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
        r.error = ffprobe.readAllStandardError().toStdString();
        return r;
    }
    const QJsonArray streams = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())["streams"].toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject s = value.toObject();
        if (s["codec_type"] == "video" && r.videoCodec.empty()) {
            r.videoCodec = s["codec_name"].toString().toStdString();
            r.videoProfile = s["profile"].toString().toStdString();
            r.pixelFormat = s["pix_fmt"].toString().toStdString();
            r.width = s["width"].toInt();
            r.height = s["height"].toInt();
            // The rate arrives as a fraction, such as 30000/1001 for about 29.97. A zero
            // denominator leaves the field at its default.
            const QStringList rate = s["r_frame_rate"].toString().split('/');
            if (rate.size() == 2 && rate[1].toDouble() > 0)
                r.frameRate = rate[0].toDouble() / rate[1].toDouble();
            // ffprobe gives this count as a JSON string, unlike width and height, so it is
            // converted from text.
            r.frameCount = s["nb_read_frames"].toString().toLong();
        } else if (s["codec_type"] == "audio" && !r.hasAudio) {
            r.hasAudio = true;
            r.audioCodec = s["codec_name"].toString().toStdString();
            r.sampleRate = s["sample_rate"].toString().toInt();
            r.channels = s["channels"].toInt();
            r.audioBitRate = s["bit_rate"].toString().toLong();
        }
    }
    r.ok = true;
    return r;
}

} // namespace exporttest
