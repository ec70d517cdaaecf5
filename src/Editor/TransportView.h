// The playback row: play/pause, the trim button, the current time, a
// position slider and the duration. It reads the window's player directly
// and calls its operations; it keeps no state. `currentTime` ticks reach only
// the time text and the slider, which is refreshed under a signal blocker so
// a tick never seeks. A press on the slider's groove jumps to the time under
// the pointer and goes on as a drag, as a scrubber does. Space is a window-wide shortcut for play/pause, which a
// focused text field takes first.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QShortcut;
class QSlider;
class TimelinePlayer;

class TransportView : public QWidget {
    Q_OBJECT
public:
    explicit TransportView(TimelinePlayer& player, QWidget* parent = nullptr);

    // The play/pause action: pause when playing (isPlaying false first),
    // else play.
    void togglePlayback();

    QPushButton* playButton() const { return m_play; }
    QPushButton* trimButton() const { return m_trim; }
    QSlider* positionSlider() const { return m_slider; }
    QLabel* currentTimeLabel() const { return m_current; }
    QLabel* durationLabel() const { return m_duration; }
    int paintCount() const { return m_paintCount; }

    // The slider works in milliseconds.
    static constexpr int sliderUnitsPerSecond = 1000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshPlayState();
    void refreshTrim();
    void refreshTime();
    void refreshDuration();

    TimelinePlayer& m_player;
    QPushButton* m_play = nullptr;
    QPushButton* m_trim = nullptr;
    QLabel* m_current = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_duration = nullptr;
    QShortcut* m_space = nullptr;
    int m_paintCount = 0;
};
