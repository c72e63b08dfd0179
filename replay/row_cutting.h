// The replay's row cutting, written once for its routes: which elements of
// a row each kernel takes as a group of 4, 2 or 1 or a block of 8 or 16,
// and which test sends each down which of the kernel's ways. The grouping
// is part of the result (a group with a zero divisor, a block that fails
// the guarded test, is divided another way), so every route cuts as this.
//
// Templates over a route O, a type with these static members:
//
//   V, Fill, Quad    four lanes; a filler element's type; ComplexLanes<L>
//   L, One           the lane set and the one-float set of lane_formulas.h
//   kOne, kTwo       Fill: 1.0 and 2.0
//   load4(p), store4(p, v)      four elements at any address
//   loadSome(p, count, fill), storeSome(p, v, count)
//                    count (1 to 4) elements in the low lanes, the others
//                    fill, and back; nothing outside them touched
//   loadQuad(p, count, fill), storeQuad(p, v, count)   the same for count
//                    complex elements, split into parts (fill + fill i)
//   pairTwice(p)     the two complex elements at p twice over (e0, e1, e0,
//                    e1), as the kernel's lanes hold them
//   anyZero(d), anyZero8(p, d0, d1)   a divisor equal to zero among d's
//                    lanes; among the eight at p, read as d0 and d1
//   rcpLanesWay(d, n, flag), refined(d, n, rcp, at)   divRowRcp's ways
//   guardedExact(d, n, flag), guardedFast(p), guardedRefined(out, p, n,
//                    rcp, at)   divRowGuarded's ways and its block test;
//                    the refined way on the four groups at p and n
//   wide(d, n, rcp, at, flag)   divRowRcpWide's lanes
//   complexRcp(d, n, rcp, result), lowNorm(norm0, norm1),
//   invNormFast(norm, rcp)   the complex kernels' steps and block test
//
// and, for the real kernels' rules, a bulk B: rcp(d, n, q, len),
// guarded(d, n, q, len), wide(d, n, q, len, flag), each the elements a
// wider pass divided from the row's start, blocks as the rules cut them
// (NoBulk: none). Internal linkage: files built for different sets include
// it.
#ifndef QVX_REPLAY_ROW_CUTTING_H
#define QVX_REPLAY_ROW_CUTTING_H

#include <cstddef>
#include <cstdint>

#include "div/lane_formulas.h"
#include "replay/replay_rows.h"

namespace qvx {
namespace replay {
namespace {  // NOLINT: internal linkage is the point of this header

struct NoBulk {
    static ptrdiff_t rcp(const float*, const float*, float*, ptrdiff_t) { return 0; }
    static ptrdiff_t guarded(const float*, const float*, float*, ptrdiff_t) { return 0; }
    static ptrdiff_t wide(const float*, const float*, float*, ptrdiff_t, int32_t&) { return 0; }
};

// ---- divRowRcp and divScalarByRowRcp ----

// Dividends: a row (divRowRcp) or one value in every lane (the scalar
// kernel), whose filler lanes then hold the value, as the kernel's do.
template <class O>
struct RowDividend {
    const float* n;
    typename O::V four(ptrdiff_t i) const { return O::load4(n + i); }
    typename O::V some(ptrdiff_t i, int count) const { return O::loadSome(n + i, count, O::kOne); }
};
template <class O>
struct ValueDividend {
    typename O::V v;
    typename O::V four(ptrdiff_t) const { return v; }
    typename O::V some(ptrdiff_t, int) const { return v; }
};

template <class O, class R>
inline typename O::V rcpGroup(typename O::V d, typename O::V n, const R& rcp, ptrdiff_t i,
                              int32_t& flag) {
    return O::anyZero(d) ? O::rcpLanesWay(d, n, flag) : O::refined(d, n, rcp, i);
}

// One group of count (1, 2 or 4) elements at i.
template <class O, class R, class N>
inline void rcpPiece(const float* d, const N& n, float* q, ptrdiff_t i, int count, const R& rcp,
                     int32_t& flag) {
    if (count == 4) {
        O::store4(q + i, rcpGroup<O>(O::load4(d + i), n.four(i), rcp, i, flag));
        return;
    }
    O::storeSome(q + i,
                 rcpGroup<O>(O::loadSome(d + i, count, O::kOne), n.some(i, count), rcp, i, flag),
                 count);
}

// divRowRcp's cutting: a row off element alignment in groups of 4; else a
// prologue of 1 and 2 to bring the destination to 16 bytes, blocks of 8
// with one zero test (PairedBlocks) or groups of 4 each with its own (the
// scalar kernel), then groups of 4, 2 and 1.
template <bool PairedBlocks, class O, class R, class N, class B = NoBulk>
int32_t rcpRow(const float* d, const N& n, float* q, ptrdiff_t len, uint32_t offEdge,
               uint32_t dstAt, const R& rcp, const B& bulk = B{}) {
    using V = typename O::V;
    int32_t flag = 0;
    ptrdiff_t i = 0;
    const auto finish = [&] {
        if (len - i >= 4) rcpPiece<O>(d, n, q, i, 4, rcp, flag), i += 4;
        if (len - i >= 2) rcpPiece<O>(d, n, q, i, 2, rcp, flag), i += 2;
        if (len - i >= 1) rcpPiece<O>(d, n, q, i, 1, rcp, flag), i += 1;
    };
    if ((offEdge & 3) != 0) {
        for (; len - i >= 4; i += 4) rcpPiece<O>(d, n, q, i, 4, rcp, flag);
        finish();
        return flag;
    }
    const uint32_t mod16 = dstAt & 15;
    if (mod16 == 4 || mod16 == 12) {
        rcpPiece<O>(d, n, q, i, 1, rcp, flag), ++i;
        if (i == len) return flag;
    }
    if (((dstAt + 4 * uint32_t(i)) & 15) == 8) {
        if (len - i < 2) {
            rcpPiece<O>(d, n, q, i, 1, rcp, flag);
            return flag;
        }
        rcpPiece<O>(d, n, q, i, 2, rcp, flag), i += 2;
        if (i == len) return flag;
    }
    for (; len - i >= 8; i += 8) {
        if constexpr (PairedBlocks) {
            // Up to the next block with a zero divisor, which is done here.
            i += bulk.rcp(d + i, n.n + i, q + i, len - i);
            if (len - i < 8) break;
        }
        const V d0 = O::load4(d + i), d1 = O::load4(d + i + 4);
        const V n0 = n.four(i), n1 = n.four(i + 4);
        V q0, q1;
        if (PairedBlocks) {
            if (O::anyZero8(d + i, d0, d1)) {
                q0 = O::rcpLanesWay(d0, n0, flag);
                q1 = O::rcpLanesWay(d1, n1, flag);
            } else {
                q0 = O::refined(d0, n0, rcp, i);
                q1 = O::refined(d1, n1, rcp, i + 4);
            }
        } else {
            q0 = rcpGroup<O>(d0, n0, rcp, i, flag);
            q1 = rcpGroup<O>(d1, n1, rcp, i + 4, flag);
        }
        O::store4(q + i, q0);
        O::store4(q + i + 4, q1);
    }
    finish();
    return flag;
}

// ---- divRowGuarded ----

// Single elements up to a 16-byte destination, blocks of 16 by the block
// test, then groups of 4 and the rest, all of them the exact way.
template <class O, class R, class B>
int32_t guardedRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                   const R& rcp, const B& bulk) {
    int32_t flag = 0;
    ptrdiff_t i = 0;
    while (((dstAt + 4 * uint32_t(i)) & 0xC) != 0) {
        O::storeSome(
            q + i,
            O::guardedExact(O::loadSome(d + i, 1, O::kOne), O::loadSome(n + i, 1, O::kOne), flag),
            1);
        if (++i == len) return flag;
    }
    for (; len - i >= 16; i += 16) {
        // Up to the next block that fails the test, which is done here.
        i += bulk.guarded(d + i, n + i, q + i, len - i);
        if (len - i < 16) break;
        typename O::V out[4];
        if (O::guardedFast(d + i)) {
            O::guardedRefined(out, d + i, n + i, rcp, i);
        } else {
            for (int k = 0; k < 4; ++k)
                out[k] = O::guardedExact(O::load4(d + i + 4 * k), O::load4(n + i + 4 * k), flag);
        }
        for (int k = 0; k < 4; ++k) O::store4(q + i + 4 * k, out[k]);
    }
    for (; len - i >= 4; i += 4)
        O::store4(q + i, O::guardedExact(O::load4(d + i), O::load4(n + i), flag));
    if (len > i) {
        const int count = int(len - i);
        O::storeSome(q + i,
                     O::guardedExact(O::loadSome(d + i, count, O::kOne),
                                     O::loadSome(n + i, count, O::kOne), flag),
                     count);
    }
    return flag;
}

// ---- divRowRcpWide: every lane by itself ----

template <class O, class R, class B>
int32_t wideRow(const float* d, const float* n, float* q, ptrdiff_t len, const R& rcp,
                const B& bulk) {
    int32_t flag = 0;
    ptrdiff_t i = bulk.wide(d, n, q, len, flag);
    for (; len - i >= 8; i += 8) {
        const typename O::V q0 = O::wide(O::load4(d + i), O::load4(n + i), rcp, i, flag);
        const typename O::V q1 =
            O::wide(O::load4(d + i + 4), O::load4(n + i + 4), rcp, i + 4, flag);
        O::store4(q + i, q0);
        O::store4(q + i + 4, q1);
    }
    for (; len - i >= 4; i += 4)
        O::store4(q + i, O::wide(O::load4(d + i), O::load4(n + i), rcp, i, flag));
    if (len > i) {
        const int count = int(len - i);
        O::storeSome(q + i,
                     O::wide(O::loadSome(d + i, count, O::kOne), O::loadSome(n + i, count, O::kOne),
                             rcp, i, flag),
                     count);
    }
    return flag;
}

// ---- divRowComplexRcp ----

// One element to a 16-byte destination, then groups of 4, 2 and 1.
template <class O, class R>
int32_t complexRcpRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                      const R& rcp) {
    int32_t result = 0;
    ptrdiff_t i = 0;
    const auto piece = [&](int count) {
        O::storeQuad(q + 2 * i,
                     O::complexRcp(O::loadQuad(d + 2 * i, count, O::kTwo),
                                   O::loadQuad(n + 2 * i, count, O::kTwo), rcp, result),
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

// Eight elements, with one test of both quads' norms for the way to invert
// them.
template <class O, class R>
inline void complexGuardedBlock(const float* dv, const float* nv, float* q, const R& rcp,
                                int32_t& flag) {
    using L = typename O::L;
    using V = typename O::V;
    const typename O::Quad d[2] = {O::loadQuad(dv, 4, O::kTwo), O::loadQuad(dv + 8, 4, O::kTwo)};
    const typename O::Quad n[2] = {O::loadQuad(nv, 4, O::kTwo), O::loadQuad(nv + 8, 4, O::kTwo)};
    V norm[2], p[2], qq[2];
    for (int k = 0; k < 2; ++k) {
        norm[k] = complexNorm<L>(d[k]);
        p[k] = complexBlockP<L>(d[k], n[k]);
        qq[k] = complexBlockQ<L>(d[k], n[k]);
    }
    const bool low = O::lowNorm(norm[0], norm[1]);
    V inv[2];
    for (int k = 0; k < 2; ++k)
        inv[k] = low ? complexInvNormExact<L>(norm[k], flag) : O::invNormFast(norm[k], rcp);
    O::storeQuad(q, {L::mul(p[0], inv[0]), L::mul(qq[0], inv[0])}, 4);
    O::storeQuad(q + 8, {L::mul(p[1], inv[1]), L::mul(qq[1], inv[1])}, 4);
}

// One element to a 16-byte destination, blocks of 8, then a quad, a pair
// and one.
template <class O, class R>
int32_t complexGuardedRow(const float* d, const float* n, float* q, ptrdiff_t len, uint32_t dstAt,
                          const R& rcp) {
    using L = typename O::L;
    using One = typename O::One;
    int32_t flag = 0;
    ptrdiff_t i = 0;
    if (dstAt & 8) complexGuardedOne<One>(d, n, q, flag), ++i;
    for (; len - i >= 8; i += 8) complexGuardedBlock<O>(d + 2 * i, n + 2 * i, q + 2 * i, rcp, flag);
    if (len - i >= 4) {
        O::storeQuad(q + 2 * i,
                     complexGuardedQuad<L>(O::loadQuad(d + 2 * i, 4, O::kTwo),
                                           O::loadQuad(n + 2 * i, 4, O::kTwo), flag),
                     4);
        i += 4;
    }
    if (len - i >= 2) {
        // Only the pair's two quotients stored.
        O::storeQuad(q + 2 * i,
                     complexGuardedQuad<L>(O::pairTwice(d + 2 * i), O::pairTwice(n + 2 * i), flag),
                     2);
        i += 2;
    }
    if (len - i >= 1) complexGuardedOne<One>(d + 2 * i, n + 2 * i, q + 2 * i, flag);
    return flag;
}

// ---- rows and images ----

// A row by its path's rule.
template <class O, class R, class B = NoBulk>
int32_t ruleRow(Rule rule, const R& rcp, Residues at, const float* d, const float* n, float* q,
                int32_t len, const B& bulk = B{}) {
    switch (rule) {
        case Rule::Rcp:
            return rcpRow<true, O>(d, RowDividend<O>{n}, q, len, at.divisor | at.dividend | at.dst,
                                   at.dst, rcp, bulk);
        case Rule::Guarded:
            return guardedRow<O>(d, n, q, len, at.dst, rcp, bulk);
        default:
            return wideRow<O>(d, n, q, len, rcp, bulk);
    }
}

// Each row of an image by row(at, d, n, q), its residues stepped with it;
// the rows' flags together.
template <class F>
int32_t imageRows(Residues at, const float* d, int32_t dStep, const float* n, int32_t nStep,
                  float* q, int32_t qStep, int32_t height, F row) {
    int32_t flag = 0;
    for (int32_t y = 0; y < height; ++y) {
        flag |= row(at, d, n, q);
        d = reinterpret_cast<const float*>(reinterpret_cast<const char*>(d) + dStep);
        n = reinterpret_cast<const float*>(reinterpret_cast<const char*>(n) + nStep);
        q = reinterpret_cast<float*>(reinterpret_cast<char*>(q) + qStep);
        at.divisor += uint32_t(dStep), at.dividend += uint32_t(nStep), at.dst += uint32_t(qStep);
    }
    return flag;
}

}  // namespace
}  // namespace replay
}  // namespace qvx

#endif
