// QvxReciprocal: the built-in exact one, the capture from this processor's
// instruction, the proof against it, and the identification fields.
#include "replay/reciprocal.h"

#include <cstdlib>
#include <cstring>

#include <qvx/codepath.h>

#include "core/cpu_features.h"
#include "replay/measure.h"

namespace qvx {
namespace replay {
namespace {

// Captures a reciprocal table from the processor's own instruction and proves it bit for bit. A
// measuring function runs the instruction on blocks of raw float bits; buildTable turns one
// exponent's results into a table, and checkSample holds that table against tableRule over a wide
// sample. captureWith does this for the 128-bit form and then the 256-bit one, and splits the
// tables last. The exported functions choose the measuring functions from the feature mask and own
// the heap object, while checkWith compares a finished reciprocal over any range of inputs.
constexpr uint32_t kChunk = 4096;

// The sample a capture is checked on: every sign, exponent and table entry
// with the low significand bits clear, all set, and two patterns between.
constexpr uint32_t kLowPatterns[] = {0x000u, 0x7FFu, 0x400u, 0x2AAu};

bool sameTable(const RcpTable& a, const RcpTable& b) {
    return std::memcmp(a.at, b.at, sizeof a.at) == 0;
}

// An entry must be a positive normal number in [0.25, 2) (the rule's
// exponent arithmetic holds there) with no bits below the result bits.
bool entryFits(uint32_t o) {
    // With 12 result bits the mask is 0x7FF: 0x3F7FF800 passes and 0x3F7FF801 does not. putTable
    // shifts these bits out, so an entry with one set would not survive a save and load.
    const uint32_t below = (1u << (23 - kResultBits)) - 1;
    return o >= 0x3E800000u && o < 0x40000000u && (o & below) == 0;
}

qvxStatus buildTable(MeasureFn measure, RcpTable* t, uint32_t* zeroFrom) {
    uint32_t in[kEntries];
    // One input per entry, covering [1, 2) with the index in the top significand bits. With 12
    // index bits the shift is 11, so entry 2048 is measured at 0x3FC00000, which is 1.5.
    for (uint32_t i = 0; i < kEntries; ++i) in[i] = 0x3F800000u | (i << (23 - kIndexBits));
    measure(in, t->at, kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        if (!entryFits(t->at[i])) return qvxStsRcpNotTabular;
    // The zero threshold: the lowest exponent from which every entry gives
    // zero at it and above, found on the entries themselves (the sample
    // then checks it).
    uint32_t from = 255;
    // Going down from the largest finite exponent and stopping at the first that gives a nonzero
    // result keeps the zero range unbroken. If 254 and 253 give only zeros and 252 does not, the
    // threshold is 253; if 254 already fails it stays 255.
    for (uint32_t e = 254; e >= 1; --e) {
        uint32_t probe[kEntries], got[kEntries];
        for (uint32_t i = 0; i < kEntries; ++i) probe[i] = (e << 23) | (i << (23 - kIndexBits));
        measure(probe, got, kEntries);
        bool allZero = true;
        for (uint32_t i = 0; i < kEntries && allZero; ++i) allZero = got[i] == 0;
        if (!allZero) break;
        from = e;
    }
    *zeroFrom = from;
    return qvxStsOk;
}

// Runs 2 signs x 256 exponents x 4 low patterns x 4096 entries, about 8.4 million inputs. Results
// are compared as bits, so the sign of a zero and the payload of a NaN count too. kEntries must
// stay a multiple of kChunk, or the index would run into the exponent.
qvxStatus checkSample(const RcpTable& t, uint32_t zeroFrom, MeasureFn measure) {
    uint32_t in[kChunk], got[kChunk];
    for (uint32_t sign = 0; sign < 2; ++sign)
        for (uint32_t e = 0; e < 256; ++e)
            for (uint32_t low : kLowPatterns)
                for (uint32_t i0 = 0; i0 < kEntries; i0 += kChunk) {
                    for (uint32_t k = 0; k < kChunk; ++k)
                        in[k] = (sign << 31) | (e << 23) | ((i0 + k) << (23 - kIndexBits)) | low;
                    measure(in, got, kChunk);
                    for (uint32_t k = 0; k < kChunk; ++k)
                        if (got[k] != tableRule(t, zeroFrom, in[k])) return qvxStsRcpNotTabular;
                }
    return qvxStsOk;
}

// width must be below 32, since a shift by 32 is undefined.
uint32_t field(uint32_t reg, unsigned lo, unsigned width) {
    return (reg >> lo) & ((1u << width) - 1);
}

// Leaves a field untouched where the processor lacks the leaf, so info must come in zeroed, as
// captureWith leaves it.
void identify(QvxReciprocalInfo* info) {
    uint32_t r[4];
    runCpuid(r, 0, 0);
    const uint32_t maxLeaf = r[0];
    // r holds EAX, EBX, ECX, EDX; the vendor text reads in the order EBX, EDX, ECX.
    info->vendor[0] = r[1], info->vendor[1] = r[3], info->vendor[2] = r[2];
    if (maxLeaf >= 1) {
        runCpuid(r, 1, 0);
        info->signature = r[0];
        const uint32_t baseFamily = field(r[0], 8, 4), baseModel = field(r[0], 4, 4);
        // The extended family is added, but the extended model is put in front as a high digit.
        // Base family 0xF with extended 8 gives 0x17; in family 6, extended model 9 with base 0xE
        // gives 0x9E.
        info->family = int32_t(baseFamily == 0xF ? baseFamily + field(r[0], 20, 8) : baseFamily);
        info->model =
            int32_t(baseFamily == 0x6 || baseFamily == 0xF ? (field(r[0], 16, 4) << 4) | baseModel
                                                           : baseModel);
        info->stepping = int32_t(field(r[0], 0, 4));
    }
    runCpuid(r, 0x80000000u, 0);
    // The brand takes three leaves of 16 bytes, so the highest extended leaf must reach the third.
    if (r[0] >= 0x80000004u) {
        for (uint32_t leaf = 0; leaf < 3; ++leaf) {
            runCpuid(r, 0x80000002u + leaf, 0);
            std::memcpy(info->brand + 16 * leaf, r, 16);
        }
        info->brand[48] = '\0';
    }
}

constexpr QvxReciprocal makeExact() {
    QvxReciprocal r{};
    r.info.kind = qvxRcpExact;
    r.info.forms = qvxRcpForm128 | qvxRcpForm256;
    r.info.formsShareTable = 1;
    // Marks static storage, which qvxReciprocalFree must not pass to free.
    r.builtIn = true;
    return r;
}
constexpr QvxReciprocal kExact = makeExact();

}  // namespace

// Tries to replace the table by two of 256 parts, whose sum gives an entry. Index 0xABC is read as
// a[0xAB] + c[0xAC]: the correction ignores the middle digit, so this works only for tables where
// that digit does not matter. Otherwise out is an empty SplitTable.
void splitTable(const RcpTable& t, SplitTable* out) {
    SplitTable s{};
    uint16_t w[kEntries];
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint32_t o = t.at[i] - kSplitBase;
        // An entry below the base makes o wrap around, so the entry itself is tested as well.
        if (t.at[i] < kSplitBase || (o & ((1u << kSplitShift) - 1)) != 0 ||
            (o >> kSplitShift) > 0xFFFFu) {
            *out = SplitTable{};
            return;
        }
        w[i] = uint16_t(o >> kSplitShift);
    }
    // Corrections are measured where the middle digit is 0. They may be negative and are kept
    // modulo 65536: from 100 to 97 is stored as 65533, and the 16-bit sum wraps back to 97.
    for (uint32_t b = 0; b < 256; ++b) s.a[b] = w[b << 4];
    for (uint32_t k = 0; k < 256; ++k)
        s.c[k] = uint16_t(w[(k >> 4) << 8 | (k & 15)] - w[(k >> 4) << 8]);
    // The proof: every entry as the parts give it.
    s.exact = true;
    for (uint32_t i = 0; i < kEntries; ++i)
        if (uint16_t(s.a[i >> 4] + s.c[(i >> 8) << 4 | (i & 15)]) != w[i]) s.exact = false;
    *out = s.exact ? s : SplitTable{};
}

void splitTables(QvxReciprocal* r) {
    splitTable(r->narrow, &r->narrowSplit);
    splitTable(r->wide, &r->wideSplit);
}

// out is written only on success. A null wide means the 256-bit form is not available; wide then
// holds a copy of the narrow table, but forms leaves that form out.
qvxStatus captureWith(MeasureFn narrow, MeasureFn wide, QvxReciprocal* out) {
    QvxReciprocal r{};
    r.info.kind = qvxRcpTable;
    r.info.indexBits = kIndexBits;
    r.info.resultBits = kResultBits;
    uint32_t zeroFrom = 0;
    qvxStatus s = buildTable(narrow, &r.narrow, &zeroFrom);
    if (s == qvxStsOk) s = checkSample(r.narrow, zeroFrom, narrow);
    if (s != qvxStsOk) return s;
    r.info.forms = qvxRcpForm128;
    r.info.zeroFromExponent = int32_t(zeroFrom);
    r.wide = r.narrow;
    r.info.formsShareTable = 1;
    if (wide != nullptr) {
        // The 256-bit form gets a table of its own only where it differs;
        // its edges must be the same.
        uint32_t wideZeroFrom = 0;
        s = buildTable(wide, &r.wide, &wideZeroFrom);
        // There is one zeroFromExponent for both forms, so differing thresholds cannot be
        // represented.
        if (s == qvxStsOk && wideZeroFrom != zeroFrom) s = qvxStsRcpNotTabular;
        if (s == qvxStsOk) s = checkSample(r.wide, zeroFrom, wide);
        if (s != qvxStsOk) return s;
        r.info.forms |= qvxRcpForm256;
        r.info.formsShareTable = sameTable(r.narrow, r.wide) ? 1 : 0;
    }
    // Must come after both tables are final, because the splits are derived from them.
    splitTables(&r);
    *out = r;
    return qvxStsOk;
}

// Stops at the first mismatch in input order and leaves mismatch alone when there is none. count
// is 64 bits wide so that it can hold all 2^32 inputs.
qvxStatus checkWith(const QvxReciprocal& r, int32_t form, MeasureFn measure, uint32_t first,
                    uint64_t count, uint32_t* mismatch) {
    uint32_t in[kChunk], got[kChunk];
    uint32_t x = first;
    while (count > 0) {
        const uint32_t n = count < kChunk ? uint32_t(count) : kChunk;
        for (uint32_t k = 0; k < n; ++k) in[k] = x + k;
        measure(in, got, n);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t want =
                tableRule(tableOf(r, form), uint32_t(r.info.zeroFromExponent), in[k]);
            if (got[k] != want) {
                if (mismatch != nullptr) *mismatch = in[k];
                return qvxStsRcpNotTabular;
            }
        }
        // x wraps past 0xFFFFFFFF to 0, so a range may start anywhere: 0x2000 inputs from
        // 0xFFFFF000 end at 0x00000FFF.
        x += n;
        count -= n;
    }
    return qvxStsOk;
}

}  // namespace replay
}  // namespace qvx

using qvx::replay::captureWith;

extern "C" {

QVX_API const QvxReciprocal* qvxReciprocalExact(void) { return &qvx::replay::kExact; }

QVX_API qvxStatus qvxReciprocalCapture(QvxReciprocal** out) {
    if (out == nullptr) return qvxStsNullPtr;
    QvxFeatureMask mask = 0;
    if (!qvx::getFeatureMaskCached(&mask) || (mask & qvxFeatSse) == 0) return qvxStsNoCodePath;
    // Both bits are needed; with only one, just the 128-bit form is captured.
    const bool avx = (mask & (qvxFeatAvx | qvxFeatAvxOs)) == (qvxFeatAvx | qvxFeatAvxOs);
    QvxReciprocal* r = static_cast<QvxReciprocal*>(std::malloc(sizeof(QvxReciprocal)));
    if (r == nullptr) return qvxStsRcpFileError;
    const qvxStatus s =
        captureWith(qvx::replay::measureRcp128, avx ? qvx::replay::measureRcp256 : nullptr, r);
    if (s != qvxStsOk) {
        std::free(r);
        return s;
    }
    // Has to follow captureWith, which overwrites the whole object.
    qvx::replay::identify(&r->info);
    *out = r;
    return qvxStsOk;
}

QVX_API qvxStatus qvxReciprocalCheck(const QvxReciprocal* rcp, int32_t form, uint32_t first,
                                     uint32_t count, uint32_t* mismatch) {
    if (rcp == nullptr) return qvxStsNullPtr;
    // Exactly one form is accepted, not the two combined.
    if (form != qvxRcpForm128 && form != qvxRcpForm256) return qvxStsOutOfRange;
    if ((rcp->info.forms & form) == 0) return qvxStsRcpNoWideForm;
    // The exact reciprocal is an emulator's; no processor's table proves it.
    if (rcp->info.kind != qvxRcpTable) return qvxStsRcpNotTabular;
    QvxFeatureMask mask = 0;
    if (!qvx::getFeatureMaskCached(&mask) || (mask & qvxFeatSse) == 0) return qvxStsCpuUnsupported;
    if (form == qvxRcpForm256 &&
        (mask & (qvxFeatAvx | qvxFeatAvxOs)) != (qvxFeatAvx | qvxFeatAvxOs))
        return qvxStsCpuUnsupported;
    const qvx::replay::MeasureFn m =
        form == qvxRcpForm256 ? qvx::replay::measureRcp256 : qvx::replay::measureRcp128;
    // A count of 0 stands for all 2^32 inputs, a number that does not fit in 32 bits.
    return qvx::replay::checkWith(*rcp, form, m, first, count == 0 ? (uint64_t(1) << 32) : count,
                                  mismatch);
}

QVX_API qvxStatus qvxReciprocalGetInfo(const QvxReciprocal* rcp, QvxReciprocalInfo* info) {
    if (rcp == nullptr || info == nullptr) return qvxStsNullPtr;
    *info = rcp->info;
    return qvxStsOk;
}

// Compares results, not identification, so captures from different processors can match. Tables
// are compared only for forms both have: a 128-bit-only capture against one with both forms is
// judged on narrow alone.
QVX_API int32_t qvxReciprocalSameResults(const QvxReciprocal* a, const QvxReciprocal* b) {
    if (a == nullptr || b == nullptr) return 0;
    if (a->info.kind != b->info.kind) return 0;
    if (a->info.kind == qvxRcpExact) return 1;
    if (a->info.zeroFromExponent != b->info.zeroFromExponent) return 0;
    const int32_t both = a->info.forms & b->info.forms;
    if ((both & qvxRcpForm128) && !qvx::replay::sameTable(a->narrow, b->narrow)) return 0;
    if ((both & qvxRcpForm256) && !qvx::replay::sameTable(a->wide, b->wide)) return 0;
    return 1;
}

// Pairs with the malloc in the capture and load functions; null and the built-in reciprocal are
// accepted and ignored.
QVX_API void qvxReciprocalFree(QvxReciprocal* rcp) {
    if (rcp != nullptr && !rcp->builtIn) std::free(rcp);
}

}  // extern "C"
