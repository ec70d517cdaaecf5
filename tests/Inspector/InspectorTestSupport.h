// Shared helpers of the inspector tests: a log of reported events, waiting on
// a predicate, and pointer gestures on a widget through QTest.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

// The reports a test's callbacks received, in order, as short strings.
struct EventLog {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// Processes events until `done` holds or the deadline passes; the result of `done`.
inline bool processEventsUntil(
    const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A left-button drag on `widget` from `from` through `to`, in steps.
inline void dragOn(QWidget* widget, QPoint from, QPoint to, int steps = 5)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(widget, from + (to - from) * i / steps);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}
