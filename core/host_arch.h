// Whether the library is built for an x86 processor (32- or 64-bit): only
// then do the processor seam, the kernels and the SSE2 replay exist. Other
// hosts divide through the portable replay.
#ifndef QVX_CORE_HOST_ARCH_H
#define QVX_CORE_HOST_ARCH_H

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define QVX_HOST_X86 1
#else
#define QVX_HOST_X86 0
#endif

#endif
