// The portable replay against the SSE2 replay with each reciprocal pass
// (scalar and, where this processor runs them, AVX2's and AVX-512's rules): the committed
// capture, a reciprocal no processor has and the exact one, every rule and
// further kernel, residues, lengths and MXCSR settings.
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <qvx/replay.h>

#include "replay/portable.h"
#include "replay/replay_rows.h"
#include "replay/table_pass.h"
#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/bits.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;
using qvx::replay::Residues;
using qvx::replay::Rule;

// Every rounding mode alone, and with DAZ, FTZ or both.
std::vector<uint32_t> settings() {
    // 0x1F80 masks every floating-point exception, so zero divisors and NaNs do not trap. The
    // rounding mode sits in bits 13 and 14, DAZ is 0x40 and FTZ 0x8000: rc 3 with both gives
    // 0xFFC0, the last of 16 settings.
    std::vector<uint32_t> out;
    for (uint32_t rc = 0; rc < 4; ++rc)
        for (uint32_t f : {0x0u, 0x40u, 0x8000u, 0x8040u}) out.push_back(0x1F80u | rc << 13 | f);
    return out;
}

// Rows of random patterns with specials mixed in, and a run of safe
// divisors so that the blocks take their refined way.
void fill(std::vector<float>& d, std::vector<float>& n, uint32_t seed) {
    std::mt19937 gen(seed);
    const uint32_t special[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,
                                0x7F800000, 0xFF800000, 0x7FC00001, 0xFF812345, 0x7F800001,
                                0x3F800000, 0x7F7FFFFF, 0x00FFFFFF, 0x7E800000, 0x01000000};
    // One value in eight is a special. With a spread of 126 the others have biased exponents from
    // 1 to 253, so they are normal numbers; a negative step wraps in uint32_t and the sum wraps
    // back, as 127 - 126 = 1.
    const auto value = [&](int spread) {
        if (gen() % 8 == 0) return uint32_t(special[gen() % 15]);
        const uint32_t e = 127 + uint32_t(int(gen() % uint32_t(2 * spread + 1)) - spread);
        return uint32_t((gen() & 0x80000000u) | e << 23 | (gen() & 0x7FFFFFu));
    };
    for (size_t i = 0; i < d.size(); ++i) {
        // Runs of 24 alternate: divisors 0 to 23 are safe, 24 to 47 come from value(126), 48 to 71
        // are safe again. A zero or NaN divisor therefore needs a row longer than 24. Safe
        // exponents are 100 to 149, magnitudes from 2^-27 to just under 2^23.
        const bool safe = (i / 24) % 2 == 0;
        d[i] = floatOf(safe ? (gen() & 0x80000000u) | (100 + gen() % 50) << 23 | (gen() & 0x7FFFFFu)
                            : value(126));
        n[i] = floatOf(value(126));
    }
}

// A reciprocal pass for the SSE2 replay, with the name that failure messages show. The portable
// replay takes no pass, so it must match every route with the same bits.
struct Route {
    const char* name;
    qvx::replay::TablePassFn pass;
};

class PortableReplay : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // routes_ and rcps_ being filled.
    void SetUp() override {
        SKIP_UNLESS_SSE2();
        if (emulated()) GTEST_SKIP() << "an emulator's SSE picks NaNs by its own rule";
        routes_.push_back({"sse2", qvx::replay::tableRulePassScalar});
        if (qvx::replay::tablePassRuns(qvx::replay::tableRulePassAvx2))
            routes_.push_back({"avx2", qvx::replay::tableRulePassAvx2});
        if (qvx::replay::tablePassRuns(qvx::replay::tableRulePassAvx512))
            routes_.push_back({"avx512", qvx::replay::tableRulePassAvx512});
        QvxReciprocal* r = nullptr;
        ASSERT_EQ(qvxReciprocalLoadFile(QVX_RECIPROCAL_DATA_DIR "/cpuid-00a00f11.qvxrcp", &r),
                  qvxStsOk);
        captured_.reset(r);
        synthetic_ = load(tableFileBytes(syntheticEntry, kSyntheticZeroFrom));
        // Plain pointers into captured_ and synthetic_, so this has to come after both are set,
        // and neither may be reset while rcps_ is in use.
        rcps_ = {{"capture", captured_.get()},
                 {"synthetic", synthetic_.get()},
                 {"exact", qvxReciprocalExact()}};
    }
    std::vector<Route> routes_;
    RcpPtr captured_, synthetic_;
    std::vector<std::pair<const char*, const QvxReciprocal*>> rcps_;
};

// Patterns are compared as hex text, so NaN payloads and the sign of zero count. A failed
// ASSERT_EQ leaves only this function: the calling test goes on with its next combination.
void expectBits(const std::vector<float>& want, const std::vector<float>& got,
                const std::string& what) {
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(hexOf(got[i]), hexOf(want[i])) << what << " element " << i;
}

TEST_F(PortableReplay, EveryRuleEqualsTheSse2Replay) {
    const int32_t lens[] = {1, 2, 3, 5, 8, 15, 16, 17, 33, 70, 301};
    for (const auto& [rname, rcp] : rcps_)
        for (const Route& route : routes_)
            for (const Rule rule : {Rule::Rcp, Rule::Guarded, Rule::Wide})
                for (const uint32_t m : settings())
                    for (const int32_t len : lens)
                        for (const uint32_t res : {0u, 4u, 8u, 12u, 2u}) {
                            std::vector<float> d(static_cast<size_t>(len)), n(d.size()),
                                want(d.size()), got(d.size());
                            // The seed leaves out the rule, route, reciprocal and MXCSR, so all of
                            // these see the same row for a given length and residue.
                            fill(d, n, uint32_t(len) * 7 + res);
                            // The residues are passed as numbers, whatever the vectors' real
                            // addresses. The mask keeps them below 32, and the factors make the
                            // three differ: 12 gives 12, 4 and 28. The 2 gives residues that are
                            // not multiples of a float's size.
                            const Residues at{res, (res * 3) & 31, (res * 5) & 31};
                            int32_t wf, gf;
                            {
                                // Only the SSE2 replay runs under m in the register; the portable
                                // one is called after this scope ends and gets m as an argument.
                                ScopedMxcsr csr(m);
                                wf = qvx::replay::replayImage(rule, *rcp, route.pass, at, d.data(),
                                                              4 * len, n.data(), 4 * len,
                                                              want.data(), 4 * len, len, 1);
                            }
                            gf = qvx::replay::portableImage(rule, *rcp, m, at, d.data(), 4 * len,
                                                            n.data(), 4 * len, got.data(), 4 * len,
                                                            len, 1);
                            const std::string what =
                                std::string(rname) + " " + route.name + " rule " +
                                std::to_string(int(rule)) + " MXCSR " + hex32(m) + " len " +
                                std::to_string(len) + " residue " + std::to_string(res);
                            ASSERT_EQ(gf, wf) << what;
                            expectBits(want, got, what);
                        }
}

TEST_F(PortableReplay, FurtherKernelsAndReciprocalsEqualTheSse2Replay) {
    for (const auto& [rname, rcp] : rcps_)
        for (const uint32_t m : settings())
            for (const int32_t len : {1, 2, 3, 4, 7, 8, 9, 31, 64}) {
                // Two floats for each of len complex numbers; the scalar-by-row kernel's results
                // fill just the first len.
                std::vector<float> d(2 * static_cast<size_t>(len)), n(d.size()), want(d.size()),
                    got(d.size());
                fill(d, n, uint32_t(len) + m);
                for (const uint32_t res : {0u, 8u, 4u}) {
                    const Residues at{res, res, res};
                    // k is the number shown in failure messages: 0 is scalar by row, 1 complex
                    // with the reciprocal, 2 complex guarded. Only the first takes a table pass,
                    // here the scalar one.
                    for (int k = 0; k < 3; ++k) {
                        int32_t wf, gf;
                        {
                            ScopedMxcsr csr(m);
                            wf = k == 0 ? qvx::replay::replayScalarByRow(
                                              *rcp, qvx::replay::tableRulePassScalar, at, d.data(),
                                              n.data(), want.data(), len)
                                 : k == 1 ? qvx::replay::replayComplexRcp(
                                                *rcp, at, d.data(), n.data(), want.data(), len)
                                          : qvx::replay::replayComplexGuarded(
                                                *rcp, at, d.data(), n.data(), want.data(), len);
                        }
                        gf = k == 0   ? qvx::replay::portableScalarByRow(*rcp, m, at, d.data(),
                                                                         n.data(), got.data(), len)
                             : k == 1 ? qvx::replay::portableComplexRcp(*rcp, m, at, d.data(),
                                                                        n.data(), got.data(), len)
                                      : qvx::replay::portableComplexGuarded(
                                            *rcp, m, at, d.data(), n.data(), got.data(), len);
                        const std::string what = std::string(rname) + " kernel " +
                                                 std::to_string(k) + " MXCSR " + hex32(m) +
                                                 " len " + std::to_string(len);
                        ASSERT_EQ(gf, wf) << what;
                        if (k == 0) {
                            // Cut to the len results of this kernel for the comparison, then grown
                            // back, because the complex kernels that follow need room for 2 * len
                            // floats.
                            want.resize(size_t(len)), got.resize(size_t(len));
                            expectBits(want, got, what);
                            want.resize(d.size()), got.resize(d.size());
                        } else {
                            expectBits(want, got, what);
                        }
                    }
                }
                // Each divisor also goes alone through the reciprocal in both forms. Residues play
                // no part in this, so it stands outside their loop.
                for (const float x : d)
                    for (const int32_t form : {qvxRcpForm128, qvxRcpForm256}) {
                        float want1, got1;
                        {
                            ScopedMxcsr csr(m);
                            qvx::replay::replayReciprocalOf(*rcp, form, &x, &want1);
                        }
                        qvx::replay::portableReciprocalOf(*rcp, form, m, &x, &got1);
                        ASSERT_EQ(hexOf(got1), hexOf(want1)) << rname << " of " << hexOf(x);
                    }
            }
}

}  // namespace
