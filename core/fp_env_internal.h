// Internal side of the floating-point environment operations.
#ifndef QVX_CORE_FP_ENV_INTERNAL_H
#define QVX_CORE_FP_ENV_INTERNAL_H

#include <cstdint>

namespace qvx {

// MXCSR_MASK as FXSAVE leaves it in a cleared save area: 0 when the
// processor does not write the field.
uint32_t readMxcsrMask();
// 1 when the mask admits denormals-are-zero (bit 6); a zero mask admits
// nothing.
uint32_t dazSupportedByMask(uint32_t mxcsrMask);
// The MXCSR bits that can be loaded: the mask itself, or 0xFFBF (bits 0-15
// but denormals-are-zero) where it is 0.
uint32_t supportedMxcsrBits(uint32_t mxcsrMask);

}  // namespace qvx

#endif
