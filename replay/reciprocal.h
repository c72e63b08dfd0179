// The reciprocal value behind QvxReciprocal and the pure rules on it, shared
// by the file code, the capture and the replay. Integer code only: the
// 32-bit baseline holds no vector instruction.
#ifndef QVX_REPLAY_RECIPROCAL_H
#define QVX_REPLAY_RECIPROCAL_H

#include <cstdint>

#include <qvx/replay.h>

#include "div/lane_formulas.h"
#include "replay/split_table.h"

namespace qvx {
namespace replay {

constexpr int kIndexBits = 12;
constexpr uint32_t kEntries = 1u << kIndexBits;
constexpr int kResultBits = 12;

// One form's table: entry i is the instruction's result for the input of
// biased exponent 127 (the interval [1, 2)) whose top significand bits are
// i and whose other bits are zero, as a bit pattern.
struct RcpTable {
    uint32_t at[kEntries];
};

}  // namespace replay
}  // namespace qvx

struct QvxReciprocal {
    QvxReciprocalInfo info;
    bool builtIn;
    // Table kind: one table per form described (wide == narrow where they
    // share one).
    qvx::replay::RcpTable narrow;
    qvx::replay::RcpTable wide;
    // Each table's two-part form where it has one (splitTable).
    qvx::replay::SplitTable narrowSplit;
    qvx::replay::SplitTable wideSplit;
};

namespace qvx {
namespace replay {

// The table rule (div/lane_formulas.h) on one input pattern; zeroFrom 1
// to 255.
namespace {  // NOLINT: the rule's template has internal linkage
inline uint32_t tableRule(const RcpTable& t, uint32_t zeroFrom, uint32_t x) {
    static_assert(kRuleIndexBits == kIndexBits, "one table layout");
    return rcpTableRule<ScalarBits>(x, t.at[rcpTableIndex<ScalarBits>(x)], zeroFrom - 1);
}
}  // namespace

inline const RcpTable& tableOf(const QvxReciprocal& r, int32_t form) {
    return form == qvxRcpForm256 ? r.wide : r.narrow;
}
// The split form of a form's table; null where it has none.
inline const SplitTable* splitOf(const QvxReciprocal& r, int32_t form) {
    const SplitTable& s = form == qvxRcpForm256 ? r.wideSplit : r.narrowSplit;
    return s.exact ? &s : nullptr;
}

// The table's split form, checked on all its entries; out->exact says
// whether it has one (split_table.h).
void splitTable(const RcpTable& t, SplitTable* out);
// Both tables' split forms, once a table reciprocal's tables are final.
void splitTables(QvxReciprocal* r);

// The instruction of one form on n input patterns (the processor's, or a
// test's fake one).
using MeasureFn = void (*)(const uint32_t* in, uint32_t* out, uint32_t n);

// Builds a table reciprocal from the measuring functions (wide may be null:
// no 256-bit form) and checks it on the structured sample; identification
// fields are left to the caller. qvxStsRcpNotTabular where it does not fit.
qvxStatus captureWith(MeasureFn narrow, MeasureFn wide, QvxReciprocal* out);
// Compares the rule with measure over [first, first + count).
qvxStatus checkWith(const QvxReciprocal& r, int32_t form, MeasureFn measure, uint32_t first,
                    uint64_t count, uint32_t* mismatch);

}  // namespace replay
}  // namespace qvx

#endif
