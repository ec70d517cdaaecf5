// The one way results reach the main (GUI) thread.
#pragma once

#include <functional>

class QObject;

// Runs `work` on the main thread's event loop, after the current event, from
// any thread. With a `context`, the work is dropped when the context object is
// destroyed before it runs. Never blocks.
void postToMain(std::function<void()> work);
void postToMain(const QObject* context, std::function<void()> work);

// True on the thread that owns the QCoreApplication.
bool isMainThread();
