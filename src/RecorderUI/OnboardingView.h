// The first-run screen of the main window: a welcome, what Norvella can record
// here (camera, microphone, keystrokes, screen) with each one's state and,
// where one is not ready, a way to look again, and "Get Started", available
// once the screen can be recorded. Only the screen is required.
//
// The flags are the recording engine's (on Linux: a camera that opens, a
// microphone the sound server lists, an X display to capture, which is also
// where keystrokes are read). They are read again when the view is shown,
// whenever the application becomes active, and by a row's "Check Again".
// Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "RecorderUI/OnboardingModel.h"
#include "RecorderUI/RecorderShell.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class ScreenRecorder;

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    enum RowIndex { kCameraRow, kMicrophoneRow, kAccessibilityRow, kScreenRecordingRow };

    OnboardingView(
        ScreenRecorder& recorder, AccountStatus& account, std::function<void()> onComplete, QWidget* parent = nullptr);

    OnboardingModel::Flags flags() const;
    QPushButton* getStartedButton() const { return m_getStarted; }
    // The button of a row ("Check Again"); none while granted, and none for a
    // row with nothing to do.
    QPushButton* rowButton(int row) const;
    QString footnoteText() const;
    QList<OnboardingModel::Row> shownRows() const { return m_shownRows; }

    // Row actions.
    void checkCameraAgain();
    void checkMicrophoneAgain();
    void checkDisplayAgain();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void applyAppearance();
    // Asks the recorder to look for the device again, then marks the row as
    // looked at again and shows the answer.
    void lookAgain(QCoro::Task<> (ScreenRecorder::*request)(), bool OnboardingView::*checked);

    ScreenRecorder& m_recorder;
    AccountStatus& m_account;
    std::function<void()> m_onComplete;
    QWidget* m_rowsBox = nullptr;
    QList<QWidget*> m_rowWidgets;
    QList<QPushButton*> m_rowButtons;
    QList<OnboardingModel::Row> m_shownRows;
    QPushButton* m_getStarted = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_footnote = nullptr;
    bool m_checkedDisplayAgain = false;
    bool m_checkedCameraAgain = false;
    bool m_checkedMicrophoneAgain = false;
};
