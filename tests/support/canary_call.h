// Calls a function with canaries in xmm6-xmm15 and reports what those
// registers hold when it returns. In the Windows x64 convention the caller
// owns them (their low 128 bits), so a function that changes one without
// restoring it corrupts its caller; in the System V convention every vector
// register is the callee's to change, and the harness only shows what the
// function left. x86-64 only.
#ifndef QVX_TESTS_CANARY_CALL_H
#define QVX_TESTS_CANARY_CALL_H

#include <cstdint>

namespace qvxtest {

#if defined(__x86_64__)
constexpr bool kHasCanaryCall = true;
#else
constexpr bool kHasCanaryCall = false;
#endif
#if defined(_WIN32)
constexpr bool kVectorRegistersCallerOwned = true;  // xmm6-xmm15
#else
constexpr bool kVectorRegistersCallerOwned = false;
#endif

constexpr int kCanaryRegisters = 10;  // xmm6 to xmm15

struct XmmBank {
    alignas(16) uint8_t bytes[kCanaryRegisters][16];
};

// fn called with up to eight integer or pointer arguments (a QvxSize passes
// as one 64-bit word: width in the low half); xmm6-xmm15 hold `canaries` at
// the call and are stored to *seen at its return. Returns fn's rax. The
// caller's own xmm6-xmm15 are kept.
extern "C" uint64_t qvxtestCallWithCanaries(const void* fn, const uint64_t args[8],
                                            const XmmBank* canaries, XmmBank* seen);

}  // namespace qvxtest

#endif
