// BGRA frames shared between threads, and a pool that recycles them.
//
// A PixelBuffer is a cheap, copyable handle to one 32-bit B,G,R,A image (the
// byte order of QImage::Format_ARGB32_Premultiplied on little-endian
// machines). Copies share the pixels; the memory goes back to its pool (or is
// freed) when the last handle is dropped, so a capture thread can hand a frame
// to an encoder thread without copying it. Handles may be copied and dropped
// on any thread; writing the pixels while another thread reads them is the
// caller's business (a frame appended to a writer must not change afterwards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class PixelBufferPool;

class PixelBuffer {
public:
    // Rows start on this boundary so SIMD converters read whole vectors.
    static constexpr int kRowAlignment = 64;

    PixelBuffer() = default; // a null buffer

    // A new buffer outside any pool; contents are uninitialised.
    // Null when a side is not positive or the allocation fails.
    static PixelBuffer create(int width, int height);
    // Wraps memory owned elsewhere; `release` runs once when the last handle
    // goes (on whichever thread drops it).
    static PixelBuffer wrap(uint8_t* data, int width, int height, int bytesPerRow, std::function<void()> release);

    bool isNull() const { return !m_storage; }
    explicit operator bool() const { return !isNull(); }
    int width() const;
    int height() const;
    int bytesPerRow() const;
    uint8_t* data();
    const uint8_t* data() const;
    uint8_t* row(int y) { return data() + static_cast<ptrdiff_t>(y) * bytesPerRow(); }
    const uint8_t* row(int y) const { return data() + static_cast<ptrdiff_t>(y) * bytesPerRow(); }

    // Sets every pixel to one B,G,R,A value.
    void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a);
    // A deep copy (new memory, not from any pool).
    PixelBuffer clone() const;

    // True when both handles refer to the same pixels.
    friend bool operator==(const PixelBuffer& a, const PixelBuffer& b) { return a.m_storage == b.m_storage; }

    struct Storage;

private:
    friend class PixelBufferPool;
    explicit PixelBuffer(std::shared_ptr<Storage> storage)
        : m_storage(std::move(storage))
    {
    }
    std::shared_ptr<Storage> m_storage;
};

// Recycles buffers of one size. Thread-safe. Buffers handed out keep the
// pool's shared state alive, so they may outlive the pool object.
class PixelBufferPool {
public:
    // `maximumIdle` buffers are kept for reuse; more are freed when returned.
    PixelBufferPool(int width, int height, int maximumIdle = 8);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    // A buffer of the pool's size with undefined contents; null when memory
    // runs out or the size is not positive.
    PixelBuffer makeBuffer();
    // Makes `count` idle buffers ready (at most the idle limit), their memory
    // written once, so that the first buffers handed out need no fresh memory
    // from the system: the first frames of playback would wait for it.
    void reserve(int count);
    // Buffers currently handed out (for tests and diagnostics).
    int outstandingCount() const;

    struct Shared;

private:
    int m_width;
    int m_height;
    std::shared_ptr<Shared> m_shared;
};
