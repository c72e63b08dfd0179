/*
 * Divides every class pattern by every class pattern on the code paths that can run, and keeps the
 * quotient's bits, plain division's bits, their comparison and the call's status. runSpecial
 * selects a path, then fills its cells through divideCell, which reuses one set of rows for all
 * calls. Everything happens on the calling thread, because the MXCSR bits set there must govern
 * both the library's division and the plain one.
 */
#include "tools/qvxinfo/special.h"

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/fp_env.h>

#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/sweep.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {

// Both operands take every class: the edges of each range a kernel may
// treat apart (zeros, denormals, the reciprocal's flush above 2^126 and
// 2^127, overflow, infinities, NaNs) and some ordinary values.
const ValueClass kSpecialClasses[] = {
    {"+0", "positive zero", 0x00000000u},
    {"-0", "negative zero", 0x80000000u},
    {"dmin", "the smallest denormal", 0x00000001u},
    {"dmax", "the largest denormal", 0x007FFFFFu},
    {"nmin", "the smallest normal", 0x00800000u},
    {"1", "one", 0x3F800000u},
    {"3", "three, an ordinary value", 0x40400000u},
    {"-0.7", "-0.7, an ordinary negative value", 0xBF333333u},
    {"2^126", "2^126", 0x7E800000u},
    {"2^126+", "the value just above 2^126", 0x7E800001u},
    {"2^127-", "the value just below 2^127", 0x7EFFFFFFu},
    {"2^127", "2^127", 0x7F000000u},
    {"max", "the largest finite value (FLT_MAX)", 0x7F7FFFFFu},
    {"inf", "positive infinity", 0x7F800000u},
    {"-inf", "negative infinity", 0xFF800000u},
    {"qNaN", "the default quiet NaN", 0x7FC00000u},
    {"sNaN", "a signalling NaN", 0x7FA00000u},
};
// 17 classes, so a full matrix has 17 * 17 = 289 cells.
const int kSpecialClassCount = sizeof kSpecialClasses / sizeof kSpecialClasses[0];

int PathSpecial::same() const {
    int n = 0;
    for (const SpecialCell& c : cells) n += c.cmp.kind == Departure::Same;
    return n;
}

namespace {

SpecialCell divideCell(uint32_t divisor, uint32_t dividend, CallRows& rows) {
    float* d = rows.divisor;
    float* n = rows.dividend;
    float* q = rows.dst;
    for (int32_t i = 0; i < kSpecialRow; ++i) {
        d[i] = floatOf(divisor);
        n[i] = floatOf(dividend);
        // Clears the last cell's quotient, so a call that writes nothing shows as +0 and not as a
        // stale result.
        q[i] = 0.0f;
    }
    SpecialCell c;
    // Steps are in bytes: 64 floats of 4 bytes make 256.
    c.status =
        divide(d, kSpecialRow * 4, n, kSpecialRow * 4, q, kSpecialRow * 4, QvxSize{kSpecialRow, 1});
    c.got = bitsOf(q[kSpecialElement]);
    c.plain = bitsOf(n[kSpecialElement] / d[kSpecialElement]);
    c.cmp = compareWithPlain(c.got, c.plain);
    return c;
}

}  // namespace

const char* mxcsrModeName(uint32_t bits) {
    const bool daz = bits & kMxcsrDaz, ftz = bits & kMxcsrFtz;
    return daz && ftz ? "DAZ and FTZ" : daz ? "DAZ" : ftz ? "FTZ" : "";
}

std::vector<PathSpecial> runSpecial(int32_t only, uint32_t mxcsrBits) {
    CallRows rows(kSpecialRow, kSpecialAlignment);
    const auto divideAll = [&rows](std::vector<SpecialCell>& cells) {
        // Divisors must stay the outer loop, since readers index by divisor * count + dividend:
        // divisor "1" (5) with dividend "3" (6) is cell 5 * 17 + 6 = 91.
        for (const ValueClass& dv : kSpecialClasses)
            for (const ValueClass& nv : kSpecialClasses)
                cells.push_back(divideCell(dv.pattern, nv.pattern, rows));
    };
    std::vector<PathSpecial> out;
    for (int32_t p = 0; p < pathCount(); ++p) {
        PathSpecial ps{p, isListed(p, only), false, {}, {}};
        // The && keeps an unlisted path from being selected at all.
        ps.runs = ps.listed && usePath(p);
        if (ps.runs && mxcsrBits) {
            // MXCSR is this thread's; both runs divide here.
            const uint32_t saved = fpSetMxcsrMasked(mxcsrBits, kMxcsrDaz | kMxcsrFtz);
            divideAll(ps.cells);
            // Clears both bits, not just those in mxcsrBits, so the baseline holds even if the
            // thread came in with one set.
            fpSetMxcsrMasked(0, kMxcsrDaz | kMxcsrFtz);
            divideAll(ps.withoutMode);
            fpLoadMxcsr(saved);
        } else if (ps.runs) {
            divideAll(ps.cells);
        }
        // Paths that did not run are kept too, with empty cells, so that printers can say why.
        out.push_back(std::move(ps));
    }
    qvxSelectCodePath();
    return out;
}

}  // namespace qvxinfo
