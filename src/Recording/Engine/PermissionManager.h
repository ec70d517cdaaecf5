// Which permissions the recorder holds (screen capture, watching input,
// microphone, camera), with a one-line status and the usage events
// "permission_granted" and "permission_denied". The recording controller owns
// one and mirrors what it finds. Main thread.
//
// There are no settings panes to send the user to: a microphone or camera
// that is refused comes with advice on what to do here instead.
#pragma once

#include <expected>
#include <functional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Platform/Capture/CaptureTypes.h"
#include "Recording/Engine/PermissionServices.h"

class Analytics;

class PermissionManager : public QObject {
    Q_OBJECT
public:
    using ContentQuery = std::function<QCoro::Task<std::expected<ShareableContent, CaptureError>>()>;

    // The status while the display cannot be captured (without and with the
    // reason the display gave), and once ready while input outside our own
    // windows is not watched (keystroke recording is off).
    static const QString kDisplayUnreachable;
    static const QString kDisplayUnreachableBecause; // %1: the reason
    static const QString kReadyWithoutOtherWindows;

    // `contentQuery` fetches the shareable content (without blocking the
    // main thread); `services` and `analytics` must outlive the manager.
    PermissionManager(
        PermissionServices& services, ContentQuery contentQuery, Analytics& analytics, QObject* parent = nullptr);

    bool hasScreenCapturePermission() const { return m_hasScreenCapturePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasCameraPermission() const { return m_hasCameraPermission; }
    // Whether microphones and cameras are there and usable, with what to do
    // when they are refused. A kind with no device at all is no refusal:
    // its permission flag stays true, as there is nothing to grant.
    const CaptureDeviceAccess& microphoneAccess() const { return m_microphoneAccess; }
    const CaptureDeviceAccess& cameraAccess() const { return m_cameraAccess; }
    QString status() const { return m_status; }
    bool hasError() const { return m_hasError; }

    QCoro::Task<> checkPermissions();
    // Nothing here asks the user: a request looks again (a device plugged
    // in, the user added to the device's group) and publishes what it finds.
    QCoro::Task<> requestMicrophonePermission();
    QCoro::Task<> requestCameraPermission();
    void requestScreenCaptureAccess();

private:
    void setStatus(const QString& status, bool hasError);
    void readDeviceAccess(CaptureDeviceKind kind);

    PermissionServices& m_services;
    ContentQuery m_contentQuery;
    Analytics& m_analytics;
    bool m_hasScreenCapturePermission = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasCameraPermission = false;
    CaptureDeviceAccess m_microphoneAccess;
    CaptureDeviceAccess m_cameraAccess;
    QString m_status = QStringLiteral("Checking permissions...");
    bool m_hasError = false;
};
