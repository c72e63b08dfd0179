// What every host gives alike: the committed reciprocal files loaded and
// saved byte for byte (on a big-endian host too), the demo's quotient, and
// on hosts that are not x86 what each x86-only call answers and the replay
// pair behind qvxiDiv.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/cpu_description.h>
#include <qvx/div.h>
#include <qvx/fp_env.h>
#include <qvx/kernels_f32.h>
#include <qvx/replay.h>

#include "core/host_arch.h"

namespace {

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::vector<unsigned char> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The committed files, their fields as data/reciprocals/README.md states them.
TEST(PortableHost, ReciprocalFilesLoadAndSaveByteForByte) {
    struct Case {
        const char* file;
        int32_t kind;
        uint32_t signature, vendor0;
        int32_t zeroFrom;
    };
    const Case cases[] = {{"cpuid-00a00f11.qvxrcp", qvxRcpTable, 0x00A00F11, 0x68747541, 253},
                          {"exact.qvxrcp", qvxRcpExact, 0, 0, 0}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes =
            fileBytes(std::string(QVX_RECIPROCAL_DATA_DIR "/") + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        QvxReciprocal* r = nullptr;
        ASSERT_EQ(qvxReciprocalLoad(bytes.data(), int32_t(bytes.size()), &r), qvxStsOk) << c.file;
        QvxReciprocalInfo info;
        ASSERT_EQ(qvxReciprocalGetInfo(r, &info), qvxStsOk);
        EXPECT_EQ(info.kind, c.kind) << c.file;
        EXPECT_EQ(info.signature, c.signature) << c.file;
        EXPECT_EQ(info.vendor[0], c.vendor0) << c.file;
        if (c.kind == qvxRcpTable) {
            EXPECT_EQ(info.zeroFromExponent, c.zeroFrom);
            EXPECT_EQ(info.family, 0x19);
            // An entry through the table rule: 1/1.5 is 0x3F2AA000 there
            // (its top 12 significand bits).
            float y = 0;
            const qvxStatus s = qvxReciprocalOf(r, qvxRcpForm128, 1.5f, &y);
            if (s != qvxStsNoSse2) {  // x86 without SSE2 has no replay
                ASSERT_EQ(s, qvxStsOk);
                EXPECT_EQ(bitsOf(y) & 0xFFFFF000u, 0x3F2AA000u);
            }
        }
        std::vector<unsigned char> saved(bytes.size() + 16);
        int32_t size = 0;
        ASSERT_EQ(qvxReciprocalSave(r, saved.data(), int32_t(saved.size()), &size), qvxStsOk);
        saved.resize(size_t(size));
        EXPECT_EQ(saved, bytes) << c.file;
        qvxReciprocalFree(r);
    }
}

#if !QVX_HOST_X86
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// x86 hardware's quotient: the replay pair's (the committed capture's).
TEST(PortableHost, TheDemosQuotient) {
    const float d = 204.0f, n = 12750.0f;
    float q = 0.0f;
    ASSERT_EQ(qvxiDiv(&d, 4, &n, 4, &q, 4, {1, 1}), qvxStsOk);
    EXPECT_EQ(bitsOf(q), 0x427A0000u);  // 62.5
}

TEST(PortableHost, X86OnlyCallsSayTheyHaveNothing) {
    QvxFeatureMask mask = 1;
    uint32_t regs[4] = {1, 1, 1, 1};
    EXPECT_EQ(qvxGetCpuFeatures(&mask, regs), qvxStsCpuUnsupported);
    EXPECT_EQ(qvxSelectCodePath(), qvxStsForeignVendor);
    EXPECT_EQ(cpuidMaxLeaf(), 0u);
    EXPECT_EQ(hasSse(), 0u);
    EXPECT_EQ(readTimeStampCounter(), 0u);
    CpuDescription desc;
    std::memset(&desc, 0xAB, sizeof desc);
    describeCpu(&desc);
    EXPECT_EQ(desc.family, 0u);
    EXPECT_EQ(desc.featureFlags, 0u);
    EXPECT_EQ(qvxFpControlAvailable(), qvxStsCpuUnsupported);
    EXPECT_EQ(fpGetMxcsr(), 0u);
    EXPECT_EQ(fpGetX87Control(), 0u);
    EXPECT_EQ(fpIsDazSupported(), 0u);
    QvxReciprocal* r = nullptr;
    EXPECT_EQ(qvxReciprocalCapture(&r), qvxStsNoCodePath);
    EXPECT_EQ(r, nullptr);
}

TEST(PortableHost, QvxiDivIsTheReplayPairsReplay) {
    int32_t path = -1;
    const QvxReciprocal* rcp = nullptr;
    ASSERT_EQ(qvxGetReplayPair(&path, &rcp), qvxStsOk);
    EXPECT_EQ(path, 5);
    QvxReciprocalInfo info;
    ASSERT_EQ(qvxReciprocalGetInfo(rcp, &info), qvxStsOk);
    EXPECT_EQ(info.signature, 0x00A00F11u);
    // Every path on every pair: qvxDivVec as that replay, a zero divisor
    // and NaNs among the rest.
    std::vector<float> d(45), n(45), want(45), got(45);
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = i == 7 ? 0.0f : float(i) * 0.37f + 0.11f;
        n[i] = i == 9 ? floatOf(0x7FC00123) : 1.0f + float(i);
    }
    for (const QvxReciprocal* r : {rcp, qvxReciprocalExact()})
        for (int32_t p = 0; p < 6; ++p) {
            ASSERT_EQ(qvxSetReplayPair(p, r), qvxStsOk);
            EXPECT_EQ(qvxDivVec(d.data(), n.data(), got.data(), 45),
                      qvxDivVecReplay(p, r, nullptr, d.data(), n.data(), want.data(), 45));
            for (size_t i = 0; i < d.size(); ++i)
                ASSERT_EQ(bitsOf(got[i]), bitsOf(want[i])) << "path " << p << " element " << i;
        }
    EXPECT_EQ(qvxSetReplayPair(6, rcp), qvxStsOutOfRange);
    ASSERT_EQ(qvxSetReplayPair(5, nullptr), qvxStsOk);  // back to the built-in pair
    ASSERT_EQ(qvxGetReplayPair(&path, &rcp), qvxStsOk);
    EXPECT_EQ(path, 5);
    ASSERT_EQ(qvxReciprocalGetInfo(rcp, &info), qvxStsOk);
    EXPECT_EQ(info.signature, 0x00A00F11u);
}
#else
TEST(PortableHost, X86HasItsControlRegisters) { EXPECT_EQ(qvxFpControlAvailable(), qvxStsOk); }
#endif

}  // namespace
