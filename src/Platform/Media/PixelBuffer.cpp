/*
 * Hands out BGRA images held in reference-counted storage, whose release callback decides what
 * becomes of the memory once the last handle is dropped. A fresh buffer's callback frees it, a
 * wrapped one's calls back to the owner, and a pooled one's puts it on the pool's idle list or
 * frees it when the list is full. Large images come from page mappings and smaller ones from the
 * heap, so freeing needs the byte count that was allocated. The pool's mutex guards its idle list
 * and its count of buffers in use, both also touched by callbacks on other threads.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <vector>

#include "Platform/Media/PixelBuffer.h"

struct PixelBuffer::Storage {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::function<void(uint8_t*)> release;

    // Runs on whichever thread drops the last handle, so a release callback must not depend on its
    // thread.
    ~Storage()
    {
        if (release)
            release(data);
    }
};

struct PixelBufferPool::Shared {
    std::mutex mutex;
    std::vector<uint8_t*> idle; // guarded by mutex
    int outstanding = 0; // guarded by mutex
    int maximumIdle = 8;
    size_t bytes = 0;

    ~Shared();
};

namespace {

// Rounds a row up to the next multiple of the alignment: a width of 1918 gives 7672 bytes, padded
// to 7680, while 1920 gives 7680 exactly and gets no padding.
int alignedRowBytes(int width)
{
    const int raw = width * 4;
    return (raw + PixelBuffer::kRowAlignment - 1) / PixelBuffer::kRowAlignment * PixelBuffer::kRowAlignment;
}

// Frames of 2 MiB and more are mapped in whole huge pages where the kernel
// offers them: a new 1080p frame then costs 4 page faults on its first
// write instead of about 2000, which in a virtual machine took 25 ms, enough
// to make the first frames after a seek or the start of playback late.
constexpr size_t kHugePage = size_t(2) << 20;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer build keeps every frame on the heap, where it guards the
// bytes around each against overruns.
constexpr bool kMapLargeFrames = false;
#else
constexpr bool kMapLargeFrames = true;
#endif

// A 1920 x 1080 frame of 8,294,400 bytes rounds up to four huge pages, 8,388,608 bytes.
size_t mappedBytes(size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

uint8_t* allocate(size_t bytes)
{
    if (kMapLargeFrames && bytes >= kHugePage) {
        // Twice the huge page over, to cut an aligned run out of it.
        const size_t length = mappedBytes(bytes);
        void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        auto* start = static_cast<uint8_t*>(mapped);
        // The mapping may start off a huge-page boundary. If it starts 1 MiB past one, the first 1
        // MiB is unmapped here and the spare 1 MiB behind the aligned run below, leaving exactly
        // `length` bytes for deallocate() to unmap.
        auto* aligned
            = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
        if (aligned > start)
            munmap(start, size_t(aligned - start));
        if (const size_t tail = size_t(start + kHugePage - aligned); tail > 0)
            munmap(aligned + length, tail);
        madvise(aligned, length, MADV_HUGEPAGE); // only a hint: small pages work as well
        return aligned;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding.
    return static_cast<uint8_t*>(std::aligned_alloc(PixelBuffer::kRowAlignment,
        (bytes + PixelBuffer::kRowAlignment - 1) / PixelBuffer::kRowAlignment * PixelBuffer::kRowAlignment));
}

// `bytes` must be the count given to allocate(): it chooses between munmap and free, and gives the
// length to unmap.
void deallocate(uint8_t* data, size_t bytes)
{
    if (!data)
        return;
    if (kMapLargeFrames && bytes >= kHugePage)
        munmap(data, mappedBytes(bytes));
    else
        std::free(data);
}

} // namespace

PixelBuffer PixelBuffer::create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const int stride = alignedRowBytes(width);
    const size_t bytes = static_cast<size_t>(stride) * height;
    uint8_t* data = allocate(bytes);
    if (!data)
        return {};
    auto storage = std::make_shared<Storage>();
    storage->data = data;
    storage->width = width;
    storage->height = height;
    storage->bytesPerRow = stride;
    storage->release = [bytes](uint8_t* p) { deallocate(p, bytes); };
    return PixelBuffer(std::move(storage));
}

PixelBuffer PixelBuffer::wrap(uint8_t* data, int width, int height, int bytesPerRow, std::function<void()> release)
{
    // A refused wrap still runs `release`, so the caller's memory is handed back on either path.
    if (!data || width <= 0 || height <= 0 || bytesPerRow < width * 4) {
        if (release)
            release();
        return {};
    }
    auto storage = std::make_shared<Storage>();
    storage->data = data;
    storage->width = width;
    storage->height = height;
    storage->bytesPerRow = bytesPerRow;
    if (release)
        storage->release = [release = std::move(release)](uint8_t*) { release(); };
    return PixelBuffer(std::move(storage));
}

int PixelBuffer::width() const
{
    return m_storage ? m_storage->width : 0;
}
int PixelBuffer::height() const
{
    return m_storage ? m_storage->height : 0;
}
int PixelBuffer::bytesPerRow() const
{
    return m_storage ? m_storage->bytesPerRow : 0;
}
uint8_t* PixelBuffer::data()
{
    return m_storage ? m_storage->data : nullptr;
}
const uint8_t* PixelBuffer::data() const
{
    return m_storage ? m_storage->data : nullptr;
}

void PixelBuffer::fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    if (isNull())
        return;
    // Blue lands in the lowest byte, which little-endian memory stores first: 1, 2, 3, 4 becomes
    // 0x04030201.
    const uint32_t pixel = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
    for (int y = 0; y < height(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(row(y));
        for (int x = 0; x < width(); ++x)
            p[x] = pixel;
    }
}

PixelBuffer PixelBuffer::clone() const
{
    if (isNull())
        return {};
    PixelBuffer copy = create(width(), height());
    if (copy.isNull())
        return {};
    // Copied row by row because a wrapped source can have a different row length from the copy;
    // padding is left out.
    for (int y = 0; y < height(); ++y)
        std::memcpy(copy.row(y), row(y), static_cast<size_t>(width()) * 4);
    return copy;
}

PixelBufferPool::Shared::~Shared()
{
    // No lock is needed: each handed-out buffer's callback holds a reference to this state, so by
    // now none is left to use it.
    for (uint8_t* p : idle)
        deallocate(p, bytes);
}

PixelBufferPool::PixelBufferPool(int width, int height, int maximumIdle)
    : m_width(width)
    , m_height(height)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->maximumIdle = maximumIdle;
    // For a size that is not positive `bytes` stays 0, which makeBuffer() and reserve() take as a
    // sign to do nothing.
    if (width > 0 && height > 0)
        m_shared->bytes = static_cast<size_t>(alignedRowBytes(width)) * height;
}

PixelBufferPool::~PixelBufferPool() = default;

PixelBuffer PixelBufferPool::makeBuffer()
{
    if (m_shared->bytes == 0)
        return {};
    uint8_t* data = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->idle.empty()) {
            data = m_shared->idle.back();
            m_shared->idle.pop_back();
        }
    }
    if (!data)
        data = allocate(m_shared->bytes);
    if (!data)
        return {};
    {
        // Counted only once there is memory, so a failed allocation leaves the count unchanged.
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->outstanding;
    }
    auto storage = std::make_shared<PixelBuffer::Storage>();
    storage->data = data;
    storage->width = m_width;
    storage->height = m_height;
    storage->bytesPerRow = alignedRowBytes(m_width);
    // The captured reference lives as long as the callback itself, so the mutex is unlocked before
    // the shared state can go.
    storage->release = [shared = m_shared](uint8_t* p) {
        std::lock_guard lock(shared->mutex);
        --shared->outstanding;
        if (static_cast<int>(shared->idle.size()) < shared->maximumIdle)
            shared->idle.push_back(p);
        else
            deallocate(p, shared->bytes);
    };
    return PixelBuffer(std::move(storage));
}

void PixelBufferPool::reserve(int count)
{
    if (m_shared->bytes == 0)
        return;
    int missing = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        // With a count of 12, a limit of 8 and 3 idle, 5 are made; a result of zero or less makes
        // none.
        missing = std::min(count, m_shared->maximumIdle) - static_cast<int>(m_shared->idle.size());
    }
    // Written outside the lock: buffers handed back meanwhile must not wait
    // for fresh memory either.
    std::vector<uint8_t*> made;
    for (int i = 0; i < missing; ++i) {
        uint8_t* data = allocate(m_shared->bytes);
        if (!data)
            break;
        std::memset(data, 0, m_shared->bytes);
        made.push_back(data);
    }
    std::lock_guard lock(m_shared->mutex);
    for (uint8_t* data : made) {
        // The limit is checked again, since buffers returned while the lock was free may have
        // filled the list.
        if (static_cast<int>(m_shared->idle.size()) < m_shared->maximumIdle)
            m_shared->idle.push_back(data);
        else
            deallocate(data, m_shared->bytes);
    }
}

int PixelBufferPool::outstandingCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->outstanding;
}
