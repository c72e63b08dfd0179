#include "core/cpu_port.h"

#include <atomic>

#include "core/host_arch.h"

#if QVX_HOST_X86
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace qvx {
namespace {

#if QVX_HOST_X86

CpuidRegs realCpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegs r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t realXgetbv(uint32_t xcr) {
    // XGETBV returns its 64-bit result in two halves, EDX high and EAX low. It faults unless the
    // system has set OSXSAVE, so callers check that first.
    uint32_t lo, hi;
    // Encoded by hand so that this file needs no XSAVE compile flag.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(xcr));
    return (uint64_t(hi) << 32) | lo;
}

bool realToggleIdFlag() {
    uintptr_t before, after;  // the flags register's width (long is 32-bit on Windows)
#if defined(__x86_64__)
    __asm__ volatile(
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq $0x200000, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
#else
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
#endif
    // A flag that toggles, say 0x246 to 0x200246, leaves 0x200000 in the XOR; one that stays fixed
    // leaves 0.
    return ((before ^ after) & 0x200000) != 0;
}

uint64_t realReadTsc() { return __rdtsc(); }
#else
// A host without CPUID: the identification bit never toggles, so the
// feature query reports no CPUID and nothing else of the port is asked;
// were it asked, every register reads 0.
CpuidRegs realCpuid(uint32_t, uint32_t) { return {0, 0, 0, 0}; }
uint64_t realXgetbv(uint32_t) { return 0; }
bool realToggleIdFlag() { return false; }
uint64_t realReadTsc() { return 0; }
#endif

constexpr CpuPort realCpu = {realCpuid, realXgetbv, realToggleIdFlag, realReadTsc};
std::atomic<const CpuPort*> currentPort{&realCpu};

}  // namespace

const CpuPort& cpuPort() { return *currentPort.load(std::memory_order_acquire); }

// The pointer is stored, not the table's contents, so a test's port must outlive its use.
void setCpuPortForTesting(const CpuPort* port) {
    currentPort.store(port ? port : &realCpu, std::memory_order_release);
}

}  // namespace qvx
