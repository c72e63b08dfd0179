// The replay's reciprocal pass: the table rule on a run of divisors, into
// a buffer the rules then read. The AVX2 one is built for AVX2 in
// table_avx2.cpp and called only where the processor and its operating
// system run AVX2, the AVX-512 one likewise in table_avx512.cpp; the
// scalar one (table_scalar.cpp) runs anywhere. The pass a call takes also
// names the bulk its rules take (none for the scalar pass).
#ifndef QVX_REPLAY_TABLE_PASS_H
#define QVX_REPLAY_TABLE_PASS_H

#include <cstddef>
#include <cstdint>

#include "replay/split_table.h"

namespace qvx {
namespace replay {

constexpr int kTableIndexBits = 12;
constexpr uint32_t kTableEntries = 1u << kTableIndexBits;

using TablePassFn = void (*)(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                             ptrdiff_t n);
void tableRulePassAvx2(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                       ptrdiff_t n);
void tableRulePassAvx512(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                         ptrdiff_t n);
void tableRulePassScalar(const uint32_t* table, int32_t zeroFrom, const float* in, float* out,
                         ptrdiff_t n);

// The bulk of the row rules on eight lanes, AVX2 beside its pass: each
// returns how many elements it divided, from the row's start. Rcp: blocks
// of 8 up to the first with a divisor equal to zero. Wide: blocks of 8,
// flag set where a divisor equals zero. Guarded: blocks of 16 up to the
// first that fails the kernel's block test.
ptrdiff_t rcpBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                        float* q, ptrdiff_t len);
ptrdiff_t wideBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                         float* q, ptrdiff_t len, int32_t* flag);
ptrdiff_t guardedBlocksAvx2(const uint32_t* table, int32_t zeroFrom, const float* d, const float* n,
                            float* q, ptrdiff_t len);

// The same on sixteen lanes, AVX-512 (F, BW, VL) beside its pass, with
// the entries from the table's split form where it has one (split not
// null), else by gathers.
ptrdiff_t rcpBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                          const float* d, const float* n, float* q, ptrdiff_t len);
ptrdiff_t wideBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                           const float* d, const float* n, float* q, ptrdiff_t len, int32_t* flag);
ptrdiff_t guardedBlocksAvx512(const uint32_t* table, const SplitTable* split, int32_t zeroFrom,
                              const float* d, const float* n, float* q, ptrdiff_t len);

// The pass this processor runs, widest first, unless a test forces one
// (null: the processor's again). The bulk follows the pass.
TablePassFn tablePass();
void forceTablePassForTesting(TablePassFn pass);
// Whether this processor and its operating system run a pass.
bool tablePassRuns(TablePassFn pass);

}  // namespace replay
}  // namespace qvx

#endif
