// With one screen nothing is dimmed and a flash schedules nothing.
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "Platform/System/Clock.h"
#include "RecorderUI/RecordingOverlays.h"
#include "Recording/Trackers/CaptureMode.h"

TEST(RecordingOverlaysOneScreen, NothingToDim)
{
    // The test depends on this: a second screen would get a dim panel.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    ManualClock clock;
    RecordingOverlays overlays(clock, clock, RecordingOverlays::Fades::on);
    const QRectF screen = QRectF(QGuiApplication::primaryScreen()->geometry());
    overlays.flashOtherScreens(screen);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    // Fades are on, so a panel would have started a timer. A count of zero shows that neither a
    // fade nor a later removal is pending.
    EXPECT_EQ(clock.activeTimerCount(), 0u);
    overlays.showForRecording(std::nullopt, screen);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
}
