// The replay: each kernel's grouping, tests and steps in the order and with
// the operands the kernel uses, on four lanes at a time, with the
// reciprocal taken from a QvxReciprocal instead of the instruction.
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

// Up to four elements into the low lanes of a vector whose other lanes
// hold fill, and back; nothing outside them is touched.
inline __m128 loadSome(const float* p, int count, float fill) {
    float v[4] = {fill, fill, fill, fill};
    __builtin_memcpy(v, p, sizeof(float) * unsigned(count));
    return _mm_loadu_ps(v);
}
inline void storeSome(float* p, __m128 q, int count) {
    float v[4];
    _mm_storeu_ps(v, q);
    __builtin_memcpy(p, v, sizeof(float) * unsigned(count));
}
inline bool anyZero(__m128 d) { return _mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps())) != 0; }

// ---- divRowRcp and divScalarByRowRcp (paths 0, 1, 4) ----

inline __m128 rcpLanesWay(__m128 d, __m128 n, int32_t& flag) {
    return qvx::rcpLanesWay<L, SseOne>(d, n, flag);
}
template <class R>
inline __m128 rcpGroup(__m128 d, __m128 n, const R& rcp, ptrdiff_t i, int32_t& flag) {
    return anyZero(d) ? rcpLanesWay(d, n, flag) : rcpFormula<L>(d, n, rcp, i);
}

// Dividends: a row (divRowRcp) or one value in every lane (the scalar
// kernel), whose filler lanes then hold the value, as the kernel's do.
struct RowDividend {
    const float* n;
    __m128 four(ptrdiff_t i) const { return _mm_loadu_ps(n + i); }
    __m128 some(ptrdiff_t i, int count) const { return loadSome(n + i, count, 1.0f); }
};
struct ValueDividend {
    __m128 v;
    __m128 four(ptrdiff_t) const { return v; }
    __m128 some(ptrdiff_t, int) const { return v; }
};

// One group of count (1, 2 or 4) elements at i.
template <class R, class N>
inline void rcpPiece(const float* d, const N& n, float* q, ptrdiff_t i, int count, const R& rcp,
                     int32_t& flag) {
    if (count == 4) {
        _mm_storeu_ps(q + i, rcpGroup(_mm_loadu_ps(d + i), n.four(i), rcp, i, flag));
        return;
    }
    storeSome(q + i, rcpGroup(loadSome(d + i, count, 1.0f), n.some(i, count), rcp, i, flag), count);
}

// divRowRcp's cutting: a row off element alignment in groups of 4; else a
// prologue of 1 and 2 to bring the destination to 16 bytes, blocks of 8
// with one zero test (PairedBlocks) or groups of 4 each with its own (the
// scalar kernel), then groups of 4, 2 and 1.
template <bool PairedBlocks, class R, class N>
int32_t rcpRow(const float* d, const N& n, float* q, ptrdiff_t len, uint32_t offEdge,
               uint32_t dstAt, const R& rcp, const Bulk& bulk = kNoBulk) {
    int32_t flag = 0;
    ptrdiff_t i = 0;
    const auto finish = [&] {
        if (len - i >= 4) rcpPiece(d, n, q, i, 4, rcp, flag), i += 4;
        if (len - i >= 2) rcpPiece(d, n, q, i, 2, rcp, flag), i += 2;
        if (len - i >= 1) rcpPiece(d, n, q, i, 1, rcp, flag), i += 1;
    };
    if ((offEdge & 3) != 0) {
        for (; len - i >= 4; i += 4) rcpPiece(d, n, q, i, 4, rcp, flag);
        finish();
        return flag;
    }
    const uint32_t mod16 = dstAt & 15;
    if (mod16 == 4 || mod16 == 12) {
        rcpPiece(d, n, q, i, 1, rcp, flag), ++i;
        if (i == len) return flag;
    }
    if (((dstAt + 4 * uint32_t(i)) & 15) == 8) {
        if (len - i < 2) {
            rcpPiece(d, n, q, i, 1, rcp, flag);
            return flag;
        }
        rcpPiece(d, n, q, i, 2, rcp, flag), i += 2;
        if (i == len) return flag;
    }
    for (; len - i >= 8; i += 8) {
        if constexpr (PairedBlocks) {
            // Up to the next block with a zero divisor, which is done here.
            i += bulk.rcp(d + i, n.n + i, q + i, len - i);
            if (len - i < 8) break;
        }
        const __m128 d0 = _mm_loadu_ps(d + i), d1 = _mm_loadu_ps(d + i + 4);
        const __m128 n0 = n.four(i), n1 = n.four(i + 4);
        __m128 q0, q1;
        if (PairedBlocks) {
            if (anyZero(d0) || anyZero(d1)) {
                q0 = rcpLanesWay(d0, n0, flag);
                q1 = rcpLanesWay(d1, n1, flag);
            } else {
                q0 = rcpFormula<L>(d0, n0, rcp, i);
                q1 = rcpFormula<L>(d1, n1, rcp, i + 4);
            }
        } else {
            q0 = rcpGroup(d0, n0, rcp, i, flag);
            q1 = rcpGroup(d1, n1, rcp, i + 4, flag);
        }
        _mm_storeu_ps(q + i, q0);
        _mm_storeu_ps(q + i + 4, q1);
    }
    finish();
    return flag;
}

// ---- divRowGuarded (paths 2, 3) ----

// The kernel's exact rule (lane_formulas.h), divisors first.
inline __m128 exactQuad(__m128 d, __m128 n, int32_t& flag) {
    return guardedExact<L, SseOne>(n, d, flag);
}
// The block test: every pattern, sign cleared, above 2^-126's.
inline bool guardedFast(const float* d) {
    const __m128i mag = _mm_set1_epi32(0x7FFFFFFF), small = _mm_set1_epi32(0x00800000);
    __m128i all = _mm_set1_epi32(-1);
    for (int k = 0; k < 16; k += 4) {
        const __m128i x = _mm_castps_si128(_mm_loadu_ps(d + k));
        all = _mm_and_si128(all, _mm_cmpgt_epi32(_mm_and_si128(x, mag), small));
    }
    return _mm_movemask_ps(_mm_castsi128_ps(all)) == 0xF;
}
template <class R>
int32_t guardedRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                   const R& rcp, const Bulk& bulk) {
    int32_t flag = 0;
    ptrdiff_t i = 0;
    while (((dstAt + 4 * uint32_t(i)) & 0xC) != 0) {
        storeSome(q + i, exactQuad(loadSome(d + i, 1, 1.0f), loadSome(n + i, 1, 1.0f), flag), 1);
        if (++i == len) return flag;
    }
    for (; len - i >= 16; i += 16) {
        // Up to the next block that fails the test, which is done here.
        i += bulk.guarded(d + i, n + i, q + i, len - i);
        if (len - i < 16) break;
        __m128 out[4];
        if (guardedFast(d + i)) {
            for (int k = 0; k < 4; ++k) out[k] = _mm_loadu_ps(d + i + 4 * k);
            guardedRefined<L>(out, rcp, i, [&](int k, __m128 r) {
                return L::mul(r, _mm_loadu_ps(n + i + 4 * k));
            });
        } else {
            for (int k = 0; k < 4; ++k)
                out[k] = exactQuad(_mm_loadu_ps(d + i + 4 * k), _mm_loadu_ps(n + i + 4 * k), flag);
        }
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(q + i + 4 * k, out[k]);
    }
    for (; len - i >= 4; i += 4)
        _mm_storeu_ps(q + i, exactQuad(_mm_loadu_ps(d + i), _mm_loadu_ps(n + i), flag));
    if (len > i) {
        const int count = int(len - i);
        storeSome(q + i,
                  exactQuad(loadSome(d + i, count, 1.0f), loadSome(n + i, count, 1.0f), flag),
                  count);
    }
    return flag;
}

// ---- divRowRcpWide (path 5): every lane by itself ----

template <class R>
int32_t wideRow(const float* d, const float* n, float* q, ptrdiff_t len, const R& rcp,
                const Bulk& bulk) {
    int32_t flag = 0;
    ptrdiff_t i = bulk.wide(d, n, q, len, flag);
    for (; len - i >= 8; i += 8) {
        const __m128 q0 = wideLanes<L>(_mm_loadu_ps(d + i), _mm_loadu_ps(n + i), rcp, i, flag);
        const __m128 q1 =
            wideLanes<L>(_mm_loadu_ps(d + i + 4), _mm_loadu_ps(n + i + 4), rcp, i + 4, flag);
        _mm_storeu_ps(q + i, q0);
        _mm_storeu_ps(q + i + 4, q1);
    }
    for (; len - i >= 4; i += 4)
        _mm_storeu_ps(q + i, wideLanes<L>(_mm_loadu_ps(d + i), _mm_loadu_ps(n + i), rcp, i, flag));
    if (len > i) {
        const int count = int(len - i);
        storeSome(
            q + i,
            wideLanes<L>(loadSome(d + i, count, 1.0f), loadSome(n + i, count, 1.0f), rcp, i, flag),
            count);
    }
    return flag;
}

// ---- divRowComplexRcp ----

using Quad = ComplexLanes<L>;
inline Quad split(__m128 lo, __m128 hi) {
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
// count (1 to 4) complex elements, the others fill + fill i.
inline Quad loadQuad(const float* p, int count, float fill) {
    if (count == 4) return split(_mm_loadu_ps(p), _mm_loadu_ps(p + 4));
    float v[8] = {fill, fill, fill, fill, fill, fill, fill, fill};
    __builtin_memcpy(v, p, 8 * unsigned(count));
    return split(_mm_loadu_ps(v), _mm_loadu_ps(v + 4));
}
inline void storeQuad(float* p, Quad v, int count) {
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

template <class R>
int32_t complexRcpRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                      const R& rcp) {
    int32_t result = 0;
    ptrdiff_t i = 0;
    const auto piece = [&](int count) {
        storeQuad(q + 2 * i,
                  complexRcpQuad<L>(loadQuad(d + 2 * i, count, 2.0f),
                                    loadQuad(n + 2 * i, count, 2.0f), rcp, result),
                  count);
        i += count;
    };
    if (dstAt & 8) piece(1);
    while (len - i >= 4) piece(4);
    if (len - i >= 2) piece(2);
    if (len - i >= 1) piece(1);
    return result;
}

// ---- divRowComplexGuarded ----

template <class R>
inline void complexGuardedBlock(const float* dv, const float* nv, float* q, const R& rcp,
                                int32_t& flag) {
    const Quad d[2] = {split(_mm_loadu_ps(dv), _mm_loadu_ps(dv + 4)),
                       split(_mm_loadu_ps(dv + 8), _mm_loadu_ps(dv + 12))};
    const Quad n[2] = {split(_mm_loadu_ps(nv), _mm_loadu_ps(nv + 4)),
                       split(_mm_loadu_ps(nv + 8), _mm_loadu_ps(nv + 12))};
    __m128 norm[2], p[2], qq[2];
    for (int k = 0; k < 2; ++k) {
        norm[k] = complexNorm<L>(d[k]);
        p[k] = complexBlockP<L>(d[k], n[k]);
        qq[k] = complexBlockQ<L>(d[k], n[k]);
    }
    const __m128i threshold = _mm_set1_epi32(0x00800000);
    const __m128i low = _mm_or_si128(_mm_cmplt_epi32(_mm_castps_si128(norm[0]), threshold),
                                     _mm_cmplt_epi32(_mm_castps_si128(norm[1]), threshold));
    __m128 inv[2];
    for (int k = 0; k < 2; ++k)
        inv[k] = _mm_movemask_epi8(low) == 0 ? complexInvNormFast<L>(norm[k], rcp)
                                             : complexInvNormExact<L>(norm[k], flag);
    storeQuad(q, {mulPs(p[0], inv[0]), mulPs(qq[0], inv[0])}, 4);
    storeQuad(q + 8, {mulPs(p[1], inv[1]), mulPs(qq[1], inv[1])}, 4);
}
template <class R>
int32_t complexGuardedRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                          const R& rcp) {
    int32_t flag = 0;
    ptrdiff_t i = 0;
    if (dstAt & 8) complexGuardedOne<SseOne>(d, n, q, flag), ++i;
    for (; len - i >= 8; i += 8) complexGuardedBlock(d + 2 * i, n + 2 * i, q + 2 * i, rcp, flag);
    if (len - i >= 4) {
        storeQuad(q + 2 * i,
                  complexGuardedQuad<L>(loadQuad(d + 2 * i, 4, 0), loadQuad(n + 2 * i, 4, 0), flag),
                  4);
        i += 4;
    }
    if (len - i >= 2) {
        // The pair twice over, (e0, e1, e0, e1); only the first two stored.
        const __m128 dp = loadSome(d + 2 * i, 4, 0), np = loadSome(n + 2 * i, 4, 0);
        storeQuad(q + 2 * i, complexGuardedQuad<L>(split(dp, dp), split(np, np), flag), 2);
        i += 2;
    }
    if (len - i >= 1) complexGuardedOne<SseOne>(d + 2 * i, n + 2 * i, q + 2 * i, flag);
    return flag;
}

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

template <class R>
int32_t ruleRow(Rule rule, const R& rcp, Residues at, const float* d, const float* n, float* q,
                int32_t len, const Bulk& bulk = kNoBulk) {
    switch (rule) {
        case Rule::Rcp:
            return rcpRow<true>(d, RowDividend{n}, q, len, at.divisor | at.dividend | at.dst,
                                at.dst, rcp, bulk);
        case Rule::Guarded:
            return guardedRow(d, n, q, len, at.dst, rcp, bulk);
        default:
            return wideRow(d, n, q, len, rcp, bulk);
    }
}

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
    return ruleRow(rule, rcp, at, d, n, q, len);
}
template <>
int32_t rowWith(Rule rule, const Buffered& b, Residues at, const float* d, const float* n, float* q,
                int32_t len) {
    return ruleRow(rule, BufferedRcp(b.table, b.zeroFrom, b.pass, d, len), at, d, n, q, len);
}
template <>
int32_t rowWith(Rule rule, const Vector& v, Residues at, const float* d, const float* n, float* q,
                int32_t len) {
    return ruleRow(rule, v.rcp, at, d, n, q, len, v.bulk);
}

template <class R>
int32_t imageWith(Rule rule, const R& rcp, Residues at, const float* d, int32_t dStep,
                  const float* n, int32_t nStep, float* q, int32_t qStep, int32_t width,
                  int32_t height) {
    int32_t flag = 0;
    for (int32_t y = 0; y < height; ++y) {
        flag |= rowWith(rule, rcp, at, d, n, q, width);
        d = reinterpret_cast<const float*>(reinterpret_cast<const char*>(d) + dStep);
        n = reinterpret_cast<const float*>(reinterpret_cast<const char*>(n) + nStep);
        q = reinterpret_cast<float*>(reinterpret_cast<char*>(q) + qStep);
        at.divisor += uint32_t(dStep), at.dividend += uint32_t(nStep), at.dst += uint32_t(qStep);
    }
    return flag;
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
    const ValueDividend n{_mm_set1_ps(value)};
    const uint32_t offEdge = at.divisor | at.dst;
    if (rcp.info.kind == qvxRcpExact)
        return rcpRow<false>(divisor, n, dst, len, offEdge, at.dst, ExactRcp{});
    const BufferedRcp b(tableOf(rcp, qvxRcpForm128).at, rcp.info.zeroFromExponent, pass, divisor,
                        len);
    return rcpRow<false>(divisor, n, dst, len, offEdge, at.dst, b);
}

int32_t replayComplexRcp(const QvxReciprocal& rcp, Residues at, const float* divisor,
                         const float* dividend, float* dst, int32_t len) {
    MaskedRun masked;
    if (rcp.info.kind == qvxRcpExact)
        return complexRcpRow(divisor, dividend, dst, len, at.dst, ExactRcp{});
    return complexRcpRow(divisor, dividend, dst, len, at.dst, tableRcp(rcp, qvxRcpForm128));
}

int32_t replayComplexGuarded(const QvxReciprocal& rcp, Residues at, const float* divisor,
                             const float* dividend, float* dst, int32_t len) {
    MaskedRun masked;
    if (rcp.info.kind == qvxRcpExact)
        return complexGuardedRow(divisor, dividend, dst, len, at.dst, ExactRcp{});
    return complexGuardedRow(divisor, dividend, dst, len, at.dst, tableRcp(rcp, qvxRcpForm128));
}

void replayReciprocalOf(const QvxReciprocal& rcp, int32_t form, const float* x, float* r) {
    MaskedRun masked;
    const __m128 v = _mm_load1_ps(x);
    _mm_store_ss(r, rcp.info.kind == qvxRcpExact ? ExactRcp{}(v, 0) : tableRcp(rcp, form)(v, 0));
}

}  // namespace replay
}  // namespace qvx
