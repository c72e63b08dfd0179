// The replay: each kernel's grouping (row_cutting.h), tests and steps in
// the order and with the operands the kernel uses, on four lanes at a
// time, with the reciprocal taken from a QvxReciprocal instead of the
// instruction.
// Compiled for SSE2: it runs on every processor that runs any 64-bit
// code, and replays every path, the AVX one included (its lanes are
// independent, and 128-bit operations round as the 256-bit ones do).
//
// Addresses enter only through the stated residues: every decision a
// kernel takes from its rows' addresses is taken here from them, and the
// rows themselves are read and written through unaligned accesses.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "div/lane_formulas.h"
#include "div/sse_ops.h"
#include "replay/reciprocal.h"
#include "replay/replay_rows.h"
#include "replay/row_cutting.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

using L = Sse2Lanes;
static_assert(kRuleIndexBits == kIndexBits && kRuleIndexBits == kTableIndexBits,
              "one table layout");

inline __m128 divPs(__m128 a, __m128 b) {
    __asm__("divps %1, %0" : "+x"(a) : "x"(b));
    return a;
}

// The reciprocal sources. Exact: one division under the caller's MXCSR,
// which is what an emulator's RCPPS is. Table: the table rule of
// lane_formulas.h on four lanes, the entries looked up one by one.
struct ExactRcp {
    __m128 operator()(__m128 d, ptrdiff_t) const { return divPs(_mm_set1_ps(1.0f), d); }
};
struct TableRcp {
    const uint32_t* at;
    __m128i zeroFromLess1;  // zeroFrom - 1, for a greater-than test
    __m128 operator()(__m128 d, ptrdiff_t) const {
        const __m128i x = _mm_castps_si128(d);
        alignas(16) uint32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i), rcpTableIndex<L>(x));
        const __m128i o = _mm_set_epi32(int(at[i[3]]), int(at[i[2]]), int(at[i[1]]), int(at[i[0]]));
        return _mm_castsi128_ps(rcpTableRule<L>(x, o, zeroFromLess1));
    }
};
TableRcp tableRcp(const QvxReciprocal& r, int32_t form) {
    return {tableOf(r, form).at, _mm_set1_epi32(r.info.zeroFromExponent - 1)};
}

// The table's reciprocals of a row's divisors, made by the reciprocal pass
// a run at a time ahead of the rule that reads them (element i's at i).
// Only the row's divisors go through it; computed values (the complex
// norms) take TableRcp. The pass reads divisors before the rule writes
// anything at or after them, so a destination over the divisor row is
// safe.
class BufferedRcp {
public:
    BufferedRcp(const uint32_t* table, int32_t zeroFrom, TablePassFn pass, const float* d,
                ptrdiff_t len)
        : table_(table), zeroFrom_(zeroFrom), pass_(pass), d_(d), len_(len) {}
    __m128 operator()(__m128, ptrdiff_t i) const {
        if (i + 4 > end_) refill(i);
        return _mm_loadu_ps(buf_ + (i - base_));
    }

private:
    static constexpr ptrdiff_t kRun = 1024;
    void refill(ptrdiff_t i) const {
        const ptrdiff_t n = len_ - i < kRun ? len_ - i : kRun;
        pass_(table_, zeroFrom_, d_ + i, buf_, n);
        base_ = i;
        end_ = i + n;
    }
    const uint32_t* table_;
    int32_t zeroFrom_;
    TablePassFn pass_;
    const float* d_;
    ptrdiff_t len_;
    mutable ptrdiff_t base_ = 0, end_ = 0;
    // Lanes past a partial group's elements read what the buffer holds
    // there; their quotients are never stored.
    mutable float buf_[kRun + 4] = {};
};

// The bulk of a row on eight lanes (AVX2) or sixteen (AVX-512) where the
// processor runs them (table_pass.h), with the table's reciprocals made in
// registers; none elsewhere. Each takes the row from an element on which
// the kernel starts a block and divides as many blocks as its rule lets
// it; the rules here go on from there.
enum class BulkIsa : uint32_t { None, Avx2, Avx512 };
struct Bulk {
    const uint32_t* table;
    const SplitTable* split;  // the AVX-512 bulk's lookups where not null
    int32_t zeroFrom;
    BulkIsa isa;
    ptrdiff_t rcp(const float* d, const float* n, float* q, ptrdiff_t len) const {
        if (isa == BulkIsa::Avx512) return rcpBlocksAvx512(table, split, zeroFrom, d, n, q, len);
        return isa == BulkIsa::Avx2 ? rcpBlocksAvx2(table, zeroFrom, d, n, q, len) : 0;
    }
    ptrdiff_t wide(const float* d, const float* n, float* q, ptrdiff_t len, int32_t& flag) const {
        if (isa == BulkIsa::Avx512)
            return wideBlocksAvx512(table, split, zeroFrom, d, n, q, len, &flag);
        return isa == BulkIsa::Avx2 ? wideBlocksAvx2(table, zeroFrom, d, n, q, len, &flag) : 0;
    }
    ptrdiff_t guarded(const float* d, const float* n, float* q, ptrdiff_t len) const {
        if (isa == BulkIsa::Avx512)
            return guardedBlocksAvx512(table, split, zeroFrom, d, n, q, len);
        return isa == BulkIsa::Avx2 ? guardedBlocksAvx2(table, zeroFrom, d, n, q, len) : 0;
    }
};
constexpr Bulk kNoBulk{nullptr, nullptr, 0, BulkIsa::None};

// The SSE2 route of row_cutting.h: its lanes and each way of the kernels on
// them.
struct Sse2Route {
    using V = __m128;
    using Fill = float;
    using L = Sse2Lanes;
    using One = SseOne;
    using Quad = ComplexLanes<L>;
    static constexpr float kOne = 1.0f, kTwo = 2.0f;

    static V load4(const float* p) { return _mm_loadu_ps(p); }
    static void store4(float* p, V v) { _mm_storeu_ps(p, v); }
    static V loadSome(const float* p, int count, float fill) {
        float v[4] = {fill, fill, fill, fill};
        __builtin_memcpy(v, p, sizeof(float) * unsigned(count));
        return _mm_loadu_ps(v);
    }
    static void storeSome(float* p, V q, int count) {
        float v[4];
        _mm_storeu_ps(v, q);
        __builtin_memcpy(p, v, sizeof(float) * unsigned(count));
    }
    static Quad split(V lo, V hi) {
        return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
                _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
    }
    static Quad loadQuad(const float* p, int count, float fill) {
        if (count == 4) return split(_mm_loadu_ps(p), _mm_loadu_ps(p + 4));
        float v[8] = {fill, fill, fill, fill, fill, fill, fill, fill};
        __builtin_memcpy(v, p, 8 * unsigned(count));
        return split(_mm_loadu_ps(v), _mm_loadu_ps(v + 4));
    }
    static void storeQuad(float* p, Quad v, int count) {
        const __m128 lo = _mm_unpacklo_ps(v.re, v.im), hi = _mm_unpackhi_ps(v.re, v.im);
        if (count == 4) {
            _mm_storeu_ps(p, lo);
            _mm_storeu_ps(p + 4, hi);
            return;
        }
        float out[8];
        _mm_storeu_ps(out, lo);
        _mm_storeu_ps(out + 4, hi);
        __builtin_memcpy(p, out, 8 * unsigned(count));
    }
    static Quad pairTwice(const float* p) {
        const V v = loadSome(p, 4, 0);
        return split(v, v);
    }

    static bool anyZero(V d) { return _mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps())) != 0; }
    static bool anyZero8(const float*, V d0, V d1) { return anyZero(d0) || anyZero(d1); }

    static V rcpLanesWay(V d, V n, int32_t& flag) {
        return qvx::rcpLanesWay<L, SseOne>(d, n, flag);
    }
    template <class R>
    static V refined(V d, V n, const R& rcp, ptrdiff_t i) {
        return rcpFormula<L>(d, n, rcp, i);
    }

    // The kernel's exact rule (lane_formulas.h), divisors first.
    static V guardedExact(V d, V n, int32_t& flag) {
        return qvx::guardedExact<L, SseOne>(n, d, flag);
    }
    // The block test: every pattern, sign cleared, above 2^-126's.
    static bool guardedFast(const float* d) {
        const __m128i mag = _mm_set1_epi32(0x7FFFFFFF), small = _mm_set1_epi32(0x00800000);
        __m128i all = _mm_set1_epi32(-1);
        for (int k = 0; k < 16; k += 4) {
            const __m128i x = _mm_castps_si128(_mm_loadu_ps(d + k));
            all = _mm_and_si128(all, _mm_cmpgt_epi32(_mm_and_si128(x, mag), small));
        }
        return _mm_movemask_ps(_mm_castsi128_ps(all)) == 0xF;
    }
    template <class R>
    static void guardedRefined(V (&out)[4], const float* d, const float* n, const R& rcp,
                               ptrdiff_t i) {
        for (int k = 0; k < 4; ++k) out[k] = _mm_loadu_ps(d + 4 * k);
        qvx::guardedRefined<L>(out, rcp, i,
                               [&](int k, V r) { return L::mul(r, _mm_loadu_ps(n + 4 * k)); });
    }

    template <class R>
    static V wide(V d, V n, const R& rcp, ptrdiff_t i, int32_t& flag) {
        return wideLanes<L>(d, n, rcp, i, flag);
    }

    template <class R>
    static Quad complexRcp(Quad d, Quad n, const R& rcp, int32_t& result) {
        return complexRcpQuad<L>(d, n, rcp, result);
    }
    // A signed comparison of the norms' patterns: negative ones count as
    // low.
    static bool lowNorm(V norm0, V norm1) {
        const __m128i threshold = _mm_set1_epi32(0x00800000);
        const __m128i low = _mm_or_si128(_mm_cmplt_epi32(_mm_castps_si128(norm0), threshold),
                                         _mm_cmplt_epi32(_mm_castps_si128(norm1), threshold));
        return _mm_movemask_epi8(low) != 0;
    }
    template <class R>
    static V invNormFast(V norm, const R& rcp) {
        return complexInvNormFast<L>(norm, rcp);
    }
};
using O = Sse2Route;

// Every exception masked for the replay's run, MXCSR put back whole after
// it: the flags the replay raises are not the kernel's, and a reciprocal
// division must not trap where the instruction would not.
class MaskedRun {
public:
    MaskedRun() : saved_(readMxcsr()) { writeMxcsr(saved_ | 0x1F80u); }
    ~MaskedRun() { writeMxcsr(saved_); }
    MaskedRun(const MaskedRun&) = delete;
    MaskedRun& operator=(const MaskedRun&) = delete;

private:
    uint32_t saved_;
};

// Rcp: a reciprocal source, (Buffered) a table whose reciprocals the pass
// makes for each row, or (Vector) a table whose bulk the AVX2 rules take,
// the rest looked up lane by lane.
struct Buffered {
    const uint32_t* table;
    int32_t zeroFrom;
    TablePassFn pass;
};
struct Vector {
    TableRcp rcp;
    Bulk bulk;
};
template <class R>
int32_t rowWith(Rule rule, const R& rcp, Residues at, const float* d, const float* n, float* q,
                int32_t len) {
    return ruleRow<O>(rule, rcp, at, d, n, q, len, kNoBulk);
}
template <>
int32_t rowWith(Rule rule, const Buffered& b, Residues at, const float* d, const float* n, float* q,
                int32_t len) {
    return ruleRow<O>(rule, BufferedRcp(b.table, b.zeroFrom, b.pass, d, len), at, d, n, q, len,
                      kNoBulk);
}
template <>
int32_t rowWith(Rule rule, const Vector& v, Residues at, const float* d, const float* n, float* q,
                int32_t len) {
    return ruleRow<O>(rule, v.rcp, at, d, n, q, len, v.bulk);
}

template <class R>
int32_t imageWith(Rule rule, const R& rcp, Residues at, const float* d, int32_t dStep,
                  const float* n, int32_t nStep, float* q, int32_t qStep, int32_t width,
                  int32_t height) {
    return imageRows(at, d, dStep, n, nStep, q, qStep, height,
                     [&](Residues a, const float* dr, const float* nr, float* qr) {
                         return rowWith(rule, rcp, a, dr, nr, qr, width);
                     });
}

}  // namespace

int32_t replayImage(Rule rule, const QvxReciprocal& rcp, TablePassFn pass, Residues at,
                    const float* divisor, int32_t divisorStep, const float* dividend,
                    int32_t dividendStep, float* dst, int32_t dstStep, int32_t width,
                    int32_t height) {
    MaskedRun masked;
    if (rcp.info.kind == qvxRcpExact)
        return imageWith(rule, ExactRcp{}, at, divisor, divisorStep, dividend, dividendStep, dst,
                         dstStep, width, height);
    const int32_t form = rule == Rule::Wide ? qvxRcpForm256 : qvxRcpForm128;
    if (pass == tableRulePassAvx2 || pass == tableRulePassAvx512) {
        // The pass stands for the processor's AVX2 or AVX-512: its rules
        // with it.
        const Bulk bulk =
            pass == tableRulePassAvx512
                ? Bulk{tableOf(rcp, form).at, splitOf(rcp, form), rcp.info.zeroFromExponent,
                       BulkIsa::Avx512}
                : Bulk{tableOf(rcp, form).at, nullptr, rcp.info.zeroFromExponent, BulkIsa::Avx2};
        const Vector v{tableRcp(rcp, form), bulk};
        return imageWith(rule, v, at, divisor, divisorStep, dividend, dividendStep, dst, dstStep,
                         width, height);
    }
    const Buffered b{tableOf(rcp, form).at, rcp.info.zeroFromExponent, pass};
    return imageWith(rule, b, at, divisor, divisorStep, dividend, dividendStep, dst, dstStep, width,
                     height);
}

int32_t replayScalarByRow(const QvxReciprocal& rcp, TablePassFn pass, Residues at,
                          const float* divisor, const float* dividend, float* dst, int32_t len) {
    MaskedRun masked;
    float value;
    __builtin_memcpy(&value, dividend, sizeof value);
    const ValueDividend<O> n{_mm_set1_ps(value)};
    const uint32_t offEdge = at.divisor | at.dst;
    if (rcp.info.kind == qvxRcpExact)
        return rcpRow<false, O>(divisor, n, dst, len, offEdge, at.dst, ExactRcp{});
    const BufferedRcp b(tableOf(rcp, qvxRcpForm128).at, rcp.info.zeroFromExponent, pass, divisor,
                        len);
    return rcpRow<false, O>(divisor, n, dst, len, offEdge, at.dst, b);
}

int32_t replayComplexRcp(const QvxReciprocal& rcp, Residues at, const float* divisor,
                         const float* dividend, float* dst, int32_t len) {
    MaskedRun masked;
    if (rcp.info.kind == qvxRcpExact)
        return complexRcpRow<O>(divisor, dividend, dst, len, at.dst, ExactRcp{});
    return complexRcpRow<O>(divisor, dividend, dst, len, at.dst, tableRcp(rcp, qvxRcpForm128));
}

int32_t replayComplexGuarded(const QvxReciprocal& rcp, Residues at, const float* divisor,
                             const float* dividend, float* dst, int32_t len) {
    MaskedRun masked;
    if (rcp.info.kind == qvxRcpExact)
        return complexGuardedRow<O>(divisor, dividend, dst, len, at.dst, ExactRcp{});
    return complexGuardedRow<O>(divisor, dividend, dst, len, at.dst, tableRcp(rcp, qvxRcpForm128));
}

void replayReciprocalOf(const QvxReciprocal& rcp, int32_t form, const float* x, float* r) {
    MaskedRun masked;
    const __m128 v = _mm_load1_ps(x);
    _mm_store_ss(r, rcp.info.kind == qvxRcpExact ? ExactRcp{}(v, 0) : tableRcp(rcp, form)(v, 0));
}

}  // namespace replay
}  // namespace qvx
