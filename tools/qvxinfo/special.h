// Special values: every divisor class against every dividend class on each
// path, next to plain division.
#ifndef QVX_TOOLS_QVXINFO_SPECIAL_H
#define QVX_TOOLS_QVXINFO_SPECIAL_H

#include <cstdint>
#include <vector>

#include <qvx/status.h>

#include "tools/qvxinfo/compare.h"

namespace qvxinfo {

struct ValueClass {
    const char* name;  // short, for matrix headings: "+0", "dmin", "qNaN"
    const char* what;  // "the smallest denormal"
    uint32_t pattern;
};
extern const ValueClass kSpecialClasses[];
extern const int kSpecialClassCount;

// Each cell divides a row of kSpecialRow equal elements, aligned, and reads
// element kSpecialElement: inside the row, away from its edges, so that
// each kernel treats it as it treats the bulk of a large image.
constexpr int32_t kSpecialRow = 64;
constexpr int32_t kSpecialElement = 32;
constexpr uint32_t kSpecialAlignment = 64;

struct SpecialCell {
    uint32_t got, plain;
    Comparison cmp;
    qvxStatus status;
};

struct PathSpecial {
    int32_t path;
    bool listed, runs;
    std::vector<SpecialCell> cells;  // divisor-major: cells[divisor * count + dividend]
    int same() const;
};

// Leaves the record as the automatic selection makes it.
std::vector<PathSpecial> runSpecial(int32_t only);

void printSpecialText(const std::vector<PathSpecial>& sp);
void printSpecialJson(const std::vector<PathSpecial>& sp);
void printSpecialMarkdown(const std::vector<PathSpecial>& sp);

}  // namespace qvxinfo

#endif
