// A CaptureContent whose answer the test sets and whose replies can be held
// back, to look at a picker while it resolves a choice.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Platform/Capture/CaptureContent.h"

class FakeCaptureContent final : public CaptureContent {
public:
    std::expected<ShareableContent, CaptureError> shareableContent() override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        return m_answer;
    }

    void setAnswer(std::expected<ShareableContent, CaptureError> answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    // While held, every query waits (on its worker thread) until release().
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    ~FakeCaptureContent() override { release(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::expected<ShareableContent, CaptureError> m_answer = ShareableContent {};
    bool m_holding = false;
    int m_calls = 0;
};
