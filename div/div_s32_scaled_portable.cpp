// divRowS32Scaled and divRowS32ByS16Scaled in standard C++ with SSE2's
// results: the kernels' pieces, tests and steps (div_s32_scaled_sse2.cpp),
// each double step by portable_ops.h, conversions as CVTSD2SI and
// CVTPD2DQ give them (0x80000000 for NaN and out of range), PACKSSDW's
// saturation. The public kernels on hosts that are not x86.
#include <cstdint>
#include <cstring>

#include <qvx/kernels_f64_s32.h>

#include "div/portable_kernels.h"
#include "div/portable_ops.h"

namespace qvx {
namespace portable {
namespace {

using Bytes = const unsigned char*;

// The variant is picked once per row and fixed as a template argument. Zero skips the scaling and
// treats a divisor of -1 specially, Negative enlarges quotients and so needs limits before
// conversion, and Positive only shrinks them.
enum class Scale { Zero, Positive, Negative };

inline int32_t loadS32(Bytes p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int16_t loadS16(Bytes p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeS32(unsigned char* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeS16(unsigned char* p, int16_t v) { std::memcpy(p, &v, sizeof v); }

constexpr uint64_t kS32Upper = 0x41DFFFFFFFC00000ull;  // 2147483647.0
constexpr uint64_t kS32Lower = 0xC1E0000000000000ull;  // -2147483648.0
constexpr uint64_t kS16Upper = 0x40DFFFC000000000ull;  // 32767.0
constexpr uint64_t kS16Lower = 0xC0E0000000000000ull;  // -32768.0

// Limits must come before toS32, which turns a value too large into 0x80000000, the wrong end. For
// n = 2147483647, d = 1 and scaleFactor = -1, the quotient 4294967294 is cut to 2147483647 instead
// of becoming -2147483648.
inline double clamp(double q, uint64_t upper, uint64_t lower) {
    return max(min(q, fromBits(upper)), fromBits(lower));
}
inline int32_t negateSaturated(int32_t n) { return n == INT32_MIN ? INT32_MAX : -n; }
inline int32_t zeroDivisorResult(int32_t n, int32_t largest, int32_t smallest) {
    return n > 0 ? largest : n < 0 ? smallest : 0;
}
inline int16_t saturateS16(int32_t v) {
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The divisor times 2^scaleFactor: scaleFactor added to its exponent field
// (an integer addition on the upper word of its pattern).
inline double scaled(double d, int32_t scaleFactor) {
    // The unsigned cast keeps the shift defined for negative factors, and a carry out of bit 63
    // drops away. With d = 3.0 and scaleFactor = -1 the upper word 0x40080000 becomes 0x3FF80000,
    // which is 1.5. Zero must be filtered out beforehand, since adding to its exponent field would
    // make it nonzero.
    return fromBits(bitsOf(d) + (uint64_t(uint32_t(scaleFactor) << 20) << 32));
}

template <Scale V>
int32_t oneS32(int32_t d, int32_t n, int32_t scaleFactor, int32_t& zeroFlag) {
    if (d == 0) {
        zeroFlag = 1;
        return zeroDivisorResult(n, INT32_MAX, INT32_MIN);
    }
    // Division would give 2147483648.0 for INT32_MIN, which is out of range for the conversion.
    if (V == Scale::Zero && d == -1) return negateSaturated(n);
    double dd = double(d);
    if (V != Scale::Zero) dd = scaled(dd, scaleFactor);
    double q = div(double(n), dd);
    if (V == Scale::Negative) q = clamp(q, kS32Upper, kS32Lower);
    return toS32(q);
}

template <Scale V>
int32_t rowS32(Bytes pd, Bytes pn, unsigned char* pq, int32_t len, int32_t scaleFactor) {
    int32_t zeroFlag = 0;
    int32_t left = len;
    // One 4-byte result moves dst on to the next 8-byte boundary. The row is never empty here,
    // because the public function returns early for len below 1.
    if (reinterpret_cast<uintptr_t>(pq) & 4) {
        storeS32(pq, oneS32<V>(loadS32(pd), loadS32(pn), scaleFactor, zeroFlag));
        if (--left == 0) return zeroFlag;
        pd += 4, pn += 4, pq += 4;
    }
    for (; left >= 8; pd += 32, pn += 32, pq += 32, left -= 8) {
        // All eight inputs are copied before the first store, so dst may be the same row as either
        // input.
        int32_t d[8], n[8], q[8];
        std::memcpy(d, pd, sizeof d);
        std::memcpy(n, pn, sizeof n);
        bool zero = false, minusOne = false;
        for (int k = 0; k < 8; ++k) zero |= d[k] == 0, minusOne |= d[k] == -1;
        if (zero) {
            for (int k = 0; k < 8; ++k)
                storeS32(pq + 4 * k, oneS32<V>(d[k], n[k], scaleFactor, zeroFlag));
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            double dd = double(d[k]);
            if (V != Scale::Zero) dd = scaled(dd, scaleFactor);
            double x = div(double(n[k]), dd);
            // The flag covers the whole block, yet the limit alters only INT32_MIN / -1: every
            // other unscaled quotient already lies at or below 2147483647.
            if (V == Scale::Zero && minusOne) x = min(x, fromBits(kS32Upper));
            if (V == Scale::Negative) x = clamp(x, kS32Upper, kS32Lower);
            q[k] = toS32(x);
        }
        std::memcpy(pq, q, sizeof q);
    }
    for (; left > 0; pd += 4, pn += 4, pq += 4, --left)
        storeS32(pq, oneS32<V>(loadS32(pd), loadS32(pn), scaleFactor, zeroFlag));
    return zeroFlag;
}

// Divides first and then multiplies by S, so each element is rounded without regard to its
// neighbours, unlike in blockS16.
template <Scale V>
int16_t oneS16(int32_t d, int32_t n, double S, int32_t& zeroFlag) {
    if (d == 0) {
        zeroFlag = 1;
        return int16_t(zeroDivisorResult(n, 32767, -32768));
    }
    if (V == Scale::Zero && d == -1) return saturateS16(negateSaturated(n));
    double q = div(double(n), double(d));
    if (V != Scale::Zero) q = mul(q, S);
    if (V == Scale::Negative) q = clamp(q, kS16Upper, kS16Lower);
    return saturateS16(toS32(q));
}

// A block of 8: the pairs (w0, w2), (w4, w6), (w1, w3), (w5, w7) share one
// division each, S / (wa * wb).
template <Scale V>
void blockS16(const int16_t (&w)[8], const int32_t (&n)[8], double S, unsigned char* pq) {
    int16_t out[8];
    // Each base is paired with base + 2, which yields the four pairs named above.
    static constexpr int kFirst[4] = {0, 4, 1, 5};
    for (const int base : kFirst) {
        const int a = base, b = base + 2;
        const double wa = double(w[a]), wb = double(w[b]);
        // Neither divisor may be zero; rowS16 diverts such blocks. With S = 1, wa = 4, wb = 5 and
        // n[a] = 100, r is 0.05, wb * r is 0.25 and qa is 25. The order of the multiplications
        // affects rounding, so keep it.
        const double r = div(S, mul(wa, wb));
        double qa = mul(double(n[a]), mul(wb, r));
        double qb = mul(double(n[b]), mul(wa, r));
        if (V != Scale::Positive) {
            qa = clamp(qa, kS16Upper, kS16Lower);
            qb = clamp(qb, kS16Upper, kS16Lower);
        }
        out[a] = saturateS16(toS32(qa));
        out[b] = saturateS16(toS32(qb));
    }
    std::memcpy(pq, out, sizeof out);
}

template <Scale V>
int32_t rowS16(Bytes pd, Bytes pn, unsigned char* pq, int32_t len, int32_t scaleFactor) {
    // A factor of 3 gives exponent field 1020, hence S = 0.125. The field is that of a normal
    // power of two for factors from -1023 to 1022; beyond them the mask wraps it.
    const double S = fromBits((uint64_t(int64_t(1023) - scaleFactor) & 0x7FF) << 52);
    int32_t zeroFlag = 0;
    int32_t left = len;
    // This step also decides which elements are paired later: if it runs, element 1 becomes w0 of
    // the first block and shares its division with element 3.
    if (reinterpret_cast<uintptr_t>(pq) & 2) {
        storeS16(pq, oneS16<V>(loadS16(pd), loadS32(pn), S, zeroFlag));
        if (--left == 0) return zeroFlag;
        pd += 2, pn += 4, pq += 2;
    }
    for (; left >= 8; pd += 16, pn += 32, pq += 16, left -= 8) {
        int16_t d[8];
        int32_t n[8];
        std::memcpy(d, pd, sizeof d);
        std::memcpy(n, pn, sizeof n);
        bool sent = false;
        // A single such divisor sends all eight elements to oneS16, so the other seven get their
        // own division as well.
        for (int k = 0; k < 8; ++k) sent |= d[k] == 0 || (V == Scale::Zero && d[k] == -1);
        if (sent) {
            for (int k = 0; k < 8; ++k) storeS16(pq + 2 * k, oneS16<V>(d[k], n[k], S, zeroFlag));
            continue;
        }
        blockS16<V>(d, n, S, pq);
    }
    for (; left > 0; pd += 2, pn += 4, pq += 2, --left)
        storeS16(pq, oneS16<V>(loadS16(pd), loadS32(pn), S, zeroFlag));
    return zeroFlag;
}

}  // namespace

int32_t divRowS32Scaled(const int32_t* divisor, const int32_t* dividend, int32_t* dst, int32_t len,
                        int32_t scaleFactor) {
    // Without this test a dst off the 8-byte boundary would receive one element even for len 0.
    if (len < 1) return 0;
    Bytes d = reinterpret_cast<Bytes>(divisor), n = reinterpret_cast<Bytes>(dividend);
    unsigned char* q = reinterpret_cast<unsigned char*>(dst);
    if (scaleFactor == 0) return rowS32<Scale::Zero>(d, n, q, len, scaleFactor);
    if (scaleFactor > 0) return rowS32<Scale::Positive>(d, n, q, len, scaleFactor);
    return rowS32<Scale::Negative>(d, n, q, len, scaleFactor);
}

// Returns 1 if a zero divisor was met and 0 otherwise; the row is still completed, with zero
// divisors giving 32767, -32768 or 0 by the sign of the dividend.
int32_t divRowS32ByS16Scaled(const int16_t* divisor, const int32_t* dividend, int16_t* dst,
                             int32_t len, int32_t scaleFactor) {
    if (len < 1) return 0;
    Bytes d = reinterpret_cast<Bytes>(divisor), n = reinterpret_cast<Bytes>(dividend);
    unsigned char* q = reinterpret_cast<unsigned char*>(dst);
    if (scaleFactor == 0) return rowS16<Scale::Zero>(d, n, q, len, scaleFactor);
    if (scaleFactor > 0) return rowS16<Scale::Positive>(d, n, q, len, scaleFactor);
    return rowS16<Scale::Negative>(d, n, q, len, scaleFactor);
}

}  // namespace portable
}  // namespace qvx
