// Helpers of the rendering tests: a compositor over a small styled canvas
// driven through real requests, test pictures, pixel probes and the
// compositor's log category.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "Compositor/CursorImageCache.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Media/PixelBuffer.h"
#include "Support/GpuTest.h"
#include "Support/LogCapture.h"

// Track ids of the test requests.
inline constexpr int kScreenTrack = 1;
inline constexpr int kCameraTrack = 2;
inline constexpr int kMaskTrack = 3;

// The canvas most tests draw: a 320 x 180 frame, the 256 x 144 recording
// placed at x 32...288 and rows 18...162 (bottom-left origin y 18).
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 180;
inline constexpr int kScreenWidth = 256;
inline constexpr int kScreenHeight = 144;

const QColor kCanvasColour(51, 102, 153);

PixelBuffer pixelBufferOf(const QImage& image);
QImage imageOf(const PixelBuffer& buffer);
// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
QImage quadrants(int width = kScreenWidth, int height = kScreenHeight);

// Mean absolute channel difference of two images of one size inside `area`.
double meanDifference(const QImage& a, const QImage& b, QRect area);

QString artifactPath(const QString& fileName);

// A cursor event of `type` ("move", "click"...) with the arrow cursor.
TimelineCursorEvent cursorEvent(const char* type, double time, int x, int y);
// An annotation shown from 0 to 10 s.
TimelineAnnotation annotation(AnnotationShape shape, AnnotationColor colour, double strokeWidth = 4);

// The compositor's log category; a LogCapture made with it sees its debug
// messages too.
inline const QString kCompositorCategory = QStringLiteral("digital.zarne.norvella.Compositor");

// The overlay renderers' fixture: the bundled fonts and a GPU context.
class OverlayRendererTest : public GpuTest {
protected:
    // A derived SetUp() calls this under ASSERT_NO_FATAL_FAILURE.
    void SetUp() override;
    // The texture's pixels; fails the test (and is null) without them.
    static QImage pixelsOf(const Gpu::Texture* texture);
    // An overlay's ink (frame pixels) holds every texel of `pixels` drawn
    // over `rect` that is not transparent, a texel in from its edges, and
    // takes less than `largestShare` of the rectangle's width.
    static void expectInkHolds(const QImage& pixels, const Rect& rect, const Rect& ink, double largestShare);
};

class CompositorRenderingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The settings of the test canvas: solid background, nothing else on.
    ZoomClickCompositorConfig::Locked settings() { return m_config->lock(); }

    // One request at composition time t, rendered at `renderSize` (the
    // composition's output size when empty).
    std::expected<PixelBuffer, VideoCompositionError> request(double t, QSize renderSize = {});
    // The frame at t; fails the test when the request fails.
    QImage frame(double t, QSize renderSize = {});
    // The request at t handed to the compositor's rehearse().
    void rehearse(double t);
    // A new compositor in place of the one the frames so far were drawn by.
    void replaceCompositor();
    // Checks that a new compositor draws the frames at `times` exactly as
    // `drawn`: what a compositor carries from frame to frame left no trace.
    void expectDrawnAfresh(const std::vector<double>& times, const std::vector<QImage>& drawn);

    std::shared_ptr<ZoomClickCompositorConfig> m_config;
    std::shared_ptr<FakeCursorTheme> m_cursorTheme;
    std::unique_ptr<CursorImageCache> m_cursorImages;
    std::unique_ptr<ZoomClickCompositor> m_compositor;
    QImage m_screen;
    QImage m_camera;
    QImage m_mask;
    bool m_cameraTrack = false;
    bool m_maskTrack = false;
    bool m_editOverlays = false;

private:
    enum class Sent { Render, Rehearse };
    std::expected<PixelBuffer, VideoCompositionError> send(double t, QSize renderSize, Sent sent);

    QSize m_contextSize;
    VideoCompositionRenderContext m_context;
    struct SourceBuffer {
        qint64 key = 0;
        PixelBuffer buffer;
    };
    SourceBuffer m_cameraBuffer;
    SourceBuffer m_maskBuffer;
};
