#include <QResizeEvent>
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

void AppWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!m_keepsCentreOnResize || !isVisible() || !event->oldSize().isValid() || event->spontaneous())
        return;
    // Half the change on each side. Division towards zero: a change and its
    // undoing move the window by the same amount, so that going back and
    // forth never walks it across the screen.
    const QSize change = event->size() - event->oldSize();
    if (!change.isNull())
        move(pos() - QPoint(change.width() / 2, change.height() / 2));
}

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    // Its sheets and dialogs come along, above it: raising the window alone
    // can put it over its own window-modal sheet (where the window manager
    // does not keep them in order), and the window then takes no input
    // while the sheet that holds it cannot be seen.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() || !child->isVisible())
            continue;
        child->raise();
        if (child->isModal())
            child->activateWindow();
    }
}
