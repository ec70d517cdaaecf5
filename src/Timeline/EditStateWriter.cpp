#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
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
    // What each folder's "edits.json" is known to be; guarded by mutex
    std::map<std::filesystem::path, std::optional<FileStamp>> onDisk;
    std::function<void()> wrote; // guarded by mutex; cleared when the owner goes
    bool writing = false; // guarded by mutex
    bool stopping = false; // guarded by mutex

    bool idle() const { return queued.empty() && !writing; }

    std::expected<void, SessionFileError> write(const Document& document)
    {
        const std::filesystem::path path = document.folder / "edits.json";
        std::optional<std::optional<FileStamp>> known;
        {
            std::lock_guard lock(mutex);
            if (const auto it = onDisk.find(document.folder); it != onDisk.end())
                known = it->second;
        }
        // Checked just before the write: a change by someone else after it
        // is seen by the next one. A file that is gone holds nobody's edits
        // any more: the document is written again.
        const std::optional<FileStamp> now = FileStamp::of(path);
        if (known && now && now != *known) {
            SessionFileError error { SessionFileError::Kind::changedOnDisk, path, 0, {} };
            qCCritical(Log::timeline(), "Failed to save edits.json: %s", error.message().c_str());
            captureError(error, QStringLiteral("save_edit_state"));
            return std::unexpected(error);
        }
        auto saved = save(document.state, document.folder);
        if (saved && known) {
            std::lock_guard lock(mutex);
            onDisk[document.folder] = FileStamp::of(path);
        }
        return saved;
    }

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
            Outcome outcome { write(document), document.stamped };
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

void EditStateWriter::expect(const std::filesystem::path& folder, std::optional<FileStamp> onDisk)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->onDisk[folder] = onDisk;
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
