// The compositor's requests: failures with their domain, code and log line,
// black frames for a missing screen image, the geometry it reports back and
// the zoom-target marker of the editor.
#include "Compositor/CanvasRenderer.h"
#include "RenderingTestSupport.h"

namespace {

// The request keeps raw pointers to the context and the instruction held beside it. The three
// therefore live in one heap object that is passed around by unique_ptr: copying or moving the
// struct itself would leave the request pointing at the old members.
struct RequestParts {
    VideoCompositionRenderContext context;
    std::unique_ptr<VideoCompositionInstruction> instruction;
    VideoCompositionRequest request;
};

// A request at t outside the test fixture's helper, to break one part at a time.
std::unique_ptr<RequestParts> makeRequest(
    double t, const std::shared_ptr<ZoomClickCompositorConfig>& config, bool withScreen, bool withPool = true)
{
    // The size and the pool use the same frame constants, so a request built here is valid unless
    // a caller leaves a part out through the flags or replaces one afterwards.
    auto parts = std::make_unique<RequestParts>();
    parts->context.size = QSize(kFrameWidth, kFrameHeight);
    parts->context.frameDuration = MediaTime(1, 60);
    // Without this the context's pool stays null, which is how the first failure case leaves the
    // compositor with nowhere to take an output buffer from.
    if (withPool)
        parts->context.pool = std::make_shared<PixelBufferPool>(kFrameWidth, kFrameHeight, 2);
    parts->context.config = config;
    parts->instruction = std::make_unique<ZoomClickCompositorInstruction>(
        MediaTimeRange(MediaTime::zero(), MediaTime(60, 1)), kScreenTrack, std::nullopt, std::nullopt, false);
    parts->request.compositionTime = MediaTime::fromSeconds(t, 600);
    parts->request.instruction = parts->instruction.get();
    parts->request.renderContext = &parts->context;
    // The screen track has an entry either way. A missing screen image is an empty PixelBuffer
    // under the track's id, not an absent entry.
    parts->request.sourceFrames.emplace_back(kScreenTrack, withScreen ? pixelBufferOf(quadrants()) : PixelBuffer());
    return parts;
}

// Samples every fifth pixel of every seventh row, four bytes each with alpha last, so a mark
// smaller than that grid can slip through. Opaque matters as much as black: a zeroed buffer fails
// on its alpha of 0. A buffer without rows would pass, as nothing is compared.
bool isOpaqueBlack(const PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height(); y += 7) {
        const uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width(); x += 5) {
            if (row[4 * x] != 0 || row[4 * x + 1] != 0 || row[4 * x + 2] != 0 || row[4 * x + 3] != 255)
                return false;
        }
    }
    return true;
}

} // namespace

using CompositorRequestTest = CompositorRenderingTest;

TEST_F(CompositorRequestTest, FailuresCarryTheirCodeAndLogLine)
{
    LogCapture log(kCompositorCategory);
    struct Case {
        const char* what;
        // A function rather than ready parts, so each case builds its own request only when its
        // turn in the loop comes.
        std::function<std::unique_ptr<RequestParts>()> make;
        bool announceContext;
        int code;
        const char* message;
        const char* logLine;
    };
    const Case cases[] = {
        { "no output buffer", [&] { return makeRequest(1, m_config, true, false); }, true, -1,
            "Failed to create output buffer", "Failed to create output buffer at frame 1" },
        { "an instruction of another kind",
            [&] {
                auto parts = makeRequest(1, m_config, true);
                parts->instruction = std::make_unique<VideoCompositionInstruction>();
                // The assignment above destroyed the instruction the request was pointing at, so
                // the pointer has to be set again before rendering.
                parts->request.instruction = parts->instruction.get();
                return parts;
            },
            true, -2, "Invalid instruction type", "Invalid instruction type at frame 1" },
        { "no render context announced", [&] { return makeRequest(1, m_config, true); }, false, -4,
            "Invalid render context", "Invalid render context size" },
    };
    for (const Case& c : cases) {
        // A new compositor per case starts the frame count afresh. The log lines that end in "at
        // frame 1" and the count checked at the end of the loop both depend on that.
        ZoomClickCompositor compositor({ m_cursorImages.get(), {} });
        auto parts = c.make();
        // The request points at its context in every case, yet that alone is not enough: without
        // this call a request with a screen image ends in code -4.
        if (c.announceContext)
            compositor.renderContextChanged(parts->context);
        const auto result = compositor.render(parts->request);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().domain, "ZoomClickCompositor") << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what;
        EXPECT_EQ(result.error().message, c.message) << c.what;
        EXPECT_EQ(log.count(c.logLine, kCompositorCategory), 1) << c.what;
        // A failed request counts as a frame too.
        EXPECT_EQ(compositor.frameCount(), 1) << c.what;
    }

    // Before a render context exists a missing screen frame still gives a black frame.
    ZoomClickCompositor compositor({ m_cursorImages.get(), {} });
    // Same state as the -4 case except for the empty screen buffer. That one fails and this one
    // succeeds, so a missing screen image takes precedence over a missing render context.
    auto parts = makeRequest(1, m_config, false);
    const auto black = compositor.render(parts->request);
    ASSERT_TRUE(black.has_value());
    EXPECT_TRUE(isOpaqueBlack(*black));
}

TEST_F(CompositorRequestTest, WithoutACanvasRendererEveryRequestFails)
{
    LogCapture log(kCompositorCategory);
    int made = 0;
    ZoomClickCompositor::Services services;
    services.cursorImages = m_cursorImages.get();
    // The factory hands back null to play a machine without a usable renderer, and counts its
    // calls to show whether the compositor asks again.
    services.makeCanvasRenderer = [&] {
        ++made;
        return std::unique_ptr<CanvasRenderer>();
    };
    ZoomClickCompositor compositor(services);
    auto parts = makeRequest(1, m_config, true);
    compositor.renderContextChanged(parts->context);
    // Three requests against one compositor: the first meets the failed creation, the later two
    // must fail the same way from what the compositor remembers.
    for (int i = 0; i < 3; ++i) {
        const auto result = compositor.render(parts->request);
        ASSERT_FALSE(result.has_value());
        // The code is shared with the failed output buffer, so only the message tells the two
        // apart.
        EXPECT_EQ(result.error().code, -1);
        EXPECT_EQ(result.error().message, "Metal renderer not available");
    }
    EXPECT_EQ(made, 1); // never tried again
    EXPECT_EQ(log.count("Metal renderer not available at frame 1", kCompositorCategory), 1);
    // Unlike the black-frame line, which stops after five, this failure is still logged on a
    // repeat, with the number of the frame it hit.
    EXPECT_EQ(log.count("Metal renderer not available at frame 3", kCompositorCategory), 1);
}

TEST_F(CompositorRequestTest, AMissingScreenFrameRendersBlackAndIsLoggedFiveTimes)
{
    LogCapture log(kCompositorCategory);
    // With a null image the fixture's requests count as having no screen frame.
    m_screen = QImage();
    for (int i = 0; i < 8; ++i) {
        auto result = request(0.5 + i / 60.0);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(isOpaqueBlack(*result)) << i;
    }
    EXPECT_EQ(m_compositor->frameCount(), 8);
    // Frames 1 to 5 write a line and 6 to 8 stay silent, while all eight are rendered and counted.
    // The two checks below pin the edge of that limit.
    EXPECT_EQ(log.count("rendering black frame", kCompositorCategory), 5);
    EXPECT_EQ(log.count("(frame 5)", kCompositorCategory), 1);
    EXPECT_EQ(log.count("(frame 6)", kCompositorCategory), 0);
    // The composition goes on: the next frame with a screen image is drawn.
    m_screen = quadrants();
    EXPECT_PIXEL_NEAR(frame(1.0), 60, 40, QColor(Qt::red), 1);
}

TEST_F(CompositorRequestTest, CancellingLogsOnlyAfterFrames)
{
    LogCapture log(kCompositorCategory);
    m_compositor->cancelAllPendingRequests();
    // With no frame rendered there is nothing to report, so cancelling writes nothing at all.
    EXPECT_TRUE(log.texts(kCompositorCategory).empty());
    frame(1.0);
    frame(1.5);
    m_compositor->cancelAllPendingRequests();
    EXPECT_EQ(log.count("Compositor cancelled after 2 frames, last time: 1.500s", kCompositorCategory), 1);
    // Cancelling leaves the last successful time in place; it is not set back to zero.
    EXPECT_DOUBLE_EQ(m_compositor->lastSuccessfulTime(), 1.5);
}

TEST_F(CompositorRequestTest, TheRecordCarriesTheCanvasAndTheGeometryIsReported)
{
    {
        auto s = settings();
        // Origin and size are fractions of the screen image. The numbers differ from one another
        // so that a swapped component would show.
        s->cropRect = { { 0.1, 0.2 }, { 0.5, 0.6 } };
        s->screenCornerRadius = 10;
        s->screenShadowRadius = 12;
        s->screenShadowOpacity = 0.4;
    }
    // The block above has let go of the settings by now. Rendering reads the same settings and
    // writes its last geometry back into them.
    frame(1.0);
    const auto& u = m_compositor->lastUniforms();
    EXPECT_FLOAT_EQ(u.outputSize.x, kFrameWidth);
    EXPECT_FLOAT_EQ(u.screenRect.y, 18); // as the snapshot has it, bottom-left origin
    // The rectangle travels as x, y, width, height, so z is the crop's width of 0.5.
    EXPECT_FLOAT_EQ(u.cropRect.z, 0.5f);
    EXPECT_FLOAT_EQ(u.screenCornerRadius, 10);
    EXPECT_FLOAT_EQ(u.screenShadowOpacity, 0.4f);
    EXPECT_EQ(u.zoomEnabled, 0);
    EXPECT_FLOAT_EQ(u.zoomScale, 1.0f);
    EXPECT_EQ(u.hasBlurAnnotations, 0);
    auto s = settings();
    EXPECT_FALSE(s->lastZoomEnabled);
    // After the frame the settings hold the screen rectangle that was used, for callers that never
    // see the uniforms.
    EXPECT_EQ(s->lastScreenRect, (Rect { { 32, 18 }, { kScreenWidth, kScreenHeight } }));
}

TEST_F(CompositorRequestTest, TheZoomTargetMarkerShowsInTheEditorOnly)
{
    TimelineZoomRange range;
    range.id = Uuid::random();
    range.start = 0;
    range.end = 10;
    range.scale = 2;
    range.targetOffset = Point { 0.75, 0.25 };
    {
        auto s = settings();
        s->setZoomRanges({ range });
        // The selection goes by id, which is why the range needs one of its own above.
        s->selectedZoomRangeId = range.id;
    }
    frame(1.0);
    // At 1 s the range is active and selected, and the marker is still off: the edit overlays have
    // to be on as well.
    EXPECT_EQ(m_compositor->lastUniforms().showZoomTarget, 0); // export

    m_editOverlays = true;
    const QImage image = frame(1.0);
    EXPECT_EQ(m_compositor->lastUniforms().showZoomTarget, 1);
    EXPECT_FLOAT_EQ(m_compositor->lastUniforms().zoomTarget.x, 0.75f);
    // The marker's accent dot over the green quadrant at (224, 54).
    EXPECT_GT(channelDistance(image.pixel(224, 54), QColor(Qt::green)), 100);

    // The override wins over the range's own offset, 0.2 instead of 0.75, and stays set for the
    // frames that follow.
    settings()->zoomTargetLiveOverride = Point { 0.2, 0.3 };
    frame(1.0);
    EXPECT_FLOAT_EQ(m_compositor->lastUniforms().zoomTarget.x, 0.2f);
    // The editor's preview drawn smaller than its render size (a picture
    // a scrub passes by) keeps the marker where it was dragged.
    frame(1.0, QSize(kFrameWidth / 2, kFrameHeight / 2));
    EXPECT_EQ(m_compositor->lastUniforms().showZoomTarget, 1);
    // The target is a fraction of the picture, not a pixel position, so halving the output leaves
    // 0.2 as it is.
    EXPECT_FLOAT_EQ(m_compositor->lastUniforms().zoomTarget.x, 0.2f);
    // Override, selection and overlays are all still set. Only the time has left the range, which
    // ends at 10 s, and that alone hides the marker.
    frame(11.0);
    EXPECT_EQ(m_compositor->lastUniforms().showZoomTarget, 0);
}
