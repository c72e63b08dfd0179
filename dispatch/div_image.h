// The division tables' image entries, for front ends beside qvxiDiv that
// must run exactly what it runs.
#ifndef QVX_DISPATCH_DIV_IMAGE_H
#define QVX_DISPATCH_DIV_IMAGE_H

#include <cstdint>

#include <qvx/div.h>

namespace qvx {

using DivImageFn = qvxStatus (*)(const float*, int32_t, const float*, int32_t, float*, int32_t,
                                 QvxSize);

// The entry qvxiDiv calls for a dispatch slot (0 to kRefusingSlot).
DivImageFn divImageEntry(uint32_t slot);

}  // namespace qvx

#endif
