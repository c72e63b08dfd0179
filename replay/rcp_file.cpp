// The reciprocal file (docs/reciprocal-file.md): a 128-byte header, then
// for a table reciprocal one table of 4096 16-bit entries, or two where the
// 256-bit form has its own. Little-endian throughout.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "replay/reciprocal.h"

namespace qvx {
namespace replay {
namespace {

// Converts a reciprocal between its in-memory form and a checksummed byte image, held in memory or
// in a file. Loading goes from qvxReciprocalLoadFile through qvxReciprocalLoad to parse, which
// refuses the image at the first field that does not hold. Saving goes from qvxReciprocalSaveFile
// through qvxReciprocalSave to write, and fileSizeOf gives the length on both paths. The offsets,
// write and parse must change together, or saved files stop loading.
constexpr unsigned char kMagic[8] = {'Q', 'V', 'X', 'R', 'C', 'P', 0x0D, 0x0A};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kTableBytes = kEntries * 2;
constexpr uint32_t kChecksumFrom = 20;  // the checksum covers everything after its field

// Header fields by offset.
enum : uint32_t {
    kOffVersion = 8,          // u16
    kOffHeaderSize = 10,      // u16
    kOffFileSize = 12,        // u32
    kOffChecksum = 16,        // u32, CRC-32 of bytes 20 to the end
    kOffKind = 20,            // u16: 1 exact, 2 table
    kOffForms = 22,           // u16: bit 0 128-bit, bit 1 256-bit, bit 2 a 256-bit table of its own
    kOffVendor = 24,          // 3 x u32: EBX, EDX, ECX of CPUID leaf 0
    kOffSignature = 36,       // u32: EAX of CPUID leaf 1
    kOffFamily = 40,          // u16
    kOffModel = 42,           // u16
    kOffStepping = 44,        // u16
    kOffBrand = 46,           // 48 bytes, NUL-padded
    kOffIndexBits = 94,       // u8: 12
    kOffResultBits = 95,      // u8: 12
    kOffZeroFrom = 96,        // u16: biased exponent from which results are signed zeros
    kOffNanRule = 98,         // u8: 1, the input quieted
    kOffInfRule = 99,         // u8: 1, a zero of the input's sign
    kOffZeroRule = 100,       // u8: 1, zeros and denormals give an infinity of their sign
    kOffUnderflowRule = 101,  // u8: 1, a result below the normal range is a signed zero
    // 102 to 127: zero
};
constexpr uint32_t kFormOwnWideTable = 4;

uint32_t crc32(const unsigned char* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The low bit becomes a mask, 0u - 1u being all ones and 0u - 0u zero, so the polynomial
        // is folded in only when a one is shifted out.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

uint32_t get16(const unsigned char* p, uint32_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8;
}
uint32_t get32(const unsigned char* p, uint32_t at) {
    return get16(p, at) | get16(p, at + 2) << 16;
}
void put16(unsigned char* p, uint32_t at, uint32_t v) {
    p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t at, uint32_t v) {
    put16(p, at, v), put16(p, at + 2, v >> 16);
}

// An entry is stored as its distance from 0x3F000000 (0.5) in steps of the last result bit. With
// 12 result bits the shift is 11: 1.0, 0x3F800000, becomes 0x800000 >> 11 = 4096, and 0.25,
// 0x3E800000, becomes -4096.
constexpr int32_t kShift = 23 - kResultBits;

// Lossless only for entries whose bits below the result bits are clear, since the shift drops
// them; capture enforces this in entryFits, and getTable yields no others.
void putTable(unsigned char* p, uint32_t at, const RcpTable& t) {
    for (uint32_t i = 0; i < kEntries; ++i)
        put16(p, at + 2 * i, uint32_t((int32_t(t.at[i]) - int32_t(0x3F000000)) >> kShift));
}
void getTable(const unsigned char* p, uint32_t at, RcpTable* t) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        // The cast through int16_t restores the sign of entries below 0.5: 0xF000 reads as -4096.
        // No 16-bit value can overflow the sum below, as 32768 * 2048 is only 0x4000000.
        const int32_t w = int16_t(uint16_t(get16(p, at + 2 * i)));
        t->at[i] = uint32_t(int32_t(0x3F000000) + w * (int32_t(1) << kShift));
    }
}

uint32_t fileSizeOf(const QvxReciprocal& r) {
    if (r.info.kind == qvxRcpExact) return kHeaderSize;
    return kHeaderSize + kTableBytes * (r.info.formsShareTable ? 1 : 2);
}

// Every entry must be a positive normal number in [0.25, 2): the rule's
// exponent arithmetic holds there.
bool tableIsSane(const RcpTable& t) {
    for (uint32_t o : t.at)
        if (o < 0x3E800000u || o >= 0x40000000u) return false;
    return true;
}

qvxStatus parse(const unsigned char* p, uint32_t size, QvxReciprocal* r) {
    if (size < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0) return qvxStsRcpBadFormat;
    if (get16(p, kOffVersion) != kVersion) return qvxStsRcpBadVersion;
    if (get16(p, kOffHeaderSize) != kHeaderSize || get32(p, kOffFileSize) != size)
        return qvxStsRcpBadFormat;
    if (get32(p, kOffChecksum) != crc32(p + kChecksumFrom, size - kChecksumFrom))
        return qvxStsRcpBadChecksum;
    for (uint32_t at = 102; at < kHeaderSize; ++at)
        if (p[at] != 0) return qvxStsRcpBadFormat;

    *r = QvxReciprocal{};
    QvxReciprocalInfo& info = r->info;
    const uint32_t kind = get16(p, kOffKind), forms = get16(p, kOffForms);
    if ((kind != qvxRcpExact && kind != qvxRcpTable) || (forms & ~7u) != 0 || (forms & 1u) == 0)
        return qvxStsRcpBadFormat;
    info.kind = int32_t(kind);
    info.forms = int32_t(forms & 3u);
    info.formsShareTable = (forms & kFormOwnWideTable) ? 0 : 1;
    for (int k = 0; k < 3; ++k) info.vendor[k] = get32(p, kOffVendor + 4 * uint32_t(k));
    info.signature = get32(p, kOffSignature);
    info.family = int32_t(get16(p, kOffFamily));
    info.model = int32_t(get16(p, kOffModel));
    info.stepping = int32_t(get16(p, kOffStepping));
    std::memcpy(info.brand, p + kOffBrand, 48);
    info.brand[48] = '\0';
    // The brand is NUL-padded: nothing after its end, so that a save gives
    // the same bytes back.
    for (uint32_t at = kOffBrand + uint32_t(strnlen(info.brand, 48)); at < kOffBrand + 48; ++at)
        if (p[at] != 0) return qvxStsRcpBadFormat;
    if (kind == qvxRcpExact) {
        // No processor: every identification field and the table's are zero.
        if (forms != 3u || size != kHeaderSize) return qvxStsRcpBadFormat;
        for (uint32_t at = kOffVendor; at < 102; ++at)
            if (p[at] != 0) return qvxStsRcpBadFormat;
        return qvxStsOk;
    }
    if ((forms & kFormOwnWideTable) != 0 && (forms & 2u) == 0) return qvxStsRcpBadFormat;
    if (p[kOffIndexBits] != kIndexBits || p[kOffResultBits] != kResultBits || p[kOffNanRule] != 1 ||
        p[kOffInfRule] != 1 || p[kOffZeroRule] != 1 || p[kOffUnderflowRule] != 1)
        return qvxStsRcpBadFormat;
    const uint32_t zeroFrom = get16(p, kOffZeroFrom);
    if (zeroFrom < 1 || zeroFrom > 255) return qvxStsRcpBadFormat;
    info.indexBits = kIndexBits;
    info.resultBits = kResultBits;
    info.zeroFromExponent = int32_t(zeroFrom);
    if (size != fileSizeOf(*r)) return qvxStsRcpBadFormat;
    getTable(p, kHeaderSize, &r->narrow);
    if (info.formsShareTable)
        r->wide = r->narrow;
    else
        getTable(p, kHeaderSize + kTableBytes, &r->wide);
    if (!tableIsSane(r->narrow) || !tableIsSane(r->wide)) return qvxStsRcpBadFormat;
    splitTables(r);
    return qvxStsOk;
}

void write(const QvxReciprocal& r, unsigned char* p) {
    const uint32_t size = fileSizeOf(r);
    std::memset(p, 0, size);
    std::memcpy(p, kMagic, sizeof kMagic);
    put16(p, kOffVersion, kVersion);
    put16(p, kOffHeaderSize, kHeaderSize);
    put32(p, kOffFileSize, size);
    const QvxReciprocalInfo& info = r.info;
    put16(p, kOffKind, uint32_t(info.kind));
    put16(p, kOffForms, uint32_t(info.forms) | (info.formsShareTable ? 0u : kFormOwnWideTable));
    for (int k = 0; k < 3; ++k) put32(p, kOffVendor + 4 * uint32_t(k), info.vendor[k]);
    put32(p, kOffSignature, info.signature);
    put16(p, kOffFamily, uint32_t(info.family));
    put16(p, kOffModel, uint32_t(info.model));
    put16(p, kOffStepping, uint32_t(info.stepping));
    std::memcpy(p + kOffBrand, info.brand, strnlen(info.brand, 48));
    if (info.kind == qvxRcpTable) {
        p[kOffIndexBits] = kIndexBits;
        p[kOffResultBits] = kResultBits;
        put16(p, kOffZeroFrom, uint32_t(info.zeroFromExponent));
        p[kOffNanRule] = p[kOffInfRule] = p[kOffZeroRule] = p[kOffUnderflowRule] = 1;
        putTable(p, kHeaderSize, r.narrow);
        if (!info.formsShareTable) putTable(p, kHeaderSize + kTableBytes, r.wide);
    }
    // Comes last, because it covers the fields and tables written above from byte 20 on.
    put32(p, kOffChecksum, crc32(p + kChecksumFrom, size - kChecksumFrom));
}

// The largest file there is: a header and two tables.
constexpr uint32_t kMaxFileSize = kHeaderSize + 2 * kTableBytes;

// Saving never destroys: the bytes go to a new file next to the target,
// which is flushed to the disk and then renamed over the target, so that
// the target is either as it was or the whole new file. On any failure only
// that new file is removed. A symbolic link is followed (POSIX): the file
// it names is replaced and the link stays. A path that names a directory,
// a device, a pipe, a dangling link or any other file that is not a
// regular file is refused before anything is created.

// A free name next to target (target plus a suffix of this process's id
// and a counter), in a buffer of strlen(target) + kSuffixRoom.
constexpr size_t kSuffixRoom = 40;
std::atomic<uint32_t> tempCounter{0};

void tempName(char* out, const char* target, unsigned long pid) {
    std::snprintf(out, std::strlen(target) + kSuffixRoom, "%s.tmp-%lu-%u", target, pid,
                  unsigned(tempCounter.fetch_add(1)));
}

#if defined(_WIN32)

qvxStatus replaceFile(const char* path, const unsigned char* data, size_t n) {
    // Links and junctions are refused rather than replaced by a file.
    const DWORD attributes = GetFileAttributesA(path);
    struct _stat64 st;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                           FILE_ATTRIBUTE_DEVICE)) != 0 ||
            _stat64(path, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
            errno = EINVAL;
            return qvxStsRcpFileError;
        }
    } else if (_stat64(path, &st) == 0) {
        errno = EINVAL;  // a device name such as NUL has no attributes but stats
        return qvxStsRcpFileError;
    }
    char* temp = static_cast<char*>(std::malloc(std::strlen(path) + kSuffixRoom));
    if (temp == nullptr) return qvxStsRcpFileError;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName(temp, path, static_cast<unsigned long>(_getpid()));
        fd = _open(temp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        std::free(temp);
        return qvxStsRcpFileError;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < n;) {
        const int w = _write(fd, data + done, unsigned(n - done));
        if (w <= 0)
            ok = false;
        else
            done += size_t(w);
    }
    ok = ok && _commit(fd) == 0;
    ok = _close(fd) == 0 && ok;
    if (ok && !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = EACCES;
        ok = false;
    }
    if (!ok) {
        const int saved = errno;
        _unlink(temp);
        errno = saved;
    }
    std::free(temp);
    return ok ? qvxStsOk : qvxStsRcpFileError;
}

#else

// fsync of the folder that holds file, so that the rename lasts; some file
// systems cannot sync a folder, and the target is already replaced then,
// so a failure here is not reported.
void syncFolderOf(const char* file) {
    const char* slash = std::strrchr(file, '/');
    char* folder = nullptr;
    if (slash != nullptr) {
        const size_t len = slash == file ? 1 : size_t(slash - file);
        folder = static_cast<char*>(std::malloc(len + 1));
        if (folder == nullptr) return;
        std::memcpy(folder, file, len);
        folder[len] = '\0';
    }
    const int fd = open(folder != nullptr ? folder : ".", O_RDONLY | O_CLOEXEC);
    std::free(folder);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

qvxStatus replaceFile(const char* path, const unsigned char* data, size_t n) {
    char* resolved = nullptr;
    const char* target = path;
    struct stat st;
    bool exists = false;
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            resolved = realpath(path, nullptr);
            if (resolved == nullptr) return qvxStsRcpFileError;  // dangling, a loop
            target = resolved;
            if (stat(target, &st) != 0) {
                std::free(resolved);
                return qvxStsRcpFileError;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            std::free(resolved);
            errno = EINVAL;
            return qvxStsRcpFileError;
        }
        // A file that could not be opened for writing stays protected,
        // though the rename could replace it.
        if (access(target, W_OK) != 0) {
            std::free(resolved);
            return qvxStsRcpFileError;
        }
        exists = true;
    } else if (errno != ENOENT) {
        return qvxStsRcpFileError;
    }
    char* temp = static_cast<char*>(std::malloc(std::strlen(target) + kSuffixRoom));
    if (temp == nullptr) {
        std::free(resolved);
        return qvxStsRcpFileError;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName(temp, target, static_cast<unsigned long>(getpid()));
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    bool ok = fd >= 0;
    // The replaced file keeps its permission bits (a new one gets 0666
    // less the umask, as fopen would give it).
    if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
    for (size_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w > 0)
            done += size_t(w);
        else if (w == 0 || errno != EINTR)
            ok = false;
    }
    ok = ok && fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    ok = ok && rename(temp, target) == 0;
    if (ok) {
        syncFolderOf(target);
    } else if (fd >= 0) {
        const int saved = errno;
        unlink(temp);
        errno = saved;
    }
    std::free(temp);
    std::free(resolved);
    return ok ? qvxStsOk : qvxStsRcpFileError;
}

#endif

}  // namespace
}  // namespace replay
}  // namespace qvx

extern "C" {

// On success the caller owns *out and releases it with qvxReciprocalFree; on failure *out is left
// as it was. The input bytes are copied, so data may go away afterwards.
QVX_API qvxStatus qvxReciprocalLoad(const void* data, int32_t size, QvxReciprocal** out) {
    if (data == nullptr || out == nullptr) return qvxStsNullPtr;
    if (size < 0) return qvxStsRcpBadFormat;
    QvxReciprocal* r = static_cast<QvxReciprocal*>(std::malloc(sizeof(QvxReciprocal)));
    if (r == nullptr) return qvxStsRcpFileError;
    const qvxStatus s =
        qvx::replay::parse(static_cast<const unsigned char*>(data), uint32_t(size), r);
    if (s != qvxStsOk) {
        std::free(r);
        return s;
    }
    *out = r;
    return qvxStsOk;
}

QVX_API qvxStatus qvxReciprocalLoadFile(const char* path, QvxReciprocal** out) {
    if (path == nullptr || out == nullptr) return qvxStsNullPtr;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return qvxStsRcpFileError;
    // One byte more than the largest file, so that a longer one shows.
    static_assert(qvx::replay::kMaxFileSize < 65536, "");
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(qvx::replay::kMaxFileSize + 1));
    if (buf == nullptr) {
        std::fclose(f);
        return qvxStsRcpFileError;
    }
    const size_t n = std::fread(buf, 1, qvx::replay::kMaxFileSize + 1, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A short or overlong file needs no test here: parse compares n with the size in the header
    // and with the size the contents call for.
    qvxStatus s = failed ? qvxStsRcpFileError : qvxReciprocalLoad(buf, int32_t(n), out);
    std::free(buf);
    return s;
}

QVX_API qvxStatus qvxReciprocalSave(const QvxReciprocal* rcp, void* buffer, int32_t capacity,
                                    int32_t* size) {
    if (rcp == nullptr || size == nullptr) return qvxStsNullPtr;
    const uint32_t need = qvx::replay::fileSizeOf(*rcp);
    *size = int32_t(need);
    // A null buffer asks for the size alone. *size is set before the capacity test, so a caller
    // who gets qvxStsOutOfRange also learns how much to provide.
    if (buffer == nullptr) return qvxStsOk;
    if (capacity < int32_t(need)) return qvxStsOutOfRange;
    qvx::replay::write(*rcp, static_cast<unsigned char*>(buffer));
    return qvxStsOk;
}

QVX_API qvxStatus qvxReciprocalSaveFile(const QvxReciprocal* rcp, const char* path) {
    if (rcp == nullptr || path == nullptr) return qvxStsNullPtr;
    unsigned char buf[qvx::replay::kMaxFileSize];
    int32_t size = 0;
    qvxReciprocalSave(rcp, buf, int32_t(sizeof buf), &size);
    return qvx::replay::replaceFile(path, buf, size_t(size));
}

}  // extern "C"
