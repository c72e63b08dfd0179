// The MXCSR exception flags every row kernel leaves, with its result and a
// hash of its quotients, over generated rows (zeros, denormals, tiny and
// huge values, NaNs, every placement of the rows within 16 bytes) under
// several control words: one line per call. The same program built by
// another compiler must print the same lines (scripts/test-clang.sh).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include <qvx/codepath.h>
#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>

#include "div/row_kernels.h"

namespace {

// A fixed generator, so that every build sees the same rows.
struct Rng {
    // Must not be zero: the shifts and xors would then yield zero for ever.
    uint64_t s;
    uint32_t next() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return uint32_t(s >> 16);
    }
};

constexpr uint32_t kSpecials[] = {
    0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7FA00001,
    0x00000001, 0x807FFFFF, 0x00800000, 0x80800000, 0x7F7FFFFF, 0x1E000000, 0x60000000,
};

// A quarter of the draws pick a special pattern. The others get a biased exponent from 1 to 254,
// so they are normal numbers and never zeros, denormals, infinities or NaNs.
uint32_t floatPattern(Rng& r) {
    const uint32_t k = r.next() % 16;
    if (k < 4) return kSpecials[r.next() % (sizeof kSpecials / sizeof kSpecials[0])];
    // Exponents over the whole range, so that squares and products under-
    // and overflow.
    return (r.next() & 0x80000000u) | ((r.next() % 254 + 1) << 23) | (r.next() & 0x7FFFFFu);
}
// Four draws in sixteen give zero, a quiet NaN, the smallest denormal or infinity. The rest are
// normal: the exponent is 1 to 2046, and the two mixed draws fill only the 52 bits below it.
uint64_t doublePattern(Rng& r) {
    const uint32_t k = r.next() % 16;
    if (k == 0) return 0;
    if (k == 1) return 0x7FF8000000000000u;
    if (k == 2) return 1;
    if (k == 3) return 0x7FF0000000000000u;
    return uint64_t(r.next() & 0x80000000u) << 32 | uint64_t(r.next() % 2046 + 1) << 52 |
           (uint64_t(r.next()) << 20 ^ r.next());
}

// Hashes the raw bytes, so a different NaN payload or the sign of a zero changes the printed line
// even where a floating-point comparison would not tell.
uint64_t fnv(const unsigned char* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3u;
    return h;
}

// Raw byte buffers: each row starts at the given offset from a 64-byte
// boundary.
struct Rows {
    // The longest row takes 36 * 16 = 576 bytes and the largest offset is 20 (the quotients at
    // place 1), so every row fits in its 1088 bytes.
    alignas(64) unsigned char d[64 * 16 + 64], n[64 * 16 + 64], q[64 * 16 + 64];
};

// All five mask every exception and start with the flags clear. In order: round to nearest, the
// same with denormals-are-zero and flush-to-zero, then rounding down, up and toward zero.
constexpr uint32_t kControls[] = {0x1F80, 0x9FC0, 0x3F80, 0x5F80, 0x7F80};
constexpr int kMaxLen = 36;

template <class Call>
void run(const char* name, size_t dSize, size_t nSize, size_t qSize, Call call,
         void (*fill)(Rng&, unsigned char*, size_t, size_t)) {
    static Rows rows;
    // The generator restarts for each kernel, so a kernel's rows do not depend on which others
    // were skipped before it.
    Rng rng{0x9E3779B97F4A7C15u};
    for (uint32_t control : kControls)
        for (int len = 1; len <= kMaxLen; ++len)
            for (int place = 0; place < 16; ++place) {
                // Sixteen places pair each divisor offset 0, 4, 8, 12 with each dividend offset.
                // Place 6, for example, gives od 8, on 4 and oq 8.
                const size_t od = size_t(place % 4) * 4, on = size_t(place / 4) * 4,
                             oq = size_t((place * 3) % 4) * 4 + (place & 1) * 8 % 16;
                unsigned char *d = rows.d + od, *n = rows.n + on, *q = rows.q + oq;
                fill(rng, d, dSize, size_t(len));
                fill(rng, n, nSize, size_t(len));
                // Elements a kernel leaves unwritten then hash as zeros, not as leftovers of the
                // previous call.
                std::memset(q, 0, qSize * size_t(len));
                // Loading the word also clears the sticky flags, so what is read after the call
                // comes from this call alone. Keep other floating-point work out from between the
                // two.
                _mm_setcsr(control);
                const int32_t result = call(d, n, q, len);
                const uint32_t after = _mm_getcsr();
                // Back to the default word before printing and before the next rows are filled.
                _mm_setcsr(0x1F80);
                std::printf("%s mxcsr %04" PRIX32 " len %2d at %2zu %2zu %2zu: flags %02" PRIX32
                            " result %" PRId32 " quotients %016" PRIX64 "\n",
                            name, control, len, od, on, oq, after & 0x3Fu, result,
                            fnv(q, qSize * size_t(len)));
            }
}

// Counts floats, not elements: a complex row of 3 elements of 8 bytes gets 6 patterns.
void fillFloats(Rng& r, unsigned char* p, size_t size, size_t len) {
    for (size_t i = 0; i < len * size / 4; ++i) {
        const uint32_t u = floatPattern(r);
        std::memcpy(p + 4 * i, &u, 4);
    }
}
// The offsets are multiples of 4, so a double may lie off its 8-byte boundary; memcpy stores it
// there without an aligned access.
void fillDoubles(Rng& r, unsigned char* p, size_t size, size_t len) {
    for (size_t i = 0; i < len * size / 8; ++i) {
        const uint64_t u = doublePattern(r);
        std::memcpy(p + 8 * i, &u, 8);
    }
}
// One draw in eight is zero and one is INT32_MIN; the shift by 0 to 30 spreads the others over all
// magnitudes. Narrowed to 16 bits, INT32_MIN becomes another zero.
void fillInts(Rng& r, unsigned char* p, size_t size, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const uint32_t k = r.next() % 8;
        const int32_t v = k == 0 ? 0 : k == 1 ? INT32_MIN : int32_t(r.next()) >> (r.next() % 31);
        if (size == 4) {
            std::memcpy(p + 4 * i, &v, 4);
        } else {
            const int16_t h = int16_t(v);
            std::memcpy(p + 2 * i, &h, 2);
        }
    }
}

template <class T>
const T* as(const unsigned char* p) {
    return reinterpret_cast<const T*>(p);
}
template <class T>
T* as(unsigned char* p) {
    return reinterpret_cast<T*>(p);
}

}  // namespace

int main() {
    QvxFeatureMask features = 0;
    uint32_t regs[4];
    if (qvxGetCpuFeatures(&features, regs) != qvxStsOk) return 1;
    // Both bits must be set; either one alone does not let the wide kernel run.
    const bool avx = (features & (qvxFeatAvx | qvxFeatAvxOs)) == (qvxFeatAvx | qvxFeatAvxOs);
    // Wraps a float kernel in the byte-pointer signature that run calls. The pointer is captured
    // by value because the inner lambda outlives the parameter k.
    const auto f32 = [](qvx::RowKernel k) {
        return [k](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
            return k(as<float>(d), as<float>(n), as<float>(q), len);
        };
    };
    run("divRowRcp", 4, 4, 4, f32(qvx::divRowRcp), fillFloats);
    // A kernel skipped for want of a feature prints no lines, so outputs compare line by line only
    // between runs that see the same features.
    if (features & qvxFeatSsse3) run("divRowGuarded", 4, 4, 4, f32(qvx::divRowGuarded), fillFloats);
    if (avx) run("divRowRcpWide", 4, 4, 4, f32(qvx::divRowRcpWide), fillFloats);
    run("divScalarByRowRcp", 4, 4, 4, f32(divScalarByRowRcp), fillFloats);
    run(
        "divRowComplexRcp", 8, 8, 8,
        [](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
            return divRowComplexRcp(as<QvxComplexF32>(d), as<QvxComplexF32>(n),
                                    as<QvxComplexF32>(q), len);
        },
        fillFloats);
    if (features & qvxFeatSsse3)
        run(
            "divRowComplexGuarded", 8, 8, 8,
            [](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
                return divRowComplexGuarded(as<QvxComplexF32>(d), as<QvxComplexF32>(n),
                                            as<QvxComplexF32>(q), len);
            },
            fillFloats);
    run(
        "divRowF64", 8, 8, 8,
        [](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
            return divRowF64(as<double>(d), as<double>(n), as<double>(q), len);
        },
        fillDoubles);
    run(
        "divRowComplexF64", 16, 16, 16,
        [](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
            return divRowComplexF64(as<QvxComplexF64>(d), as<QvxComplexF64>(n),
                                    as<QvxComplexF64>(q), len);
        },
        fillDoubles);
    // The label is chosen by hand: a scale added to this list would be printed as -5 unless it
    // gets its own case.
    for (int32_t scale : {0, 3, -5})
        run(
            scale == 0   ? "divRowS32Scaled(0)"
            : scale == 3 ? "divRowS32Scaled(3)"
                         : "divRowS32Scaled(-5)",
            4, 4, 4,
            [scale](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
                return divRowS32Scaled(as<int32_t>(d), as<int32_t>(n), as<int32_t>(q), len, scale);
            },
            fillInts);
    // Divisors and quotients are 16-bit and dividends 32-bit, hence the sizes 2, 4, 2. Here too
    // the label needs a case for each scale.
    for (int32_t scale : {0, 4})
        run(
            scale == 0 ? "divRowS32ByS16Scaled(0)" : "divRowS32ByS16Scaled(4)", 2, 4, 2,
            [scale](const unsigned char* d, const unsigned char* n, unsigned char* q, int32_t len) {
                return divRowS32ByS16Scaled(as<int16_t>(d), as<int32_t>(n), as<int16_t>(q), len,
                                            scale);
            },
            fillInts);
    return 0;
}
