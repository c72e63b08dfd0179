// Shared pieces of the fuzz targets: reading the input as parameters and
// raw element patterns, images laid out exactly as the input asks (each
// image's buffer ends with its last row, so a read past it is caught by
// the address checker), and reporting a mismatch as a crash.
//
// Every target defines LLVMFuzzerTestOneInput. Built with -fsanitize=fuzzer
// it is a fuzzer; built with replay_main.cpp it replays the committed
// corpus and regression inputs as an ordinary test.
#ifndef QVX_TESTS_FUZZ_SUPPORT_H
#define QVX_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include "support/platform.h"
#include "tests/support/sweep.h"

namespace qvxfuzz {

// Bytes past the end of the input read as 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    // A value in [lo, hi].
    int range(int lo, int hi) { return lo + int(byte() % unsigned(hi - lo + 1)); }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
        return w;
    }
    uint64_t word64() { return uint64_t(word()) | (uint64_t(word()) << 32); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

using qvxtest::InPlace;

constexpr unsigned char kCanary = 0xA5;

// One image buffer: `offset` bytes of canary, then `rows` rows of
// `rowBytes` each, `step` bytes apart; the buffer ends with the last row.
class Buffer {
public:
    Buffer(size_t offset, size_t rowBytes, size_t step, size_t rows)
        : offset_(offset),
          rowBytes_(rowBytes),
          step_(step),
          size_(offset + (rows - 1) * step + rowBytes) {
        // 64-byte aligned, so that the offset alone decides the alignment.
        void* p = qvx::platform::alignedAlloc(64, size_);
        if (!p) std::abort();
        base_ = static_cast<unsigned char*>(p);
        std::memset(base_, kCanary, size_);
    }
    ~Buffer() { qvx::platform::alignedFree(base_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    unsigned char* row(size_t y) const { return base_ + offset_ + y * step_; }
    // Whether byte i of the buffer lies inside one of the rows.
    bool inRow(size_t i) const {
        if (i < offset_) return false;
        return (i - offset_) % step_ < rowBytes_;
    }
    // Every byte outside the rows still holds the canary.
    bool gapsIntact() const {
        for (size_t i = 0; i < size_; ++i)
            if (!inRow(i) && base_[i] != kCanary) return false;
        return true;
    }
    size_t size() const { return size_; }
    const unsigned char* data() const { return base_; }

private:
    size_t offset_, rowBytes_, step_, size_;
    unsigned char* base_ = nullptr;
};

// The rounding, exception-mask, flush-to-zero and denormals-are-zero bits:
// every kernel leaves them as it finds them.
inline uint32_t mxcsrControl() { return _mm_getcsr() & 0xFFC0u; }

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// An element's bytes as hex, most significant first.
inline void printBytes(const void* v, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(v);
    std::fprintf(stderr, "0x");
    for (size_t i = n; i-- > 0;) std::fprintf(stderr, "%02X", b[i]);
}

// Compares n values bit for bit and stops at the first difference.
template <class T>
inline void expectSameBits(const char* what, const T* got, const T* want, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0) {
            std::fprintf(stderr, "%s: element %zu is ", what, i);
            printBytes(&got[i], sizeof(T));
            std::fprintf(stderr, ", the model gives ");
            printBytes(&want[i], sizeof(T));
            std::fprintf(stderr, "\n");
            fail(what);
        }
    }
}

}  // namespace qvxfuzz

#endif
