// The replay's table lookup on sixteen AVX-512 lanes in isolation: 4096
// divisors' entries of the development machine's capture, by the forms the
// route could take. One run is one repetition; run it pinned.
//   lookup/scalar      one entry at a time (plain loads and stores)
//   lookup/gather      sixteen entries by one VPGATHERDD
//   lookup/lanes       sixteen loads into the lanes (four inserts a quarter)
//   lookup/split       32 entries by sixteen-bit permutes over the table's
//                      two parts (replay/split_table.h) in registers
// Each checks its entries against the table before it is timed. Only the
// lookups are built for AVX-512 (target attributes): the rest runs
// anywhere, and skips them on processors without it.
// GCC 12's unmasked AVX-512 intrinsics pass an undefined vector as the
// merge source, which the uninitialized-use warnings report once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <benchmark/benchmark.h>
#include <cstring>
#include <immintrin.h>
#include <random>
#include <vector>

#include <qvx/replay.h>

#include "replay/reciprocal.h"
#include "replay/table_pass.h"

namespace {

#define QVX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

constexpr int kLen = 4096;

struct Data {
    const uint32_t* table = nullptr;
    qvx::replay::SplitTable split{};
    std::vector<float> in;
    std::vector<uint32_t> want;
    bool ok = false;
    Data() : in(kLen), want(kLen) {
        QvxReciprocal* r = nullptr;
        if (qvxReciprocalLoadFile(QVX_BENCH_RECIPROCAL, &r) != qvxStsOk) return;
        static qvx::replay::RcpTable t = r->narrow;
        table = t.at;
        const qvx::replay::SplitTable* s = qvx::replay::splitOf(*r, qvxRcpForm128);
        qvxReciprocalFree(r);
        if (s == nullptr) return;
        split = *s;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(0.25f, 1000.0f);
        for (int i = 0; i < kLen; ++i) {
            in[size_t(i)] = value(rng);
            uint32_t x;
            std::memcpy(&x, &in[size_t(i)], 4);
            want[size_t(i)] = table[(x >> 11) & 4095];
        }
        ok = true;
    }
};
Data& data() {
    static Data d;
    return d;
}

void scalar(const Data& d, const float* in, uint32_t* out) {
    for (int i = 0; i < kLen; ++i) {
        uint32_t x;
        std::memcpy(&x, in + i, 4);
        out[i] = d.table[(x >> 11) & 4095];
    }
}
QVX_AVX512 inline __m512i indexOf(const float* p) {
    return _mm512_and_si512(_mm512_srli_epi32(_mm512_castps_si512(_mm512_loadu_ps(p)), 11),
                            _mm512_set1_epi32(4095));
}
QVX_AVX512 void gather(const Data& d, const float* in, uint32_t* out) {
    for (int i = 0; i < kLen; i += 16)
        _mm512_storeu_si512(out + i, _mm512_i32gather_epi32(indexOf(in + i), d.table, 4));
}
QVX_AVX512 inline __m128i four(const uint32_t* table, const uint32_t* k) {
    __m128i v = _mm_cvtsi32_si128(int(table[k[0]]));
    v = _mm_insert_epi32(v, int(table[k[1]]), 1);
    v = _mm_insert_epi32(v, int(table[k[2]]), 2);
    return _mm_insert_epi32(v, int(table[k[3]]), 3);
}
QVX_AVX512 void lanes(const Data& d, const float* in, uint32_t* out) {
    for (int i = 0; i < kLen; i += 16) {
        uint32_t ix[16];
        _mm512_storeu_si512(ix, indexOf(in + i));
        __m512i r = _mm512_castsi128_si512(four(d.table, ix));
        r = _mm512_inserti32x4(r, four(d.table, ix + 4), 1);
        r = _mm512_inserti32x4(r, four(d.table, ix + 8), 2);
        r = _mm512_inserti32x4(r, four(d.table, ix + 12), 3);
        _mm512_storeu_si512(out + i, r);
    }
}
QVX_AVX512 inline __m512i part(const __m512i* q, __m512i idx) {
    const __m512i r0 = _mm512_permutex2var_epi16(q[0], idx, q[1]);
    const __m512i r1 = _mm512_permutex2var_epi16(q[2], idx, q[3]);
    const __m512i r2 = _mm512_permutex2var_epi16(q[4], idx, q[5]);
    const __m512i r3 = _mm512_permutex2var_epi16(q[6], idx, q[7]);
    const __mmask32 b6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(64));
    const __mmask32 b7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(128));
    return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(r0, b6, r1), b7,
                                 _mm512_mask_mov_epi16(r2, b6, r3));
}
QVX_AVX512 void split(const Data& d, const float* in, uint32_t* out) {
    __m512i a[8], c[8];
    for (int k = 0; k < 8; ++k) {
        a[k] = _mm512_loadu_si512(d.split.a + 32 * k);
        c[k] = _mm512_loadu_si512(d.split.c + 32 * k);
    }
    const __m512i base = _mm512_set1_epi32(int(qvx::replay::kSplitBase));
    for (int i = 0; i < kLen; i += 32) {
        const __m512i x0 = _mm512_castps_si512(_mm512_loadu_ps(in + i));
        const __m512i x1 = _mm512_castps_si512(_mm512_loadu_ps(in + i + 16));
        const __m512i w = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi32_epi16(_mm512_srli_epi32(x0, 11))),
            _mm512_cvtepi32_epi16(_mm512_srli_epi32(x1, 11)), 1);
        const __m512i hi = _mm512_srli_epi16(w, 4);
        const __m512i mixed = _mm512_ternarylogic_epi32(hi, _mm512_set1_epi16(0xF0), w, 0xE2);
        const __m512i v = _mm512_add_epi16(part(a, hi), part(c, mixed));
        _mm512_storeu_si512(
            out + i,
            _mm512_add_epi32(
                _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), 11), base));
        _mm512_storeu_si512(
            out + i + 16,
            _mm512_add_epi32(
                _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)), 11),
                base));
    }
}

using LookupFn = void (*)(const Data&, const float*, uint32_t*);
void run(benchmark::State& state, LookupFn f, bool wide) {
    const Data& d = data();
    if (!d.ok) return state.SkipWithError("no capture with a split form");
    if (wide && !qvx::replay::tablePassRuns(qvx::replay::tableRulePassAvx512))
        return state.SkipWithError("this processor does not run AVX-512");
    std::vector<uint32_t> out(kLen);
    f(d, d.in.data(), out.data());
    if (out != d.want) return state.SkipWithError("wrong entries");
    for (auto _ : state) {
        f(d, d.in.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLen);
}

}  // namespace

BENCHMARK_CAPTURE(run, scalar, scalar, false)->Name("lookup/scalar");
BENCHMARK_CAPTURE(run, gather, gather, true)->Name("lookup/gather");
BENCHMARK_CAPTURE(run, lanes, lanes, true)->Name("lookup/lanes");
BENCHMARK_CAPTURE(run, split, split, true)->Name("lookup/split");
BENCHMARK_MAIN();
