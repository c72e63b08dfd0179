// A reciprocal table in two parts of 256 sixteen-bit values each, small
// enough for in-register permutes: entry i is
//   kSplitBase + (uint16_t(a[i >> 4] + c[(i >> 8) << 4 | (i & 15)]) << kSplitShift),
// that is, within each run of 256 entries, every run of 16 is the run's
// first one shifted by a constant. Tables of 12-bit results have this
// form where their steps repeat that way; splitTable proves it on every
// entry and gives the parts only then.
#ifndef QVX_REPLAY_SPLIT_TABLE_H
#define QVX_REPLAY_SPLIT_TABLE_H

#include <cstdint>

namespace qvx {
namespace replay {

// The least entry a table may hold (rcp_file.cpp's sanity rule) and the
// low bits every entry of 12-bit results leaves clear.
constexpr uint32_t kSplitBase = 0x3E800000u;
constexpr int kSplitShift = 11;

struct SplitTable {
    bool exact;  // the parts give every entry; else the table has no such form
    uint16_t a[256];
    uint16_t c[256];
};

}  // namespace replay
}  // namespace qvx

#endif
