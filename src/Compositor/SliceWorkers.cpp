#include <algorithm>

#include "Compositor/SliceWorkers.h"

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
    m_started.notify_all();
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
        m_partsDone.store(0, std::memory_order_relaxed);
        ++m_job;
        m_claim.store(std::uint64_t(m_job) << 32, std::memory_order_release);
    }
    // One worker is woken here and each wakes the next while parts are left:
    // waking them all at once costs this thread a wake-up per worker (and, on
    // a busy machine, its processor to the first of them).
    if (parts > 0)
        m_started.notify_one();
}

void SliceWorkers::help()
{
    std::uint32_t job;
    {
        std::lock_guard lock(m_mutex);
        job = m_job;
    }
    runParts(job, m_parts);
}

void SliceWorkers::wait()
{
    if (m_partsDone.load(std::memory_order_acquire) == m_parts)
        return;
    std::unique_lock lock(m_mutex);
    m_ownerWaiting = true;
    m_finished.wait(lock, [&] { return m_partsDone.load(std::memory_order_acquire) == m_parts; });
    m_ownerWaiting = false;
}

void SliceWorkers::runParts(std::uint32_t job, int parts)
{
    int ran = 0;
    std::uint64_t claim = m_claim.load(std::memory_order_acquire);
    while (std::uint32_t(claim >> 32) == job && int(std::uint32_t(claim)) < parts) {
        if (!m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel))
            continue; // `claim` now holds what another thread left
        m_part(int(std::uint32_t(claim)));
        ++ran;
        claim = m_claim.load(std::memory_order_acquire);
    }
    if (ran == 0 || m_partsDone.fetch_add(ran, std::memory_order_acq_rel) + ran != parts)
        return;
    // The last part of the job: wake the owner if it is waiting for it. The
    // lock orders this against the owner's check before it sleeps.
    std::lock_guard lock(m_mutex);
    if (m_ownerWaiting)
        m_finished.notify_one();
}

void SliceWorkers::work()
{
    std::uint32_t seen = 0;
    while (true) {
        int parts;
        {
            std::unique_lock lock(m_mutex);
            m_started.wait(lock, [&] { return m_stopping || m_job != seen; });
            if (m_job == seen)
                return; // stopping, nothing new to run
            seen = m_job;
            parts = m_parts;
        }
        const std::uint64_t claim = m_claim.load(std::memory_order_acquire);
        if (std::uint32_t(claim >> 32) == seen && int(std::uint32_t(claim)) + 1 < parts)
            m_started.notify_one();
        runParts(seen, parts);
    }
}
