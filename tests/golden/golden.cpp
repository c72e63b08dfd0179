// Digests of fixed inputs divided by every path, further kernel and MXCSR
// setting, for data/golden/digests.txt: made on x86 hardware through the
// processor's own kernels (--native), and checked on every host against
// the replay of the committed capture (--check FILE).
//
//   qvx_golden --native RECIPROCAL  the digests through the kernels, where
//                                   RECIPROCAL describes this processor
//   qvx_golden --check FILE [ROUTE] FILE's digests against this host's:
//       ROUTE sse2 or portable (x86: the replay route; default sse2), the
//       kernels as well where the capture describes this processor.
//
// Each digest is FNV-1a over the quotients' bytes in little-endian order
// and the statuses, so that every host computes the same number.
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>
#include <qvx/replay.h>

#include "core/host_arch.h"
#include "replay/portable.h"

#if QVX_HOST_X86
#include <xmmintrin.h>
#endif

namespace {

// The MXCSR settings: the four rounding modes, then DAZ, FTZ and both
// under rounding to nearest, and both under rounding up. The double and
// integer kernels take only the first four (another host has no DAZ or FTZ).
const uint32_t kCsr[] = {0x1F80, 0x3F80, 0x5F80, 0x7F80, 0x1FC0, 0x9F80, 0x9FC0, 0xDFC0};
constexpr int kRoundingOnly = 4;

struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(unsigned char b) { h = (h ^ b) * 0x100000001B3ull; }
    void word(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) byte(static_cast<unsigned char>(v >> (8 * i)));
    }
    template <class T>
    void values(const T* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint64_t v = 0;
            if constexpr (sizeof(T) == 8) {
                std::memcpy(&v, p + i, 8);
            } else if constexpr (sizeof(T) == 4) {
                uint32_t w;
                std::memcpy(&w, p + i, 4);
                v = w;
            } else {
                uint16_t w;
                std::memcpy(&w, p + i, 2);
                v = w;
            }
            word(v, int(sizeof(T)));
        }
    }
};

// Inputs: patterns from a fixed generator with special values, denormals
// and zero divisors mixed in, and runs of safe divisors so that blocks take
// their fast ways.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 32);
    }
};
const uint32_t kSpecial[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,
                             0x7F800000, 0xFF800000, 0x7FC00001, 0xFF812345, 0x7F800001,
                             0x3F800000, 0x7F7FFFFF, 0x00FFFFFF, 0x7E800000, 0x01000000,
                             0x3F7FFFFF, 0x00400000, 0x80800001};
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void rows(std::vector<float>& d, std::vector<float>& n, uint32_t seed) {
    Lcg g{seed};
    for (size_t i = 0; i < d.size(); ++i) {
        const bool safe = (i / 20) % 2 == 1;
        const auto value = [&](bool divisor) {
            if (!(safe && divisor) && g.next() % 6 == 0) return kSpecial[g.next() % 18];
            const uint32_t e = safe && divisor ? 100 + g.next() % 50 : 1 + g.next() % 253;
            // One draw per statement: the order is then the same everywhere.
            const uint32_t sign = g.next() & 0x80000000u;
            return sign | e << 23 | (g.next() & 0x7FFFFFu);
        };
        d[i] = floatOf(value(true));
        n[i] = floatOf(value(false));
    }
}

// Rows at byte offsets 0..31 of a 64-byte boundary, so that residues are
// as stated wherever they run.
struct Buffer {
    std::vector<unsigned char> raw;
    unsigned char* at;
    Buffer(size_t bytes, uint32_t residue) : raw(bytes + 128) {
        const uintptr_t base = (reinterpret_cast<uintptr_t>(raw.data()) + 63) & ~uintptr_t(63);
        at = reinterpret_cast<unsigned char*>(base) + residue;
    }
};

const int32_t kLens[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 71, 300};
const uint32_t kResidues[][3] = {{0, 0, 0},  {4, 8, 12}, {8, 8, 8},
                                 {12, 0, 4}, {2, 6, 10}, {16, 20, 28}};

// How single-precision rows are divided: through the kernels (x86) or the
// replay of the capture, with the MXCSR set or named.
struct Route {
    bool native;
    const QvxReciprocal* rcp;
};

#if QVX_HOST_X86
struct ScopedCsr {
    uint32_t saved;
    explicit ScopedCsr(uint32_t m) : saved(_mm_getcsr()) { _mm_setcsr(m); }
    ~ScopedCsr() { _mm_setcsr(saved); }
};
#endif

const int kRoundModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
struct ScopedRound {
    int saved;
    explicit ScopedRound(uint32_t m) : saved(std::fegetround()) {
        std::fesetround(kRoundModes[(m >> 13) & 3]);
    }
    ~ScopedRound() { std::fesetround(saved); }
};

// One path's digest under one MXCSR: every length and residue as one row,
// and a padded image of 5 rows at an odd step.
uint64_t pathDigest(int32_t path, uint32_t csr, const Route& route) {
    Digest h;
    for (const int32_t len : kLens)
        for (const auto& r : kResidues) {
            const size_t bytes = 4 * size_t(len);
            Buffer bd(bytes, r[0]), bn(bytes, r[1]), bq(bytes, r[2]);
            std::vector<float> d(static_cast<size_t>(len)), n(d.size());
            rows(d, n, uint32_t(len * 131 + r[0] + r[2]));
            std::memcpy(bd.at, d.data(), bytes);
            std::memcpy(bn.at, n.data(), bytes);
            const auto* pd = reinterpret_cast<const float*>(bd.at);
            const auto* pn = reinterpret_cast<const float*>(bn.at);
            auto* pq = reinterpret_cast<float*>(bq.at);
            qvxStatus s;
            if (route.native) {
#if QVX_HOST_X86
                ScopedCsr c(csr);
#else
                ScopedRound c(csr);
#endif
                s = qvxDivVec(pd, pn, pq, len);
            } else {
                const QvxRowResidues at{int32_t(r[0]), int32_t(r[1]), int32_t(r[2])};
                s = qvxDivVecReplayWithCsr(path, route.rcp, &at, csr, pd, pn, pq, len);
            }
            h.word(uint32_t(s), 4);
            std::vector<float> q(d.size());
            std::memcpy(q.data(), bq.at, bytes);
            h.values(q.data(), q.size());
        }
    // The image: 37 wide, 5 rows, steps of 150 and 161 bytes and 152.
    const int32_t w = 37, rowsN = 5, sd = 150, sn = 161, sq = 152;
    Buffer bd(size_t(sd) * rowsN, 4), bn(size_t(sn) * rowsN, 0), bq(size_t(sq) * rowsN, 8);
    for (int y = 0; y < rowsN; ++y) {
        std::vector<float> d(w), n(w);
        rows(d, n, uint32_t(977 + y));
        std::memcpy(bd.at + size_t(y) * sd, d.data(), 4 * size_t(w));
        std::memcpy(bn.at + size_t(y) * sn, n.data(), 4 * size_t(w));
    }
    std::memset(bq.at, 0, size_t(sq) * rowsN);
    const auto* pd = reinterpret_cast<const float*>(bd.at);
    const auto* pn = reinterpret_cast<const float*>(bn.at);
    auto* pq = reinterpret_cast<float*>(bq.at);
    qvxStatus s;
    if (route.native) {
#if QVX_HOST_X86
        ScopedCsr c(csr);
#else
        ScopedRound c(csr);
#endif
        s = qvxiDiv(pd, sd, pn, sn, pq, sq, {w, rowsN});
    } else {
        const QvxRowResidues at{4, 0, 8};
        s = qvxiDivReplayWithCsr(path, route.rcp, &at, csr, pd, sd, pn, sn, pq, sq, {w, rowsN});
    }
    h.word(uint32_t(s), 4);
    for (int y = 0; y < rowsN; ++y) {
        std::vector<float> q(w);
        std::memcpy(q.data(), bq.at + size_t(y) * sq, 4 * size_t(w));
        h.values(q.data(), q.size());
    }
    return h.h;
}

// The further single-precision kernels (0 scalar, 1 complex, 2 guarded
// complex) under one MXCSR.
uint64_t furtherDigest(int k, uint32_t csr, const Route& route) {
    Digest h;
    for (const int32_t len : kLens)
        for (const auto& r : kResidues) {
            const size_t floats = k == 0 ? size_t(len) : 2 * size_t(len);
            Buffer bd(4 * floats, r[0]), bn(4 * floats, r[1]), bq(4 * floats, r[2]);
            std::vector<float> d(floats), n(floats), q(floats);
            rows(d, n, uint32_t(len * 17 + r[0] + k));
            std::memcpy(bd.at, d.data(), 4 * floats);
            std::memcpy(bn.at, n.data(), 4 * floats);
            const auto* pd = reinterpret_cast<const float*>(bd.at);
            const auto* pn = reinterpret_cast<const float*>(bn.at);
            auto* pq = reinterpret_cast<float*>(bq.at);
            const auto* cd = reinterpret_cast<const QvxComplexF32*>(bd.at);
            const auto* cn = reinterpret_cast<const QvxComplexF32*>(bn.at);
            auto* cq = reinterpret_cast<QvxComplexF32*>(bq.at);
            int32_t result = 0;
            if (route.native) {
#if QVX_HOST_X86
                ScopedCsr c(csr);
#else
                ScopedRound c(csr);
#endif
                result = k == 0   ? divScalarByRowRcp(pd, pn, pq, len)
                         : k == 1 ? divRowComplexRcp(cd, cn, cq, len)
                                  : divRowComplexGuarded(cd, cn, cq, len);
            } else {
                const QvxRowResidues at{int32_t(r[0]), int32_t(r[1]), int32_t(r[2])};
                if (k == 0)
                    qvxDivScalarByRowRcpReplayWithCsr(route.rcp, &at, csr, pd, pn, pq, len,
                                                      &result);
                else if (k == 1)
                    qvxDivRowComplexRcpReplayWithCsr(route.rcp, &at, csr, cd, cn, cq, len, &result);
                else
                    qvxDivRowComplexGuardedReplayWithCsr(route.rcp, &at, csr, cd, cn, cq, len,
                                                         &result);
            }
            h.word(result != 0 ? 1 : 0, 1);
            std::memcpy(q.data(), bq.at, 4 * floats);
            h.values(q.data(), q.size());
        }
    return h.h;
}

// The double and integer kernels (0 real, 1 complex, 2 s32, 3 s16) under a
// rounding mode: MXCSR's on x86, the C rounding mode elsewhere.
uint64_t wideKernelDigest(int k, uint32_t csr) {
    Digest h;
#if QVX_HOST_X86
    ScopedCsr c(csr);
#endif
    ScopedRound round(csr);
    for (const int32_t len : kLens)
        for (const uint32_t offset : {0u, 2u, 4u, 8u}) {
            Lcg g{uint64_t(len) * 7 + offset + uint64_t(k)};
            const size_t count = k == 1 ? 2 * size_t(len) : size_t(len);
            if (k <= 1) {
                std::vector<uint64_t> d(count), n(count);
                for (size_t i = 0; i < count; ++i) {
                    const auto v = [&]() -> uint64_t {
                        if (g.next() % 6 == 0) {
                            static const uint64_t sp[] = {0,
                                                          0x8000000000000000ull,
                                                          1,
                                                          0x7FF0000000000000ull,
                                                          0x7FF8000000000001ull,
                                                          0x7FF0000000000001ull};
                            return sp[g.next() % 6];
                        }
                        const uint64_t e = 1023 + g.next() % 300 - 150;
                        const uint64_t high = uint64_t(g.next()) << 32;
                        return ((high | g.next()) & 0x800FFFFFFFFFFFFFull) | e << 52;
                    };
                    d[i] = v(), n[i] = v();
                }
                Buffer bd(8 * count, offset), bn(8 * count, offset), bq(8 * count, offset);
                std::memcpy(bd.at, d.data(), 8 * count);
                std::memcpy(bn.at, n.data(), 8 * count);
                const int32_t r =
                    k == 0 ? divRowF64(reinterpret_cast<const double*>(bd.at),
                                       reinterpret_cast<const double*>(bn.at),
                                       reinterpret_cast<double*>(bq.at), len)
                           : divRowComplexF64(reinterpret_cast<const QvxComplexF64*>(bd.at),
                                              reinterpret_cast<const QvxComplexF64*>(bn.at),
                                              reinterpret_cast<QvxComplexF64*>(bq.at), len);
                h.word(r != 0 ? 1 : 0, 1);
                std::vector<double> q(count);
                std::memcpy(q.data(), bq.at, 8 * count);
                h.values(q.data(), q.size());
            } else {
                for (const int32_t scale : {0, 2, -3}) {
                    std::vector<int32_t> n(count), d32(count);
                    std::vector<int16_t> d16(count);
                    for (size_t i = 0; i < count; ++i) {
                        const uint32_t pick = g.next() % 5;
                        const int32_t raw = int32_t(g.next());
                        n[i] = pick == 0 ? INT32_MIN : raw >> (g.next() % 24);
                        const int32_t rawD = int32_t(g.next());
                        const uint32_t shift = g.next() % 30;
                        d32[i] = pick == 1 ? int32_t(g.next() % 3) - 1 : rawD >> shift;
                        d16[i] = pick == 2 ? int16_t(int32_t(g.next() % 3) - 1) : int16_t(g.next());
                    }
                    Buffer bd(4 * count, 0), bn(4 * count, 0), bq(4 * count, offset);
                    std::memcpy(bn.at, n.data(), 4 * count);
                    int32_t r;
                    std::vector<unsigned char> out;
                    if (k == 2) {
                        std::memcpy(bd.at, d32.data(), 4 * count);
                        r = divRowS32Scaled(reinterpret_cast<const int32_t*>(bd.at),
                                            reinterpret_cast<const int32_t*>(bn.at),
                                            reinterpret_cast<int32_t*>(bq.at), len, scale);
                        std::vector<int32_t> q(count);
                        std::memcpy(q.data(), bq.at, 4 * count);
                        h.values(q.data(), q.size());
                    } else {
                        std::memcpy(bd.at, d16.data(), 2 * count);
                        r = divRowS32ByS16Scaled(reinterpret_cast<const int16_t*>(bd.at),
                                                 reinterpret_cast<const int32_t*>(bn.at),
                                                 reinterpret_cast<int16_t*>(bq.at), len, scale);
                        std::vector<int16_t> q(count);
                        std::memcpy(q.data(), bq.at, 2 * count);
                        h.values(q.data(), q.size());
                    }
                    h.word(r != 0 ? 1 : 0, 1);
                }
            }
        }
    return h.h;
}

const char* const kFurther[] = {"divScalarByRowRcp", "divRowComplexRcp", "divRowComplexGuarded"};
const char* const kWide[] = {"divRowF64", "divRowComplexF64", "divRowS32Scaled",
                             "divRowS32ByS16Scaled"};

// Every line "<what> <mxcsr> <digest>" a route gives; paths the route
// cannot run are left out.
// Without x86 the kernels are the replay pair's (path 5 and the capture
// by default) under the C rounding mode: only those lines.
std::map<std::string, uint64_t> digests(const Route& route) {
    std::map<std::string, uint64_t> out;
    char key[64];
    const bool pairOnly = route.native && !QVX_HOST_X86;
    const int csrCount = pairOnly ? kRoundingOnly : int(sizeof kCsr / sizeof kCsr[0]);
    for (int32_t p = 0; p < 6; ++p) {
        if (pairOnly && p != 5) continue;
        if (route.native && QVX_HOST_X86 && qvxSetCodePathIndex(p) != qvxStsOk) continue;
        for (int i = 0; i < csrCount; ++i) {
            const uint32_t c = kCsr[i];
            std::snprintf(key, sizeof key, "path%d 0x%04X", int(p), unsigned(c));
            out[key] = pathDigest(p, c, route);
        }
    }
    if (route.native) qvxSelectCodePath();
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < csrCount; ++i) {
            const uint32_t c = kCsr[i];
            std::snprintf(key, sizeof key, "%s 0x%04X", kFurther[k], unsigned(c));
            out[key] = furtherDigest(k, c, route);
        }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < kRoundingOnly; ++i) {
            std::snprintf(key, sizeof key, "%s 0x%04X", kWide[k], unsigned(kCsr[i]));
            out[key] = wideKernelDigest(k, kCsr[i]);
        }
    return out;
}

std::map<std::string, uint64_t> readFile(const char* path) {
    std::map<std::string, uint64_t> out;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return out;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n') continue;
        char what[64], csr[16];
        unsigned long long digest;
        if (std::sscanf(line, "%63s %15s %llx", what, csr, &digest) == 3)
            out[std::string(what) + " " + csr] = uint64_t(digest);
    }
    std::fclose(f);
    return out;
}

// Every line of got against want; returns the number that differ.
int compare(const std::map<std::string, uint64_t>& want, const std::map<std::string, uint64_t>& got,
            const char* route) {
    int bad = 0;
    for (const auto& [key, digest] : got) {
        const auto it = want.find(key);
        if (it == want.end()) {
            std::printf("%s: %s: not in the golden file\n", route, key.c_str());
            ++bad;
        } else if (it->second != digest) {
            std::printf("%s: %s: %016llX, golden %016llX\n", route, key.c_str(),
                        static_cast<unsigned long long>(digest),
                        static_cast<unsigned long long>(it->second));
            ++bad;
        }
    }
    std::printf("%s: %zu digests compared, %d differ\n", route, got.size(), bad);
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--native") == 0) {
        // Only where the capture describes this processor.
        QvxReciprocal *here = nullptr, *committed = nullptr;
        if (qvxReciprocalCapture(&here) != qvxStsOk ||
            qvxReciprocalLoadFile(argv[2], &committed) != qvxStsOk ||
            !qvxReciprocalSameResults(here, committed)) {
            std::fprintf(stderr, "qvx_golden: %s does not describe this processor\n", argv[2]);
            return 1;
        }
        qvxReciprocalFree(committed);
        QvxReciprocalInfo info;
        qvxReciprocalGetInfo(here, &info);
        std::printf("# processor cpuid0 %08X %08X %08X signature %08X\n", info.vendor[0],
                    info.vendor[1], info.vendor[2], info.signature);
        for (const auto& [key, digest] : digests({true, nullptr}))
            std::printf("%s %016llX\n", key.c_str(), static_cast<unsigned long long>(digest));
        qvxReciprocalFree(here);
        return 0;
    }
    if ((argc != 4 && argc != 5) || std::strcmp(argv[1], "--check") != 0) {
        std::fprintf(stderr,
                     "usage: %s --native RECIPROCAL | --check GOLDEN RECIPROCAL [sse2|portable]\n",
                     argv[0]);
        return 2;
    }
    const auto want = readFile(argv[2]);
    QvxReciprocal* rcp = nullptr;
    if (want.empty() || qvxReciprocalLoadFile(argv[3], &rcp) != qvxStsOk) {
        std::fprintf(stderr, "qvx_golden: cannot read %s or %s\n", argv[2], argv[3]);
        return 2;
    }
    const bool portable = argc == 5 && std::strcmp(argv[4], "portable") == 0;
    qvx::replay::forcePortableReplay(portable);
    int bad = compare(want, digests({false, rcp}), portable ? "portable replay" : "replay");
    // The kernels: on x86 where the capture describes this processor; on
    // other hosts always (they replay the built-in pair).
    bool kernels = !QVX_HOST_X86;
    QvxReciprocal* here = nullptr;
    if (QVX_HOST_X86 && qvxReciprocalCapture(&here) == qvxStsOk)
        kernels = qvxReciprocalSameResults(here, rcp) != 0;
    qvxReciprocalFree(here);
    if (kernels)
        bad += compare(want, digests({true, nullptr}), "kernels");
    else
        std::printf("kernels: not compared (the capture does not describe this processor)\n");
    qvxReciprocalFree(rcp);
    return bad == 0 ? 0 : 1;
}
