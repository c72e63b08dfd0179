// The one seam through which the library touches the processor's
// identification instructions. The real instructions run unless a test
// installs a port of its own.
#ifndef QVX_CORE_CPU_PORT_H
#define QVX_CORE_CPU_PORT_H

#include <cstdint>

namespace qvx {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// A table of plain functions rather than a class with virtual members, so
// that the library needs no C++ runtime support and links into C programs
// as it is.
struct CpuPort {
    CpuidRegs (*cpuid)(uint32_t leaf, uint32_t subleaf);
    uint64_t (*xgetbv)(uint32_t xcr);
    // Inverts the identification bit (21) of the flags register, writes it
    // back and reports whether the bit then differs from the value first
    // read. The bit is left as written.
    bool (*toggleIdFlag)();
    uint64_t (*readTsc)();
};

const CpuPort& cpuPort();

// Test hook: nullptr restores the real processor.
void setCpuPortForTesting(const CpuPort* port);

}  // namespace qvx

#endif
