// The thin microphone level bar inside the camera bubble: rises at once,
// falls by 15 % of the gap per update, turns yellow near the top and red for
// one second after a level above 0.9 (clipping). While the microphone is not
// being recorded it shows nothing of a level and says so in its place, on
// the system red. Main thread.
#pragma once

#include <memory>

#include <QColor>
#include <QWidget>

class QPainter;
class TimerHandle;
class TimerSource;

class MicLevelBarView : public QWidget {
    Q_OBJECT
public:
    explicit MicLevelBarView(QWidget* parent = nullptr);
    // Timers come from `timers` (a manual clock in tests); it must outlive the view.
    MicLevelBarView(TimerSource& timers, QWidget* parent);
    ~MicLevelBarView() override;

    // A new microphone level (plain RMS; 0 is silence, negatives count as 0).
    void updateLevel(float value);

    float level() const { return m_level; }
    bool isClipping() const { return m_isClipping; }

    // The microphone is not being recorded (gone, or its sound server gone):
    // the level falls to nothing at once, levels that still come are not
    // shown, and the bar reads "Microphone not recorded" until it is
    // recorded again.
    void setNotRecorded(bool notRecorded);
    bool isNotRecorded() const { return m_notRecorded; }
    static QString notRecordedText();

    // The filled share of the track for a level (a level of 0.4 fills it).
    static double fillFraction(float level);
    static QColor fillColor(double fraction, bool clipping);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintNotRecorded(QPainter& painter);

    TimerSource& m_timers;
    float m_level = 0;
    bool m_isClipping = false;
    bool m_notRecorded = false;
    std::unique_ptr<TimerHandle> m_clippingTimer;
};
