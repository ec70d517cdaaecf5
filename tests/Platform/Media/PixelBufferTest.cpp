#include <set>

#include <gtest/gtest.h>

#include "Platform/Media/PixelBuffer.h"

// Small frames come from the heap, frames of 2 MiB and more from their own
// mapping (on the heap too in the sanitizer build): both are writable to the
// last byte, recycled by their pool and given back whole.
TEST(PixelBufferTest, SmallAndLargeBuffersAreWholeAndRecycled)
{
    for (const auto& [width, height] : { std::pair(64, 36), std::pair(1280, 720), std::pair(1920, 1080) }) {
        SCOPED_TRACE(width);
        PixelBuffer single = PixelBuffer::create(width, height);
        ASSERT_FALSE(single.isNull());
        single.fill(1, 2, 3, 4);
        EXPECT_EQ(single.row(height - 1)[width * 4 - 1], 4);

        PixelBufferPool pool(width, height, 2);
        std::set<const uint8_t*> handedOut;
        {
            PixelBuffer a = pool.makeBuffer();
            PixelBuffer b = pool.makeBuffer();
            PixelBuffer c = pool.makeBuffer(); // one over the idle limit: freed when returned
            c.fill(9, 9, 9, 9);
            EXPECT_EQ(c.row(height - 1)[width * 4 - 1], 9);
            handedOut = { a.data(), b.data(), c.data() };
        }
        EXPECT_EQ(pool.outstandingCount(), 0);
        PixelBuffer again = pool.makeBuffer();
        PixelBuffer other = pool.makeBuffer();
        EXPECT_TRUE(handedOut.count(again.data()) && handedOut.count(other.data()));
    }
}

TEST(PixelBufferTest, ReservedBuffersAreHandedOutFirstAndTheIdleLimitHolds)
{
    PixelBufferPool pool(1920, 1080, 3);
    pool.reserve(5); // capped at the idle limit
    std::set<const uint8_t*> reserved;
    {
        std::vector<PixelBuffer> taken;
        for (int i = 0; i < 3; ++i)
            taken.push_back(pool.makeBuffer());
        for (const PixelBuffer& buffer : taken)
            reserved.insert(buffer.data());
        EXPECT_EQ(reserved.size(), 3u);
    }
    // Topping up an already full pool makes nothing new.
    pool.reserve(3);
    std::vector<PixelBuffer> again;
    for (int i = 0; i < 3; ++i)
        again.push_back(pool.makeBuffer());
    for (const PixelBuffer& buffer : again)
        EXPECT_TRUE(reserved.count(buffer.data())) << "a reserved buffer was not reused";
    PixelBufferPool empty(0, 0);
    empty.reserve(2);
    EXPECT_TRUE(empty.makeBuffer().isNull());
}
