/*
 * Opens a camera stream through the backend and fans each frame out to a preview and an optional
 * frame sink. Starting resolves the device, picks a frame size from what the backend reports,
 * wires the callbacks and only then opens the stream; stopping releases stream and preview
 * together. The size query follows the same lookup and choice without opening a stream.
 * Interruptions and runtime errors go to the log and to analytics or error capture.
 */
#include "Platform/Camera/CameraFrameSink.h"
#include "Platform/Camera/CameraPreview.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Recording/Devices/CameraCapture.h"

namespace {

std::optional<CameraDeviceInfo> lookUpCamera(CameraBackend& backend, const CameraDevice& device)
{
    const std::string wanted = device.uniqueID.toStdString();
    for (const CameraDeviceInfo& info : backend.devices()) {
        if (info.uniqueId == wanted)
            return info;
    }
    // A camera that is no longer listed is replaced by the default one, so the device in use may
    // differ from the one asked for. The result is empty only when there is no default either.
    return backend.defaultDevice();
}

QSizeF toSize(CameraFrameSize size)
{
    return QSizeF(size.width, size.height);
}

} // namespace

std::string CameraCaptureErrorValue::debugDescription() const
{
    switch (code) {
    case CameraCaptureError::captureSessionCreationFailed:
        return "captureSessionCreationFailed";
    case CameraCaptureError::cameraNotAvailable:
        return "cameraNotAvailable";
    case CameraCaptureError::cannotAddCameraInput:
        return "cannotAddCameraInput";
    case CameraCaptureError::cannotAddVideoOutput:
        return "cannotAddVideoOutput";
    }
    // Reached only for a value outside the listed cases; the switch has no default label, so
    // compilers can warn when a new case is left out.
    return "unknown";
}

QString localizedDescription(CameraCaptureError error)
{
    switch (error) {
    case CameraCaptureError::captureSessionCreationFailed:
        return QStringLiteral("Failed to create capture session");
    case CameraCaptureError::cameraNotAvailable:
        return QStringLiteral("Camera not available");
    case CameraCaptureError::cannotAddCameraInput:
        return QStringLiteral("Cannot add camera input");
    case CameraCaptureError::cannotAddVideoOutput:
        return QStringLiteral("Cannot add video output");
    }
    return {};
}

QString localizedDescription(const CameraStartError& error)
{
    if (const auto* own = std::get_if<CameraCaptureError>(&error))
        return localizedDescription(*own);
    return QString::fromStdString(std::get<CameraDeviceError>(error).message());
}

CameraCapture::CameraCapture(CameraBackend& backend, Analytics& analytics)
    : m_backend(backend)
    , m_analytics(analytics)
{
}

CameraCapture::~CameraCapture()
{
    stop();
}

std::expected<void, CameraStartError> CameraCapture::start(const CameraDevice& device, CameraFrameSink* delegate)
{
    // Ends any earlier stream first, so a repeated start never holds two streams, and every
    // failure below leaves the object without stream or preview.
    stop();
    const std::optional<CameraDeviceInfo> camera = lookUpCamera(m_backend, device);
    if (!camera)
        return std::unexpected(CameraCaptureError::cameraNotAvailable);

    // Neither size query is fatal: a failed list stays empty and a failed active size stays 1920 x
    // 1080, and the choice is made from those.
    std::vector<CameraFrameSize> offered;
    if (auto sizes = m_backend.frameSizes(camera->uniqueId))
        offered = std::move(*sizes);
    CameraFrameSize active { 1920, 1080 };
    if (auto size = m_backend.activeFrameSize(camera->uniqueId))
        active = *size;
    const CameraFrameSize wanted = chooseCaptureSize(offered, active);

    auto preview = std::make_shared<CameraPreview>();
    CameraStreamCallbacks callbacks;
    // The callbacks hold the preview themselves: it stays valid for the
    // stream's whole life even when the owner lets go of it first.
    // Runtime errors are reported once per stream: a camera that sends a run
    // of broken frames would otherwise flood the error reports.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    // The sink is captured as a bare pointer, so it must outlive the stream; null means preview
    // only. The preview gets each frame before the sink does.
    callbacks.onFrame = [preview, delegate](const CameraFrame& frame) {
        preview->present(frame);
        if (delegate)
            delegate->appendCameraFrame(frame);
    };
    // Cleared before the stream opens, because an interruption reported during opening would be
    // lost if the flag were reset afterwards. The callback shares ownership of the flag but holds
    // only the address of the analytics object, which must outlive the stream.
    m_interrupted->store(false);
    callbacks.onInterrupted = [interrupted = m_interrupted, analytics = &m_analytics] {
        interrupted->store(true);
        sessionWasInterrupted(*analytics);
    };
    callbacks.onRuntimeError = [reported](const CameraDeviceError& error) {
        // The exchange returns the previous value, so just the first error gets through, even if
        // two arrive at once. Each start makes a new flag, so a restarted camera can report again.
        if (!reported->exchange(true))
            sessionRuntimeError(&error);
    };
    auto stream = m_backend.openStream(camera->uniqueId, wanted, std::move(callbacks));
    if (!stream)
        return std::unexpected(stream.error());
    m_stream = std::move(*stream);
    m_preview = std::move(preview);
    // Taken from the opened stream rather than from the requested size, since the two may differ.
    m_captureSize = toSize(m_stream->frameSize());
    return {};
}

void CameraCapture::stop()
{
    // The stream is stopped before this object lets go of the preview. Repeated calls do nothing
    // more, and the last capture size and the interrupted flag are kept.
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    m_preview.reset();
}

QSizeF CameraCapture::captureSize(CameraBackend& backend, const CameraDevice& device)
{
    // Uses the same lookup and size choice as start(), so the answer is a forecast of the size
    // that start() will request.
    const std::optional<CameraDeviceInfo> camera = lookUpCamera(backend, device);
    if (!camera)
        return QSizeF(1920, 1080);
    auto active = backend.activeFrameSize(camera->uniqueId);
    auto offered = backend.frameSizes(camera->uniqueId);
    if (!offered) {
        qCCritical(
            Log::recording(), "Failed to create camera input for size check: %s", offered.error().message().c_str());
        // Without a size list there is nothing to choose from, so the active size is returned as
        // it stands, or 1920 x 1080 when that is unknown too.
        return active ? toSize(*active) : QSizeF(1920, 1080);
    }
    return toSize(chooseCaptureSize(*offered, active.value_or(CameraFrameSize { 1920, 1080 })));
}

void CameraCapture::sessionWasInterrupted(Analytics& analytics)
{
    qCCritical(Log::recording(), "Camera capture session was interrupted");
    analytics.capture(QStringLiteral("camera_session_interrupted"));
}

void CameraCapture::sessionRuntimeError(const CameraDeviceError* error)
{
    qCCritical(
        Log::recording(), "Camera capture session runtime error: %s", error ? error->message().c_str() : "unknown");
    if (error) {
        captureError(*error, QStringLiteral("camera_session_runtime_error"));
    } else {
        captureError(ErrorDescription { QStringLiteral("CameraCapture"), QStringLiteral("CameraCapture error -1") },
            QStringLiteral("camera_session_runtime_error"));
    }
}
