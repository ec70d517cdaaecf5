// A few threads that run one job at a time split into parts (the rows of a
// frame, say), beside the thread that starts it, which may take parts too.
//
// A job costs each worker one wake-up and the owner at most one: parts are
// claimed without a lock, the workers sleep on their own condition and the
// owner is woken only when it waits for a job the workers finish. Nothing
// spins.
//
// Threads: start(), help() and wait() are called by one owner thread; the
// parts run on the workers and in help(). The destructor waits for a started
// job and joins every worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
    // Runs parts of the last started job that no worker has taken yet on the
    // calling thread; returns when none is left to take.
    void help();
    // Returns once every part of the last started job has run.
    void wait();

private:
    void work();
    // Claims and runs parts of job `job` (of `parts` parts) until none is left.
    void runParts(std::uint32_t job, int parts);

    // The job's number in the high half, the next part to claim in the low
    // half: a worker that comes late claims nothing of a newer job.
    std::atomic<std::uint64_t> m_claim { 0 };
    std::atomic<int> m_partsDone { 0 };
    std::function<void(int)> m_part; // written by the owner between jobs only
    int m_parts = 0; // likewise

    std::mutex m_mutex;
    std::condition_variable m_started; // the workers wait here for a job
    std::condition_variable m_finished; // the owner waits here for the last part
    std::uint32_t m_job = 0; // guarded by m_mutex
    bool m_ownerWaiting = false; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::vector<std::thread> m_threads;
};
