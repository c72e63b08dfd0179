/*
 * Spreads a path's calls over a pool of threads that draw item numbers from one atomic counter,
 * each with its own rows, while the calling thread shows progress and then joins them. runPath
 * returns only when every item is done, so the caller can select the next path between two calls.
 * It selects none itself: its path argument only labels the progress line.
 */
#include "tools/qvxinfo/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <qvx/codepath.h>

#include "support/platform.h"

namespace qvxinfo {
namespace {

float* alignedFloats(size_t count, size_t alignment) {
    void* p = qvx::platform::alignedAlloc(alignment, count * sizeof(float));
    if (!p) {
        std::fprintf(stderr, "qvxinfo: out of memory\n");
        std::exit(1);
    }
    return static_cast<float*>(p);
}

}  // namespace

CallRows::CallRows(size_t count, size_t alignment)
    : divisor(alignedFloats(count, alignment)),
      dividend(alignedFloats(count, alignment)),
      dst(alignedFloats(count, alignment)) {}

CallRows::~CallRows() {
    qvx::platform::alignedFree(divisor);
    qvx::platform::alignedFree(dividend);
    qvx::platform::alignedFree(dst);
}

// hardware_concurrency may return 0 when the count is unknown; the max then gives one thread. 64
// processors give 32.
Sweep::Sweep(const char* what, size_t runnable, int clearWidth)
    : what_(what),
      runnable_(runnable),
      clearWidth_(clearWidth),
      progress_(qvx::platform::isTerminal(stderr)),
      threads_(std::max(1u, std::min(std::thread::hardware_concurrency(), 32u))) {}

Sweep::~Sweep() {
    if (progress_) std::fprintf(stderr, "\r%*s\r", clearWidth_, "");
}

void Sweep::runPath(int32_t path, uint32_t items, size_t rowFloats, size_t alignment,
                    const Work& work) {
    std::atomic<uint32_t> next{0}, finished{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads_; ++t) {
        pool.emplace_back([&, t] {
            CallRows rows(rowFloats, alignment);
            // fetch_add returns the old value, so no item is handed out twice. Each thread stops
            // on its first number past the end.
            for (uint32_t i; (i = next.fetch_add(1)) < items;) {
                work(t, i, rows);
                finished.fetch_add(1);
            }
        });
    }
    while (progress_ && finished.load() < items) {
        // With one of four paths done and the second half way, (1 + 0.5) / 4 shows 37.5%.
        const double share = (done_ + finished.load() / double(items)) / runnable_;
        std::fprintf(stderr, "\rqvxinfo: %s, path %" PRId32 " %-12s %5.1f%%", what_, path,
                     qvxGetCodePathName(path), 100.0 * share);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& th : pool) th.join();
    ++done_;
}

}  // namespace qvxinfo
