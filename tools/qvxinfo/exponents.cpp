#include "tools/qvxinfo/exponents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <qvx/codepath.h>
#include <qvx/div.h>

#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

constexpr uint32_t kStretch = (1u << 23) / kSignificandsPerExponent;

float* allocRow() {
    void* p = std::aligned_alloc(kAlignment, kSignificandsPerExponent * sizeof(float));
    if (!p) {
        std::fprintf(stderr, "qvxinfo: out of memory\n");
        std::exit(1);
    }
    return static_cast<float*>(p);
}

// One call: every sample of one exponent into one dividend.
void checkExponent(uint32_t e, float a, float* divisor, float* dividend, float* dst,
                   ExponentTally* t) {
    for (uint32_t k = 0; k < kSignificandsPerExponent; ++k) {
        divisor[k] = floatOf(sampledDivisor(e, k));
        dividend[k] = a;
    }
    const int32_t width = static_cast<int32_t>(kSignificandsPerExponent) / kExponentRows;
    qvxiDiv(divisor, width * 4, dividend, width * 4, dst, width * 4, QvxSize{width, kExponentRows});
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
    return n - within();
}

int64_t ExponentTally::maxAbsUlps() const { return maxAbsBucket(hist); }

std::string exponentLabel(uint32_t biased) {
    return biased == 0 ? "denormal" : format("%d", static_cast<int>(biased) - 127);
}

std::vector<PathExponents> runExponents(int32_t only) {
    const bool progress = isatty(STDERR_FILENO) != 0;
    unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 32u));
    const uint32_t items = kExponentFields * static_cast<uint32_t>(kDividendCount);

    std::vector<PathExponents> out;
    size_t runnable = 0;
    for (int32_t p = 0; p < pathCount(); ++p) {
        PathExponents pe{p, isListed(p, only), false, {}, {}};
        pe.runs = pe.listed && qvxSetCodePathIndex(p) == qvxStsOk;
        runnable += pe.runs;
        out.push_back(std::move(pe));
    }
    size_t done = 0;
    for (PathExponents& pe : out) {
        if (!pe.runs) continue;
        qvxSetCodePathIndex(pe.path);
        std::vector<std::vector<ExponentTally>> local(threads,
                                                      std::vector<ExponentTally>(kExponentFields));
        std::atomic<uint32_t> next{0}, finished{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                float* d = allocRow();
                float* n = allocRow();
                float* q = allocRow();
                for (uint32_t i; (i = next.fetch_add(1)) < items;) {
                    const uint32_t e = i % kExponentFields;
                    checkExponent(e, kAccuracyDividends[i / kExponentFields], d, n, q,
                                  &local[t][e]);
                    finished.fetch_add(1);
                }
                std::free(d);
                std::free(n);
                std::free(q);
            });
        }
        while (progress && finished.load() < items) {
            const double share = (done + finished.load() / double(items)) / runnable;
            std::fprintf(stderr, "\rqvxinfo: every exponent, path %" PRId32 " %-12s %5.1f%%",
                         pe.path, qvxGetCodePathName(pe.path), 100.0 * share);
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (std::thread& th : pool) th.join();
        ++done;
        pe.perExponent.assign(kExponentFields, ExponentTally{});
        for (unsigned t = 0; t < threads; ++t)
            for (uint32_t e = 0; e < kExponentFields; ++e) pe.perExponent[e].add(local[t][e]);
        for (const ExponentTally& et : pe.perExponent) pe.all.add(et);
    }
    if (progress) std::fprintf(stderr, "\r%70s\r", "");
    qvxSelectCodePath();
    return out;
}

}  // namespace qvxinfo
