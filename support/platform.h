// The calls that differ between Linux and Windows, for the programs, tests
// and benchmarks (the library itself needs none): aligned allocation,
// standard streams (terminal or not, line ends) and pages that fault on any
// access. Header only, so
// that each program that needs one links nothing more. New code that needs
// another such call adds it here.
#ifndef QVX_SUPPORT_PLATFORM_H
#define QVX_SUPPORT_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qvx {
namespace platform {

// bytes at an address aligned to alignment (a power of two); nullptr when
// out of memory. Release with alignedFree, never free().
inline void* alignedAlloc(size_t alignment, size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    // Any size (aligned_alloc would want a multiple of the alignment); at
    // least a pointer's alignment, as posix_memalign wants.
    void* p = nullptr;
    const size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    return posix_memalign(&p, a, bytes) == 0 ? p : nullptr;
#endif
}

inline void alignedFree(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

inline bool isTerminal(std::FILE* f) {
#if defined(_WIN32)
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

inline long processId() {
#if defined(_WIN32)
    return _getpid();
#else
    return long(getpid());
#endif
}

// Line ends as written, "\n" alone, as on Linux: the Windows C runtime
// would turn each into "\r\n" on a stream in text mode.
inline void writeLineEndsAsIs(std::FILE* f) {
#if defined(_WIN32)
    _setmode(_fileno(f), _O_BINARY);
#else
    (void)f;
#endif
}

inline size_t pageBytes() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return size_t(sysconf(_SC_PAGESIZE));
#endif
}

// bytes (a multiple of pageBytes()) of pages that fault on any access;
// nullptr on failure.
inline void* reserveNoAccess(size_t bytes) {
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

// Makes whole pages of a reserveNoAccess block readable and writable.
inline bool allowReadWrite(void* p, size_t bytes) {
#if defined(_WIN32)
    DWORD old;
    return VirtualProtect(p, bytes, PAGE_READWRITE, &old) != 0;
#else
    return mprotect(p, bytes, PROT_READ | PROT_WRITE) == 0;
#endif
}

// Returns a whole reserveNoAccess block, bytes as reserved.
inline void releasePages(void* p, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

}  // namespace platform
}  // namespace qvx

#endif
