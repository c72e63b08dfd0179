// divRowS32Scaled and divRowS32ByS16Scaled: integer row division scaled by
// 2^-scaleFactor, computed in double precision, converted by the rounding
// mode in force and saturated. Compiled for SSE2; no code path calls them.
//
// Each kernel runs one of three variants by the sign of the scale factor.
// One element first if it brings dst to an 8-byte (32-bit results) or
// 4-byte (16-bit results) boundary, then blocks of 8, then single elements.
// Which elements form a block decides results: the 16-bit kernel shares one
// division between two divisors there, and a divisor of -1 is handled by
// block or by element. A block reads all its elements before it stores.
#include <emmintrin.h>
#include <stdint.h>

#include <qvx/kernels_f64_s32.h>

namespace {

using Bytes = const unsigned char*;

enum class Scale { Zero, Positive, Negative };

inline uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

inline int32_t loadS32(Bytes p) {
    int32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline int16_t loadS16(Bytes p) {
    int16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeS32(unsigned char* p, int32_t v) { __builtin_memcpy(p, &v, sizeof v); }
inline void storeS16(unsigned char* p, int16_t v) { __builtin_memcpy(p, &v, sizeof v); }

inline __m128d bitsToPd(uint64_t bits) { return _mm_castsi128_pd(_mm_set1_epi64x(int64_t(bits))); }

// Multiplication with the first operand pinned as the first source operand.
inline __m128d mulPd(__m128d a, __m128d b) {
    __asm__("mulpd %1, %0" : "+x"(a) : "x"(b));
    return a;
}
inline __m128d mulSd(__m128d a, __m128d b) {
    __asm__("mulsd %1, %0" : "+x"(a) : "x"(b));
    return a;
}

// Limits before conversion: minimum with the upper limit first, then
// maximum with the lower one.
inline __m128d clampPd(__m128d q, __m128d upper, __m128d lower) {
    return _mm_max_pd(_mm_min_pd(q, upper), lower);
}
inline __m128d clampSd(__m128d q, __m128d upper, __m128d lower) {
    return _mm_max_sd(_mm_min_sd(q, upper), lower);
}

constexpr uint64_t kS32Upper = 0x41DFFFFFFFC00000ull;  // 2147483647.0
constexpr uint64_t kS32Lower = 0xC1E0000000000000ull;  // -2147483648.0
constexpr uint64_t kS16Upper = 0x40DFFFC000000000ull;  // 32767.0
constexpr uint64_t kS16Lower = 0xC0E0000000000000ull;  // -32768.0

inline int32_t negateSaturated(int32_t n) { return n == INT32_MIN ? INT32_MAX : -n; }
inline int32_t zeroDivisorResult(int32_t n, int32_t largest, int32_t smallest) {
    return n > 0 ? largest : n < 0 ? smallest : 0;
}
inline int16_t saturateS16(int32_t v) {
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// ---- 32-bit divisors ------------------------------------------------------

// Multiplies doubles by 2^scaleFactor: scaleFactor << 20 added to the upper
// word of each pattern, i.e. to the exponent field. Exact while the result
// stays normal.
struct S32Scaling {
    __m128i exponentStep;
    explicit S32Scaling(int32_t scaleFactor) {
        const int32_t step = int32_t(uint32_t(scaleFactor) << 20);
        exponentStep = _mm_set_epi32(step, 0, step, 0);
    }
    __m128d apply(__m128d d) const {
        return _mm_castsi128_pd(_mm_add_epi32(_mm_castpd_si128(d), exponentStep));
    }
};

template <Scale V>
inline int32_t oneS32(int32_t d, int32_t n, const S32Scaling& scaling, int32_t& zeroFlag) {
    if (d == 0) {
        zeroFlag = 1;
        return zeroDivisorResult(n, INT32_MAX, INT32_MIN);
    }
    if (V == Scale::Zero && d == -1) return negateSaturated(n);
    __m128d dd = _mm_cvtsi32_sd(_mm_setzero_pd(), d);
    if (V != Scale::Zero) dd = scaling.apply(dd);
    __m128d q = _mm_div_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), n), dd);
    if (V == Scale::Negative) q = clampSd(q, bitsToPd(kS32Upper), bitsToPd(kS32Lower));
    return _mm_cvtsd_si32(q);
}

// Two quotients n / (d * 2^scaleFactor) from the low two lanes of d and n,
// converted and stored as one 8-byte unit.
template <Scale V>
inline void pairS32(__m128i d, __m128i n, bool minusOne, const S32Scaling& scaling,
                    unsigned char* q) {
    __m128d dd = _mm_cvtepi32_pd(d);
    if (V != Scale::Zero) dd = scaling.apply(dd);
    __m128d x = _mm_div_pd(_mm_cvtepi32_pd(n), dd);
    // Only -2147483648 / -1 leaves the range; the limit keeps it off the
    // conversion's out-of-range value.
    if (V == Scale::Zero && minusOne) x = _mm_min_pd(x, bitsToPd(kS32Upper));
    if (V == Scale::Negative) x = clampPd(x, bitsToPd(kS32Upper), bitsToPd(kS32Lower));
    _mm_storeu_si64(q, _mm_cvtpd_epi32(x));
}

template <Scale V>
int32_t rowS32(Bytes pd, Bytes pn, unsigned char* pq, int32_t len, int32_t scaleFactor) {
    const S32Scaling scaling(scaleFactor);
    int32_t zeroFlag = 0;
    int32_t left = len;

    if (addressOf(pq) & 4) {
        storeS32(pq, oneS32<V>(loadS32(pd), loadS32(pn), scaling, zeroFlag));
        if (--left == 0) return zeroFlag;
        pd += 4, pn += 4, pq += 4;
    }
    for (; left >= 8; pd += 32, pn += 32, pq += 32, left -= 8) {
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pd));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pd + 16));
        const __m128i zero = _mm_setzero_si128();
        const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi32(d0, zero), _mm_cmpeq_epi32(d1, zero));
        if (_mm_movemask_epi8(zeros) != 0) {
            int32_t d[8], n[8];
            __builtin_memcpy(d, pd, sizeof d);
            __builtin_memcpy(n, pn, sizeof n);
            for (int k = 0; k < 8; ++k)
                storeS32(pq + 4 * k, oneS32<V>(d[k], n[k], scaling, zeroFlag));
            continue;
        }
        bool minusOne = false;
        if (V == Scale::Zero) {
            const __m128i m1 = _mm_set1_epi32(-1);
            minusOne = _mm_movemask_epi8(
                           _mm_or_si128(_mm_cmpeq_epi32(d0, m1), _mm_cmpeq_epi32(d1, m1))) != 0;
        }
        const __m128i n0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pn));
        const __m128i n1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pn + 16));
        pairS32<V>(d0, n0, minusOne, scaling, pq);
        pairS32<V>(_mm_srli_si128(d0, 8), _mm_srli_si128(n0, 8), minusOne, scaling, pq + 8);
        pairS32<V>(d1, n1, minusOne, scaling, pq + 16);
        pairS32<V>(_mm_srli_si128(d1, 8), _mm_srli_si128(n1, 8), minusOne, scaling, pq + 24);
    }
    for (; left > 0; pd += 4, pn += 4, pq += 4, --left)
        storeS32(pq, oneS32<V>(loadS32(pd), loadS32(pn), scaling, zeroFlag));
    return zeroFlag;
}

// ---- 16-bit divisors ------------------------------------------------------

template <Scale V>
inline int16_t oneS16(int32_t d, int32_t n, __m128d S, int32_t& zeroFlag) {
    if (d == 0) {
        zeroFlag = 1;
        return int16_t(zeroDivisorResult(n, 32767, -32768));
    }
    if (V == Scale::Zero && d == -1) return saturateS16(negateSaturated(n));
    __m128d q =
        _mm_div_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), n), _mm_cvtsi32_sd(_mm_setzero_pd(), d));
    if (V != Scale::Zero) q = mulSd(q, S);
    if (V == Scale::Negative) q = clampSd(q, bitsToPd(kS16Upper), bitsToPd(kS16Lower));
    return saturateS16(_mm_cvtsd_si32(q));
}

// Lanes (w0, w4) and (w2, w6) form the pairs (w0, w2) and (w4, w6) and share
// one division each, as do (w1, w5) and (w3, w7): the product of two 16-bit
// divisors is exact, and Rab = S / (wa wb) gives wa's scaled reciprocal as
// wb Rab and wb's as wa Rab.
template <Scale V>
inline void blockS16(__m128i w, Bytes pn, __m128d S, unsigned char* pq) {
    const __m128i w0123 = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
    const __m128i w4567 = _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16);
    const __m128i w0415 = _mm_unpacklo_epi32(w0123, w4567);
    const __m128i w2637 = _mm_unpackhi_epi32(w0123, w4567);
    const __m128i n0123 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pn));
    const __m128i n4567 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pn + 16));
    const __m128i n0415 = _mm_unpacklo_epi32(n0123, n4567);
    const __m128i n2637 = _mm_unpackhi_epi32(n0123, n4567);

    const __m128d a = _mm_cvtepi32_pd(w0415);                     // w0, w4
    const __m128d b = _mm_cvtepi32_pd(w2637);                     // w2, w6
    const __m128d c = _mm_cvtepi32_pd(_mm_srli_si128(w0415, 8));  // w1, w5
    const __m128d d = _mm_cvtepi32_pd(_mm_srli_si128(w2637, 8));  // w3, w7
    const __m128d rab = _mm_div_pd(S, mulPd(a, b));
    const __m128d rcd = _mm_div_pd(S, mulPd(c, d));
    __m128d qa = mulPd(_mm_cvtepi32_pd(n0415), mulPd(b, rab));
    __m128d qb = mulPd(_mm_cvtepi32_pd(n2637), mulPd(a, rab));
    __m128d qc = mulPd(_mm_cvtepi32_pd(_mm_srli_si128(n0415, 8)), mulPd(d, rcd));
    __m128d qd = mulPd(_mm_cvtepi32_pd(_mm_srli_si128(n2637, 8)), mulPd(c, rcd));
    // Limited before conversion wherever a quotient can leave the 32-bit
    // range: with scale factor 0 a divisor 1 can share a reciprocal that
    // rounds above 1.0 (rounding up, say), and n near the 32-bit limits then
    // converts to the out-of-range value, which packs to the wrong end.
    // Packing saturates to the same 16-bit limits, so nothing else changes.
    if (V != Scale::Positive) {
        const __m128d upper = bitsToPd(kS16Upper), lower = bitsToPd(kS16Lower);
        qa = clampPd(qa, upper, lower);
        qb = clampPd(qb, upper, lower);
        qc = clampPd(qc, upper, lower);
        qd = clampPd(qd, upper, lower);
    }
    const __m128i i0145 = _mm_unpacklo_epi32(_mm_cvtpd_epi32(qa), _mm_cvtpd_epi32(qc));
    const __m128i i2367 = _mm_unpacklo_epi32(_mm_cvtpd_epi32(qb), _mm_cvtpd_epi32(qd));
    const __m128i r =
        _mm_packs_epi32(_mm_unpacklo_epi64(i0145, i2367), _mm_unpackhi_epi64(i0145, i2367));
    _mm_storeu_si64(pq, r);
    _mm_storeu_si64(pq + 8, _mm_srli_si128(r, 8));
}

template <Scale V>
int32_t rowS16(Bytes pd, Bytes pn, unsigned char* pq, int32_t len, int32_t scaleFactor) {
    // S = 2^-scaleFactor: exponent field 1023 - scaleFactor, fraction zero.
    // Computed in 64 bits, which no int32_t scale factor overflows; the low
    // 11 bits are those of the 32-bit difference.
    const __m128d S = bitsToPd((uint64_t(int64_t(1023) - scaleFactor) & 0x7FF) << 52);
    int32_t zeroFlag = 0;
    int32_t left = len;

    if (addressOf(pq) & 2) {
        storeS16(pq, oneS16<V>(loadS16(pd), loadS32(pn), S, zeroFlag));
        if (--left == 0) return zeroFlag;
        pd += 2, pn += 4, pq += 2;
    }
    for (; left >= 8; pd += 16, pn += 32, pq += 16, left -= 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pd));
        // A zero divisor, or with scale factor 0 a divisor -1, sends the
        // block to the one-element rule.
        __m128i sent = _mm_cmpeq_epi16(w, _mm_setzero_si128());
        if (V == Scale::Zero) sent = _mm_or_si128(sent, _mm_cmpeq_epi16(w, _mm_set1_epi16(-1)));
        if (_mm_movemask_epi8(sent) != 0) {
            int16_t d[8];
            int32_t n[8];
            __builtin_memcpy(d, pd, sizeof d);
            __builtin_memcpy(n, pn, sizeof n);
            for (int k = 0; k < 8; ++k) storeS16(pq + 2 * k, oneS16<V>(d[k], n[k], S, zeroFlag));
            continue;
        }
        blockS16<V>(w, pn, S, pq);
    }
    for (; left > 0; pd += 2, pn += 4, pq += 2, --left)
        storeS16(pq, oneS16<V>(loadS16(pd), loadS32(pn), S, zeroFlag));
    return zeroFlag;
}

}  // namespace

int32_t divRowS32Scaled(const int32_t* divisor, const int32_t* dividend, int32_t* dst, int32_t len,
                        int32_t scaleFactor) {
    if (len < 1) return 0;  // the alignment element would be stored before the count is tested
    Bytes d = reinterpret_cast<Bytes>(divisor), n = reinterpret_cast<Bytes>(dividend);
    unsigned char* q = reinterpret_cast<unsigned char*>(dst);
    if (scaleFactor == 0) return rowS32<Scale::Zero>(d, n, q, len, scaleFactor);
    if (scaleFactor > 0) return rowS32<Scale::Positive>(d, n, q, len, scaleFactor);
    return rowS32<Scale::Negative>(d, n, q, len, scaleFactor);
}

int32_t divRowS32ByS16Scaled(const int16_t* divisor, const int32_t* dividend, int16_t* dst,
                             int32_t len, int32_t scaleFactor) {
    if (len < 1) return 0;  // the alignment element would be stored before the count is tested
    Bytes d = reinterpret_cast<Bytes>(divisor), n = reinterpret_cast<Bytes>(dividend);
    unsigned char* q = reinterpret_cast<unsigned char*>(dst);
    if (scaleFactor == 0) return rowS16<Scale::Zero>(d, n, q, len, scaleFactor);
    if (scaleFactor > 0) return rowS16<Scale::Positive>(d, n, q, len, scaleFactor);
    return rowS16<Scale::Negative>(d, n, q, len, scaleFactor);
}
