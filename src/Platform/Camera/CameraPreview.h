// The live picture of a running camera for on-screen display (the camera
// bubble). The camera thread presents every frame; the main thread reads the
// newest one when it repaints. Frames that arrive faster than the main thread
// repaints replace each other.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QObject>

// Kept out of this header: moc cannot parse the C++20 library headers it needs.
struct CameraFrame;

class CameraPreview : public QObject {
    Q_OBJECT
public:
    explicit CameraPreview(QObject* parent = nullptr);
    ~CameraPreview() override;

    // Any thread. Keeps the frame and, unless a notification is already on
    // its way, schedules frameChanged() on the main thread.
    void present(const CameraFrame& frame);
    // The newest frame as an image sharing the frame's pixels (null before
    // the first frame). Any thread.
    QImage currentImage() const;

signals:
    // On the main thread, after one or more new frames.
    void frameChanged();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
