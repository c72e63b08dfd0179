// What each path is, written from the documented table of code paths and
// not read from the registry: its name and the kernel it runs. Tests that
// check a path's quotients take the kernel from here, so that a path bound
// to the wrong kernel fails them instead of being compared with itself.
#ifndef QVX_TESTS_EXPECTED_PATHS_H
#define QVX_TESTS_EXPECTED_PATHS_H

#include <cstdint>

#include "div/row_kernels.h"

namespace qvxtest {

struct ExpectedPath {
    const char* name;
    qvx::RowKernel kernel;
    const char* kernelName;
};

constexpr ExpectedPath kExpectedPaths[] = {
    {"base", qvx::divRowRcp, "divRowRcp"},
    {"sse2", qvx::divRowRcp, "divRowRcp"},
    {"ssse3", qvx::divRowGuarded, "divRowGuarded"},
    {"ssse3-movbe", qvx::divRowGuarded, "divRowGuarded"},
    {"sse41", qvx::divRowRcp, "divRowRcp"},
    {"avx", qvx::divRowRcpWide, "divRowRcpWide"},
};
constexpr uint32_t kExpectedPathCount = sizeof kExpectedPaths / sizeof kExpectedPaths[0];

}  // namespace qvxtest

#endif
