// The small badge at the top centre of an editor window: "Saved" for a moment
// after each save, "Not saved" (with the reason as its tooltip) for as long as
// the last save failed. It fades in and out over 0.2 s and lets every click
// through to what lies under it.
// Main thread.
#pragma once

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

class SaveIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SaveIndicator(QWidget* parent = nullptr);

    // "Saved" shown (true) or hidden.
    void setSavedShown(bool shown);
    // A failed save's message, or empty once a save succeeded.
    void setSaveError(const QString& message);

    bool isShowingSaved() const { return m_savedShown; }
    // What the badge says now ("Saved", "Not saved" or empty when hidden).
    QString text() const;
    // Where the fade is heading (0 or 1).
    double targetOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update();

    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    bool m_savedShown = false;
    QString m_error;
};
