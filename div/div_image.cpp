// qvxiDiv and qvxDivVec: the per-path tables, the only place that binds
// code paths to implementation sets.
#include "core/codepath_state.h"
#include "div/div_chain.h"

namespace qvx {
namespace {

using Set1 = DivChain<divRowRcp>;      // SSE
using Set2 = DivChain<divRowGuarded>;  // SSSE3
using Set3 = DivChain<divRowRcp>;      // SSE4.1 processors; the same kernel as set 1
using Set4 = DivChain<divRowRcpWide>;  // AVX

using DivImageFn = qvxStatus (*)(const float*, int32_t, const float*, int32_t, float*, int32_t,
                                 QvxSize);
using DivVecFn = qvxStatus (*)(const float*, const float*, float*, int32_t);

constexpr DivImageFn divImageTable[kPathCount] = {
    Set1::divImageFront, Set1::divImageFront, Set2::divImageFront,
    Set2::divImageFront, Set3::divImageFront, Set4::divImageFront,
};

constexpr DivVecFn divVecTable[kPathCount] = {
    Set1::divVec, Set1::divVec, Set2::divVec, Set2::divVec, Set3::divVec, Set4::divVec,
};

}  // namespace
}  // namespace qvx

extern "C" {

// Only the selections write pathIndex, and they store 0 to 5.
QVX_API qvxStatus qvxiDiv(const float* divisor, int32_t divisorStep, const float* dividend,
                          int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size) {
    return qvx::divImageTable[qvx::currentPathIndex()](divisor, divisorStep, dividend, dividendStep,
                                                       dst, dstStep, size);
}

QVX_API qvxStatus qvxDivVec(const float* divisor, const float* dividend, float* dst, int32_t len) {
    return qvx::divVecTable[qvx::currentPathIndex()](divisor, dividend, dst, len);
}

}  // extern "C"
