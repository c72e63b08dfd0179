// Every replay entry on rows as long as its length allows: 2^31 - 1
// elements, and complex rows past 2^30 elements (where twice the index no
// longer fits 32 bits). The rows are built from one small block of memory
// mapped again and again at consecutive addresses, so each takes its 8 GiB
// of address space and a few MiB of memory. The last piece of the
// destination is a block of its own, filled with NaNs before each call, so
// the row's end is seen to be divided and nothing after it written.
//
// Linux on 64 bits only; built as its own program, outside the emulated and
// valgrind runs (each row takes seconds natively).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <qvx/replay.h>

#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/fake_cpu.h"

namespace {

using namespace qvxtest;

constexpr size_t kBlock = size_t(1) << 21;  // bytes; a multiple of every page size
constexpr float kDivisor = 2.0f, kDividend = 6.0f, kQuotient = 3.0f;

// A memory block of kBlock bytes, every float of it value.
int blockOf(float value) {
    const int fd = memfd_create("qvx-huge-row", 0);
    if (fd < 0 || ftruncate(fd, off_t(kBlock)) != 0) return -1;
    void* p = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return -1;
    float* f = static_cast<float*>(p);
    for (size_t k = 0; k < kBlock / sizeof(float); ++k) f[k] = value;
    munmap(p, kBlock);
    return fd;
}

// bytes of address space (a multiple of kBlock) showing block fd over and
// over, the last kBlock bytes showing lastFd.
class Row {
public:
    Row(size_t bytes, int fd, int lastFd) : bytes_(bytes) {
        void* p =
            mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        for (size_t at = 0; at < bytes; at += kBlock) {
            const int from = at + kBlock == bytes ? lastFd : fd;
            if (mmap(base_ + at, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, from, 0) ==
                MAP_FAILED) {
                munmap(base_, bytes_);
                base_ = nullptr;
                return;
            }
        }
    }
    ~Row() {
        if (base_ != nullptr) munmap(base_, bytes_);
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    float* floats() const { return reinterpret_cast<float*>(base_); }
    bool ok() const { return base_ != nullptr; }
    // The last block, where the row's end lies.
    float* last() const { return reinterpret_cast<float*>(base_ + bytes_ - kBlock); }

private:
    size_t bytes_;
    char* base_ = nullptr;
};

size_t roundUp(size_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

struct Rows {
    size_t floats;  // the row's length in floats
    int divisorFd, dividendFd, dstFd, tailFd;
    Row d, n, q;
    explicit Rows(size_t count)
        : floats(count),
          divisorFd(blockOf(kDivisor)),
          dividendFd(blockOf(kDividend)),
          dstFd(blockOf(0.0f)),
          tailFd(blockOf(0.0f)),
          d(roundUp(count * 4), divisorFd, divisorFd),
          n(roundUp(count * 4), dividendFd, dividendFd),
          q(roundUp(count * 4), dstFd, tailFd) {}
    ~Rows() {
        for (int fd : {divisorFd, dividendFd, dstFd, tailFd})
            if (fd >= 0) close(fd);
    }
    bool ok() const { return divisorFd >= 0 && tailFd >= 0 && d.ok() && n.ok() && q.ok(); }
    void clearTail() const {
        const uint32_t nan = 0x7FC00000;
        for (size_t k = 0; k < kBlock / 4; ++k) std::memcpy(q.last() + k, &nan, 4);
    }
    // The last block: every float up to the row's end a quotient of 3 (to
    // ulps units in the last place), every one after it untouched.
    void expectTail(int ulps) const {
        const size_t end = floats - (roundUp(floats * 4) - kBlock) / 4;
        size_t wrong = 0, first = end;
        for (size_t k = 0; k < kBlock / 4; ++k) {
            const float v = q.last()[k];
            const bool right = k < end ? std::fabs(v - kQuotient) <= ulps * 2.4e-7f : std::isnan(v);
            if (!right && wrong++ == 0) first = k;
        }
        EXPECT_EQ(wrong, 0u) << "first at " << first << " of the last block (the row ends at "
                             << end << ")";
    }
};

RcpPtr syntheticTable() {
    return load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom, syntheticEntry));
}

// Exact reciprocals give 6 / 2 = 3 exactly on every path; the table's to
// within a few units (its reciprocal of 2 has 12 bits, refined).
class HugeRows : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = syntheticTable();
        ASSERT_TRUE(table_);
        sources_[0] = qvxReciprocalExact();
        sources_[1] = table_.get();
    }
    static const char* sourceName(int s) { return s == 0 ? "exact" : "table"; }
    RcpPtr table_;
    const QvxReciprocal* sources_[2] = {};
};

// With QVX_HUGE_ROWS_SCALAR_PASS set, the replay's table pass is found on a
// processor without AVX2 (it is found once a process), so the rows take the
// buffered reciprocal of the scalar pass rather than the AVX2 bulk.
class ScalarPassFirst : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("QVX_HUGE_ROWS_SCALAR_PASS") == nullptr) return;
        FakeCpu cpu;
        cpu.expectedVendor().features(0, cpuid1::kEdxSse | cpuid1::kEdxSse2);
        const RcpPtr table = syntheticTable();
        const float d = 2.0f, n = 6.0f;
        float q = 0.0f;
        int32_t result = -1;
        ASSERT_EQ(qvxDivScalarByRowRcpReplay(table.get(), nullptr, &d, &n, &q, 1, &result),
                  qvxStsOk);
    }
};
const auto* const kScalarPassFirst = ::testing::AddGlobalTestEnvironment(new ScalarPassFirst);

TEST_F(HugeRows, EveryPathAndTheScalarKernelOnARowOf2To31Less1) {
    const int32_t len = INT32_MAX;
    const Rows rows{size_t(len)};
    ASSERT_TRUE(rows.ok()) << "could not map the rows";
    for (int s = 0; s < 2; ++s) {
        for (const int32_t path : {0, 2, 5}) {
            SCOPED_TRACE("path " + std::to_string(path) + ", " + sourceName(s));
            rows.clearTail();
            ASSERT_EQ(qvxDivVecReplay(path, sources_[s], nullptr, rows.d.floats(), rows.n.floats(),
                                      rows.q.floats(), len),
                      qvxStsOk);
            rows.expectTail(s == 0 ? 0 : 4);
        }
        SCOPED_TRACE(std::string("scalar by row, ") + sourceName(s));
        rows.clearTail();
        int32_t result = -1;
        ASSERT_EQ(qvxDivScalarByRowRcpReplay(sources_[s], nullptr, rows.d.floats(), rows.n.floats(),
                                             rows.q.floats(), len, &result),
                  qvxStsOk);
        EXPECT_EQ(result, 0);
        rows.expectTail(s == 0 ? 0 : 4);
    }
}

// Past 2^30 complex elements. The divisor 2 + 2i and dividend 6 + 6i give
// 3 + 0i: the imaginary parts are zeros, within units of 3 as the test
// reads them.
TEST_F(HugeRows, ComplexRowsPast2To30) {
    const int32_t len = (int32_t(1) << 30) + 33;
    const Rows rows{size_t(len) * 2};
    ASSERT_TRUE(rows.ok()) << "could not map the rows";
    using Replay = qvxStatus (*)(const QvxReciprocal*, const QvxRowResidues*, const QvxComplexF32*,
                                 const QvxComplexF32*, QvxComplexF32*, int32_t, int32_t*);
    const Replay replays[] = {qvxDivRowComplexRcpReplay, qvxDivRowComplexGuardedReplay};
    const auto* d = reinterpret_cast<const QvxComplexF32*>(rows.d.floats());
    const auto* n = reinterpret_cast<const QvxComplexF32*>(rows.n.floats());
    auto* q = reinterpret_cast<QvxComplexF32*>(rows.q.floats());
    for (int r = 0; r < 2; ++r) {
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(std::string(r == 0 ? "rcp" : "guarded") +
                         (s == 0 ? ", exact" : ", table"));
            rows.clearTail();
            int32_t result = -1;
            ASSERT_EQ(replays[r](sources_[s], nullptr, d, n, q, len, &result), qvxStsOk);
            EXPECT_EQ(result, 0);
            // Each element's real part is 3 and its imaginary part 0.
            const size_t end = rows.floats - (roundUp(rows.floats * 4) - kBlock) / 4;
            size_t wrong = 0;
            for (size_t k = 0; k < kBlock / 4; ++k) {
                const float v = rows.q.last()[k];
                const float want = k % 2 == 0 ? kQuotient : 0.0f;
                if (k < end ? std::fabs(v - want) > (s == 0 ? 0.0f : 1e-6f) : !std::isnan(v))
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
