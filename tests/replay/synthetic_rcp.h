// A table reciprocal that no processor has, written as file bytes from the
// documented format (docs/reciprocal-file.md), and the documented table rule
// written apart from the library's, for models and the file tests.
#ifndef QVX_TESTS_REPLAY_SYNTHETIC_RCP_H
#define QVX_TESTS_REPLAY_SYNTHETIC_RCP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvxtest {

// Entry i of the synthetic table: 1 / (1 + (i + 0.5) / 4096) cut to 12
// significand bits, then one unit of the 12th bit lower (integer
// arithmetic: the same under every rounding mode).
uint32_t syntheticEntry(uint32_t i);
constexpr uint32_t kSyntheticZeroFrom = 252;

// The documented rule on one pattern with entries from entry().
uint32_t documentedTableRule(uint32_t (*entry)(uint32_t), uint32_t zeroFrom, uint32_t x);
float syntheticRcp(float x);

// The whole file: header, one table (or two, the second from wideEntry).
std::vector<unsigned char> tableFileBytes(uint32_t (*entry)(uint32_t), uint32_t zeroFrom,
                                          uint32_t (*wideEntry)(uint32_t) = nullptr);
// The exact reciprocal's file: a header of kind 1, forms 3, zeros else.
std::vector<unsigned char> exactFileBytes();
// CRC-32 (the polynomial of zlib), for building and breaking files.
uint32_t crc32Of(const unsigned char* p, size_t n);
void resealChecksum(std::vector<unsigned char>& file);

}  // namespace qvxtest

#endif
