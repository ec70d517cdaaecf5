// Writes a session's "edits.json" off the main thread. One worker writes the
// documents it is given one at a time, in the order given; a document not yet
// started is replaced by a newer one for the same folder, so a burst of edits
// costs one write of the last document. Each finished write is kept as an
// outcome until the owner takes it on its own thread; the owner hears of new
// outcomes through `wrote`, which the worker calls and which must only post.
//
// A write never replaces an "edits.json" that changed on disk since the owner
// said what it found there (expect()) or since this writer's last write to
// it: another window or program wrote it, and its edits are not overwritten;
// the write fails with SessionFileError::Kind::changedOnDisk. A file removed
// meanwhile is written again.
//
// The public methods belong to the owner's thread. The worker outlives the
// writer when a write is still running at destruction after the bounded wait:
// it finishes the documents it holds and then ends.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Model/EditState.h"
#include "Platform/System/FileStamp.h"
#include "Timeline/SessionLoader.h"

class EditStateWriter {
public:
    using Save = std::function<std::expected<void, SessionFileError>(const EditState&, const std::filesystem::path&)>;

    struct Outcome {
        std::expected<void, SessionFileError> result;
        // A document of this write (or of one it replaced) asked for the
        // save time to be published.
        bool stamped = false;
    };

    // `save` runs on the worker (SessionLoader::saveEditState in the
    // application); `wrote` runs on the worker after each write.
    EditStateWriter(Save save, std::function<void()> wrote);
    // Waits up to `shutdownWait` for the documents held; a worker still busy
    // after that finishes on its own and no longer calls `wrote`.
    ~EditStateWriter();

    EditStateWriter(const EditStateWriter&) = delete;
    EditStateWriter& operator=(const EditStateWriter&) = delete;

    static constexpr std::chrono::milliseconds shutdownWait { 5000 };

    // "edits.json" in `folder` was `onDisk` (none: absent) when the owner
    // read it; later writes there check that it still is, or was last
    // written by this writer.
    void expect(const std::filesystem::path& folder, std::optional<FileStamp> onDisk);
    // Queues `state` for "edits.json" in `folder`; returns at once.
    void submit(EditState state, std::filesystem::path folder, bool stamp);
    // Blocks until every document given so far is written or `timeout`
    // passed; true when nothing is left to write.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    // The outcomes of the writes finished since the last call, oldest first.
    std::vector<Outcome> takeOutcomes();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};
