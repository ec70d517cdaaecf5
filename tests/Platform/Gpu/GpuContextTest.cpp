/*
 * Runs the GPU layer through a live context and checks what comes back by reading pixels into
 * memory. Most cases follow one path: make a texture from bytes or a QImage, draw into it or look
 * it up, then read it back and compare. The fixture hands each TEST_F a context that is current on
 * the calling thread, and creation, drawing and read-back depend on that. Results arrive as
 * std::expected, so a case asserts success before it dereferences the value and asserts failure
 * before it looks at the error. The last case does without the fixture and gives two threads a
 * context each.
 */
#include <array>
#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <QPainter>

#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/ImageKernels.h"
#include "Platform/Gpu/Pipeline.h"
#include "Platform/Gpu/RenderPass.h"
#include "Platform/Gpu/Texture.h"
#include "Platform/Gpu/TextureCache.h"
#include "Platform/Gpu/UniformBuffer.h"
#include "Shaders/ShaderLibrary.h"
#include "Support/GpuTest.h"

using namespace Gpu;

namespace {

// The same seed gives the same bytes on each run, so a failing comparison can be repeated. mt19937
// yields 32-bit values, of which the low eight bits are kept.
std::vector<unsigned char> randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random() & 0xff);
    return bytes;
}

// Only whether a texture was made, and why not.
std::expected<void, GpuError> made(std::expected<Texture, GpuError> texture)
{
    // Dropping the Texture lets creation calls share one result type with upload and readBack in
    // the table of refused calls.
    if (!texture)
        return std::unexpected(texture.error());
    return {};
}

} // namespace

TEST_F(GpuTest, ContextIsAnOpenGl33CoreContextWithoutDisplay)
{
    EXPECT_TRUE(m_context->isCurrent());
    EXPECT_FALSE(m_context->renderer().empty());
    const std::string version = m_context->version();
    // Stops here on an empty string, since the next lines index it. They read one digit on each
    // side of the dot: "4.6" gives major 4 and minor 6, which passes through the first half of the
    // condition.
    ASSERT_FALSE(version.empty());
    const int major = version[0] - '0';
    const int minor = version[2] - '0';
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3)) << version;
    EXPECT_GE(m_context->maxTextureSize(), 4096);
}

TEST_F(GpuTest, TexturesRoundTripWithAnyRowLength)
{
    // BGRA with padded rows in and differently padded rows out.
    const int width = 37;
    const int height = 23;
    // A row holds 37 * 4 = 148 bytes of pixels. It takes 160 bytes on the way in and 152 on the
    // way out, so code that used one stride for both, or assumed tight rows, would shift the rows
    // after the first.
    const int inStride = width * 4 + 12;
    const int outStride = width * 4 + 4;
    const auto input = randomBytes(static_cast<std::size_t>(inStride * height), 1);
    auto texture = Texture::fromPixels(*m_context, { input.data(), width, height, inStride });
    ASSERT_TRUE(texture) << texture.error().message();
    std::vector<unsigned char> output(static_cast<std::size_t>(outStride * height), 0xee);
    ASSERT_TRUE(texture->readBack(output.data(), outStride));
    // Compares the 148 pixel bytes of each row and leaves out the padding, which is random in the
    // input and 0xee in the output.
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(&input[static_cast<std::size_t>(y * inStride)],
                      &output[static_cast<std::size_t>(y * outStride)], static_cast<std::size_t>(width * 4)),
            0)
            << "row " << y;

    // A rectangle lands at its place in a larger frame; the rest stays, and
    // one reaching outside the texture is refused.
    std::vector<unsigned char> frame(static_cast<std::size_t>(outStride * height), 0xee);
    // The rectangle's first pixel belongs at byte 5 * 152 + 3 * 4 = 772 of the frame. readBack
    // gets this address with the stride of the whole frame, so each further row lands 152 bytes
    // on, under the one before.
    unsigned char* corner = &frame[static_cast<std::size_t>(5 * outStride + 3 * 4)];
    ASSERT_TRUE(texture->readBack(3, 5, 10, 4, corner, outStride));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The rectangle is half-open: 10 x 4 pixels from (3, 5) cover columns 3 to 12 and rows
            // 5 to 8.
            const bool inside = x >= 3 && x < 13 && y >= 5 && y < 9;
            const unsigned char* got = &frame[static_cast<std::size_t>(y * outStride + x * 4)];
            if (inside)
                ASSERT_EQ(std::memcmp(got, &input[static_cast<std::size_t>(y * inStride + x * 4)], 4), 0)
                    << x << "," << y;
            else
                ASSERT_EQ(got[0], 0xee) << x << "," << y;
        }
    // In a 37 x 23 texture these end at column 38, end at row 24, begin left of the first column,
    // and have no width.
    for (auto [x, y, w, h] : { std::array { 30, 0, 8, 1 }, { 0, 20, 1, 4 }, { -1, 0, 2, 2 }, { 0, 0, 0, 3 } })
        EXPECT_FALSE(texture->readBack(x, y, w, h, frame.data(), outStride)) << x << "," << y << " " << w << "x" << h;

    // One-channel masks with rows that are not a multiple of four bytes.
    const int maskWidth = 601;
    // Rows carry 601 mask bytes and 4 of padding. OpenGL aligns rows to four bytes unless told
    // otherwise, which would make them 604 bytes apart and skew both the upload and the tight
    // read-back.
    const auto mask = randomBytes(static_cast<std::size_t>(605 * 7), 2);
    auto maskTexture = Texture::fromPixels(*m_context, { mask.data(), maskWidth, 7, 605 }, PixelFormat::r8);
    ASSERT_TRUE(maskTexture) << maskTexture.error().message();
    // Exactly 601 * 7 bytes with no slack, so rows rounded up to 604 bytes would not fit.
    std::vector<unsigned char> maskOut(static_cast<std::size_t>(maskWidth * 7));
    ASSERT_TRUE(maskTexture->readBack(maskOut.data(), maskWidth));
    for (int y = 0; y < 7; ++y)
        ASSERT_EQ(std::memcmp(&mask[static_cast<std::size_t>(y * 605)],
                      &maskOut[static_cast<std::size_t>(y * maskWidth)], static_cast<std::size_t>(maskWidth)),
            0);
}

TEST_F(GpuTest, QImagesUploadAsPremultipliedBgraAndComeBackUnchanged)
{
    QImage drawn(64, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, the area around the shape would
    // differ from run to run.
    drawn.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is uploaded, so that drawing has
        // finished and nothing still paints on it.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(255, 120, 0, 160));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(4, 4, 50, 30), 8, 8);
    }
    auto texture = Texture::fromImage(*m_context, drawn);
    ASSERT_TRUE(texture) << texture.error().message();
    auto back = texture->toImage();
    ASSERT_TRUE(back);
    // An exact comparison, with no tolerance: the half-transparent fill and the antialiased edges
    // must survive without being multiplied by alpha a second time or divided by it.
    EXPECT_EQ(*back, drawn);

    // Other formats are converted on the way in; the first row stays the top.
    QImage rgb(8, 8, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    // One odd pixel in the top left corner shows orientation and channel order at once: a vertical
    // flip would move it to (0, 7), and swapped red and blue would read 50, 100, 200.
    rgb.setPixelColor(0, 0, QColor(200, 100, 50));
    auto converted = Texture::fromImage(*m_context, rgb);
    ASSERT_TRUE(converted);
    const QImage seen = *converted->toImage();
    EXPECT_EQ(seen.pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(seen.pixel(7, 7), qRgb(10, 20, 30));
}

TEST_F(GpuTest, BadSizesAndStridesAreRefusedWithAClearError)
{
    // Larger than what the uploads below describe (16 rows of 66 bytes are 1056 of 16384), so an
    // upload accepted by mistake fails the expectation and does not read past the array.
    const std::vector<unsigned char> pixels(64 * 64 * 4);
    struct Case {
        const char* what;
        std::function<std::expected<void, GpuError>()> call;
    };
    // The 16 x 16 target shared by the upload and read-back cases; a tight row is 64 bytes. Each
    // of those cases breaks one rule and keeps the other arguments valid.
    auto texture = Texture::create(*m_context, 16, 16);
    ASSERT_TRUE(texture);
    const Case cases[] = {
        { "zero width", [&] { return made(Texture::create(*m_context, 0, 16)); } },
        { "beyond the maximum", [&] { return made(Texture::create(*m_context, m_context->maxTextureSize() + 1, 4)); } },
        { "upload of another size",
            [&] {
                // A stride of 64 is enough for 15 pixels, so the width is the one thing wrong.
                return texture->upload(ImageView { pixels.data(), 15, 16, 64 });
            } },
        { "rows shorter than the width",
            [&] {
                return texture->upload(ImageView { pixels.data(), 16, 16, 60 });
            } },
        { "rows of part pixels",
            [&] {
                // 66 bytes are long enough for a row but are 16 and a half pixels.
                return texture->upload(ImageView { pixels.data(), 16, 16, 66 });
            } },
        { "no pixels",
            [&] {
                return texture->upload(ImageView { nullptr, 16, 16, 64 });
            } },
        { "null image", [&] { return made(Texture::fromImage(*m_context, QImage())); } },
        { "read-back rows too short",
            [&] {
                std::vector<unsigned char> out(16 * 16 * 4);
                // The vector has room for the whole image; it is the stride of 32, half a row,
                // that must be refused.
                return texture->readBack(out.data(), 32);
            } },
    };
    for (const auto& c : cases) {
        const auto result = c.call();
        // Must be an ASSERT: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().kind, GpuErrorKind::invalidArgument) << c.what << ": " << result.error().message();
    }
}

TEST_F(GpuTest, PipelinesComeFromTheShaderLibraryByName)
{
    for (const char* name : { "compositor_vertex", "compositor_fragment", "blend_textures", "mask_to_bgra",
             "downscale_bgra", "fill_black_bgra" })
        EXPECT_TRUE(Shaders::functionSource(name).has_value()) << name;

    // The vertex function exists, so the error has to come from the fragment name, and its message
    // must repeat that name.
    PipelineDescriptor missing { .vertexFunction = "compositor_vertex", .fragmentFunction = "no_such_function" };
    auto failed = Pipeline::create(*m_context, missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, GpuErrorKind::functionNotFound);
    EXPECT_NE(failed.error().message().find("no_such_function"), std::string::npos);

    // Every fragment function of the library compiles and links with the
    // full-frame vertex function.
    for (std::string_view name : Shaders::functionNames()) {
        // It is the vertex half of each pair and cannot serve as a fragment function.
        if (name == "compositor_vertex")
            continue;
        auto pipeline
            = m_context->pipeline({ .vertexFunction = "compositor_vertex", .fragmentFunction = std::string(name) });
        // The streamed part is evaluated only when the expectation fails, so error() is not called
        // on a pipeline that was built.
        EXPECT_TRUE(pipeline) << name << ": " << pipeline.error().message();
    }
    // The context keeps one pipeline per descriptor.
    const PipelineDescriptor blend { .vertexFunction = "compositor_vertex",
        .fragmentFunction = "blend_textures",
        .textureSlots = { { "fromTexture", 0 } } };
    // One dereference opens the expected and leaves the pointer to the pipeline, so this compares
    // identity: the second call must find the first one's pipeline.
    EXPECT_EQ(*m_context->pipeline(blend), *m_context->pipeline(blend));
}

TEST_F(GpuTest, UniformBuffersFeedTheirBlockAndMissingSlotsAreReported)
{
    // A bound uniform buffer instead of inline bytes: a solid red background.
    auto pipeline = m_context->pipeline({ .vertexFunction = "compositor_vertex",
        .fragmentFunction = "compositor_fragment",
        .uniformBlockSlots = { { "CompositorUniforms", 0 } } });
    ASSERT_TRUE(pipeline) << pipeline.error().message();
    // The block is addressed by byte offset divided by four: offset 64 is element 16 and offset
    // 132 is element 33. What is not set below stays zero.
    std::vector<float> block(432 / 4, 0.0f);
    block[0] = 8;
    block[1] = 8; // outputSize
    const int solid = 1;
    // The shader reads an integer here, so the bits of int 1 are copied. Assigning 1 to the float
    // element would store 0x3f800000 instead.
    std::memcpy(&block[52 / 4], &solid, 4); // backgroundType
    block[64 / 4] = 1.0f; // solidColor.r
    block[132 / 4] = 1.0f; // zoomScale
    auto buffer = UniformBuffer::create(*m_context, 432);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(buffer->update(block.data(), 432));
    // One byte more than the buffer was created with.
    EXPECT_FALSE(buffer->update(block.data(), 433));

    auto target = Texture::create(*m_context, 8, 8);
    ASSERT_TRUE(target);
    // Cleared to a colour other than the red in the uniforms, so red at (3, 3) can come only from
    // the draw.
    auto pass = RenderPass::begin(*m_context, *target, ClearColor { 0, 0, 1, 1 });
    ASSERT_TRUE(pass);
    pass->setPipeline(**pipeline);
    // Slot 0 is the number the descriptor gave to CompositorUniforms; the two must agree for the
    // block to reach the shader.
    pass->setUniformBuffer(0, *buffer);
    ASSERT_TRUE(pass->draw(Primitive::triangles, 0, 6));
    EXPECT_EQ(target->toImage()->pixel(3, 3), qRgb(255, 0, 0));

    auto bad = RenderPass::begin(*m_context, *target);
    ASSERT_TRUE(bad);
    bad->setPipeline(**pipeline);
    bad->setTexture(0, *target); // reading the texture being drawn into
    auto refused = bad->draw(Primitive::triangles, 0, 6);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GpuErrorKind::invalidArgument);
}

TEST_F(GpuTest, ScissoredDrawsTouchOnlyTheirRectangle)
{
    // Rows count from the top, as everywhere else in the layer.
    auto target = Texture::fromImage(*m_context, solidImage(40, 30, Qt::white));
    ASSERT_TRUE(target);
    auto pipeline
        = m_context->pipeline({ .vertexFunction = "compositor_vertex", .fragmentFunction = "fill_black_bgra" });
    ASSERT_TRUE(pipeline);
    // No clear colour is passed: the uploaded white has to survive the start of the pass, or the
    // checks outside the rectangle would mean nothing.
    auto pass = RenderPass::begin(*m_context, *target);
    ASSERT_TRUE(pass);
    pass->setPipeline(**pipeline);
    // Covers columns 10 to 17 and rows 5 to 8. The checks take two opposite corners and their
    // direct neighbours outside. Counted from the bottom of the 30 rows it would cover rows 21 to
    // 24 and leave (10, 5) white.
    pass->setScissor(ScissorRect { 10, 5, 8, 4 });
    ASSERT_TRUE(pass->draw(Primitive::triangles, 0, 6));
    const QImage image = *target->toImage();
    EXPECT_EQ(image.pixel(10, 5), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(17, 8), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(9, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(10, 4), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(18, 8), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(17, 9), qRgb(255, 255, 255));

    // Removing the scissor opens the whole target to the same pass, which goes on drawing after
    // the read-back in between.
    pass->setScissor(std::nullopt);
    ASSERT_TRUE(pass->draw(Primitive::triangles, 0, 6));
    EXPECT_EQ(target->toImage()->pixel(39, 29), qRgb(0, 0, 0));
}

TEST_F(GpuTest, TextureCacheReusesUnchangedImagesAndDropsTheLeastRecentlyUsed)
{
    TextureCache cache(2);
    const QImage image = solidImage(4, 4, Qt::red);
    auto first = cache.textureForImage(*m_context, image);
    auto again = cache.textureForImage(*m_context, image);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->get(), again->get());

    // The copy shares its pixels with the original until the next line writes to it.
    QImage changed = image;
    changed.setPixelColor(0, 0, Qt::blue); // detaches: a new cache key
    auto other = cache.textureForImage(*m_context, changed);
    ASSERT_TRUE(other);
    // first still holds its texture, so the address cannot have been reused and different pointers
    // do mean different textures.
    EXPECT_NE(other->get(), first->get());
    EXPECT_EQ(other->get()->toImage()->pixel(0, 0), qRgb(0, 0, 255));

    // A third entry in a cache of two pushes out the texture of the unchanged image, leaving
    // changed and "a". Looking up changed afterwards makes "a" the older of the two, so inserting
    // "b" drops "a". Without that refresh, changed would have gone.
    cache.insert("a", std::make_shared<Texture>(std::move(*Texture::create(*m_context, 2, 2))));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.textureForImage(*m_context, changed)->get(), other->get()); // still there, now most recent
    cache.insert("b", std::make_shared<Texture>(std::move(*Texture::create(*m_context, 2, 2))));
    EXPECT_EQ(cache.find("a"), nullptr); // least recently used went first
    EXPECT_NE(cache.find("b"), nullptr);
    EXPECT_FALSE(cache.textureForImage(*m_context, QImage()));
}

TEST_F(GpuTest, CallsWithoutTheContextCurrentFailInsteadOfTouchingAnotherContext)
{
    // Made while the context is current, so that the read-back below fails for want of a current
    // context and not for want of a texture.
    auto texture = Texture::create(*m_context, 4, 4);
    ASSERT_TRUE(texture);
    m_context->doneCurrent();
    EXPECT_FALSE(m_context->isCurrent());
    auto refused = Texture::create(*m_context, 4, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GpuErrorKind::contextNotCurrent);
    std::vector<unsigned char> out(64);
    EXPECT_FALSE(texture->readBack(out.data(), 16));

    // An object may die on a thread where its context is not current; its name
    // is deleted later, on the context's own thread.
    std::thread([moved = std::move(*texture)]() mutable { Texture dropped = std::move(moved); }).join();

    // The join above means the texture is already gone when the context becomes current here.
    // Creating another one afterwards shows that the context still works.
    ASSERT_TRUE(m_context->makeCurrent());
    m_context->finish();
    auto again = Texture::create(*m_context, 4, 4);
    EXPECT_TRUE(again);
}

TEST(GpuThreadsTest, TwoThreadsRenderAtTheSameTimeWithTheirOwnContexts)
{
    // Like the preview and an export: each thread owns a context and renders
    // frames of its own colour while the other does the same.
    constexpr int kFrames = 40;
    // Holds both threads until each has tried to create its context, so that the rendering
    // overlaps.
    std::barrier start(2);
    std::atomic<int> wrongFrames { 0 };
    std::atomic<int> failures { 0 };
    auto renderLoop = [&](QColor colour) {
        auto context = GpuContext::create();
        // Comes before the check for failure: a thread that returned without arriving would leave
        // the other one waiting for good.
        start.arrive_and_wait();
        if (!context) {
            ++failures;
            return;
        }
        // The context is declared before the textures, so on each way out they are destroyed
        // first, on the thread where it is current.
        auto& gpu = **context;
        auto from = Texture::fromImage(gpu, solidImage(160, 90, colour));
        auto to = Texture::fromImage(gpu, solidImage(160, 90, Qt::black));
        auto target = Texture::create(gpu, 160, 90);
        if (!from || !to || !target) {
            ++failures;
            return;
        }
        for (int frame = 0; frame < kFrames; ++frame) {
            // Factor 0 keeps the first texture whole, so the target must show this thread's
            // colour; black or the other thread's colour counts as a wrong frame.
            if (!blendTextures(gpu, *from, *to, *target, 0.0f)) {
                ++failures;
                return;
            }
            const auto image = target->toImage();
            if (!image || image->pixel(80, 45) != colour.rgb() || image->pixel(0, 89) != colour.rgb())
                ++wrongFrames;
        }
    };
    std::thread preview(renderLoop, QColor(255, 0, 0));
    std::thread exporter(renderLoop, QColor(0, 0, 255));
    preview.join();
    exporter.join();
    // Read after both joins, when no thread changes the counters any more.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongFrames.load(), 0);
}
