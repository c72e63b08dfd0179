/*
 * Divides each dividend by sampled divisors at every finite exponent, on each path that runs, and
 * counts how the quotients depart from plain division. runExponents first finds the runnable
 * paths, then hands the sweep one item per pair of exponent and dividend; the worker for an item
 * fills its buffers, divides and tallies into counts of its own thread. These are summed per
 * exponent and then per path once the path is done, so the workers share no counter.
 */
#include "tools/qvxinfo/exponents.h"

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/sweep.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

constexpr uint32_t kStretch = (1u << 23) / kSignificandsPerExponent;

// One call: every sample of one exponent into one dividend.
void checkExponent(uint32_t e, float a, CallRows& rows, ExponentTally* t) {
    float* divisor = rows.divisor;
    float* dividend = rows.dividend;
    float* dst = rows.dst;
    for (uint32_t k = 0; k < kSignificandsPerExponent; ++k) {
        divisor[k] = floatOf(sampledDivisor(e, k));
        dividend[k] = a;
    }
    const int32_t width = static_cast<int32_t>(kSignificandsPerExponent) / kExponentRows;
    // Steps are in bytes: 1024 floats of 4 bytes make 4096, so the 4 rows lie back to back and k
    // runs through them all.
    divide(divisor, width * 4, dividend, width * 4, dst, width * 4, QvxSize{width, kExponentRows});
    for (uint32_t k = 0; k < kSignificandsPerExponent; ++k) {
        const Comparison c = compareWithPlain(bitsOf(dst[k]), bitsOf(a / divisor[k]));
        if (c.kind == Departure::Same || c.kind == Departure::Ulps)
            t->hist[bucketOf(c.ulps)]++;
        else
            t->kind[static_cast<int>(c.kind)]++;
    }
}

}  // namespace

uint32_t sampledDivisor(uint32_t e, uint32_t k) {
    // A multiplicative hash picks the place within the stretch.
    const uint32_t offset = ((k * 2654435761u) ^ (e * 40503u)) % kStretch;
    // A stretch is 2048 patterns, so the last sample is at most 4095 * 2048 + 2047 = 2^23 - 1 and
    // never spills into the exponent bits.
    uint32_t significand = k * kStretch + offset;
    if (e == 0 && significand == 0) significand = 1;  // no zero divisors
    return (e << 23) | significand;
}

void ExponentTally::add(const ExponentTally& o) {
    for (int b = 0; b < kBuckets; ++b) hist[b] += o.hist[b];
    for (int k = 0; k < kDepartureCount; ++k) kind[k] += o.kind[k];
}

uint64_t ExponentTally::total() const {
    uint64_t n = 0;
    for (uint64_t h : hist) n += h;
    for (uint64_t k : kind) n += k;
    return n;
}

uint64_t ExponentTally::within() const {
    uint64_t n = 0;
    for (int64_t d = -kWithinUlps; d <= kWithinUlps; ++d) n += hist[bucketOf(d)];
    return n;
}

uint64_t ExponentTally::beyond() const {
    uint64_t n = 0;
    for (uint64_t h : hist) n += h;
    // Departures in kind are in neither count, so within() and beyond() need not add up to
    // total().
    return n - within();
}

int64_t ExponentTally::maxAbsUlps() const { return maxAbsBucket(hist); }

std::string exponentLabel(uint32_t biased) {
    return biased == 0 ? "denormal" : format("%d", static_cast<int>(biased) - 127);
}

std::vector<PathExponents> runExponents(int32_t only) {
    const uint32_t items = kExponentFields * static_cast<uint32_t>(kDividendCount);

    std::vector<PathExponents> out;
    size_t runnable = 0;
    for (int32_t p = 0; p < pathCount(); ++p) {
        PathExponents pe{p, isListed(p, only), false, {}, {}};
        pe.runs = pe.listed && usePath(p);
        runnable += pe.runs;
        out.push_back(std::move(pe));
    }
    Sweep sweep("every exponent", runnable, 70);
    const unsigned threads = sweep.threads();
    for (PathExponents& pe : out) {
        if (!pe.runs) continue;
        // The loop above left the last runnable path selected, so each path is made current again
        // before its divisions.
        usePath(pe.path);
        std::vector<std::vector<ExponentTally>> local(threads,
                                                      std::vector<ExponentTally>(kExponentFields));
        sweep.runPath(pe.path, items, kSignificandsPerExponent, kAlignment,
                      [&](unsigned t, uint32_t i, CallRows& rows) {
                          // Item 300, for one, is biased exponent 300 % 255 = 45 with the second
                          // dividend, 300 / 255 = 1.
                          const uint32_t e = i % kExponentFields;
                          checkExponent(e, kAccuracyDividends[i / kExponentFields], rows,
                                        &local[t][e]);
                      });
        pe.perExponent.assign(kExponentFields, ExponentTally{});
        for (unsigned t = 0; t < threads; ++t)
            for (uint32_t e = 0; e < kExponentFields; ++e) pe.perExponent[e].add(local[t][e]);
        for (const ExponentTally& et : pe.perExponent) pe.all.add(et);
    }
    // Ends the forcing of paths, so that later qvxiDiv calls run the automatic selection again.
    qvxSelectCodePath();
    return out;
}

}  // namespace qvxinfo
