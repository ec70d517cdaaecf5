// SIGTERM and SIGINT turned into a Qt signal on the main thread (through a
// self-pipe), so that a termination request from the system or a terminal
// goes through the application's quit decision instead of killing a
// recording mid-write. One instance per process.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; they are restored to the default when this
    // object is destroyed. Main thread, after the Qt application exists.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_installed; }

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
