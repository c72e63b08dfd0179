/*
 * Builds the operand planes that the benchmarks divide and steers the library onto the code path
 * to be measured. Each Planes object fills both sources from a generator that restarts at the same
 * state, so equal shapes and zero settings give equal numbers. Forcing a path changes process-wide
 * library state and must therefore precede the calls being timed.
 */
#include "bench/bench_data.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qvxbench {
namespace {

// Rounds the size up to a multiple of the 64-byte alignment for aligned_alloc: one float at offset
// 16 gives (4 + 16 + 63) / 64 * 64 = 64 bytes.
unsigned char* allocBlock(size_t count, size_t offset) {
    const size_t bytes = (count * sizeof(float) + offset + 63) / 64 * 64;
    void* p = std::aligned_alloc(64, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<unsigned char*>(p);
}

// xorshift64*: fixed, cheap and the same everywhere.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // Uniform in [lo, hi).
    float uniform(float lo, float hi) {
        // Dropping 8 bits leaves 24, which a float holds exactly, before the scaling by 2^-24.
        return lo + (hi - lo) * float(next() >> 8) * (1.0f / 16777216.0f);
    }
};

}  // namespace

Planes::Planes(int32_t width, int32_t height, Zeros zeros, size_t sourceOffsetBytes)
    : width_(width),
      height_(height),
      divisorBlock_(allocBlock(elements(), sourceOffsetBytes)),
      dividendBlock_(allocBlock(elements(), sourceOffsetBytes)),
      divisor_(reinterpret_cast<float*>(divisorBlock_ + sourceOffsetBytes)),
      dividend_(reinterpret_cast<float*>(dividendBlock_ + sourceOffsetBytes)),
      dst_(reinterpret_cast<float*>(allocBlock(elements(), 0))) {
    Rng rng;
    const size_t count = elements();
    for (size_t i = 0; i < count; ++i) {
        // Divisors 2^-4 to 2^8 in magnitude, either sign; dividends up to 1e4.
        const uint32_t r = rng.next();
        // Drawn even when a zero replaces it below, so both Zeros settings produce the same
        // dividends.
        float d = rng.uniform(0.0625f, 256.0f);
        if (r & 1) d = -d;
        if (zeros == Zeros::Rare && (r >> 1) % 1024 == 0) d = (r & 2) ? 0.0f : -0.0f;
        divisor_[i] = d;
        dividend_[i] = rng.uniform(-1.0e4f, 1.0e4f);
    }
    std::memset(dst_, 0, count * sizeof(float));
}

Planes::~Planes() {
    // The blocks are freed rather than divisor_ and dividend_, which may point past the start of
    // their allocation.
    std::free(divisorBlock_);
    std::free(dividendBlock_);
    std::free(dst_);
}

QvxFeatureMask hostFeatures() {
    QvxFeatureMask mask = 0;
    return qvxGetCpuFeatures(&mask, nullptr) == qvxStsOk ? mask : 0;
}

const char* forcePath(int32_t index) {
    const qvxStatus s = qvxSetCodePathIndex(index);
    if (s == qvxStsCpuUnsupported) return "this processor lacks the features its kernel needs";
    if (s != qvxStsOk) return "the path setter refused the index";
    if (qvxGetCodePathIndex() != index) return "the path setter stored another path";
    return "";
}

}  // namespace qvxbench
