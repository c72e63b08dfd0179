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
    // Under DAZ or FTZ, the same cells divided without them.
    std::vector<SpecialCell> withoutMode;
    int same() const;
};

// The MXCSR bits a run may divide under: denormals-are-zero, flush-to-zero.
constexpr uint32_t kMxcsrDaz = 0x0040, kMxcsrFtz = 0x8000;
// "DAZ", "FTZ", "DAZ and FTZ"; "" for none.
const char* mxcsrModeName(uint32_t bits);

// Divides with the MXCSR bits (kMxcsrDaz, kMxcsrFtz) set, and with them
// also clear where any is set; the caller checks that the processor has
// them. Leaves the record as the automatic selection makes it.
std::vector<PathSpecial> runSpecial(int32_t only, uint32_t mxcsrBits);

void printSpecialText(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits);
void printSpecialJson(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits);
void printSpecialMarkdown(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits);

}  // namespace qvxinfo

#endif
