// A serial work queue: one worker thread that runs submitted work in order,
// one item at a time. Capture sources use one per label ("com.zarne.norvella.mic",
// "com.zarne.norvella.camera.mask" …) so that their work never runs on the main
// thread and never runs concurrently with itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class SerialQueue {
public:
    // Starts the worker thread. The label names the thread for debuggers (the
    // kernel keeps only its first 15 bytes) and is what currentLabel() answers
    // on that thread.
    explicit SerialQueue(std::string label);
    // Runs every item already queued, then joins the worker. Must not be
    // called from the queue's own thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    // Queues `work` and returns at once. Any thread.
    void async(std::function<void()> work);
    // Queues `work` and blocks until it has run. From the queue's own thread
    // the work runs at once instead (waiting for itself would never end).
    void sync(const std::function<void()>& work);

    // The label of the queue or named thread running the caller, or "".
    static std::string_view currentLabel();
    // Names the calling thread (for threads that are not queues, such as a
    // device's read loop): sets the kernel name and what currentLabel() says.
    static void nameCurrentThread(const std::string& label);

private:
    void run();

    const std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};
