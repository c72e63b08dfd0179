// qvxiDivParallel: qvxiDiv in bands of rows on several threads. Each band
// runs the very table entry qvxiDiv would run, chosen once per call; the
// kernels keep no state and a row's quotients depend only on that row, so
// bands give the bits of one qvxiDiv call wherever no row of the
// destination overlaps another row of any image. Where one does, or where
// threads cannot pay, the call runs on the calling thread.
#include "dispatch/div_parallel.h"

#include <atomic>
#include <cstdint>

#include <qvx/div.h>
#include <qvx/fp_env.h>

#include "core/host_arch.h"
#include "dispatch/codepath_state.h"
#include "dispatch/div_domain.h"
#include "dispatch/div_image.h"
#include "dispatch/thread_pool.h"

namespace qvx {
namespace {

// kMinParallelElements, which tests lower.
std::atomic<int32_t> minParallelElements{kMinParallelElements};
// Bands per thread: a thread held up by the machine's other load leaves
// its later bands to the others.
constexpr uint32_t kBandsPerThread = 4;
constexpr uint32_t kMaxThreads = kMaxWorkers + 1;
constexpr uint32_t kMaxBands = kMaxThreads * kBandsPerThread;

// MXCSR: exception flags (bits 0 to 5) and masks (bits 7 to 12).
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr uint32_t kMxcsrMasks = 0x1F80;

// Whether the rows of dst and src may be divided in any order: no row of
// dst overlaps a row of src with another index. Rows of the same index meet
// only inside one band, where they are divided as qvxiDiv divides them.
bool rowsApart(const void* src, int32_t srcStep, const void* dst, int32_t dstStep, int64_t rowBytes,
               int32_t height) {
    const int64_t srcEnd = int64_t(height - 1) * srcStep + rowBytes;
    const int64_t dstEnd = int64_t(height - 1) * dstStep + rowBytes;
    const auto s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
    if (s >= d ? s - d >= uint64_t(dstEnd) : d - s >= uint64_t(srcEnd)) return true;
    if (srcStep != dstStep) return false;
    // The same step (at least rowBytes: dst's rows are apart): src row j
    // starts delta + (j - i) * step bytes after dst row i, and only the two
    // k = i - j nearest delta / step can bring two rows within rowBytes.
    const int64_t step = dstStep;
    const int64_t delta = s >= d ? int64_t(s - d) : -int64_t(d - s);
    int64_t k = delta / step;
    if (delta < 0 && k * step != delta) --k;
    for (int64_t c = k; c <= k + 1; ++c) {
        const int64_t gap = delta - c * step;
        if (c != 0 && c < height && -c < height && gap < rowBytes && -gap < rowBytes) return false;
    }
    return true;
}

struct Bands {
    BandFn divide;
    void* context;
    int32_t height;
    uint32_t count;
    uint32_t mxcsr;  // the caller's: every band runs under it
    qvxStatus status[kMaxBands];
    uint32_t flags[kMaxBands];  // the exception flags a band left
};

void divideBand(void* context, uint32_t band) {
    Bands& b = *static_cast<Bands*>(context);
    const int32_t y0 = int32_t(int64_t(band) * b.height / b.count);
    const int32_t y1 = int32_t(int64_t(band + 1) * b.height / b.count);
    const uint32_t own = fpGetMxcsr();
    fpLoadMxcsr(b.mxcsr);
    b.status[band] = b.divide(b.context, y0, y1);
    b.flags[band] = fpGetMxcsr() & kMxcsrFlags;
    fpLoadMxcsr(own);
}

// How many threads a call with valid arguments uses; 1 means the caller's.
uint32_t threadsFor(int32_t threads, QvxSize size) {
    const int64_t elements = int64_t(size.width) * size.height;
    const int64_t least = minParallelElements.load(std::memory_order_relaxed);
    if (threads == 1 || elements < least) return 1;
    int64_t n = threads == 0 ? int64_t(availableCores()) : int64_t(threads);
    const int64_t share = least / 2 < kMinElementsPerThread ? least / 2 : kMinElementsPerThread;
    if (share > 1 && n > elements / share) n = elements / share;
    if (n > size.height) n = size.height;
    if (n > kMaxThreads) n = kMaxThreads;
    return uint32_t(n);
}

}  // namespace

qvxStatus divideInBands(const ImageRows& rows, int32_t threads, BandFn divide, void* context) {
    const QvxSize size = rows.size;
    const uint32_t n = threadsFor(threads, size);
    const int64_t rowBytes = int64_t(size.width) * int64_t(sizeof(float));
    if (n < 2 || rows.dstStep < rowBytes ||
        !rowsApart(rows.divisor, rows.divisorStep, rows.dst, rows.dstStep, rowBytes, size.height) ||
        !rowsApart(rows.dividend, rows.dividendStep, rows.dst, rows.dstStep, rowBytes, size.height))
        return divide(context, 0, size.height);
    // An unmasked exception traps on the thread that meets it: only the
    // caller's own thread may, as in one call.
    const uint32_t mxcsr = fpGetMxcsr();
    if ((mxcsr & kMxcsrMasks) != kMxcsrMasks) return divide(context, 0, size.height);

    Bands bands;
    bands.divide = divide;
    bands.context = context;
    bands.height = size.height;
    const int64_t count = int64_t(n) * kBandsPerThread;
    bands.count = uint32_t(count < size.height ? count : size.height);
    bands.mxcsr = mxcsr;
    runParallel({divideBand, &bands, bands.count, n - 1});

    // One call's merge: the first non-zero row status, which is the first
    // non-zero band status. The flags as one thread would have left them:
    // each band started from the caller's.
    qvxStatus merged = qvxStsOk;
    uint32_t flags = 0;
    for (uint32_t i = 0; i < bands.count; ++i) {
        if (merged == qvxStsOk) merged = bands.status[i];
        flags |= bands.flags[i];
    }
    fpLoadMxcsr(mxcsr | flags);
    return merged;
}

void setMinParallelElementsForTesting(int32_t elements) {
    minParallelElements.store(elements > 0 ? elements : kMinParallelElements,
                              std::memory_order_relaxed);
}

}  // namespace qvx

using namespace qvx;

namespace {

qvxStatus divParallel(const float* divisor, int32_t divisorStep, const float* dividend,
                      int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size,
                      int32_t threads, uint32_t* domain) {
    // qvxiDiv's checks in its order, then the thread count's.
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (size.height < 1 || size.width < 1) return qvxStsBadSize;
    if (divisorStep < 1 || dividendStep < 1 || dstStep < 1) return qvxStsBadStep;
    if (threads < 0) return qvxStsOutOfRange;

    const uint32_t slot = currentDispatchSlot();
    const DivImageFn divide = divImageEntry(slot);
    // The refusing entry runs no kernel (and the processor may lack MXCSR).
    // Off x86 there is none: every slot divides as the replay pair, in bands
    // and with the domain check like any other.
    if (QVX_HOST_X86 && slot == kRefusingSlot)
        return divide(divisor, divisorStep, dividend, dividendStep, dst, dstStep, size);
    struct Call {
        DivImageFn divide;
        ImageRows rows;
    } call{divide, {divisor, divisorStep, dividend, dividendStep, dst, dstStep, size}};
    const BandFn band = [](void* context, int32_t y0, int32_t y1) {
        const Call& c = *static_cast<const Call*>(context);
        const ImageRows& r = c.rows;
        return c.divide(rowOf(r.divisor, r.divisorStep, y0), r.divisorStep,
                        rowOf(r.dividend, r.dividendStep, y0), r.dividendStep,
                        rowOf(r.dst, r.dstStep, y0), r.dstStep, {r.size.width, y1 - y0});
    };
    return divideInBandsChecked(call.rows, threads, band, &call, domain);
}

}  // namespace

extern "C" {

QVX_API qvxStatus qvxiDivParallel(const float* divisor, int32_t divisorStep, const float* dividend,
                                  int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size,
                                  int32_t threads) {
    return divParallel(divisor, divisorStep, dividend, dividendStep, dst, dstStep, size, threads,
                       nullptr);
}

QVX_API qvxStatus qvxiDivParallelDomain(const float* divisor, int32_t divisorStep,
                                        const float* dividend, int32_t dividendStep, float* dst,
                                        int32_t dstStep, QvxSize size, int32_t threads,
                                        uint32_t* domain) {
    return divParallel(divisor, divisorStep, dividend, dividendStep, dst, dstStep, size, threads,
                       domain);
}

}  // extern "C"
