// The worker pool: every part of a job runs once and before runParallel
// returns, and the workers do take parts, on the first job and on later
// ones, whose workers are asleep when it is posted.
#include "dispatch/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A job that does not return fails the test within 30 s rather than at
// the suite's timeout.
void runWatched(const qvx::ParallelJob& job) {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(lock);
        if (!returned.wait_for(l, std::chrono::seconds(30), [&] { return done; })) {
            std::fprintf(stderr, "runParallel did not return within 30 s\n");
            std::abort();
        }
    });
    qvx::runParallel(job);
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
}

struct Counted {
    std::vector<int> runs;  // plain ints: the return orders every part before it
    std::atomic<uint32_t> outOfRange{0};
};

void countPart(void* context, uint32_t part) {
    Counted& c = *static_cast<Counted*>(context);
    if (part >= c.runs.size()) {
        c.outOfRange.fetch_add(1);
        return;
    }
    ++c.runs[part];
}

TEST(ThreadPool, EveryPartRunsOnceBeforeTheReturn) {
    struct Case {
        uint32_t parts, helpers;
    };
    const Case cases[] = {{1, 0},   {1, 5},
                          {2, 1},   {7, 3},
                          {5, 100}, {64, qvx::kMaxWorkers},
                          {300, 8}, {1000, qvx::kMaxWorkers}};
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("parts " + std::to_string(c.parts) + ", helpers " +
                         std::to_string(c.helpers) + ", round " + std::to_string(round));
            Counted counted;
            counted.runs.assign(c.parts, 0);
            runWatched({countPart, &counted, c.parts, c.helpers});
            EXPECT_EQ(counted.outOfRange.load(), 0u) << "a part index past the job's parts";
            for (uint32_t p = 0; p < c.parts; ++p) ASSERT_EQ(counted.runs[p], 1) << "part " << p;
        }
    }
    runWatched({countPart, nullptr, 0, 4});  // no parts: nothing runs
}

// Each part waits (a while at most) until a second thread has entered a
// part of the job, then records its thread.
struct Shared {
    std::mutex lock;
    std::set<std::thread::id> threads;
    bool timedOut = false;
};

void sharedPart(void* context, uint32_t) {
    Shared& s = *static_cast<Shared*>(context);
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.threads.insert(std::this_thread::get_id());
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.threads.size() >= 2) return;
            if (std::chrono::steady_clock::now() > until) {
                s.timedOut = true;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ThreadPool, WorkersTakePartsOfEveryJob) {
    // One helper (a sleeping worker is woken alone) and several (all are).
    for (uint32_t helpers : {1u, 3u, 7u}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("helpers " + std::to_string(helpers) + ", round " + std::to_string(round));
            Shared shared;
            runWatched({sharedPart, &shared, helpers + 1, helpers});
            ASSERT_FALSE(shared.timedOut) << "no worker took a part within 5 s";
            EXPECT_GE(shared.threads.size(), 2u);
            EXPECT_LE(shared.threads.size(), size_t(helpers) + 1);
        }
    }
}

}  // namespace
