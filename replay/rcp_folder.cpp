// Reciprocal files by name: the installed folder share/qvx/reciprocals and
// the lookup of a name in it. The folder is found from the library's own
// file, so that an installation moved to another prefix still finds its
// files, and the build tree (which keeps a copy in <build>/share) works as
// an installation does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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

constexpr const char kSubfolder[] = "share/qvx/reciprocals";
constexpr const char kSuffix[] = ".qvxrcp";
// Levels above the library's folder that may hold share/: prefix/bin,
// prefix/lib/<multiarch> and prefix/lib/python3/dist-packages/qvx.
constexpr int kLevelsUp = 4;

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool exists(const std::string& path, bool folder) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    return folder ? S_ISDIR(st.st_mode) : true;
}

// The file that holds this code: the shared library, or the program it is
// linked into. Empty where it cannot be had.
std::string ownFile() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&ownFile), &module))
        return std::string();
    char buf[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(module, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(buf, n);
#else
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    char resolved[PATH_MAX];
    // A program's own entry may carry no folder (its argv[0]); the kernel
    // knows where it is.
    if (dladdr(reinterpret_cast<void*>(&ownFile), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    }
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0) return std::string();
    return std::string(resolved, size_t(n));
#endif
}

std::string parentOf(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    while (end > 0 && !isSeparator(path[end - 1])) --end;
    while (end > 1 && isSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::string folder() {
    std::string dir = parentOf(ownFile());
    for (int up = 0; up <= kLevelsUp && !dir.empty(); ++up) {
        const std::string candidate = dir + "/" + kSubfolder;
        if (exists(candidate, true)) return candidate;
        const std::string above = parentOf(dir);
        if (above == dir) break;
        dir = above;
    }
    return QVX_RECIPROCAL_FOLDER;
}

qvxStatus deliver(const std::string& s, char* buffer, int32_t capacity, int32_t* size) {
    if (s.size() + 1 > size_t(INT32_MAX)) return qvxStsOutOfRange;
    *size = int32_t(s.size() + 1);
    if (buffer == nullptr) return qvxStsOk;
    if (capacity < *size) return qvxStsOutOfRange;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return qvxStsOk;
}

}  // namespace
}  // namespace replay
}  // namespace qvx

extern "C" {

QVX_API qvxStatus qvxReciprocalFolder(char* buffer, int32_t capacity, int32_t* size) {
    if (size == nullptr) return qvxStsNullPtr;
    return qvx::replay::deliver(qvx::replay::folder(), buffer, capacity, size);
}

QVX_API qvxStatus qvxReciprocalFind(const char* name, char* buffer, int32_t capacity,
                                    int32_t* size) {
    using namespace qvx::replay;
    if (name == nullptr || size == nullptr) return qvxStsNullPtr;
    const std::string given(name);
    if (!given.empty() && exists(given, false)) return deliver(given, buffer, capacity, size);
    bool bare = !given.empty();
    for (char c : given) bare = bare && !isSeparator(c);
    if (bare) {
        const std::string base = folder() + "/" + given;
        if (exists(base, false)) return deliver(base, buffer, capacity, size);
        const size_t n = sizeof kSuffix - 1;
        const bool suffixed = given.size() > n && given.compare(given.size() - n, n, kSuffix) == 0;
        if (!suffixed && exists(base + kSuffix, false))
            return deliver(base + kSuffix, buffer, capacity, size);
    }
    errno = ENOENT;
    return qvxStsRcpFileError;
}

}  // extern "C"
