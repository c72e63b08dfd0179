// qvxiDiv and qvxDivVec: the division tables, one entry per registered path
// (its kernel's chain) and the refusing entry after them.
#include "dispatch/div_image.h"

#include <cstddef>
#include <utility>

#include "core/host_arch.h"
#include "dispatch/codepath_state.h"
#include "dispatch/div_chain.h"
#include "dispatch/replay_pair.h"

namespace qvx {
namespace {

using DivVecFn = qvxStatus (*)(const float*, const float*, float*, int32_t);

// Where the processor lacks what the chosen path's kernel executes: the
// same argument checks as every chain, in the same order, then an error
// instead of a kernel.
struct RefusingRow {
    static qvxStatus divide(const float*, const float*, float*, int32_t) {
        return qvxStsNoCodePath;
    }
};
using Refusing = DivChainOf<RefusingRow>;

struct Tables {
    DivImageFn image[kDispatchSlots];
    DivVecFn vec[kDispatchSlots];
};

#if QVX_HOST_X86
// One chain per registry entry, bound to its kernel at compile time, so that
// a division costs one load and one indirect call.
template <std::size_t... I>
constexpr Tables makeTables(std::index_sequence<I...>) {
    return {{DivChain<kPaths[I].kernel.entry>::divImageFront..., Refusing::divImageFront},
            {DivChain<kPaths[I].kernel.entry>::divVec..., Refusing::divVec}};
}
#else
// No x86 kernel here: every slot divides as the replay pair's path.
template <std::size_t... I>
constexpr Tables makeTables(std::index_sequence<I...>) {
    return {{(void(I), DivChain<pairRow>::divImageFront)..., DivChain<pairRow>::divImageFront},
            {(void(I), DivChain<pairRow>::divVec)..., DivChain<pairRow>::divVec}};
}
#endif
constexpr Tables kTables = makeTables(std::make_index_sequence<kPathCount>());

}  // namespace

DivImageFn divImageEntry(uint32_t slot) { return kTables.image[slot]; }

}  // namespace qvx

extern "C" {

// Only the selections write the slot, and they store 0 to kRefusingSlot.
QVX_API qvxStatus qvxiDiv(const float* divisor, int32_t divisorStep, const float* dividend,
                          int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size) {
    return qvx::kTables.image[qvx::currentDispatchSlot()](divisor, divisorStep, dividend,
                                                          dividendStep, dst, dstStep, size);
}

QVX_API qvxStatus qvxDivVec(const float* divisor, const float* dividend, float* dst, int32_t len) {
    return qvx::kTables.vec[qvx::currentDispatchSlot()](divisor, dividend, dst, len);
}

}  // extern "C"
