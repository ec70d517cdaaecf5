#include <QShowEvent>

#include "App/AppWindow.h"

AppWindow::AppWindow(WindowRole role, const QString& title, const QUrl& sessionFolder)
    : QMainWindow(nullptr)
    , m_role(role)
    , m_sessionFolder(sessionFolder)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
}

void AppWindow::setContent(QWidget* content)
{
    // takeCentralWidget() hands the old content back to us; deleteLater keeps
    // a content that is replacing itself from a slot of its own alive until
    // that slot has returned.
    if (QWidget* old = takeCentralWidget())
        old->deleteLater();
    setCentralWidget(content);
}

void AppWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_hasAppeared && !event->spontaneous()) {
        m_hasAppeared = true;
        emit appeared();
    }
}
