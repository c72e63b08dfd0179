// Operands for the suite: three 64-byte aligned planes (divisor, dividend,
// destination) of sane magnitudes, filled from a fixed seed so every run
// divides the same numbers. The sources may start a given number of bytes
// past their boundary.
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
    Planes(int32_t width, int32_t height, Zeros zeros, size_t sourceOffsetBytes = 0);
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
    unsigned char* divisorBlock_;
    unsigned char* dividendBlock_;
    float* divisor_;
    float* dividend_;
    float* dst_;
};

// The host's feature mask through the public query (0 when it fails).
QvxFeatureMask hostFeatures();
// Makes path index the running one through the public setter and checks
// that it took; returns an empty string, or why the path cannot be
// measured on this host.
const char* forcePath(int32_t index);

}  // namespace qvxbench

#endif
