// The library's worker threads: the only code that speaks to the platform's
// threads. A job is split into parts; the calling thread takes parts of its
// own job too, so a job always ends, whatever the workers are doing.
#ifndef QVX_DISPATCH_THREAD_POOL_H
#define QVX_DISPATCH_THREAD_POOL_H

#include <cstdint>

namespace qvx {

// The most workers the pool keeps; a job runs on at most this many beside
// its caller.
constexpr uint32_t kMaxWorkers = 63;

struct ParallelJob {
    void (*run)(void* context, uint32_t part);  // called once for each part
    void* context;
    uint32_t parts;
    // Workers that may run parts of this job at once, beside the caller
    // (at most kMaxWorkers).
    uint32_t helpers;
};

// Runs every part and returns when all have ended; the caller's own thread
// runs parts too. Workers are started on first need; where none can be
// started (or after exit has begun) the caller runs every part itself.
// The pool's lock orders each part before the return.
void runParallel(const ParallelJob& job);

// The cores this process may run on (its affinity mask), at least 1.
uint32_t availableCores();

}  // namespace qvx

#endif
