// Throughput of the media layer on screen-recording work:
//  - H.264 encode of BGRA frames at 1080p and 2160p with the screen stem's
//    settings (High profile, automatic level, 10 Mb/s average, 60 fps
//    expected, real-time tuning), sustained frames per second;
//  - BGRA -> YUV 4:2:0 conversion per frame, with the writer's converter settings;
//  - decode of a 1080p60 H.264 movie to BGRA frames.
// `media_bench --emit WxH N` writes the same N synthetic frames as raw BGRA to
// stdout, so that compare.sh can feed ffmpeg exactly what the encoder got.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/MediaWriterConversion.h"

namespace {

constexpr int kDistinctFrames = 8;

// Screen-like content: a soft gradient, a grid of "text" blocks whose pattern
// shifts per frame, and a moving window-sized rectangle.
PixelBuffer syntheticFrame(int width, int height, int index)
{
    PixelBuffer p = PixelBuffer::create(width, height);
    uint32_t seed = 12345u + static_cast<uint32_t>(index) * 7919u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>((x + index * 4) * 255 / (width + 64));
            row[x * 4 + 1] = static_cast<uint8_t>(y * 255 / height);
            row[x * 4 + 2] = 160;
            row[x * 4 + 3] = 255;
        }
    }
    for (int by = 0; by + 16 <= height; by += 24) {
        for (int bx = 0; bx + 8 <= width / 2; bx += 10) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0)
                continue;
            for (int y = by; y < by + 12; ++y)
                for (int x = bx; x < bx + 7; ++x)
                    std::memset(p.row(y) + x * 4, ((seed >> 8) & 1) ? 20 : 235, 3);
        }
    }
    const int rx = (index * 37) % std::max(1, width / 2) + width / 2 - width / 8;
    for (int y = height / 4; y < height / 2; ++y)
        for (int x = rx; x < std::min(width, rx + width / 4); ++x) {
            uint8_t* px = p.row(y) + x * 4;
            px[0] = 240, px[1] = 240, px[2] = 250;
        }
    return p;
}

std::vector<PixelBuffer> frames(int width, int height)
{
    std::vector<PixelBuffer> out;
    for (int i = 0; i < kDistinctFrames; ++i)
        out.push_back(syntheticFrame(width, height, i));
    return out;
}

std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("norvella-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// Frames encoded per run: enough for rate control and x264's look-ahead to
// settle, short enough to run in seconds.
int framesFor(int width)
{
    return width >= 3840 ? 120 : 360;
}

void encode(benchmark::State& state, int width, int height)
{
    const std::vector<PixelBuffer> source = frames(width, height);
    const int count = framesFor(width);
    for (auto _ : state) {
        const std::string path = tempPath("encode.mov");
        std::filesystem::remove(path);
        auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie);
        MediaWriterInput* input = *(*writer)->addVideoInput({ width, height, 10'000'000, H264Profile::High, 60 });
        input->setExpectsMediaDataInRealTime(true);
        (*writer)->startWriting();
        (*writer)->startSession(MediaTime::zero());
        for (int i = 0; i < count; ++i) {
            input->waitUntilReadyForMoreMediaData(60);
            input->appendPixelBuffer(source[i % kDistinctFrames], MediaTime(i, 60));
        }
        input->markAsFinished();
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        if ((*writer)->status() != MediaWriterStatus::Completed)
            state.SkipWithError("encode failed");
        writer->reset();
        std::filesystem::remove(path);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["fps"] = benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate);
}

void BM_EncodeH264Screen1080p60(benchmark::State& state)
{
    encode(state, 1920, 1080);
}
void BM_EncodeH264Screen2160p60(benchmark::State& state)
{
    encode(state, 3840, 2160);
}
BENCHMARK(BM_EncodeH264Screen1080p60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EncodeH264Screen2160p60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The writer's converter: BGRA to limited-range BT.709 4:2:0, bicubic, threaded.
void BM_ConvertBgraToYuv420(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<PixelBuffer> source = frames(width, height);
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", width, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", 0, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("libswscale cannot make this conversion");
        sws_freeContext(sws);
        return;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = width;
    yuv->height = height;
    av_frame_get_buffer(yuv, 0);
    int i = 0;
    for (auto _ : state) {
        const PixelBuffer& f = source[i++ % kDistinctFrames];
        const uint8_t* src[4] = { f.data(), nullptr, nullptr, nullptr };
        const int stride[4] = { f.bytesPerRow(), 0, 0, 0 };
        sws_scale(sws, src, stride, 0, height, yuv->data, yuv->linesize);
        benchmark::DoNotOptimize(yuv->data[0][0]);
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&yuv);
    sws_freeContext(sws);
}
BENCHMARK(BM_ConvertBgraToYuv420)
    ->Args({ 1920, 1080 })
    ->Args({ 3840, 2160 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The writer's own conversion of the same pictures, as used by every video
// stem and export; the portable rows for comparison.
template <bool Vector> void BM_WriterBgraToI420(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<PixelBuffer> source = frames(width, height);
    std::vector<uint8_t> y(size_t(width) * height), u(y.size() / 4), v(y.size() / 4);
    int i = 0;
    for (auto _ : state) {
        const PixelBuffer& f = source[i++ % kDistinctFrames];
        (Vector ? MediaWriterConversion::bgraToI420 : MediaWriterConversion::bgraToI420Portable)(f.data(),
            size_t(f.bytesPerRow()), width, height, y.data(), width, u.data(), width / 2, v.data(), width / 2);
        benchmark::DoNotOptimize(y[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriterBgraToI420<true>)->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriterBgraToI420<false>)->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond)->UseRealTime();

// Four seconds of a 1080p60 screen recording, written once per run and
// removed at exit: `keyFrameIntervalSeconds` apart, where given.
std::string writeStemFixture(const char* name, std::optional<double> keyFrameIntervalSeconds)
{
    const std::string p = tempPath(name);
    std::filesystem::remove(p);
    const std::vector<PixelBuffer> source = frames(1920, 1080);
    auto writer = MediaWriter::create(p, MediaFileType::QuickTimeMovie);
    VideoEncoderSettings settings { 1920, 1080, 10'000'000, H264Profile::High, 60 };
    if (keyFrameIntervalSeconds)
        settings.keyFrameIntervalSeconds = *keyFrameIntervalSeconds;
    MediaWriterInput* input = *(*writer)->addVideoInput(settings);
    (*writer)->startWriting();
    (*writer)->startSession(MediaTime::zero());
    for (int i = 0; i < 240; ++i) {
        input->waitUntilReadyForMoreMediaData(60);
        input->appendPixelBuffer(source[i % kDistinctFrames], MediaTime(i, 60));
    }
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    return p;
}

// Decoding a 1080p60 screen recording to BGRA, as the compositor's readers do.
const std::string& decodeFixture()
{
    static const std::string path = [] {
        const std::string p = writeStemFixture("decode.mov", std::nullopt);
        std::atexit([] { std::filesystem::remove(tempPath("decode.mov")); });
        return p;
    }();
    return path;
}

void BM_DecodeH264_1080p60ToBgra(benchmark::State& state)
{
    const std::string& path = decodeFixture();
    int64_t decoded = 0;
    for (auto _ : state) {
        auto asset = MediaAsset::open(path);
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        while (auto frame = (*reader)->nextVideoFrame())
            ++decoded;
    }
    state.SetItemsProcessed(decoded);
    state.counters["fps"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeH264_1080p60ToBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Key frames read alone, one after another at places a fast drag jumps
// between, as the player's key-frame readers read them for a scrub: time
// and fresh memory pages per key frame (a huge page counts as one).
const std::string& keyFrameFixture()
{
    static const std::string path = [] {
        const std::string p = writeStemFixture("keys.mov", 0.5);
        std::atexit([] { std::filesystem::remove(tempPath("keys.mov")); });
        return p;
    }();
    return path;
}

void BM_ReadKeyFrames1080p(benchmark::State& state)
{
    const std::string& path = keyFrameFixture();
    auto asset = MediaAsset::open(path);
    VideoReadSettings keyFramesOnly;
    keyFramesOnly.keyFramesOnly = true;
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID, keyFramesOnly);
    constexpr int kPlaces[] = { 5, 1, 7, 3, 6, 0, 4, 2 }; // key-frame intervals
    int64_t read = 0;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        for (int place : kPlaces) {
            auto frame = (*reader)->readKeyFrame(MediaTime(place * 30 + 10, 60));
            benchmark::DoNotOptimize(frame);
            read += frame ? 1 : 0;
        }
    }
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    state.counters["ms_per_key_frame"]
        = benchmark::Counter(double(read) / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["page_faults_per_key_frame"]
        = double(after.ru_minflt - before.ru_minflt) / double(std::max<int64_t>(read, 1));
    state.counters["key_frames"] = double(read);
}
BENCHMARK(BM_ReadKeyFrames1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int emit(const char* size, int count)
{
    int width = 0, height = 0;
    if (std::sscanf(size, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return 2;
    const std::vector<PixelBuffer> source = frames(width, height);
    std::vector<uint8_t> packed(static_cast<size_t>(width) * height * 4);
    for (int i = 0; i < count; ++i) {
        const PixelBuffer& f = source[i % kDistinctFrames];
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + static_cast<size_t>(y) * width * 4, f.row(y), static_cast<size_t>(width) * 4);
        if (std::fwrite(packed.data(), 1, packed.size(), stdout) != packed.size())
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--emit") == 0)
        return emit(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
