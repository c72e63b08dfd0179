// The accuracy sweep over every divisor exponent: sampled significands at
// each exponent (denormals included), the same dividends as the [1, 2)
// sweep, and where each path stays within 2 ulps of the correctly rounded
// quotient.
#ifndef QVX_TOOLS_QVXINFO_EXPONENTS_H
#define QVX_TOOLS_QVXINFO_EXPONENTS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/compare.h"

namespace qvxinfo {

constexpr uint32_t kExponentFields = 255;  // biased 0 (denormals) to 254
constexpr uint32_t kSignificandsPerExponent = 4096;
constexpr int32_t kExponentRows = 4;  // each call: 4 rows of 1024
constexpr int64_t kWithinUlps = 2;

// The significand of sample k at biased exponent e: one per stretch of
// 2^23 / 4096 patterns, at a place that varies from stretch to stretch.
uint32_t sampledDivisor(uint32_t e, uint32_t k);

struct ExponentTally {
    uint64_t hist[kBuckets] = {};         // quotients that are numbers on both sides
    uint64_t kind[kDepartureCount] = {};  // the others, by kind
    void add(const ExponentTally& o);
    uint64_t total() const;
    uint64_t within() const;     // within kWithinUlps
    uint64_t beyond() const;     // numbers further away
    int64_t maxAbsUlps() const;  // of the numbers; beyond the histogram's span: its edge + 1
};

struct PathExponents {
    int32_t path;
    bool listed, runs;
    std::vector<ExponentTally> perExponent;  // by biased exponent
    ExponentTally all;
};

std::vector<PathExponents> runExponents(int32_t only);

void printExponentsText(const std::vector<PathExponents>& ex);
void writeExponentsJson(class Json& j, const std::vector<PathExponents>& ex);
// Rows path,name,every-exponent,<bucket or departure>,count.
void writeExponentsCsv(std::FILE* f, const std::vector<PathExponents>& ex);
std::string exponentLabel(uint32_t biased);  // "-126", "denormal"

}  // namespace qvxinfo

#endif
