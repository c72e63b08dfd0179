// The worker pool on the platform's threads (pthreads), not the C++
// library's, so that C programs link the library as they are: no
// allocation, no exceptions, no guarded statics. Everything the pool shares
// is under one lock; a job's parts are large (a band of image rows), so the
// lock is taken a few times per part at most.
//
// Lifecycle: workers start on first need and stay, waiting on a condition
// variable, up to the most any job asked for. At exit they are told to
// leave and joined; a child of fork has none of them, and starts its own.
#include "dispatch/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace qvx {
namespace {

// A posted job: its parts are claimed in order, under the pool's lock.
struct Job {
    const ParallelJob* work;
    uint32_t next;     // the next part to claim
    uint32_t done;     // parts ended
    uint32_t running;  // parts that workers are running now
    Job* later;        // the list of jobs with parts left to claim
};

struct Pool {
    pthread_mutex_t lock;
    pthread_cond_t posted;  // a job was posted, or the workers must leave
    pthread_cond_t ended;   // a worker ended the last part of a job
    Job* jobs;              // jobs with parts left, oldest first
    pthread_t threads[kMaxWorkers];
    uint32_t started;  // threads[0, started) are running
    bool leaving;      // workers leave as soon as they see it
    bool closed;       // exit has begun: no workers start any more
};
Pool pool = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
             nullptr, {}, 0, false, false};

// Small: the workers run row kernels, which keep a few vectors on the stack.
constexpr size_t kWorkerStack = size_t(1) << 20;

void unlink(Job* job) {
    for (Job** p = &pool.jobs; *p != nullptr; p = &(*p)->later) {
        if (*p == job) {
            *p = job->later;
            return;
        }
    }
}

// Under the lock: the next part of the oldest job that has one left and
// room for another worker.
Job* claimForWorker(uint32_t* part) {
    for (Job* job = pool.jobs; job != nullptr; job = job->later) {
        if (job->running >= job->work->helpers) continue;
        *part = job->next++;
        ++job->running;
        if (job->next == job->work->parts) unlink(job);
        return job;
    }
    return nullptr;
}

void* workerMain(void*) {
    pthread_mutex_lock(&pool.lock);
    while (!pool.leaving) {
        uint32_t part = 0;
        Job* job = claimForWorker(&part);
        if (job == nullptr) {
            pthread_cond_wait(&pool.posted, &pool.lock);
            continue;
        }
        pthread_mutex_unlock(&pool.lock);
        job->work->run(job->work->context, part);
        pthread_mutex_lock(&pool.lock);
        --job->running;
        // The caller may be waiting; after this the job is its alone.
        if (++job->done == job->work->parts) pthread_cond_broadcast(&pool.ended);
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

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
void beforeFork() { pthread_mutex_lock(&pool.lock); }
void afterForkInParent() { pthread_mutex_unlock(&pool.lock); }
void afterForkInChild() {
    pool.jobs = nullptr;  // the jobs of the parent's other threads
    pool.started = 0;
    pool.leaving = false;
    pthread_cond_init(&pool.posted, nullptr);
    pthread_cond_init(&pool.ended, nullptr);
    pthread_mutex_unlock(&pool.lock);
}

pthread_once_t hooksOnce = PTHREAD_ONCE_INIT;
void installHooks() {
    atexit(atExit);
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
}

// Under the lock: starts workers until there are `want` (or none can be
// started). They block every signal: signals are for the program's threads.
void startWorkers(uint32_t want) {
    if (pool.closed || pool.leaving || pool.started >= want) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kWorkerStack);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (pool.started < want &&
           pthread_create(&pool.threads[pool.started], &attr, workerMain, nullptr) == 0)
        ++pool.started;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace

void runParallel(const ParallelJob& work) {
    const uint32_t helpers = work.helpers < kMaxWorkers ? work.helpers : kMaxWorkers;
    Job job = {&work, 0, 0, 0, nullptr};
    // The hooks before the first worker, and outside the lock: fork takes
    // the lock through them.
    if (helpers > 0 && work.parts > 1) pthread_once(&hooksOnce, installHooks);

    pthread_mutex_lock(&pool.lock);
    if (helpers > 0 && work.parts > 1) {
        const uint32_t wanted = helpers < work.parts - 1 ? helpers : work.parts - 1;
        startWorkers(wanted);
        Job** tail = &pool.jobs;
        while (*tail != nullptr) tail = &(*tail)->later;
        *tail = &job;
        for (uint32_t i = 0; i < wanted; ++i) pthread_cond_signal(&pool.posted);
    }
    // The caller's share: whatever no worker has claimed yet.
    while (job.next < work.parts) {
        const uint32_t part = job.next++;
        if (job.next == work.parts) unlink(&job);
        pthread_mutex_unlock(&pool.lock);
        work.run(work.context, part);
        pthread_mutex_lock(&pool.lock);
        ++job.done;
    }
    while (job.done < work.parts) pthread_cond_wait(&pool.ended, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

uint32_t availableCores() {
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32_t(online) : 1;
}

}  // namespace qvx
