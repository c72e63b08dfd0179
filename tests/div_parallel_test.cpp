// qvxiDivParallel against qvxiDiv: the same checks, status and bits on
// every path this processor runs, for images split into bands of every
// size (the size below which the call stays on one thread lowered to one
// element, so that small images are banded too).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#endif
#include <xmmintrin.h>

#include <qvx/div.h>
#include <qvx/fp_env.h>

#include "dispatch/div_parallel.h"
#include "dispatch/thread_pool.h"
#include "tests/support/bits.h"
#include "tests/support/fake_cpu.h"
#include "tests/support/guarded_row.h"
#include "tests/support/runnable.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

constexpr int32_t kThreadCounts[] = {0, 1, 2, 3, 4, 5, 8, 13, 64, 65, 1000};

// Every image banded, whatever its size, for a test's lifetime.
class BandedPerPath : public PerPath {
protected:
    void SetUp() override {
        PerPath::SetUp();
        qvx::setMinParallelElementsForTesting(1);
    }
    void TearDown() override {
        qvx::setMinParallelElementsForTesting(0);
        PerPath::TearDown();
    }
};

// Three images in one buffer, each `step` bytes a row (not always a
// multiple of 4: rows then lie at every alignment).
struct Images {
    int32_t width, height, step;
    std::vector<unsigned char> bytes;
    Images(int32_t w, int32_t h, int32_t s)
        : width(w), height(h), step(s), bytes(size_t(3) * size_t(h) * size_t(s) + 64) {}
    float* at(int image) {
        return reinterpret_cast<float*>(bytes.data() + size_t(image) * plane());
    }
    size_t plane() const { return size_t(height) * size_t(step); }
    void set(int image, int32_t x, int32_t y, float v) {
        std::memcpy(
            bytes.data() + size_t(image) * plane() + size_t(y) * size_t(step) + size_t(x) * 4, &v,
            4);
    }
};

// Operands the reciprocal paths round differently from true division, a
// zero divisor (0 / 0 and 1 / 0 tell the kernels' special values apart)
// wherever zeroRow(y) holds, and NaN-free padding.
void fill(Images& im, uint32_t seed, bool (*zeroRow)(int32_t)) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.25f, 1000.0f);
    std::fill(im.bytes.begin(), im.bytes.end(), 0x5A);
    for (int32_t y = 0; y < im.height; ++y) {
        for (int32_t x = 0; x < im.width; ++x) {
            im.set(0, x, y, value(rng));
            im.set(1, x, y, value(rng));
        }
        if (zeroRow(y)) {
            im.set(0, (y * 7) % im.width, y, 0.0f);
            im.set(1, (y * 7) % im.width, y, float(y % 2));
        }
    }
}

bool noRow(int32_t) { return false; }
bool lastRowOfMany(int32_t y) { return y == 299; }
bool everyThirtySeventhRow(int32_t y) { return y % 37 == 5; }
bool firstRow(int32_t y) { return y == 0; }

TEST_P(BandedPerPath, SameStatusAndBitsAsOneCall) {
    struct Case {
        const char* what;
        int32_t width, height, stepPad;  // step = width * 4 + stepPad
        bool (*zeroRow)(int32_t);
    };
    const Case cases[] = {
        {"one row", 40, 1, 0, noRow},
        {"two rows, zero divisor in the first", 9, 2, 0, firstRow},
        {"three rows of one element", 1, 3, 0, noRow},
        {"17 rows, padded", 33, 17, 12, everyThirtySeventhRow},
        {"65 rows, odd step", 31, 65, 3, noRow},
        {"300 rows, odd step, zero divisors in several bands", 20, 300, 1, everyThirtySeventhRow},
        {"300 rows, a zero divisor in the last row only", 16, 300, 0, lastRowOfMany},
    };
    for (const Case& c : cases) {
        const int32_t step = c.width * 4 + c.stepPad;
        Images want(c.width, c.height, step);
        fill(want, uint32_t(c.height), c.zeroRow);
        const qvxStatus wantStatus =
            qvxiDiv(want.at(0), step, want.at(1), step, want.at(2), step, {c.width, c.height});
        bool anyZero = false;
        for (int32_t y = 0; y < c.height; ++y) anyZero = anyZero || c.zeroRow(y);
        ASSERT_EQ(wantStatus, anyZero ? qvxStsZeroDivisor : qvxStsOk) << c.what;
        for (int32_t threads : kThreadCounts) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            Images got(c.width, c.height, step);
            fill(got, uint32_t(c.height), c.zeroRow);
            EXPECT_EQ(qvxiDivParallel(got.at(0), step, got.at(1), step, got.at(2), step,
                                      {c.width, c.height}, threads),
                      wantStatus);
            ASSERT_TRUE(got.bytes == want.bytes) << "the images differ from one qvxiDiv call";
        }
    }
}

// In place, and layouts whose rows overlap rows of another index: there
// the order of the rows decides the bits, and the call must keep qvxiDiv's.
TEST_P(BandedPerPath, InPlaceAndOverlappingRowsGiveOneCallsBits) {
    constexpr int32_t kW = 24, kH = 40, kRow = kW * 4;
    struct Case {
        const char* what;
        int32_t divisorAt, dividendAt, dstAt;  // byte offsets into one buffer
        int32_t divisorStep, dividendStep, dstStep;
    };
    const int32_t far = 8 * kRow * kH;
    const Case cases[] = {
        {"dst is the dividend", 0, far, far, kRow, kRow, kRow},
        {"dst is the divisor", 0, far, 0, kRow, kRow, kRow},
        {"dst one row below the dividend", 0, far, far + kRow, kRow, kRow, kRow},
        {"dst one row above the dividend", 0, far + kRow, far, kRow, kRow, kRow},
        {"dst half a row past the dividend", 0, far, far + kRow / 2, kRow, kRow, kRow},
        {"dst rows interleaved with the dividend's", 0, far, far + kRow, kRow, 2 * kRow, 2 * kRow},
        {"dst two rows below the divisor", 0, far, 2 * kRow, kRow, kRow, kRow},
        {"dst rows overlapping each other", 0, far, 2 * far, kRow, kRow, kRow - 8},
        {"dst over the dividend with another step", 0, far, far + 4, kRow, kRow, kRow + 4},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> base(size_t(3 * far), 0);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> value(0.5f, 100.0f);
        for (size_t i = 0; i + 4 <= base.size(); i += 4) {
            const float v = value(rng);
            std::memcpy(&base[i], &v, 4);
        }
        for (int32_t threads : {2, 3, 8}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            // At the same alignment: a row overlapping its own dst row gives
            // bits that depend on where the kernel's blocks fall.
            std::vector<unsigned char> wantBytes(base.size() + 64), gotBytes(base.size() + 64);
            unsigned char* want = wantBytes.data() + (64 - uintptr_t(wantBytes.data()) % 64);
            unsigned char* got = gotBytes.data() + (64 - uintptr_t(gotBytes.data()) % 64);
            std::memcpy(want, base.data(), base.size());
            std::memcpy(got, base.data(), base.size());
            const auto f = [](unsigned char* b, int32_t at) {
                return reinterpret_cast<float*>(b + at);
            };
            const qvxStatus s = qvxiDiv(f(want, c.divisorAt), c.divisorStep, f(want, c.dividendAt),
                                        c.dividendStep, f(want, c.dstAt), c.dstStep, {kW, kH});
            EXPECT_EQ(
                qvxiDivParallel(f(got, c.divisorAt), c.divisorStep, f(got, c.dividendAt),
                                c.dividendStep, f(got, c.dstAt), c.dstStep, {kW, kH}, threads),
                s);
            ASSERT_EQ(0, std::memcmp(got, want, base.size()));
        }
    }
}

// Bands end where their rows end: images whose first row starts right after
// an inaccessible page and whose last row ends right before one.
TEST_P(BandedPerPath, BandsStayWithinTheirRows) {
    constexpr int32_t kW = 13, kH = 37, kBytes = kW * kH * 4;
    GuardedArena divisorArena(kBytes), dividendArena(kBytes), dstArena(kBytes);
    const Placement placements[] = {{Anchor::Start, 0}, {Anchor::End, 0}};
    for (const Placement& p : placements) {
        auto* d = reinterpret_cast<float*>(divisorArena.place(p, kBytes));
        auto* n = reinterpret_cast<float*>(dividendArena.place(p, kBytes));
        auto* q = reinterpret_cast<float*>(dstArena.place(p, kBytes));
        for (int i = 0; i < kW * kH; ++i) d[i] = 1.0f + float(i % 17), n[i] = float(i);
        std::vector<float> want(size_t(kW) * kH);
        ASSERT_EQ(qvxiDiv(d, kW * 4, n, kW * 4, want.data(), kW * 4, {kW, kH}), qvxStsOk);
        for (int32_t threads : {2, 5, 37, 64}) {
            std::memset(q, 0, kBytes);
            ASSERT_EQ(qvxiDivParallel(d, kW * 4, n, kW * 4, q, kW * 4, {kW, kH}, threads),
                      qvxStsOk);
            ASSERT_EQ(0, std::memcmp(q, want.data(), kBytes)) << "threads " << threads;
        }
    }
}

// Every thread divides under the caller's MXCSR (rounding, flush to zero,
// denormals as zero), and the caller's exception flags end as one call
// leaves them (paths 2 and 3 restore two of them).
TEST_P(BandedPerPath, WorkersDivideUnderTheCallersMxcsr) {
    constexpr int32_t kW = 19, kH = 48, kRow = kW * 4;
    std::vector<float> d(size_t(kW) * kH), n(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = 3.0f + float(i % 29) * 1.7f;
        // Quotients that round up to nearest and down toward zero, a few
        // denormal ones, and ∞ / ∞ (invalid) in the last row.
        n[i] = i % 5 == 0 ? 1e-37f : 1.0f + float(i % 31) * 0.3f;
    }
    d.back() = INFINITY;
    n.back() = INFINITY;
    // Nearest, toward zero, up, flush to zero, and every flag set at entry;
    // denormals as zero where the processor has it.
    std::vector<uint32_t> modes = {0x1F80, 0x7F80, 0x5F80, 0x9F80, 0x1F80 | 0x3F};
    if (fpIsDazSupported()) modes.push_back(0x1F80 | 0x8040);
    for (uint32_t mode : modes) {
        SCOPED_TRACE("MXCSR " + hex32(mode));
        std::vector<float> want(d.size()), got(d.size());
        uint32_t wantFlags = 0, gotFlags = 0;
        {
            ScopedMxcsr m(mode);
            ASSERT_EQ(qvxiDiv(d.data(), kRow, n.data(), kRow, want.data(), kRow, {kW, kH}),
                      qvxStsOk);
            wantFlags = _mm_getcsr();
        }
        {
            ScopedMxcsr m(mode);
            ASSERT_EQ(
                qvxiDivParallel(d.data(), kRow, n.data(), kRow, got.data(), kRow, {kW, kH}, 6),
                qvxStsOk);
            gotFlags = _mm_getcsr();
        }
        EXPECT_EQ(hex32(gotFlags), hex32(wantFlags));
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * 4));
    }
}

// Each band's flags reach the caller: one quotient that underflows (or one
// invalid 0 / 0, or one overflow) in a single row, first, inside or last,
// and the flags after the banded call are those of one qvxiDiv call.
TEST_P(BandedPerPath, EveryBandsFlagsReachTheCaller) {
    constexpr int32_t kW = 16, kH = 64, kRow = kW * 4;
    struct Odd {
        const char* what;
        float divisor, dividend;
    };
    const Odd odds[] = {
        {"an underflow", 1e30f, 1e-20f}, {"an overflow", 1e-30f, 1e20f}, {"0 / 0", 0.0f, 0.0f}};
    for (const Odd& o : odds)
        for (int32_t row : {0, 1, kH / 2, kH - 1}) {
            SCOPED_TRACE(std::string(o.what) + " in row " + std::to_string(row));
            // Exact quotients elsewhere: no flag but the odd one's.
            std::vector<float> d(size_t(kW) * kH, 4.0f), n(d.size(), 2.0f);
            d[size_t(row) * kW + 5] = o.divisor;
            n[size_t(row) * kW + 5] = o.dividend;
            std::vector<float> want(d.size()), got(d.size());
            uint32_t wantFlags = 0, gotFlags = 0;
            {
                ScopedMxcsr m(0x1F80);
                qvxiDiv(d.data(), kRow, n.data(), kRow, want.data(), kRow, {kW, kH});
                wantFlags = _mm_getcsr();
            }
            // qemu-user raises few flags; a processor raises the odd one's.
            if (std::getenv("QVX_TEST_EMULATOR") == nullptr) {
                ASSERT_NE(wantFlags & 0x3F, 0u) << "the odd quotient raised nothing";
            }
            for (int32_t threads : {2, 5, 64}) {
                {
                    ScopedMxcsr m(0x1F80);
                    qvxiDivParallel(d.data(), kRow, n.data(), kRow, got.data(), kRow, {kW, kH},
                                    threads);
                    gotFlags = _mm_getcsr();
                }
                EXPECT_EQ(hex32(gotFlags), hex32(wantFlags)) << "threads " << threads;
            }
        }
}

QVX_INSTANTIATE_PER_PATH(BandedPerPath);

TEST(DivParallel, ArgumentChecksInOrderTouchNothing) {
    struct Case {
        const char* what;
        bool nullDivisor, nullDividend, nullDst;
        int32_t width, height, divisorStep, dividendStep, dstStep, threads;
        qvxStatus want;
    };
    const Case cases[] = {
        {"null divisor before a bad thread count", true, false, false, 4, 2, 16, 16, 16, -1,
         qvxStsNullPtr},
        {"null dividend", false, true, false, 4, 2, 16, 16, 16, 4, qvxStsNullPtr},
        {"null dst before a zero width", false, false, true, 0, 2, 16, 16, 16, 4, qvxStsNullPtr},
        {"zero width before a zero step", false, false, false, 0, 2, 0, 16, 16, 4, qvxStsBadSize},
        {"negative height before a bad thread count", false, false, false, 4, -1, 16, 16, 16, -1,
         qvxStsBadSize},
        {"zero dividend step before a bad thread count", false, false, false, 4, 2, 16, 0, 16, -5,
         qvxStsBadStep},
        {"negative dst step, even with one row", false, false, false, 4, 1, 16, 16, -16, 4,
         qvxStsBadStep},
        {"thread count -1", false, false, false, 4, 2, 16, 16, 16, -1, qvxStsOutOfRange},
        {"thread count INT32_MIN", false, false, false, 4, 2, 16, 16, 16, INT32_MIN,
         qvxStsOutOfRange},
    };
    qvx::setMinParallelElementsForTesting(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> d(8, 2.0f), n(8, 1.0f), q(8, floatOf(0x7F801234));
        const std::vector<float> d0 = d, n0 = n, q0 = q;
        EXPECT_EQ(qvxiDivParallel(c.nullDivisor ? nullptr : d.data(), c.divisorStep,
                                  c.nullDividend ? nullptr : n.data(), c.dividendStep,
                                  c.nullDst ? nullptr : q.data(), c.dstStep, {c.width, c.height},
                                  c.threads),
                  c.want);
        EXPECT_EQ(0, std::memcmp(d.data(), d0.data(), 32));
        EXPECT_EQ(0, std::memcmp(n.data(), n0.data(), 32));
        EXPECT_EQ(0, std::memcmp(q.data(), q0.data(), 32));
    }
    qvx::setMinParallelElementsForTesting(0);
}

// After a selection on a processor without SSE, as qvxiDiv: the checks,
// then qvxStsNoCodePath, touching nothing.
TEST(DivParallel, RefusesAfterItsChecksWhereNoPathRuns) {
    FakeCpu cpu;
    cpu.expectedVendor().features(0, cpuid1::kEdxMmx);
    ASSERT_EQ(qvxSelectCodePath(), qvxStsCpuUnsupported);
    qvx::setMinParallelElementsForTesting(1);
    std::vector<float> d(64, 2.0f), n(64, 1.0f), q(64, floatOf(0x7F801234));
    EXPECT_EQ(qvxiDivParallel(d.data(), 16, n.data(), 16, q.data(), 16, {4, 16}, 4),
              qvxStsNoCodePath);
    EXPECT_EQ(qvxiDivParallel(d.data(), 16, n.data(), 0, q.data(), 16, {4, 16}, 4), qvxStsBadStep);
    EXPECT_EQ(qvxiDivParallel(d.data(), 16, n.data(), 16, q.data(), 16, {4, 16}, -1),
              qvxStsOutOfRange);
    for (float v : q) ASSERT_EQ(hexOf(v), hex32(0x7F801234));
    qvx::setMinParallelElementsForTesting(0);
}

#if defined(__SANITIZE_THREAD__)
#define QVX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVX_UNDER_TSAN 1
#endif
#endif

#if !defined(_WIN32)
#if defined(__linux__)
// The threads of this process, as the kernel lists them.
int threadsOfThisProcess() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}
#else
int threadsOfThisProcess() { return 2; }  // not counted: every count passes
#endif
#endif

#if defined(__linux__)
std::atomic<pid_t> handledOn{0};
void recordHandler(int) { handledOn.store(pid_t(syscall(SYS_gettid))); }

// Sends SIGUSR1 to the process while this thread blocks it; true when the
// handler then runs here, as it must where every other thread blocks it.
bool signalWaitsForThisThread() {
    struct sigaction sa {};
    sa.sa_handler = recordHandler;
    sigaction(SIGUSR1, &sa, nullptr);
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old);
    handledOn.store(0);
    kill(getpid(), SIGUSR1);
    // A worker that took it runs the handler meanwhile.
    for (int i = 0; i < 100 && handledOn.load() == 0; ++i) usleep(1000);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (int i = 0; i < 1000 && handledOn.load() == 0; ++i) usleep(1000);
    return handledOn.load() == pid_t(syscall(SYS_gettid));
}
#elif !defined(_WIN32)
bool signalWaitsForThisThread() { return true; }
#endif

// threads 0 means the cores of the affinity mask: in a child (a process of
// one thread, no workers yet) given one core and then two, the pool starts
// no worker and then one, whatever the machine's size.
TEST(DivParallel, ThreadsZeroFollowsTheAffinityMask) {
#if !defined(__linux__)
    GTEST_SKIP() << "the affinity mask and the thread count are read from Linux";
#else
#ifdef QVX_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not follow threads started after fork";
#endif
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user fails on threads started after a multi-threaded fork";
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
        if (CPU_ISSET(c, &mine)) cores.push_back(c);
    if (cores.size() < 2) GTEST_SKIP() << "one core here";
    constexpr int32_t kW = 256, kH = 64, kRow = kW * 4;
    std::vector<float> d(size_t(kW) * kH, 4.0f), n(d.size(), 2.0f), q(d.size());
    qvx::setMinParallelElementsForTesting(1);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        alarm(20);
        int code = 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t k = 0; k < cores.size() && code == 0; ++k) {
            CPU_SET(cores[k], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) std::_Exit(9);
            const int32_t want = int32_t(k) + 1;
            if (int32_t(qvx::availableCores()) != want) code = 10 + int(k);
            if (qvxiDivParallel(d.data(), kRow, n.data(), kRow, q.data(), kRow, {kW, kH}, 0) !=
                qvxStsOk)
                code = 20;
            if (code == 0 && threadsOfThisProcess() != want) code = 30 + threadsOfThisProcess();
        }
        std::exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    qvx::setMinParallelElementsForTesting(0);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    EXPECT_NE(code / 10, 1) << "availableCores() differs from the mask of " << code % 10 + 1
                            << " cores";
    EXPECT_NE(code / 10 >= 3, true)
        << "the process runs " << code - 30 << " threads under a mask of one or two cores";
    EXPECT_EQ(code, 0);
#endif
}

// Where bands could change the bits (a destination row over a row of
// another index, of any image, at any steps) or an unmasked exception must
// trap on the caller's thread, the call divides there alone: in a child of
// fork, which has no workers, no such call starts one. Which path is
// selected does not matter: none of this depends on the kernel.
TEST(DivParallel, StaysOnTheCallersThreadWhereItMust) {
#if !defined(__linux__)
    GTEST_SKIP() << "the threads are counted from Linux";
#else
#ifdef QVX_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not follow threads started after fork";
#endif
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user fails on threads started after a multi-threaded fork";
    constexpr int32_t kW = 24, kH = 40, kRow = kW * 4, far = 8 * kRow * kH;
    struct Case {
        const char* what;
        int32_t divisorAt, dividendAt, dstAt;
        int32_t divisorStep, dividendStep, dstStep;
        uint32_t mxcsr;
    };
    const Case cases[] = {
        {"dst one row below the dividend", 0, far, far + kRow, kRow, kRow, kRow, 0x1F80},
        {"dst half a row before the divisor", kRow / 2, far, 0, kRow, kRow, kRow, 0x1F80},
        {"dst over the dividend, a step 4 bytes longer", 0, far, far + 4, kRow, kRow, kRow + 4,
         0x1F80},
        {"dst over the divisor, a step 4 bytes shorter", 4 * kRow, far, 4 * kRow + kRow / 2,
         kRow + 4, kRow, kRow, 0x1F80},
        {"dst's step twice the dividend's", 0, far, far + kRow, kRow, kRow, 2 * kRow, 0x1F80},
        {"dst's step half the dividend's", 0, far, far + 4 * kRow, kRow, 2 * kRow, kRow, 0x1F80},
        {"dst rows overlapping each other", 0, far, 2 * far, kRow, kRow, kRow - 8, 0x1F80},
        {"denormal operand unmasked", 0, far, 2 * far, kRow, kRow, kRow, 0x1E80},
        {"overflow unmasked", 0, far, 2 * far, kRow, kRow, kRow, 0x1B80},
    };
    std::vector<unsigned char> buffer(size_t(3 * far + kRow * kH * 2));
    // Every operand 2 before each call: no quotient chains down to a
    // denormal, nothing traps where an exception is unmasked.
    const auto refill = [&] {
        for (size_t i = 0; i + 4 <= buffer.size(); i += 4) {
            const float v = 2.0f;
            std::memcpy(&buffer[i], &v, 4);
        }
    };
    const auto f = [&](int32_t at) { return reinterpret_cast<float*>(buffer.data() + at); };
    qvx::setMinParallelElementsForTesting(1);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        alarm(20);
        int code = 0;
        // valgrind keeps only MXCSR's rounding: its masks read as all set.
        const char* preload = std::getenv("LD_PRELOAD");
        const bool valgrind = preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
        for (size_t i = 0; i < sizeof cases / sizeof cases[0] && code == 0; ++i) {
            const Case& c = cases[i];
            if (valgrind && c.mxcsr != 0x1F80) continue;
            const uint32_t saved = _mm_getcsr();
            refill();
            _mm_setcsr(c.mxcsr);
            qvxiDivParallel(f(c.divisorAt), c.divisorStep, f(c.dividendAt), c.dividendStep,
                            f(c.dstAt), c.dstStep, {kW, kH}, 8);
            _mm_setcsr(saved);
            if (threadsOfThisProcess() != 1) code = int(i) + 1;
        }
        // Apart: banded, so the count above could see workers.
        refill();
        qvxiDivParallel(f(0), kRow, f(far), kRow, f(2 * far), kRow, {kW, kH}, 8);
        if (code == 0 && threadsOfThisProcess() < 2) code = 100;
        std::exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    qvx::setMinParallelElementsForTesting(0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, 100) << "a banded call started no worker: nothing was measured";
    EXPECT_EQ(code, 0) << "divided in bands: "
                       << (code > 0 && code <= int(sizeof cases / sizeof cases[0])
                               ? cases[code - 1].what
                               : "?");
#endif
}

// A child of fork has none of its parent's workers: it divides in parallel
// all the same (starting its own) and exits cleanly, joining them.
TEST(DivParallel, AChildOfForkDividesAndExits) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork";
#else
#ifdef QVX_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not follow threads started after fork";
#endif
    if (std::getenv("QVX_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "qemu-user fails on threads started after a multi-threaded fork";
    constexpr int32_t kW = 64, kH = 64, kRow = kW * 4;
    std::vector<float> d(size_t(kW) * kH, 4.0f), n(d.size(), 2.0f), q(d.size());
    qvx::setMinParallelElementsForTesting(1);
    // The parent's workers, busy or waiting at the fork.
    ASSERT_EQ(qvxiDivParallel(d.data(), kRow, n.data(), kRow, q.data(), kRow, {kW, kH}, 8),
              qvxStsOk);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        alarm(20);  // a child stuck on the pool dies instead of hanging the suite
        std::fill(q.begin(), q.end(), 0.0f);
        const qvxStatus s =
            qvxiDivParallel(d.data(), kRow, n.data(), kRow, q.data(), kRow, {kW, kH}, 8);
        bool ok = s == qvxStsOk;
        for (float v : q) ok = ok && v == 0.5f;
        // Its own workers, asleep now: seven beside this thread, the only
        // one fork left it (fewer where the machine cannot start them).
        const int threads = threadsOfThisProcess();
        int code = !ok ? 1 : threads < 2 ? 2 : threads > 8 ? 3 : 0;
        // They block every signal: with this thread blocking one too, a
        // signal sent to the process waits for it rather than run on a
        // worker.
        if (code == 0 && !signalWaitsForThisThread()) code = 4;
        std::exit(code);  // exit, not _exit: the pool's exit handler runs
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    qvx::setMinParallelElementsForTesting(0);
    ASSERT_TRUE(WIFEXITED(status))
        << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_NE(WEXITSTATUS(status), 1) << "the child's quotients are wrong";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child divided on its own thread: no workers";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child runs more threads than it asked for";
    EXPECT_NE(WEXITSTATUS(status), 4) << "a worker took a signal sent to the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
