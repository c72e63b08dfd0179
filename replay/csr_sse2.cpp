// MXCSR named by the caller for a replay's run: its rounding control,
// denormals-are-zero and flush-to-zero, every exception masked (the replay
// raises nothing of the kernel's). Compiled for SSE2: only a replay that
// has established SSE2 calls it.
#include <cstdint>

#include "replay/replay_rows.h"

namespace qvx {
namespace replay {

uint32_t replayCsrEnter(uint32_t mxcsr) {
    uint32_t saved;
    __asm__ volatile("stmxcsr %0" : "=m"(saved) : : "memory");
    const uint32_t run = (mxcsr & kReplayCsrHonoured) | 0x1F80u;
    __asm__ volatile("ldmxcsr %0" : : "m"(run) : "memory");
    return saved;
}

uint32_t replayCsrRead() {
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v) : : "memory");
    return v;
}

void replayCsrLeave(uint32_t saved) { __asm__ volatile("ldmxcsr %0" : : "m"(saved) : "memory"); }

}  // namespace replay
}  // namespace qvx
