// MXCSR for the lifetime of an object, put back as it was found. Off x86
// the word stands for what the replay follows there: its rounding field is
// the C rounding mode, and denormals-are-zero and flush-to-zero do not
// exist (csrHere says which settings a host can take).
#ifndef QVX_TESTS_SCOPED_MXCSR_H
#define QVX_TESTS_SCOPED_MXCSR_H

#include <cstdint>

#include "core/host_arch.h"
#if QVX_HOST_X86
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace qvxtest {

constexpr uint32_t kMxcsrDazFtz = 0x8040;

#if QVX_HOST_X86
inline uint32_t currentMxcsr() { return _mm_getcsr(); }
inline void loadMxcsr(uint32_t m) { _mm_setcsr(m); }
inline bool csrHere(uint32_t) { return true; }
#else
// The default word with the C rounding mode in its rounding field.
inline uint32_t currentMxcsr() {
    const int r = std::fegetround();
    const uint32_t rc = r == FE_DOWNWARD ? 1 : r == FE_UPWARD ? 2 : r == FE_TOWARDZERO ? 3 : 0;
    return 0x1F80u | rc << 13;
}
inline void loadMxcsr(uint32_t m) {
    static const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    std::fesetround(modes[(m >> 13) & 3]);
}
// Denormals-are-zero and flush-to-zero are x86's: a host without them
// cannot take a setting that has them.
inline bool csrHere(uint32_t m) { return (m & kMxcsrDazFtz) == 0; }
#endif

// Loads (value & mask) | (found & ~mask): the whole word by default.
class ScopedMxcsr {
public:
    explicit ScopedMxcsr(uint32_t value, uint32_t mask = 0xFFFFFFFFu) : saved_(currentMxcsr()) {
        loadMxcsr((value & mask) | (saved_ & ~mask));
    }
    ~ScopedMxcsr() { loadMxcsr(saved_); }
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
