// The application's cursor stack: a guard pushes a cursor shape over the whole
// application while it lives and pops it when destroyed. Main thread.
#pragma once

#include <Qt>

class CursorGuard {
public:
    explicit CursorGuard(Qt::CursorShape shape);
    ~CursorGuard();
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

    // Replaces the shape this guard pushed, keeping its place on the stack.
    void change(Qt::CursorShape shape);

private:
    bool m_pushed = false;
};
