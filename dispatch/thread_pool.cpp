// The worker pool on the platform's threads (pthreads), not the C++
// library's, so that C programs link the library as they are: no
// allocation, no exceptions, no guarded statics.
//
// A job's parts are claimed through an atomic counter, so a worker takes
// the lock only to sit down at a job and to leave it. Workers without a job
// sleep: spinning a while first cost more than it saved on a shared machine
// (workers rushing for the lock at every post).
//
// Lifecycle: workers start on first need and stay, up to the most any job
// asked for. At exit they are told to leave and joined; a child of fork
// has none of them, and starts its own. On Windows the process's end stops
// them (there is no fork).
#include "dispatch/thread_pool.h"

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

// A posted job, on its caller's stack. The caller returns only when every
// part has ended and no worker sits at the job any more.
struct Job {
    const ParallelJob* work;
    std::atomic<uint32_t> next{0};  // the next part to claim
    std::atomic<uint32_t> done{0};  // parts ended
    uint32_t seated = 0;            // workers at the job (under the lock)
    bool listed = false;            // in the pool's list (under the lock)
    Job* later = nullptr;
};

struct Pool {
    pthread_mutex_t lock;
    pthread_cond_t posted;  // a job was posted, or the workers must leave
    pthread_cond_t ended;   // a worker left a job whose parts have all ended,
                            // or the last starting worker took the lock
    Job* jobs;              // jobs that may have parts left, oldest first
    pthread_t threads[kMaxWorkers];
    uint32_t started;   // threads[0, started) are running
    uint32_t starting;  // of them, those that have not yet taken the lock
    uint32_t sleeping;
    bool leaving;  // workers leave as soon as they see it
    bool closed;   // exit has begun: no workers start any more
};
Pool pool = {PTHREAD_MUTEX_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             nullptr,
             {},
             0,
             0,
             0,
             false,
             false};

// Small: the workers run row kernels, which keep a few vectors on the stack.
constexpr size_t kWorkerStack = size_t(1) << 20;

void unlist(Job* job) {
    if (!job->listed) return;
    for (Job** p = &pool.jobs; *p != nullptr; p = &(*p)->later) {
        if (*p == job) {
            *p = job->later;
            break;
        }
    }
    job->listed = false;
}

// Under the lock: a seat at the oldest job with parts left to claim and
// room for another worker; jobs with none left leave the list.
Job* seat() {
    Job* job = pool.jobs;
    while (job != nullptr) {
        Job* const later = job->later;
        if (job->next.load(std::memory_order_relaxed) >= job->work->parts) {
            unlist(job);
        } else if (job->seated < job->work->helpers) {
            ++job->seated;
            return job;
        }
        job = later;
    }
    return nullptr;
}

void runParts(Job* job) {
    const ParallelJob& work = *job->work;
    for (uint32_t part; (part = job->next.fetch_add(1, std::memory_order_relaxed)) < work.parts;) {
        work.run(work.context, part);
        job->done.fetch_add(1, std::memory_order_release);
    }
}

void* workerMain(void*) {
    pthread_mutex_lock(&pool.lock);
    if (--pool.starting == 0) pthread_cond_broadcast(&pool.ended);
    while (!pool.leaving) {
        if (Job* job = seat()) {
            pthread_mutex_unlock(&pool.lock);
            runParts(job);
            pthread_mutex_lock(&pool.lock);
            // After this the job may be gone: its caller may return.
            if (--job->seated == 0 && job->done.load(std::memory_order_acquire) == job->work->parts)
                pthread_cond_broadcast(&pool.ended);
            continue;
        }
        ++pool.sleeping;
        pthread_cond_wait(&pool.posted, &pool.lock);
        --pool.sleeping;
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

#if !defined(_WIN32)
// Tells the workers to leave and joins them. Not under the lock: they need
// it to leave.
void joinWorkers() {
    pthread_mutex_lock(&pool.lock);
    pool.leaving = true;
    pthread_cond_broadcast(&pool.posted);
    const uint32_t n = pool.started;
    pthread_mutex_unlock(&pool.lock);
    for (uint32_t i = 0; i < n; ++i) pthread_join(pool.threads[i], nullptr);
    pthread_mutex_lock(&pool.lock);
    pool.started = 0;
    pool.leaving = false;
    pthread_mutex_unlock(&pool.lock);
}

void atExit() {
    pthread_mutex_lock(&pool.lock);
    pool.closed = true;
    pthread_mutex_unlock(&pool.lock);
    joinWorkers();
}

// fork: the child has only the forking thread, and the pool's lock (held
// across the fork, so that the record is whole) is that thread's to free.
// No worker is left half started at the fork: a thread's start-up may hold
// locks of the C library or of a sanitizer's run-time, which the child
// would inherit locked.
void beforeFork() {
    pthread_mutex_lock(&pool.lock);
    while (pool.starting > 0) pthread_cond_wait(&pool.ended, &pool.lock);
}
void afterForkInParent() { pthread_mutex_unlock(&pool.lock); }
void afterForkInChild() {
    pool.jobs = nullptr;  // the jobs of the parent's other threads
    pool.started = 0;
    pool.starting = 0;
    pool.sleeping = 0;
    pool.leaving = false;
    pthread_cond_init(&pool.posted, nullptr);
    pthread_cond_init(&pool.ended, nullptr);
    pthread_mutex_unlock(&pool.lock);
}

#endif

pthread_once_t hooksOnce = PTHREAD_ONCE_INIT;
void installHooks() {
#if !defined(_WIN32)
    atexit(atExit);
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
#endif
    // Windows: the process's end has stopped the workers before the exit
    // handlers of a DLL run, and joining them there could wait on a lock a
    // stopped worker held.
}

// Under the lock: starts workers until there are `want` (or none can be
// started). They block every signal: signals are for the program's threads.
void startWorkers(uint32_t want) {
    if (pool.closed || pool.leaving || pool.started >= want) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kWorkerStack);
#if !defined(_WIN32)  // Windows delivers no signals to threads
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
    while (pool.started < want &&
           pthread_create(&pool.threads[pool.started], &attr, workerMain, nullptr) == 0) {
        ++pool.started;
        ++pool.starting;
    }
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    pthread_attr_destroy(&attr);
}

}  // namespace

void runParallel(const ParallelJob& work) {
    if (work.parts == 0) return;
    Job job;
    job.work = &work;
    const uint32_t helpers = work.helpers < work.parts - 1 ? work.helpers : work.parts - 1;
    if (helpers == 0) {
        runParts(&job);
        return;
    }
    // The hooks before the first worker, and outside the lock: fork takes
    // the lock through them.
    pthread_once(&hooksOnce, installHooks);
    pthread_mutex_lock(&pool.lock);
    startWorkers(helpers < kMaxWorkers ? helpers : kMaxWorkers);
    Job** tail = &pool.jobs;
    while (*tail != nullptr) tail = &(*tail)->later;
    *tail = &job;
    job.listed = true;
    // Woken after the lock is freed, so that they need not wait for it; one
    // broadcast costs less than a signal for each.
    const bool wakeAll = helpers > 1 && pool.sleeping > 1;
    const bool wakeOne = pool.sleeping > 0;
    pthread_mutex_unlock(&pool.lock);
    if (wakeAll)
        pthread_cond_broadcast(&pool.posted);
    else if (wakeOne)
        pthread_cond_signal(&pool.posted);
    // The caller's share: whatever no worker has claimed.
    runParts(&job);
    pthread_mutex_lock(&pool.lock);
    unlist(&job);
    while (job.seated > 0 || job.done.load(std::memory_order_acquire) < work.parts)
        pthread_cond_wait(&pool.ended, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

uint32_t availableCores() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return uint32_t(__builtin_popcountll(uint64_t(process)));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? uint32_t(info.dwNumberOfProcessors) : 1;
#else
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32_t(online) : 1;
#endif
}

}  // namespace qvx
