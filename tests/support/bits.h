// Bit patterns of floating-point values, for exact comparisons.
#ifndef QVX_TESTS_BITS_H
#define QVX_TESTS_BITS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvxtest {

// Copying the bytes keeps the exact pattern without breaking the aliasing rules, as a pointer cast
// would.
inline uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline uint64_t bitsOf(double f) {
    uint64_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline double doubleOf(uint64_t u) {
    double f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
// With the sign dropped, infinity is exactly 0x7F800000 and NaNs lie above it: 0xFF800000 gives
// false, 0xFFC00000 true.
inline bool isNanBits(uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }

inline std::string hex32(uint32_t u) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", u);
    return s;
}
inline std::string hexOf(float f) { return hex32(bitsOf(f)); }

}  // namespace qvxtest

#endif
