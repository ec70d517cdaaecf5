#include "Compositor/SliceWorkers.h"

#include <algorithm>

SliceWorkers::SliceWorkers(int threads)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

SliceWorkers::~SliceWorkers()
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void SliceWorkers::start(std::function<void(int)> part, int parts)
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_part = std::move(part);
        m_parts = std::max(parts, 0);
        m_nextPart = 0;
        m_donePart = 0;
    }
    m_changed.notify_all();
}

void SliceWorkers::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_donePart == m_parts; });
}

void SliceWorkers::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || m_nextPart < m_parts; });
        if (m_nextPart >= m_parts)
            return; // stopping, nothing left to run
        const int part = m_nextPart++;
        const std::function<void(int)>& job = m_part;
        lock.unlock();
        job(part);
        lock.lock();
        if (++m_donePart == m_parts)
            m_changed.notify_all();
    }
}
