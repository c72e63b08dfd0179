// Reciprocal files by name: the installed folder share/qvx/reciprocals and
// the lookup of a name in it. The folder is found from the library's own
// file, so that an installation moved to another prefix still finds its
// files, and the build tree (which keeps a copy in <build>/share) works as
// an installation does.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <qvx/replay.h>

#ifndef QVX_RECIPROCAL_FOLDER
#define QVX_RECIPROCAL_FOLDER ""
#endif

namespace qvx {
namespace replay {
namespace {

constexpr const char kSubfolder[] = "/share/qvx/reciprocals";
constexpr const char kSuffix[] = ".qvxrcp";
// Levels above the library's folder that may hold share/: prefix/bin,
// prefix/lib/<multiarch> and prefix/lib/python3/dist-packages/qvx.
constexpr int kLevelsUp = 4;
// Paths are built in fixed buffers: the library needs no C++ run time.
constexpr size_t kMaxPath = 4096;

struct Path {
    char text[kMaxPath];
    size_t size;
};

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool assign(Path* p, const char* s) {
    const size_t n = std::strlen(s);
    if (n >= kMaxPath) return false;
    std::memcpy(p->text, s, n + 1);
    p->size = n;
    return true;
}

bool append(Path* p, const char* s) {
    const size_t n = std::strlen(s);
    if (p->size + n >= kMaxPath) return false;
    std::memcpy(p->text + p->size, s, n + 1);
    p->size += n;
    return true;
}

bool exists(const char* path, bool folder) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    return folder ? S_ISDIR(st.st_mode) : true;
}

// The file that holds this code: the shared library, or the program it is
// linked into. False where it cannot be had.
bool ownFile(Path* p) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&ownFile), &module))
        return false;
    const DWORD n = GetModuleFileNameA(module, p->text, DWORD(kMaxPath));
    if (n == 0 || n >= kMaxPath) return false;
    p->size = n;
    return true;
#else
    static_assert(kMaxPath >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    // A program's own entry may carry no folder (its argv[0]); the kernel
    // knows where it is.
    if (dladdr(reinterpret_cast<void*>(&ownFile), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr &&
        realpath(info.dli_fname, p->text) != nullptr) {
        p->size = std::strlen(p->text);
        return true;
    }
    const ssize_t n = readlink("/proc/self/exe", p->text, kMaxPath - 1);
    if (n <= 0) return false;
    p->text[n] = '\0';
    p->size = size_t(n);
    return true;
#endif
}

// Cuts p to its parent folder; false where it has none.
bool toParent(Path* p) {
    size_t end = p->size;
    while (end > 0 && isSeparator(p->text[end - 1])) --end;
    while (end > 0 && !isSeparator(p->text[end - 1])) --end;
    while (end > 1 && isSeparator(p->text[end - 1])) --end;
    if (end == 0 || end == p->size) return false;
    p->text[end] = '\0';
    p->size = end;
    return true;
}

void folder(Path* out) {
    Path dir;
    if (ownFile(&dir) && toParent(&dir)) {
        for (int up = 0; up <= kLevelsUp; ++up) {
            Path candidate = dir;
            if (append(&candidate, kSubfolder) && exists(candidate.text, true)) {
                *out = candidate;
                return;
            }
            if (!toParent(&dir)) break;
        }
    }
    assign(out, QVX_RECIPROCAL_FOLDER);
}

qvxStatus deliver(const Path& p, char* buffer, int32_t capacity, int32_t* size) {
    *size = int32_t(p.size + 1);
    if (buffer == nullptr) return qvxStsOk;
    if (capacity < *size) return qvxStsOutOfRange;
    std::memcpy(buffer, p.text, p.size + 1);
    return qvxStsOk;
}

}  // namespace
}  // namespace replay
}  // namespace qvx

extern "C" {

QVX_API qvxStatus qvxReciprocalFolder(char* buffer, int32_t capacity, int32_t* size) {
    if (size == nullptr) return qvxStsNullPtr;
    qvx::replay::Path p;
    qvx::replay::folder(&p);
    return qvx::replay::deliver(p, buffer, capacity, size);
}

QVX_API qvxStatus qvxReciprocalFind(const char* name, char* buffer, int32_t capacity,
                                    int32_t* size) {
    using namespace qvx::replay;
    if (name == nullptr || size == nullptr) return qvxStsNullPtr;
    Path p;
    if (name[0] != '\0' && exists(name, false) && assign(&p, name))
        return deliver(p, buffer, capacity, size);
    bool bare = name[0] != '\0';
    for (const char* c = name; *c; ++c) bare = bare && !isSeparator(*c);
    if (bare) {
        folder(&p);
        if (append(&p, "/") && append(&p, name)) {
            if (exists(p.text, false)) return deliver(p, buffer, capacity, size);
            const size_t n = std::strlen(name), k = sizeof kSuffix - 1;
            const bool suffixed = n > k && std::strcmp(name + n - k, kSuffix) == 0;
            if (!suffixed && append(&p, kSuffix) && exists(p.text, false))
                return deliver(p, buffer, capacity, size);
        }
    }
    errno = ENOENT;
    return qvxStsRcpFileError;
}

}  // extern "C"
