/*
 * Works out the permission flags and the status line in stages: the display preflight, the content
 * query, then input watching and the devices. A stage that fails sets an error status and ends the
 * check, so the accessibility, microphone and camera flags keep what an earlier read left in them.
 * The separate microphone and camera requests share readDeviceAccess() with the full check but
 * leave the status alone.
 */
#include <QPointer>

#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Engine/PermissionManager.h"

// Nothing is granted on Linux: the screen is there to capture when the X
// display answers, so the messages say that it does not, and what it needs.
const QString PermissionManager::kDisplayUnreachable
    = QStringLiteral("The display cannot be reached. Norvella records an X11 session: start it there, then try again.");
const QString PermissionManager::kDisplayUnreachableBecause
    = QStringLiteral("The display cannot be reached (%1). Norvella records an X11 session.");
const QString PermissionManager::kReadyWithoutOtherWindows
    = QStringLiteral("Ready (clicks in other windows are recorded while Keystrokes is on)");

PermissionManager::PermissionManager(
    PermissionServices& services, ContentQuery contentQuery, Analytics& analytics, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_contentQuery(std::move(contentQuery))
    , m_analytics(analytics)
{
}

// Emits nothing, so the owner has to read the status and flags again once a check has finished.
void PermissionManager::setStatus(const QString& status, bool hasError)
{
    m_status = status;
    m_hasError = hasError;
}

QCoro::Task<> PermissionManager::checkPermissions()
{
    setStatus(QStringLiteral("Checking permissions..."), false);
    if (!m_services.screenCapturePreflight()) {
        m_hasScreenCapturePermission = false;
        setStatus(kDisplayUnreachable, true);
        m_analytics.capture(QStringLiteral("permission_denied"),
            { { QStringLiteral("reason"), QStringLiteral("screen_capture_not_granted") } });
        co_return;
    }
    // The manager may be destroyed while the query is pending; the guard is then null, and the
    // coroutine must leave before it touches a member.
    QPointer<PermissionManager> guard(this);
    const auto content = co_await m_contentQuery();
    if (!guard)
        co_return;
    if (!content) {
        m_hasScreenCapturePermission = false;
        const QString reason = QString::fromStdString(content.error().message());
        // An empty reason would leave empty brackets in the message, so the plain one is shown
        // then.
        setStatus(reason.isEmpty() ? kDisplayUnreachable : kDisplayUnreachableBecause.arg(reason), true);
        captureError(content.error(), QStringLiteral("permission_check"));
        co_return;
    }
    // The query can succeed and still list no display, which counts as denied although no error is
    // captured.
    if (content->displays.empty()) {
        m_hasScreenCapturePermission = false;
        setStatus(QStringLiteral("No displays found"), true);
        m_analytics.capture(
            QStringLiteral("permission_denied"), { { QStringLiteral("reason"), QStringLiteral("no_displays_found") } });
        co_return;
    }
    m_hasScreenCapturePermission = true;
    m_analytics.capture(
        QStringLiteral("permission_granted"), { { QStringLiteral("display_count"), int(content->displays.size()) } });
    m_hasAccessibilityPermission = m_services.isAccessibilityTrusted();
    readDeviceAccess(CaptureDeviceKind::audio);
    readDeviceAccess(CaptureDeviceKind::video);
    // Both outcomes are ready and without error: unwatched input changes only the wording.
    if (m_hasAccessibilityPermission)
        setStatus(QStringLiteral("Ready"), false);
    else
        setStatus(kReadyWithoutOtherWindows, false);
}

void PermissionManager::readDeviceAccess(CaptureDeviceKind kind)
{
    const CaptureDeviceAccess access = m_services.deviceAccess(kind);
    const bool allowed = access.state != CaptureDeviceAccess::State::refused;
    if (kind == CaptureDeviceKind::audio) {
        // Access and flag are stored together, so the advice matches the flag that callers test.
        m_microphoneAccess = access;
        m_hasMicrophonePermission = allowed;
    } else {
        m_cameraAccess = access;
        m_hasCameraPermission = allowed;
    }
}

QCoro::Task<> PermissionManager::requestMicrophonePermission()
{
    // A QCoro task starts running when called and nothing is awaited here, so the flag is already
    // up to date when the call returns.
    readDeviceAccess(CaptureDeviceKind::audio);
    co_return;
}

QCoro::Task<> PermissionManager::requestCameraPermission()
{
    readDeviceAccess(CaptureDeviceKind::video);
    co_return;
}

void PermissionManager::requestScreenCaptureAccess()
{
    // Leaves the flag and the status as they were; checkPermissions() has to run again to update
    // them.
    if (!m_services.screenCapturePreflight())
        m_services.requestScreenCaptureAccess();
}
