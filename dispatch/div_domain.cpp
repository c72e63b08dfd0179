// The domain check, fused into the bands: a band divides a few rows, then
// looks at their quotients while they are still in the cache, so the check
// adds no pass over memory of its own. Integer compares only: the check
// raises no floating-point flag, and MXCSR ends as the division leaves it.
#include "dispatch/div_domain.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <qvx/div.h>

#include "core/cpu_features.h"
#include "core/host_arch.h"
#include "div/special_scan.h"

namespace qvx {
namespace {

constexpr uint32_t kAbs = 0x7FFFFFFFu;
constexpr uint32_t kInf = 0x7F800000u;
constexpr uint32_t kMaxFinite = 0x7F7FFFFFu;

// Rows divided before they are checked, where no operand needs a copy: a
// group's quotients and operands stay in a core's second-level cache, and
// the kernel's streams through memory run on across rows.
constexpr int64_t kGroupBytes = 128 * 1024;

uint32_t bitsAt(const float* p, int32_t i) {
    uint32_t u;
    std::memcpy(&u, p + i, sizeof u);
    return u;
}

// The scan of a row of quotients for a zero, an infinity or a NaN: only such
// a row can hold a quotient outside the domain. Doubled, the bits of a zero
// are 0 and those of an infinity or a NaN at least 0xFF000000; adding
// 2^31 - 1 wraps both above every finite non-zero one, so one signed
// compare tells them. The SSE2 form has two chains of ORs, so that the
// loads set the pace; the AVX2 and AVX-512 forms are in div/.
bool anySpecialPortable(const float* q, int32_t len) {
    uint32_t found = 0;
    for (int32_t i = 0; i < len; ++i) {
        const uint32_t a = bitsAt(q, i) & kAbs;
        found |= uint32_t(a == 0 || a > kMaxFinite);
    }
    return found != 0;
}

#if defined(__SSE2__)
bool anySpecialSse2(const float* q, int32_t len) {
    int32_t i = 0;
    const __m128i bias = _mm_set1_epi32(0x7FFFFFFF), edge = _mm_set1_epi32(0x7EFFFFFE);
    const auto special = [&](int32_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        return _mm_cmpgt_epi32(_mm_add_epi32(_mm_add_epi32(v, v), bias), edge);
    };
    __m128i a0 = _mm_setzero_si128(), a1 = a0;
    for (; i + 8 <= len; i += 8) {
        a0 = _mm_or_si128(a0, special(i));
        a1 = _mm_or_si128(a1, special(i + 4));
    }
    return _mm_movemask_epi8(_mm_or_si128(a0, a1)) != 0 || anySpecialPortable(q + i, len - i);
}
#endif

using ScanFn = bool (*)(const float* q, int32_t len);

ScanFn scanOf(SpecialScan scan) {
    switch (scan) {
#if QVX_HOST_X86
        case SpecialScan::Avx512:
            return anySpecialAvx512;
        case SpecialScan::Avx2:
            return anySpecialAvx2;
#endif
#if defined(__SSE2__)
        case SpecialScan::Sse2:
            return anySpecialSse2;
#endif
        case SpecialScan::Portable:
            return anySpecialPortable;
        default:
            return nullptr;
    }
}

// The widest the processor runs, found once; atomics, not a guarded
// static, so that no C++ run-time is needed.
ScanFn findScan() {
#if QVX_HOST_X86
    const uint32_t sets = wideVectorSets();
    if ((sets & kWideAvx512) != 0) return anySpecialAvx512;
    if ((sets & kWideAvx2) != 0) return anySpecialAvx2;
#endif
    const ScanFn sse2 = scanOf(SpecialScan::Sse2);
    return sse2 != nullptr ? sse2 : anySpecialPortable;
}
std::atomic<ScanFn> foundScan{nullptr};
std::atomic<ScanFn> forcedScan{nullptr};

ScanFn scanInUse() {
    const ScanFn forced = forcedScan.load(std::memory_order_relaxed);
    if (forced != nullptr) return forced;
    ScanFn scan = foundScan.load(std::memory_order_relaxed);
    if (scan == nullptr) {
        scan = findScan();
        foundScan.store(scan, std::memory_order_relaxed);
    }
    return scan;
}

// Byte ranges of two images: whether they share a byte.
bool overlap(const void* a, int32_t aStep, const void* b, int32_t bStep, int64_t rowBytes,
             int32_t height) {
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    const uint64_t aEnd = uint64_t(int64_t(height - 1) * aStep + rowBytes);
    const uint64_t bEnd = uint64_t(int64_t(height - 1) * bStep + rowBytes);
    return pa >= pb ? pa - pb < bEnd : pb - pa < aEnd;
}

struct Checked {
    BandFn divide;
    void* context;
    ImageRows rows;
    bool keepDividend, keepDivisor;  // the quotients overwrite it
    int32_t group;                   // rows divided before they are checked
    std::atomic<uint32_t> domain;
};

// Stands for every element of an operand row that holds no zero, infinity
// or NaN: the rule asks nothing more of an operand.
const float kOrdinary = 1.0f;

// An operand that the quotients overwrite, for one group: nothing where its
// rows hold no zero, infinity or NaN (read now, they are in the cache for
// the kernel), else a copy.
struct Kept {
    const float* rows = nullptr;  // the copy, rows packed; null: ordinary
    bool ordinary = false;
};

qvxStatus checkedBand(void* context, int32_t y0, int32_t y1) {
    Checked& c = *static_cast<Checked*>(context);
    const ImageRows& r = c.rows;
    const int32_t w = r.size.width;
    const size_t rowBytes = size_t(w) * sizeof(float);
    const size_t groupElements = size_t(c.group) * size_t(w);
    float* heap = nullptr;  // the copies, made on first need
    uint32_t domain = 0;
    qvxStatus status = qvxStsOk;
    const ScanFn scan = scanInUse();
    const auto keep = [&](bool needed, const float* image, int32_t step, int32_t y, int32_t e,
                          size_t slot) {
        Kept k;
        if (!needed) return k;
        k.ordinary = true;
        for (int32_t j = y; k.ordinary && j < e; ++j) k.ordinary = !scan(rowOf(image, step, j), w);
        if (k.ordinary) return k;
        if (heap == nullptr)
            heap = static_cast<float*>(std::malloc(2 * groupElements * sizeof(float)));
        if (heap == nullptr) return k;
        float* copy = heap + slot * groupElements;
        for (int32_t j = y; j < e; ++j)
            std::memcpy(copy + size_t(j - y) * size_t(w), rowOf(image, step, j), rowBytes);
        k.rows = copy;
        return k;
    };
    for (int32_t y = y0; y < y1; y += c.group) {
        const int32_t e = y1 - y < c.group ? y1 : y + c.group;
        const Kept n = keep(c.keepDividend, r.dividend, r.dividendStep, y, e, 0);
        const Kept d = keep(c.keepDivisor, r.divisor, r.divisorStep, y, e, 1);
        const bool checking = (!c.keepDividend || n.ordinary || n.rows != nullptr) &&
                              (!c.keepDivisor || d.ordinary || d.rows != nullptr);
        if (!checking) domain |= qvxDomainUnchecked;
        const qvxStatus s = c.divide(c.context, y, e);
        if (status == qvxStsOk) status = s;
        if (s < 0) break;
        for (int32_t j = y; checking && j < e; ++j) {
            const float* q = rowOf(r.dst, r.dstStep, j);
            if (!scan(q, w)) continue;
            const size_t at = size_t(j - y) * size_t(w);
            const Row dividend = !c.keepDividend ? Row{rowOf(r.dividend, r.dividendStep, j), 1}
                                 : n.ordinary    ? Row{&kOrdinary, 0}
                                                 : Row{n.rows + at, 1};
            const Row divisor = !c.keepDivisor ? Row{rowOf(r.divisor, r.divisorStep, j), 1}
                                : d.ordinary   ? Row{&kOrdinary, 0}
                                               : Row{d.rows + at, 1};
            domain |= domainOfRow(dividend, divisor, q, w);
        }
    }
    std::free(heap);
    c.domain.fetch_or(domain, std::memory_order_relaxed);
    return status;
}

}  // namespace

bool anySpecial(const float* q, int32_t len) { return scanInUse()(q, len); }

bool specialScanRuns(SpecialScan scan) {
    const ScanFn f = scanOf(scan);
    if (f == nullptr) return false;
#if QVX_HOST_X86
    const uint32_t sets = wideVectorSets();
    if (scan == SpecialScan::Avx512) return (sets & kWideAvx512) != 0;
    if (scan == SpecialScan::Avx2) return (sets & kWideAvx2) != 0;
#endif
    return true;
}

void forceSpecialScanForTesting(SpecialScan scan) {
    forcedScan.store(scanOf(scan), std::memory_order_relaxed);
}

uint32_t domainOfRow(Row n, Row d, const float* q, int32_t len) {
    uint32_t flags = 0;
    for (int32_t i = 0; i < len; ++i) {
        const uint32_t an = bitsAt(n.at, i * n.stride) & kAbs;
        const uint32_t ad = bitsAt(d.at, i * d.stride) & kAbs;
        const uint32_t aq = bitsAt(q, i) & kAbs;
        if (ad == 0) continue;
        if (aq > kInf && an <= kInf && ad <= kInf) flags |= qvxDomainInvalid;
        if (an < kInf && ad < kInf) {
            if (aq == 0 && an != 0) flags |= qvxDomainUnder;
            if (aq == kInf) flags |= qvxDomainOver;
        }
    }
    return flags;
}

qvxStatus divideInBandsChecked(const ImageRows& rows, int32_t threads, BandFn divide, void* context,
                               uint32_t* domain) {
    if (domain == nullptr) return divideInBands(rows, threads, divide, context);
    const int64_t rowBytes = int64_t(rows.size.width) * int64_t(sizeof(float));
    const int32_t h = rows.size.height;
    const bool overN =
        overlap(rows.dividend, rows.dividendStep, rows.dst, rows.dstStep, rowBytes, h);
    const bool overD = overlap(rows.divisor, rows.divisorStep, rows.dst, rows.dstStep, rowBytes, h);
    // Divided exactly in place, a group's operands can be copied before it
    // is divided; any other overlap may change an operand row while an
    // earlier row is divided, so each row is copied just before its own.
    const bool sameN = rows.dividend == rows.dst && rows.dividendStep == rows.dstStep;
    const bool sameD = rows.divisor == rows.dst && rows.divisorStep == rows.dstStep;
    Checked c;
    c.divide = divide;
    c.context = context;
    c.rows = rows;
    c.keepDividend = overN;
    c.keepDivisor = overD;
    const int64_t group = (overN && !sameN) || (overD && !sameD) ? 1 : kGroupBytes / rowBytes;
    c.group = int32_t(group < 1 ? 1 : group);
    c.domain.store(0, std::memory_order_relaxed);
    const qvxStatus s = divideInBands(rows, threads, checkedBand, &c);
    if (s >= 0) *domain = c.domain.load(std::memory_order_relaxed);
    return s;
}

}  // namespace qvx
