// The further kernels with an element count below 1: nothing is read or
// written and the result is 0, whatever the destination's alignment. Every
// row ends at a protected page, so a stray access faults, and the bytes
// before the destination are watched.
#include <climits>
#include <gtest/gtest.h>
#include <string>

#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>

#include "tests/support/guarded_row.h"
#include "tests/support/runnable.h"

namespace {

using namespace qvxtest;

struct KernelUnderTest {
    const char* name;
    QvxFeatureMask needs;
    int32_t (*call)(const void* divisor, const void* dividend, void* dst, int32_t len);
};

template <class T>
const T* as(const void* p) {
    return static_cast<const T*>(p);
}
template <class T>
T* as(void* p) {
    return static_cast<T*>(p);
}

const KernelUnderTest kKernels[] = {
    {"divScalarByRowRcp", qvxFeatSse,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divScalarByRowRcp(as<float>(d), as<float>(n), as<float>(q), len);
     }},
    {"divRowComplexRcp", qvxFeatSse,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowComplexRcp(as<QvxComplexF32>(d), as<QvxComplexF32>(n), as<QvxComplexF32>(q),
                                 len);
     }},
    {"divRowComplexGuarded", qvxFeatSsse3,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowComplexGuarded(as<QvxComplexF32>(d), as<QvxComplexF32>(n),
                                     as<QvxComplexF32>(q), len);
     }},
    {"divRowF64", qvxFeatSse2,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowF64(as<double>(d), as<double>(n), as<double>(q), len);
     }},
    {"divRowComplexF64", qvxFeatSse2,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowComplexF64(as<QvxComplexF64>(d), as<QvxComplexF64>(n), as<QvxComplexF64>(q),
                                 len);
     }},
    {"divRowS32Scaled", qvxFeatSse2,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowS32Scaled(as<int32_t>(d), as<int32_t>(n), as<int32_t>(q), len, 0);
     }},
    {"divRowS32ByS16Scaled", qvxFeatSse2,
     [](const void* d, const void* n, void* q, int32_t len) {
         return divRowS32ByS16Scaled(as<int16_t>(d), as<int32_t>(n), as<int16_t>(q), len, 0);
     }},
};

class BadLength : public ::testing::TestWithParam<KernelUnderTest> {};

TEST_P(BadLength, TouchesNothingAndReturnsZero) {
    const KernelUnderTest& k = GetParam();
    QVX_SKIP_UNLESS_HOST_RUNS(k.needs, k.name);
    static const GuardedArena divisors, dividends, dsts;
    // Empty rows at the very end of their pages: the first byte past each
    // is protected.
    const unsigned char* d = divisors.place({Anchor::End, 0}, 0);
    const unsigned char* n = dividends.place({Anchor::End, 0}, 0);
    const int32_t lens[] = {0, -1, -7, INT32_MIN};
    for (const int32_t len : lens) {
        // Destinations at every address modulo 16, up to 15 bytes before
        // the protected page.
        for (size_t slack = 0; slack < 16; ++slack) {
            SCOPED_TRACE("len " + std::to_string(len) + ", dst " + std::to_string(slack) +
                         " bytes before a protected page");
            unsigned char* q = dsts.place({Anchor::End, slack}, 0);
            dsts.fillAround(q, 0);
            EXPECT_EQ(k.call(d, n, q, len), 0);
            EXPECT_TRUE(dsts.intactAround(q, 0)) << "bytes at the destination changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FurtherKernels, BadLength, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelUnderTest>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
