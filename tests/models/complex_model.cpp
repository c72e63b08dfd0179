/*
 * Predicts, bit for bit, the quotients and result code of two complex division kernels. A pieces
 * function first cuts the row by destination alignment and length, and the model then applies to
 * each piece the arithmetic of its step. Each quotient is the dividend times the divisor's
 * conjugate, multiplied by an inverse of the divisor's squared magnitude. Operand order matters
 * throughout, because x86 keeps the first of two NaN operands.
 */
#include "tests/models/complex_model.h"

#include "tests/models/x86_ops.h"

namespace qvxmodel {
namespace {

// Flips the sign bit even of zeros and NaNs, which subtracting from zero would not do.
float neg(float x) { return floatOf(bitsOf(x) ^ 0x80000000u); }
float orBits(float x, uint32_t bits) { return floatOf(bitsOf(x) | bits); }

// A signaling NaN: step One stores it as is, while the other steps pass it through a division and
// a multiplication.
constexpr uint32_t kZeroNormNan = 0x7FBFFFFF;

struct Npq {
    float norm, p, q;
};
// N = c*c + d*d, P = a*c + b*d; Q = c*b - d*a in the single and four-element
// steps, b*c - a*d in the blocks (they differ only in which NaN survives).
Npq formNpq(QvxComplexF32 divisor, QvxComplexF32 dividend, bool blockForm) {
    // For (4+0i) / (0+2i) this gives norm 4, p 0 and q -8, so the quotient is 0-2i.
    const float c = divisor.re, d = divisor.im, a = dividend.re, b = dividend.im;
    const float norm = add(mul(c, c), mul(d, d));
    const float p = add(mul(a, c), mul(b, d));
    const float q = blockForm ? sub(mul(b, c), mul(a, d)) : sub(mul(c, b), mul(d, a));
    return {norm, p, q};
}

QvxComplexF32 times(const Npq& v, float inv) { return {mul(v.p, inv), mul(v.q, inv)}; }

}  // namespace

QvxComplexF32 complexRcpLane(QvxComplexF32 divisor, QvxComplexF32 dividend, bool& zero,
                             float (*rcpOf)(float)) {
    const float ar = divisor.re, ai = divisor.im, br = dividend.re, bi = dividend.im;
    const float two = 2.0f;
    const float den = add(mul(ar, ar), mul(ai, ai));
    const float nr = add(mul(ar, br), mul(bi, ai));
    const float ni = sub(mul(ar, bi), mul(ai, br));
    zero = isZero(den);
    const float x = zero ? two : den;
    const float r = rcpOf ? rcpOf(x) : rcp(x);
    const float t = mul(x, r);
    const float u = sub(two, t);
    // One Newton-Raphson step, r * (2 - x * r), refines the approximate reciprocal.
    const float w = zero ? floatOf(0x7FC00000) : mul(u, r);
    return {mul(nr, w), mul(ni, w)};
}

std::vector<ComplexPiece> complexRcpPieces(const qvxtest::RowAddresses& at, int len) {
    std::vector<ComplexPiece> pieces;
    int i = 0;
    const auto take = [&](int count) {
        pieces.push_back({i, count});
        i += count;
    };
    // Elements take 8 bytes, so one single step brings the destination to a 16-byte boundary. With
    // that bit set, 8 elements split into 1, 4, 2, 1. The step is taken without consulting len,
    // which must then be at least 1.
    if (at.dst & 8) take(1);
    while (len - i >= 4) take(4);
    if (len - i >= 2) take(2);
    if (len - i >= 1) take(1);
    return pieces;
}

qvxtest::ComplexModelResult divRowComplexRcpModel(const qvxtest::ComplexRow& divisor,
                                                  const qvxtest::ComplexRow& dividend,
                                                  const qvxtest::RowAddresses& at) {
    qvxtest::ComplexModelResult out{qvxtest::ComplexRow(divisor.size()), 0};
    for (const ComplexPiece& p : complexRcpPieces(at, int(divisor.size()))) {
        for (int k = 0; k < p.count; ++k) {
            const size_t i = size_t(p.start + k);
            bool zero = false;
            out.quotients[i] = complexRcpLane(divisor[i], dividend[i], zero);
            // Bits count from the start of the piece, not the row: in an aligned row of 8, a zero
            // at element 5 gives 2.
            if (zero) out.result |= 1 << k;
        }
    }
    return out;
}

std::vector<GuardedPiece> guardedPieces(const qvxtest::RowAddresses& at, int len) {
    std::vector<GuardedPiece> pieces;
    int i = 0;
    const auto take = [&](int count, GuardedStep step) {
        pieces.push_back({i, count, step});
        i += count;
    };
    // With this bit set, 16 elements split into 1, 8, 4, 2, 1.
    if (at.dst & 8) take(1, GuardedStep::One);
    while (len - i >= 8) take(8, GuardedStep::Block);
    if (len - i >= 4) take(4, GuardedStep::Quad);
    if (len - i >= 2) take(2, GuardedStep::Pair);
    if (len - i >= 1) take(1, GuardedStep::One);
    return pieces;
}

qvxtest::ComplexModelResult divRowComplexGuardedModel(const qvxtest::ComplexRow& divisor,
                                                      const qvxtest::ComplexRow& dividend,
                                                      const qvxtest::RowAddresses& at) {
    qvxtest::ComplexModelResult out{qvxtest::ComplexRow(divisor.size()), 0};
    int32_t& flag = out.result;
    for (const GuardedPiece& p : guardedPieces(at, int(divisor.size()))) {
        const size_t s = size_t(p.start);
        switch (p.step) {
            case GuardedStep::One: {
                const Npq v = formNpq(divisor[s], dividend[s], false);
                if (isZero(v.norm) || isNan(v.norm)) {
                    out.quotients[s] = {floatOf(kZeroNormNan), floatOf(kZeroNormNan)};
                    // Assigned, not ORed: a last single element that fails replaces the bits of
                    // earlier pieces, so 4 becomes 1.
                    flag = 1;
                } else {
                    out.quotients[s] = times(v, div(1.0f, v.norm));
                }
                break;
            }
            case GuardedStep::Quad:
            case GuardedStep::Pair:
                // A pair runs as (e0, e1, e0, e1): each zero norm sets two bits.
                for (int k = 0; k < p.count; ++k) {
                    Npq v = formNpq(divisor[s + size_t(k)], dividend[s + size_t(k)], false);
                    if (isZero(v.norm)) {
                        // For k = 1 a pair sets 2 | 8 = 10, a quad just 2.
                        flag |= p.step == GuardedStep::Pair ? (1 << k) | (4 << k) : 1 << k;
                        v.norm = floatOf(kZeroNormNan);
                    }
                    out.quotients[s + size_t(k)] = times(v, div(1.0f, v.norm));
                }
                break;
            case GuardedStep::Block: {
                Npq v[8];
                bool exact = false;
                for (int k = 0; k < 8; ++k) {
                    v[k] = formNpq(divisor[s + size_t(k)], dividend[s + size_t(k)], true);
                    // The signed compare catches zeros, denormals and anything with the sign bit
                    // set, NaNs included. One such lane switches all eight to true division, so
                    // every norm must be formed before any inverse.
                    exact = exact || int32_t(bitsOf(v[k].norm)) < 0x00800000;
                }
                for (int k = 0; k < 8; ++k) {
                    float inv;
                    if (exact) {
                        float norm = v[k].norm;
                        if (isZero(norm)) {
                            // Both halves of the block share four bits: lane 6 sets bit 2, as lane
                            // 2 does.
                            flag |= 1 << (k % 4);
                            norm = orBits(norm, kZeroNormNan);
                        }
                        inv = div(1.0f, norm);
                    } else {
                        const float r = rcp(v[k].norm);
                        // The same refinement with both factors negated: norm * r - 2, then times
                        // -r.
                        const float t = sub(mul(v[k].norm, r), 2.0f);
                        inv = mul(t, neg(r));
                    }
                    out.quotients[s + size_t(k)] = times(v[k], inv);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace qvxmodel
