// Operands for the suite: three 64-byte aligned planes (divisor, dividend,
// destination) of sane magnitudes, filled from a fixed seed so every run
// divides the same numbers.
#ifndef QVX_BENCH_BENCH_DATA_H
#define QVX_BENCH_BENCH_DATA_H

#include <cstddef>
#include <cstdint>

#include <qvx/codepath.h>

namespace qvxbench {

enum class Zeros {
    None,  // no zero divisor anywhere
    Rare,  // about one divisor in 1024 is +0 or -0
};

class Planes {
public:
    Planes(int32_t width, int32_t height, Zeros zeros);
    ~Planes();
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;

    const float* divisor() const { return divisor_; }
    const float* dividend() const { return dividend_; }
    float* dst() { return dst_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t step() const { return width_ * int32_t(sizeof(float)); }
    size_t elements() const { return size_t(width_) * size_t(height_); }

private:
    int32_t width_, height_;
    float* divisor_;
    float* dividend_;
    float* dst_;
};

// Processor-type codes that force each distinct implementation. Path 1 has
// no code of its own; it runs path 0's implementation.
struct ForcedPath {
    uint32_t pathIndex;
    int32_t cpuType;
};
constexpr ForcedPath kForcedPaths[] = {{0, 0}, {2, 33}, {3, 36}, {4, 38}, {5, 70}};

// The host's feature mask through the public query (0 when it fails).
QvxFeatureMask hostFeatures();
// Forces the path by its type code and checks that it took; returns an
// empty string, or why the path cannot be measured on this host.
const char* forcePath(const ForcedPath& p);

}  // namespace qvxbench

#endif
