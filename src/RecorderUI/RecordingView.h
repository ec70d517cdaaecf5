// The recorder window's content after onboarding: the recording bar at its
// natural size. It turns the window that holds it into a small floating
// panel: no title bar or window buttons, not resizable, above ordinary
// windows, movable by dragging the bar's background, with a transparent frame
// cut to rounded corners of radius 16. It styles the window when it comes on
// screen and again whenever that window is activated.
//
// Only its own window is ever styled, found as the window that holds it, never
// by its title: the application's alerts carry the same title, and restyling
// one would hide it and end it without an answer.
// Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "RecorderUI/RecordingBarView.h"

class RecordingView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingView(RecordingBarView::Context context, QWidget* parent = nullptr);
    ~RecordingView() override;

    RecordingBarView* bar() const { return m_bar; }

    // Styles `window` as the floating recorder panel. Safe to call again: a
    // window already styled is left as it is.
    static void configureWindow(QWidget* window);
    // Whether `window` carries the recorder panel's style.
    static bool isConfigured(const QWidget* window);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Watches the window that holds the view now (activation, resizes).
    void watchWindow();

    RecordingBarView* m_bar = nullptr;
    QPointer<QWidget> m_watched;
};
