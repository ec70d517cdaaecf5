// Room for a list of hundreds of thousands of records (an hour's pointer
// events: some 35 MB) made in one go. The block is asked for in huge pages:
// a fresh block is otherwise filled in by one page fault per 4 KB as it is
// written, and those faults, not the records, were most of the time a long
// recording took to read and map (hundreds of milliseconds on a busy
// machine, against tens with huge pages). Where the system has none to give,
// the block is made of small pages as before. The block is then filled in
// by the kernel in one call rather than by a fault at each page as it is
// written: on a busy virtual machine each fault costs several times its
// work, and an hour's list took tens of milliseconds of faults even in
// huge pages, against a few in one call (Linux 5.14 on; elsewhere the pages
// come as they are written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <vector>

template <class T> void reserveLargeList(std::vector<T>& list, std::size_t count)
{
    list.reserve(count);
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    // Only the whole huge pages inside the block: its ends may share pages
    // with other blocks, and a small list gains nothing.
    const auto start = reinterpret_cast<std::uintptr_t>(list.data());
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (start + list.capacity() * sizeof(T)) & ~(kHugePage - 1);
    if (list.empty() && to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
        constexpr int MADV_POPULATE_WRITE = 23;
#endif
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
}
