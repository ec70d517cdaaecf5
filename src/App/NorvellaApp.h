// The application object: owns the process-wide services and the main window.
#pragma once

#include <QObject>
#include <QPointer>

#include <QMainWindow>
class Analytics;

class NorvellaApp : public QObject {
    Q_OBJECT
public:
    explicit NorvellaApp(QObject* parent = nullptr);
    ~NorvellaApp() override;

    // Sets up services and shows the main window. Main thread.
    void start();
    QMainWindow* mainWindow() const { return m_mainWindow; }

private:
    QPointer<QMainWindow> m_mainWindow;
    Analytics* m_analytics = nullptr;
};
