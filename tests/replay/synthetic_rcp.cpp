#include "tests/replay/synthetic_rcp.h"

#include <cstring>

#include "tests/support/bits.h"

namespace qvxtest {

uint32_t syntheticEntry(uint32_t i) {
    // 1 / (1 + (i + 0.5) / 4096) = 2 * 8192 / (8193 + 2i) * 2^-1: its
    // significand in integers, so that no rounding mode moves it.
    const uint64_t significand = (uint64_t(16384) << 23) / (8193 + 2 * uint64_t(i));
    // For i = 0 the significand is 0xFFF800, giving 0x3F7FF800 here and 0x3F7FF000 after the
    // subtraction. For i = 4095 the kept bits are zero, so the subtraction borrows into the
    // exponent and gives 0x3EFFF800.
    const uint32_t bits = 0x3F000000u | (uint32_t(significand - (1u << 23)) & ~0x7FFu);
    return bits - 0x800u;
}

uint32_t documentedTableRule(uint32_t (*entry)(uint32_t), uint32_t zeroFrom, uint32_t x) {
    const uint32_t sign = x & 0x80000000u, e = (x >> 23) & 0xFF, m = x & 0x7FFFFF;
    if (e == 255) return m ? (x | 0x400000u) : sign;
    // Zeros and denormals alike become an infinity of their sign.
    if (e == 0) return sign | 0x7F800000u;
    if (e >= zeroFrom) return sign;
    const uint32_t o = entry(m >> 11);
    // For 2.0, e is 128 and entry 0 has exponent 126, so the result's exponent is 125: 0x3EFFF000,
    // just under 0.5.
    const int oe = int((o >> 23) & 0xFF) - (int(e) - 127);
    if (oe < 1) return sign;
    return sign | uint32_t(oe) << 23 | (o & 0x7FFFFF);
}

float syntheticRcp(float x) {
    return floatOf(documentedTableRule(syntheticEntry, kSyntheticZeroFrom, bitsOf(x)));
}

uint32_t crc32Of(const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

namespace {
void put(std::vector<unsigned char>& f, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
}
void putTable(std::vector<unsigned char>& f, size_t at, uint32_t (*entry)(uint32_t)) {
    // An entry below 0.5 makes the difference negative: 0x3EFFF800 is stored as 0xFFFF, that is -1
    // in 16 bits.
    for (uint32_t i = 0; i < 4096; ++i)
        put(f, at + 2 * i, uint32_t(int32_t(entry(i)) - 0x3F000000) >> 11, 2);
}
}  // namespace

// The file must hold at least 20 bytes, or the length wraps around.
void resealChecksum(std::vector<unsigned char>& file) {
    put(file, 16, crc32Of(file.data() + 20, file.size() - 20), 4);
}

std::vector<unsigned char> tableFileBytes(uint32_t (*entry)(uint32_t), uint32_t zeroFrom,
                                          uint32_t (*wideEntry)(uint32_t)) {
    std::vector<unsigned char> f(128 + 8192 * (wideEntry ? 2 : 1), 0);
    std::memcpy(f.data(), "QVXRCP\r\n", 8);
    put(f, 8, 1, 2);     // version
    put(f, 10, 128, 2);  // header size
    put(f, 12, uint32_t(f.size()), 4);
    put(f, 20, 2, 2);  // a table
    put(f, 22, wideEntry ? 7 : 3, 2);
    std::memcpy(f.data() + 46, "synthetic", 9);
    f[94] = 12, f[95] = 12;
    put(f, 96, zeroFrom, 2);
    f[98] = f[99] = f[100] = f[101] = 1;
    putTable(f, 128, entry);
    if (wideEntry) putTable(f, 128 + 8192, wideEntry);
    resealChecksum(f);
    return f;
}

std::vector<unsigned char> exactFileBytes() {
    std::vector<unsigned char> f(128, 0);
    std::memcpy(f.data(), "QVXRCP\r\n", 8);
    put(f, 8, 1, 2);
    put(f, 10, 128, 2);
    put(f, 12, 128, 4);
    put(f, 20, 1, 2);  // exact
    put(f, 22, 3, 2);  // both forms
    resealChecksum(f);
    return f;
}

}  // namespace qvxtest
