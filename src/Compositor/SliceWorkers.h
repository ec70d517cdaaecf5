// A few threads that run one job at a time split into parts (the rows of a
// frame, say), beside the thread that starts it.
//
// Threads: start() and wait() are called by one owner thread; the parts run
// on the workers. The destructor waits for a started job and joins every
// worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SliceWorkers {
public:
    explicit SliceWorkers(int threads);
    ~SliceWorkers();
    SliceWorkers(const SliceWorkers&) = delete;
    SliceWorkers& operator=(const SliceWorkers&) = delete;

    int threadCount() const { return int(m_threads.size()); }

    // Runs part(0) ... part(parts - 1) on the workers, in any order and at
    // once where threads are free; returns without waiting. A job still
    // running is waited for first.
    void start(std::function<void(int)> part, int parts);
    // Returns once every part of the last started job has run.
    void wait();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void(int)> m_part; // guarded by m_mutex
    int m_parts = 0; // guarded by m_mutex
    int m_nextPart = 0; // guarded by m_mutex
    int m_donePart = 0; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::vector<std::thread> m_threads;
};
