// A divisor and dividend whose quotient by a kernel's formula differs from
// the true quotient on this processor, so that each element of a row shows
// which way the kernel took.
#ifndef QVX_TESTS_TELLING_PAIR_H
#define QVX_TESTS_TELLING_PAIR_H

#include "tests/support/bits.h"

namespace qvxtest {

// formula(d, n) models the kernel's quotient n / d. False when no probe
// differs.
inline bool findTellingPair(float (*formula)(float d, float n), float& d, float& n) {
    for (int k = 1; k < 4096; ++k) {
        d = 1.0f + float(k) / 4096.0f;
        n = 3.0f + float(k % 17);
        if (bitsOf(formula(d, n)) != bitsOf(n / d)) return true;
    }
    return false;
}

}  // namespace qvxtest

#endif
