// The domain check's quotient scan on the wider sets, each in a file of its
// own compiled for its set (CMakeLists.txt) and reached only through the
// check of the processor in dispatch/div_domain.cpp. Declarations only.
//
// Contract: whether the len >= 0 floats at q (any byte address) hold a
// zero, an infinity or a NaN, of either sign. Reads the row once, writes
// nothing, raises no floating-point flag.
#ifndef QVX_DIV_SPECIAL_SCAN_H
#define QVX_DIV_SPECIAL_SCAN_H

#include <cstdint>

namespace qvx {

bool anySpecialAvx2(const float* q, int32_t len);
bool anySpecialAvx512(const float* q, int32_t len);

}  // namespace qvx

#endif
