/*
 * Divides each dividend of kAccuracyDividends by all 2^23 floats in [1, 2), on one code path after
 * another, and counts how far each quotient lies from the one plain float division gives.
 * runAccuracy selects a path and lets the sweep's workers pass chunk numbers to checkChunk, which
 * adds to tallies owned by its thread. Once a path is swept, those are merged per dividend and
 * then over the dividends. The workers divide on whichever path was selected last, so paths are
 * measured one at a time.
 */
#include "tools/qvxinfo/accuracy.h"

#include <algorithm>

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "tools/qvxinfo/compare.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/sweep.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// Larger |diff| first, then the smaller divisor, so that every run keeps
// the same cases.
bool worse(const Case& a, const Case& b) {
    const int64_t ma = a.diff < 0 ? -a.diff : a.diff, mb = b.diff < 0 ? -b.diff : b.diff;
    if (ma != mb) return ma > mb;
    return a.divisor < b.divisor;
}

// The rows are aligned so that a case can be replayed with the same
// placement (a kernel's grouping may depend on it).
void checkChunk(uint32_t chunk, CallRows& rows, Tally* tallies, qvxStatus* status) {
    // A chunk number holds both the dividend and the block of divisors, 128 blocks to a dividend.
    // Chunk 300 is dividend 2 (12750) and block 44, so its divisors start at 0x3F800000 + 44 *
    // 0x10000 = 0x3FAC0000, which is 1.34375.
    const size_t d = chunk / kChunksPerDividend;
    const uint32_t first = 0x3F800000u + (chunk % kChunksPerDividend) * kChunk;
    const float a = kAccuracyDividends[d];
    float* divisor = rows.divisor;
    float* dst = rows.dst;
    for (uint32_t i = 0; i < kChunk; ++i) divisor[i] = floatOf(first + i);
    std::fill(rows.dividend, rows.dividend + kChunk, a);
    const int32_t width = static_cast<int32_t>(kChunk) / kChunkRows;
    // Steps are in bytes: 16384 floats of 4 bytes make 65536, so the rows lie end to end and dst
    // can be read as one flat array.
    const int32_t step = width * 4;
    const qvxStatus s =
        divide(divisor, step, rows.dividend, step, dst, step, QvxSize{width, kChunkRows});
    // Keeps this thread's first status other than qvxStsOk; the results are tallied whatever the
    // status.
    if (s != qvxStsOk && *status == qvxStsOk) *status = s;

    Tally& t = tallies[d];
    const uint32_t ua = bitsOf(a);
    for (uint32_t i = 0; i < kChunk; ++i) {
        const uint32_t got = bitsOf(dst[i]);
        const uint32_t want = bitsOf(a / divisor[i]);  // IEEE division: correctly rounded
        // NaNs have no place on the ordinal scale, so they are compared bit for bit. A pair of
        // identical NaNs is counted nowhere, not even in total().
        if (isNanBits(got) || isNanBits(want)) {
            if (got != want) t.nanMismatch++;
            continue;
        }
        const int64_t diff = ordinal(got) - ordinal(want);
        t.hist[bucketOf(diff)]++;
        if (diff != 0) t.keep({diff, first + i, ua, got, want});
    }
}

}  // namespace

void Tally::keep(const Case& c) {
    // worst is sorted with the gravest case first, so back() is the one to beat once the list is
    // full.
    if (worst.size() == kWorstKept && !worse(c, worst.back())) return;
    worst.insert(std::upper_bound(worst.begin(), worst.end(), c, worse), c);
    if (worst.size() > kWorstKept) worst.pop_back();
}

void Tally::add(const Tally& o) {
    for (int b = 0; b < kBuckets; ++b) hist[b] += o.hist[b];
    nanMismatch += o.nanMismatch;
    // Five cases from each side are enough: a case among the worst five of the union is also among
    // the worst five of its own part.
    for (const Case& c : o.worst) keep(c);
}

uint64_t Tally::total() const {
    uint64_t t = nanMismatch;
    for (uint64_t h : hist) t += h;
    return t;
}

// With a span of 16, -17 and below go to bucket 0, -16 to 1, 0 to 17, 16 to 33, and 17 and above
// to 34.
int bucketOf(int64_t d) {
    if (d < -kHistSpan) return 0;
    if (d > kHistSpan) return kBuckets - 1;
    return static_cast<int>(d) + kHistSpan + 1;
}

std::string bucketLabel(int b) {
    if (b == 0) return format("<%d", -kHistSpan);
    if (b == kBuckets - 1) return format(">%d", kHistSpan);
    return format("%+d", b - kHistSpan - 1);
}

int64_t maxAbsBucket(const uint64_t (&hist)[kBuckets]) {
    int64_t m = 0;
    for (int b = 0; b < kBuckets; ++b) {
        if (!hist[b]) continue;
        const int64_t d = b - kHistSpan - 1;  // the end buckets give kHistSpan + 1
        m = std::max(m, d < 0 ? -d : d);
    }
    return m;
}

int64_t maxAbs(const Tally& t) {
    int64_t m = maxAbsBucket(t.hist);
    // The histogram alone stops at 17. A difference of 40 lands in the last bucket, and only the
    // kept case still knows it was 40.
    for (const Case& c : t.worst) m = std::max(m, c.diff < 0 ? -c.diff : c.diff);
    return m;
}

double percent(uint64_t part, uint64_t whole) {
    return whole ? 100.0 * double(part) / double(whole) : 0.0;
}

double exactShare(const Tally& t) { return percent(t.hist[bucketOf(0)], t.total()); }

std::vector<PathAccuracy> runAccuracy(int32_t only) {
    const uint32_t totalChunks = static_cast<uint32_t>(kDividendCount) * kChunksPerDividend;

    std::vector<PathAccuracy> out;
    size_t runnable = 0;
    for (int32_t p = 0; p < pathCount(); ++p) {
        out.emplace_back();
        out.back().path = p;
        out.back().listed = isListed(p, only);
        // Selecting the path is also the test of whether it runs, so this loop leaves the
        // selection changed and the next one has to select again.
        out.back().runs = out.back().listed && usePath(p);
        runnable += out.back().runs;
    }

    Sweep sweep("accuracy", runnable, 60);
    const unsigned threads = sweep.threads();
    for (PathAccuracy& pa : out) {
        if (!pa.runs) continue;
        // Every division in the workers goes through qvxiDiv on this path.
        usePath(pa.path);
        // One set of tallies per thread lets the workers count without locks; they are merged
        // after runPath returns.
        std::vector<std::vector<Tally>> local(threads, std::vector<Tally>(kDividendCount));
        std::vector<qvxStatus> statuses(threads, qvxStsOk);
        sweep.runPath(pa.path, totalChunks, kChunk, kAlignment,
                      [&](unsigned t, uint32_t chunk, CallRows& rows) {
                          checkChunk(chunk, rows, local[t].data(), &statuses[t]);
                      });
        for (unsigned t = 0; t < threads; ++t) {
            if (statuses[t] != qvxStsOk && pa.worstStatus == qvxStsOk) pa.worstStatus = statuses[t];
            for (size_t d = 0; d < kDividendCount; ++d) pa.perDividend[d].add(local[t][d]);
        }
        for (size_t d = 0; d < kDividendCount; ++d) pa.all.add(pa.perDividend[d]);
    }
    qvxSelectCodePath();
    return out;
}

}  // namespace qvxinfo
