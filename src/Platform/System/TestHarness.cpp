/*
 * Holds one process-wide atomic flag, which starts false and, once set, is not cleared here.
 */
#include <atomic>

#include "Platform/System/TestHarness.h"

namespace {
std::atomic<bool> g_underTests { false };
}

namespace TestHarness {
bool isRunningUnderTests()
{
    return g_underTests.load(std::memory_order_relaxed);
}
void markRunningUnderTests()
{
    g_underTests.store(true, std::memory_order_relaxed);
}
} // namespace TestHarness
