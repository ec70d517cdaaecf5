// The application's three decisions that no window can make: whether closing
// the last window quits, what a renewed launch (the desktop's "open" of a
// running application) brings forward, and whether a quit request may
// proceed while a recording runs or is being saved.
//
// The delegate knows the recorder from the moment the recorder exists, so a
// recording started from the tray while onboarding shows is protected too. It
// never owns the recorder: without one every rule is permissive. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class DialogPresenter;
class QWidget;
#include "App/RecorderControl.h"

class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { terminateNow, cancel, terminateLater };
    Q_ENUM(TerminateReply)
    // Whether the quit request may ask the user (menu, tray, window close) or
    // must not (a termination signal: nobody is there to answer).
    enum class Interaction { allowed, notAllowed };

    explicit AppDelegate(DialogPresenter& dialogs, QObject* parent = nullptr);

    void setRecorder(RecorderControl* recorder);
    RecorderControl* recorder() const { return m_recorder; }

    bool applicationShouldTerminateAfterLastWindowClosed() const;

    // `windows` in the application's order. Brings the first one forward and
    // answers false (handled); answers true when there is none, so that the
    // caller does the default (opens the recorder window).
    bool applicationShouldHandleReopen(const QList<QWidget*>& windows);

    // The quit guard. terminateLater means: a stop is being awaited;
    // terminationMayProceed() follows once the session folder is complete.
    TerminateReply applicationShouldTerminate(Interaction interaction, QWidget* alertParent = nullptr);

    // True between answering terminateLater and emitting terminationMayProceed.
    bool isTerminationPending() const { return m_terminationPending; }

signals:
    void terminationMayProceed();

private:
    void stopThenProceed();
    void proceedWhenFinished();
    void proceed();

    DialogPresenter& m_dialogs;
    QPointer<RecorderControl> m_recorder;
    bool m_terminationPending = false;
};
