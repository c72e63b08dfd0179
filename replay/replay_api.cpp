// The replay's public calls: their own checks, then qvxiDiv's in its order,
// then the reciprocal's form and this processor's SSE2; the rules run only
// after every check has passed.
#include <atomic>

#include <qvx/codepath.h>
#include <qvx/replay.h>

#include "core/cpu_features.h"
#include "core/cpu_port.h"
#include "replay/path_rules.h"
#include "replay/reciprocal.h"
#include "replay/replay_checks.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

bool hasSse2() {
    QvxFeatureMask mask = 0;
    return getFeatureMaskCached(&mask) != 0 && (mask & qvxFeatSse2) != 0;
}

// What the processor runs: AVX2 (CPUID leaf 7 EBX bit 5) where the
// operating system saves the AVX state; AVX512F, BW and VL (leaf 7 EBX
// bits 16, 30, 31) where it also saves the opmask and all 512-bit
// registers (XCR0 bits 5 to 7).
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Avx512 = (1u << 16) | (1u << 30) | (1u << 31);
constexpr uint64_t kXcr0Avx512 = 0xE6;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
uint32_t leaf7Ebx() {
    QvxFeatureMask mask = 0;
    if (getFeatureMaskCached(&mask) == 0 || (mask & qvxFeatAvxOs) == 0) return 0;
    uint32_t r[4];
    runCpuid(r, 0, 0);
    if (r[0] < 7) return 0;
    runCpuid(r, 7, 0);
    return r[1];
}
TablePassFn findTablePass() {
    const uint32_t ebx = leaf7Ebx();
    // qvxFeatAvxOs: OSXSAVE is set, so XGETBV runs.
    if ((ebx & kLeaf7Avx512) == kLeaf7Avx512 && (cpuPort().xgetbv(0) & kXcr0Avx512) == kXcr0Avx512)
        return tableRulePassAvx512;
    return (ebx & kLeaf7Avx2) != 0 ? tableRulePassAvx2 : tableRulePassScalar;
}
// Found once; atomics, not a guarded static, so that no C++ run-time is
// needed.
std::atomic<TablePassFn> foundPass{nullptr};
std::atomic<TablePassFn> forcedPass{nullptr};

// The residues of the rows as they lie, or as stated.
qvxStatus residuesOf(const QvxRowResidues* stated, const void* divisor, const void* dividend,
                     const void* dst, Residues* at) {
    if (stated == nullptr) {
        *at = {uint32_t(reinterpret_cast<uintptr_t>(divisor)),
               uint32_t(reinterpret_cast<uintptr_t>(dividend)),
               uint32_t(reinterpret_cast<uintptr_t>(dst))};
        return qvxStsOk;
    }
    const auto bad = [](int32_t r) { return r < 0 || r > 31; };
    if (bad(stated->divisor) || bad(stated->dividend) || bad(stated->dst)) return qvxStsOutOfRange;
    *at = {uint32_t(stated->divisor), uint32_t(stated->dividend), uint32_t(stated->dst)};
    return qvxStsOk;
}

qvxStatus ownChecks(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues) {
    if (path < 0 || path >= kReplayPaths) return qvxStsOutOfRange;
    if (rcp == nullptr) return qvxStsNullPtr;
    Residues unused{};
    return residuesOf(residues, nullptr, nullptr, nullptr, &unused);
}

qvxStatus lastChecks(int32_t path, const QvxReciprocal& rcp) {
    if (kPathRules[path] == Rule::Wide && (rcp.info.forms & qvxRcpForm256) == 0)
        return qvxStsRcpNoWideForm;
    if (!hasSse2()) return qvxStsNoSse2;
    return qvxStsOk;
}

// The further kernels' common checks.
qvxStatus furtherChecks(const QvxReciprocal* rcp, const QvxRowResidues* residues, const void* d,
                        const void* n, const void* q, int32_t len, int32_t* result, Residues* at) {
    if (rcp == nullptr || d == nullptr || n == nullptr || q == nullptr || result == nullptr)
        return qvxStsNullPtr;
    if (residuesOf(residues, d, n, q, at) != qvxStsOk) return qvxStsOutOfRange;
    if (len < 1) return qvxStsBadSize;
    if (!hasSse2()) return qvxStsNoSse2;
    return qvxStsOk;
}

// The complex replays: the further kernels' checks, then the rule on rows
// passed on as floats (rows may start at any byte: no member access).
template <class Rule>
qvxStatus replayComplexRow(Rule rule, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                           const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                           QvxComplexF32* dst, int32_t len, int32_t* result) {
    Residues at{};
    const qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s != qvxStsOk) return s;
    *result = rule(*rcp, at, reinterpret_cast<const float*>(divisor),
                   reinterpret_cast<const float*>(dividend), reinterpret_cast<float*>(dst), len);
    return qvxStsOk;
}

}  // namespace

TablePassFn tablePass() {
    const TablePassFn forced = forcedPass.load(std::memory_order_relaxed);
    if (forced != nullptr) return forced;
    TablePassFn pass = foundPass.load(std::memory_order_relaxed);
    if (pass == nullptr) {
        pass = findTablePass();
        foundPass.store(pass, std::memory_order_relaxed);
    }
    return pass;
}

void forceTablePassForTesting(TablePassFn pass) {
    forcedPass.store(pass, std::memory_order_relaxed);
}

bool tablePassRuns(TablePassFn pass) {
    const TablePassFn here = findTablePass();
    if (pass == tableRulePassScalar || pass == here) return true;
    return pass == tableRulePassAvx2 && here == tableRulePassAvx512;
}

qvxStatus imageReplayChecks(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                            const float* divisor, int32_t divisorStep, const float* dividend,
                            int32_t dividendStep, const float* dst, int32_t dstStep, QvxSize size) {
    const qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (size.height < 1 || size.width < 1) return qvxStsBadSize;
    if (divisorStep < 1 || dividendStep < 1 || dstStep < 1) return qvxStsBadStep;
    return lastChecks(path, *rcp);
}

}  // namespace replay
}  // namespace qvx

using namespace qvx::replay;

extern "C" {

QVX_API qvxStatus qvxiDivReplay(int32_t path, const QvxReciprocal* rcp,
                                const QvxRowResidues* residues, const float* divisor,
                                int32_t divisorStep, const float* dividend, int32_t dividendStep,
                                float* dst, int32_t dstStep, QvxSize size) {
    const qvxStatus s = imageReplayChecks(path, rcp, residues, divisor, divisorStep, dividend,
                                          dividendStep, dst, dstStep, size);
    if (s != qvxStsOk) return s;
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    return replayImage(kPathRules[path], *rcp, tablePass(), at, divisor, divisorStep, dividend,
                       dividendStep, dst, dstStep, size.width, size.height) != 0
               ? qvxStsZeroDivisor
               : qvxStsOk;
}

QVX_API qvxStatus qvxDivVecReplay(int32_t path, const QvxReciprocal* rcp,
                                  const QvxRowResidues* residues, const float* divisor,
                                  const float* dividend, float* dst, int32_t len) {
    qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (len < 1) return qvxStsBadSize;
    if ((s = lastChecks(path, *rcp)) != qvxStsOk) return s;
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    return replayImage(kPathRules[path], *rcp, tablePass(), at, divisor, 1, dividend, 1, dst, 1,
                       len, 1) != 0
               ? qvxStsZeroDivisor
               : qvxStsOk;
}

QVX_API qvxStatus qvxDivScalarByRowRcpReplay(const QvxReciprocal* rcp,
                                             const QvxRowResidues* residues, const float* divisor,
                                             const float* dividend, float* dst, int32_t len,
                                             int32_t* result) {
    Residues at{};
    const qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s != qvxStsOk) return s;
    *result = replayScalarByRow(*rcp, tablePass(), at, divisor, dividend, dst, len);
    return qvxStsOk;
}

QVX_API qvxStatus qvxDivRowComplexRcpReplay(const QvxReciprocal* rcp,
                                            const QvxRowResidues* residues,
                                            const QvxComplexF32* divisor,
                                            const QvxComplexF32* dividend, QvxComplexF32* dst,
                                            int32_t len, int32_t* result) {
    return replayComplexRow(replayComplexRcp, rcp, residues, divisor, dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivRowComplexGuardedReplay(const QvxReciprocal* rcp,
                                                const QvxRowResidues* residues,
                                                const QvxComplexF32* divisor,
                                                const QvxComplexF32* dividend, QvxComplexF32* dst,
                                                int32_t len, int32_t* result) {
    return replayComplexRow(replayComplexGuarded, rcp, residues, divisor, dividend, dst, len,
                            result);
}

QVX_API qvxStatus qvxReciprocalOf(const QvxReciprocal* rcp, int32_t form, float x, float* r) {
    if (rcp == nullptr || r == nullptr) return qvxStsNullPtr;
    if (form != qvxRcpForm128 && form != qvxRcpForm256) return qvxStsOutOfRange;
    if ((rcp->info.forms & form) == 0) return qvxStsRcpNoWideForm;
    if (!hasSse2()) return qvxStsNoSse2;
    replayReciprocalOf(*rcp, form, &x, r);
    return qvxStsOk;
}

}  // extern "C"
