// MXCSR for the lifetime of an object, put back as it was found.
#ifndef QVX_TESTS_SCOPED_MXCSR_H
#define QVX_TESTS_SCOPED_MXCSR_H

#include <cstdint>
#include <xmmintrin.h>

namespace qvxtest {

// Loads (value & mask) | (found & ~mask): the whole word by default.
class ScopedMxcsr {
public:
    explicit ScopedMxcsr(uint32_t value, uint32_t mask = 0xFFFFFFFFu) : saved_(_mm_getcsr()) {
        _mm_setcsr((value & mask) | (saved_ & ~mask));
    }
    ~ScopedMxcsr() { _mm_setcsr(saved_); }
    ScopedMxcsr(const ScopedMxcsr&) = delete;
    ScopedMxcsr& operator=(const ScopedMxcsr&) = delete;

    uint32_t saved() const { return saved_; }

private:
    uint32_t saved_;
};

// The rounding field of MXCSR (bits 13 and 14, mask kMxcsrRoundingMask),
// for tables of modes.
constexpr uint32_t kMxcsrRoundingMask = 0x6000;
enum class Rounding : uint32_t { Nearest = 0, Down = 1, Up = 2, TowardZero = 3 };
inline uint32_t mxcsrRounding(Rounding r) { return uint32_t(r) << 13; }
inline const char* nameOf(Rounding r) {
    switch (r) {
        case Rounding::Nearest:
            return "to nearest";
        case Rounding::Down:
            return "down";
        case Rounding::Up:
            return "up";
        default:
            return "toward zero";
    }
}

}  // namespace qvxtest

#endif
