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

class CpuPort {
public:
    virtual CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) = 0;
    virtual uint64_t xgetbv(uint32_t xcr) = 0;
    // Inverts the identification bit (21) of the flags register, writes it
    // back and reports whether the bit then differs from the value first
    // read. The bit is left as written.
    virtual bool toggleIdFlag() = 0;
    virtual uint64_t readTsc() = 0;

protected:
    ~CpuPort() = default;
};

CpuPort& cpuPort();

// Test hook: nullptr restores the real processor.
void setCpuPortForTesting(CpuPort* port);

}  // namespace qvx

#endif
