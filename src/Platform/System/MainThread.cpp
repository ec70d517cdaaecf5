/*
 * Hands work to the main thread by queueing it on the application object, which lives there. Work
 * posted from the main thread is queued as well, so it does not run inside the caller.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "Platform/System/MainThread.h"

void postToMain(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to deliver to: the process is ending
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void postToMain(const QObject* context, std::function<void()> work)
{
    // Tested when the work is due, not when it is posted. A null context looks like a destroyed
    // one, so its work is dropped.
    QPointer<const QObject> guard(context);
    postToMain([guard, work = std::move(work)] {
        if (guard)
            work();
    });
}

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
