// Independent parts of reading a long recording done side by side: on a
// busy machine one thread gets a share of one core, and an hour's session
// took most of a second to read on one. A part runs on the caller's thread
// as well, and the caller does a part itself where no thread can be had.
// Any thread; the parts run while the caller waits for all of them.
#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <vector>

namespace SideBySide {

// Calls part(i) for every i in [0, parts), side by side, and returns when
// all have returned. An exception of a part is rethrown here, after the
// other parts have ended.
template <class Part> void run(std::size_t parts, Part&& part)
{
    std::vector<std::future<void>> others;
    std::vector<std::size_t> unstarted;
    others.reserve(parts);
    for (std::size_t i = 1; i < parts; ++i) {
        try {
            others.push_back(std::async(std::launch::async, [&part, i] { part(i); }));
        } catch (const std::system_error&) {
            unstarted.push_back(i); // no thread to be had: done here
        }
    }
    std::exception_ptr failed;
    const auto here = [&](std::size_t i) {
        try {
            part(i);
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    };
    if (parts > 0)
        here(0);
    for (std::size_t i : unstarted)
        here(i);
    for (std::future<void>& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace SideBySide
