// The permission manager's checks and requests, and the lid-state monitor.
#include <gtest/gtest.h>

#include "EngineFakes.h"
#include "Recording/Engine/PermissionManager.h"

namespace {

struct PermissionFixture {
    PermissionFixture()
        : manager(
            services,
            [this]() -> QCoro::Task<std::expected<ShareableContent, CaptureError>> {
                co_return content.shareableContent();
            },
            analytics)
    {
        content.content.displays = { makeDisplay(1, QRectF(0, 0, 100, 100)), makeDisplay(2, QRectF(100, 0, 100, 100)) };
        Analytics::setShared(&analytics);
    }
    ~PermissionFixture() { Analytics::setShared(nullptr); }
    FakePermissionServices services;
    FakeCaptureContent content;
    RecordingAnalytics analytics;
    PermissionManager manager;
};

} // namespace

TEST(PermissionManagerTest, CheckOutcomes)
{
    {
        PermissionFixture f;
        f.services.screen = false;
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "Permission required. Grant access in System Settings, then restart the app.");
        EXPECT_TRUE(f.manager.hasError());
        EXPECT_FALSE(f.manager.hasMicrophonePermission()); // untouched although authorised
        ASSERT_EQ(f.analytics.events("permission_denied").size(), 1u);
        EXPECT_EQ(f.analytics.events("permission_denied")[0].properties["reason"], "screen_capture_not_granted");
    }
    {
        PermissionFixture f;
        f.content.content.displays.clear();
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "No displays found");
        EXPECT_EQ(f.analytics.events("permission_denied")[0].properties["reason"], "no_displays_found");
    }
    {
        PermissionFixture f;
        f.content.error = CaptureError { CaptureError::Kind::NoDisplayServer, "" };
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "Permission denied. Grant access in System Settings, then restart the app.");
        EXPECT_TRUE(f.analytics.events("permission_denied").empty());
        ASSERT_EQ(f.analytics.events("$exception").size(), 1u);
        EXPECT_EQ(f.analytics.events("$exception")[0].properties["context"], "permission_check");
    }
    {
        PermissionFixture f;
        f.services.accessibility = false;
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_FALSE(f.manager.hasError());
        EXPECT_EQ(f.manager.status(), "Ready (cursor tracking disabled - grant Accessibility permission)");
        const auto events = f.analytics.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().name, "permission_granted");
        EXPECT_EQ(events.front().properties["display_count"], 2);
        f.services.accessibility = true;
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "Ready");
        EXPECT_TRUE(f.manager.hasMicrophonePermission());
        EXPECT_TRUE(f.manager.hasCameraPermission());
    }
}

TEST(PermissionManagerTest, RequestsAskOnlyWhileUndetermined)
{
    PermissionFixture f;
    QCoro::waitFor(f.manager.requestMicrophonePermission()); // already authorised: the pane, no question
    EXPECT_EQ(f.services.accessRequests, 0);
    EXPECT_EQ(f.services.openedPanes, std::vector<QString> { PermissionManager::kMicrophonePane });
    f.services.camera = CaptureAuthorizationStatus::notDetermined;
    f.services.grantCamera = false;
    QCoro::waitFor(f.manager.requestCameraPermission());
    EXPECT_EQ(f.services.accessRequests, 1);
    EXPECT_FALSE(f.manager.hasCameraPermission());
    f.manager.requestScreenCaptureAccess(); // allowed already: no question, still the pane
    EXPECT_EQ(f.services.screenRequests, 0);
    EXPECT_EQ(f.services.openedPanes.back(), PermissionManager::kScreenCapturePane);
}

TEST(LidStateMonitorTest, PublishesChangesOnceAndStaysOpenWithoutALid)
{
    auto backend = std::make_unique<FakeLidBackend>();
    FakeLidBackend* lid = backend.get();
    lid->closed = true;
    LidStateMonitor monitor(std::move(backend));
    EXPECT_TRUE(monitor.isActive());
    EXPECT_TRUE(monitor.isClamshellClosed());
    int changes = 0;
    QObject::connect(&monitor, &LidStateMonitor::isClamshellClosedChanged, [&changes](bool) { ++changes; });
    lid->set(true); // unchanged: nothing published
    EXPECT_EQ(changes, 0);
    lid->set(false);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(monitor.isClamshellClosed());

    auto desktop = std::make_unique<FakeLidBackend>();
    desktop->present = false;
    desktop->closed = true;
    LidStateMonitor noLid(std::move(desktop));
    EXPECT_FALSE(noLid.isActive());
    EXPECT_FALSE(noLid.isClamshellClosed());

    LidStateMonitor inactive(nullptr);
    EXPECT_FALSE(inactive.isClamshellClosed());
}
