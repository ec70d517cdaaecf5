#include <condition_variable>
#include <deque>
#include <mutex>

#include "Platform/System/SerialQueue.h"
#include "Timeline/EditStateWriter.h"

struct EditStateWriter::Shared {
    struct Document {
        EditState state;
        std::filesystem::path folder;
        bool stamped = false;
    };

    Save save;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Document> queued; // guarded by mutex
    std::vector<Outcome> outcomes; // guarded by mutex
    std::function<void()> wrote; // guarded by mutex; cleared when the owner goes
    bool writing = false; // guarded by mutex
    bool stopping = false; // guarded by mutex

    bool idle() const { return queued.empty() && !writing; }

    void run()
    {
        SerialQueue::nameCurrentThread("com.zarne.norvella.edits-writer");
        for (;;) {
            Document document;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !queued.empty(); });
                if (queued.empty())
                    return; // stopping and drained
                document = std::move(queued.front());
                queued.pop_front();
                writing = true;
            }
            Outcome outcome { save(document.state, document.folder), document.stamped };
            std::function<void()> notify;
            {
                std::lock_guard lock(mutex);
                outcomes.push_back(std::move(outcome));
                writing = false;
                notify = wrote;
            }
            changed.notify_all();
            if (notify)
                notify();
        }
    }
};

EditStateWriter::EditStateWriter(Save save, std::function<void()> wrote)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->save = std::move(save);
    m_shared->wrote = std::move(wrote);
    // The worker holds the shared state itself, so it may finish after us.
    m_worker = std::thread([shared = m_shared] { shared->run(); });
}

EditStateWriter::~EditStateWriter()
{
    const bool idle = waitUntilIdle(shutdownWait);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->wrote = nullptr;
    }
    m_shared->changed.notify_all();
    if (idle)
        m_worker.join();
    else
        m_worker.detach();
}

void EditStateWriter::submit(EditState state, std::filesystem::path folder, bool stamp)
{
    {
        std::lock_guard lock(m_shared->mutex);
        auto& queued = m_shared->queued;
        if (!queued.empty() && queued.back().folder == folder) {
            // Not started yet: the newer document replaces it, keeping its
            // request for a save time.
            queued.back().state = std::move(state);
            queued.back().stamped = queued.back().stamped || stamp;
        } else {
            queued.push_back(Shared::Document { std::move(state), std::move(folder), stamp });
        }
    }
    m_shared->changed.notify_all();
}

bool EditStateWriter::waitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, timeout, [&] { return m_shared->idle(); });
}

std::vector<EditStateWriter::Outcome> EditStateWriter::takeOutcomes()
{
    std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->outcomes, {});
}
