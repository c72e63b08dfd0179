// The accuracy sweep: every divisor with a significand in [1, 2) into a set
// of dividends, on every path the processor runs, against correctly rounded
// division.
#ifndef QVX_TOOLS_QVXINFO_ACCURACY_H
#define QVX_TOOLS_QVXINFO_ACCURACY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <qvx/status.h>

namespace qvxinfo {

// Dividends: small integers, the demo's, values whose quotients carry long
// significands, and the ends of the range (huge quotients, and tiny ones
// that come out subnormal).
constexpr float kAccuracyDividends[] = {1.0f, 3.0f, 12750.0f, 1.5f, 0.7f, 1e10f, 3e38f, 1e-38f};
constexpr size_t kDividendCount = sizeof kAccuracyDividends / sizeof kAccuracyDividends[0];

constexpr uint32_t kDivisorCount = 1u << 23;  // every significand in [1, 2)
constexpr uint32_t kChunk = 1u << 16;         // divisors per qvxiDiv call
constexpr int32_t kChunkRows = 4;             // as an image of 4 rows of 16384
constexpr uint32_t kChunksPerDividend = kDivisorCount / kChunk;
constexpr uint32_t kAlignment = 64;  // every row of a call starts here
constexpr int kHistSpan = 16;        // buckets -16..16 and one beyond each end
constexpr int kBuckets = 2 * kHistSpan + 3;
constexpr size_t kWorstKept = 5;

struct Case {
    int64_t diff;  // dispatched minus correct, in ulps
    uint32_t divisor, dividend, got, want;
};

struct Tally {
    uint64_t hist[kBuckets] = {};
    uint64_t nanMismatch = 0;  // one side NaN, or NaNs that differ
    std::vector<Case> worst;
    void keep(const Case& c);
    void add(const Tally& o);
    uint64_t total() const;
};

int bucketOf(int64_t diff);
std::string bucketLabel(int bucket);  // "<-16", "+0", ">16"
// The largest |difference| a histogram holds; its end buckets count as
// kHistSpan + 1.
int64_t maxAbsBucket(const uint64_t (&hist)[kBuckets]);
int64_t maxAbs(const Tally& t);                 // of the histogram and the worst cases kept
double percent(uint64_t part, uint64_t whole);  // 0 of nothing
double exactShare(const Tally& t);              // percent

struct PathAccuracy {
    int32_t path;
    bool listed;  // reported on
    bool runs;
    qvxStatus worstStatus = qvxStsOk;
    Tally perDividend[kDividendCount];
    Tally all;
};

// One entry per path, measured for path `only` or for every path
// (kAllPaths); paths the processor lacks are marked and left empty.
// Shows progress on standard error when it is a terminal. Leaves the
// record as the automatic selection makes it.
std::vector<PathAccuracy> runAccuracy(int32_t only);

// ex, when not null, is the every-exponent sweep, reported after the [1, 2)
// one (in JSON as "all_exponents", in CSV as rows "every-exponent").
struct PathExponents;
void printAccuracyText(const std::vector<PathAccuracy>& acc);
void printAccuracyJson(const std::vector<PathAccuracy>& acc, const std::vector<PathExponents>* ex);
// The histograms as CSV; false (with errno set) when the file cannot be
// written whole.
bool writeAccuracyCsv(const char* file, const std::vector<PathAccuracy>& acc,
                      const std::vector<PathExponents>* ex);
// One row: path,name,dividend,ulps,count.
void writeCsvRow(std::FILE* f, int32_t path, const char* dividend, const char* ulps,
                 uint64_t count);

}  // namespace qvxinfo

#endif
