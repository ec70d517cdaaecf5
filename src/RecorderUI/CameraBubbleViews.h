// The small views the camera bubble is built from: the live camera picture,
// the countdown backdrop (which flashes white when the capture starts) and
// the pulsing recording dot. Main thread.
#pragma once

#include <memory>

#include <QColor>
#include <QWidget>

class CameraPreview;

// The camera picture, scaled to fill the view (cropping what does not fit).
class CameraPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreviewView(QWidget* parent);
    // Replaces the shown preview (null shows black).
    void setPreview(std::shared_ptr<CameraPreview> preview);
    std::shared_ptr<CameraPreview> preview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<CameraPreview> m_preview;
    QMetaObject::Connection m_connection;
};

// A flat colour over the camera whose opacity can be animated.
class CountdownBackdropView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit CountdownBackdropView(QWidget* parent);
    static QColor restingColor() { return QColor(0, 0, 0, 128); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = restingColor();
    double m_opacity = 1;
};

// The red dot of the recording strip; pulses from the moment it is made.
class RecordingDotView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit RecordingDotView(QWidget* parent);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity = 1;
};
