#include "App/NorvellaApp.h"

#include "Platform/System/Analytics.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

NorvellaApp::NorvellaApp(QObject* parent) : QObject(parent)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Norvella"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvella"));
    QGuiApplication::setDesktopFileName(QStringLiteral("norvella"));
}

NorvellaApp::~NorvellaApp()
{
    delete m_mainWindow;
    if (m_analytics) {
        Analytics::setShared(nullptr);
        delete m_analytics;
    }
}

void NorvellaApp::start()
{
    Fonts::registerBundledFonts();
    if (!TestHarness::isRunningUnderTests()) {
        m_analytics = Analytics::makeConfigured();
        Analytics::setShared(m_analytics);
        Analytics::shared().capture(QStringLiteral("app_started"));
    }

    m_mainWindow = new QMainWindow;
    m_mainWindow->setWindowTitle(QStringLiteral("Norvella"));
    auto* placeholder = new QLabel(QStringLiteral("Norvella"), m_mainWindow);
    placeholder->setAlignment(Qt::AlignCenter);
    m_mainWindow->setCentralWidget(placeholder);
    m_mainWindow->resize(720, 120);
    m_mainWindow->show();
}
