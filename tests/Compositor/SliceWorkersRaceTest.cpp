// SliceWorkers under ThreadSanitizer: each part of a job runs once, on one
// thread, and everything a part wrote is seen by the owner once wait() (or the
// destructor) returns; workers that come late to a job never take parts of
// the next one.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Compositor/SliceWorkers.h"

TEST(SliceWorkersTest, EveryPartOfEveryJobRunsOnceAndIsSeenAfterTheJob)
{
    struct Case {
        int threads;
        bool ownerHelps;
    };
    for (const Case c : { Case { 1, false }, Case { 1, true }, Case { 4, false }, Case { 4, true } }) {
        SliceWorkers workers(c.threads);
        EXPECT_EQ(workers.threadCount(), c.threads);
        for (int job = 0; job < 300; ++job) {
            const int parts = job % 7 == 0 ? 0 : 1 + job % 23;
            // Plain ints: a part run twice at once, or read before the job
            // is over, is a race the sanitizer reports.
            std::vector<int> runs(std::size_t(parts), 0);
            workers.start([&runs, job](int part) { runs[std::size_t(part)] += job + 1; }, parts);
            if (c.ownerHelps)
                workers.help();
            workers.wait();
            for (int part = 0; part < parts; ++part)
                ASSERT_EQ(runs[std::size_t(part)], job + 1)
                    << "job " << job << ", part " << part << ", " << c.threads << " threads";
        }
    }
}

TEST(SliceWorkersTest, StartingAJobWaitsForTheLastAndTheDestructorForTheCurrent)
{
    std::vector<int> first(8, 0);
    std::vector<int> second(8, 0);
    {
        SliceWorkers workers(3);
        // Slow parts keep the first job running while the second is started,
        // which is the case under test.
        const auto slow = [](std::vector<int>& runs) {
            return [&runs](int part) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++runs[std::size_t(part)];
            };
        };
        workers.start(slow(first), 8);
        workers.start(slow(second), 8); // the first job is still running
        EXPECT_EQ(first, std::vector<int>(8, 1));
    } // neither waited for nor helped: the destructor waits
    EXPECT_EQ(second, std::vector<int>(8, 1));
}
