/*
 * Work handed in from other threads goes through a mutex-guarded deque to one worker, which takes
 * items from the front and runs them with the mutex released. A blocking call is an ordinary
 * queued item plus a promise that the caller waits on. Destruction raises a flag under the same
 * mutex, and the worker leaves once the deque is empty.
 */
#include <future>
#include <pthread.h>

#include "Platform/System/SerialQueue.h"

namespace {
thread_local std::string t_label;
}

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
    // Started in the body, when the mutex, deque and flag that run() uses are already constructed.
    m_thread = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this frame stays blocked until the item has run.
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

std::string_view SerialQueue::currentLabel()
{
    return t_label;
}

void SerialQueue::nameCurrentThread(const std::string& label)
{
    t_label = label;
    // The kernel keeps 15 bytes; the tail of a reverse-DNS label is the telling part.
    const std::string shortName = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void SerialQueue::run()
{
    nameCurrentThread(m_label);
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping and drained
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        // The mutex is free here, so an item may itself call async().
        item();
    }
}
