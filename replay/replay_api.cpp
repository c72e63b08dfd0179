// The replay's public calls: their own checks, then qvxiDiv's in its order,
// then the reciprocal's form and this processor's SSE2; the rules run only
// after every check has passed. Two routes: the SSE2 replay on x86, the
// portable one elsewhere (and on x86 where it is forced).
#include <atomic>
#include <cfenv>

#include <qvx/codepath.h>
#include <qvx/replay.h>

#include "core/cpu_features.h"
#include "core/host_arch.h"
#include "replay/path_rules.h"
#include "replay/portable.h"
#include "replay/reciprocal.h"
#include "replay/replay_rows.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

std::atomic<bool> portableForced{false};

#if QVX_HOST_X86
bool hasSse2Here() {
    QvxFeatureMask mask = 0;
    return getFeatureMaskCached(&mask) != 0 && (mask & qvxFeatSse2) != 0;
}

// The reciprocal pass: with gathers where the processor has AVX2 (CPUID
// leaf 7) and the operating system saves the AVX state. Found once; an
// atomic, not a guarded static, so that no C++ run-time is needed.
TablePassFn findTablePass() {
    QvxFeatureMask mask = 0;
    if (getFeatureMaskCached(&mask) == 0 || (mask & qvxFeatAvxOs) == 0) return tableRulePassScalar;
    uint32_t r[4];
    runCpuid(r, 0, 0);
    if (r[0] < 7) return tableRulePassScalar;
    runCpuid(r, 7, 0);
    return (r[1] & (1u << 5)) != 0 ? tableRulePassAvx2 : tableRulePassScalar;
}
std::atomic<TablePassFn> foundPass{nullptr};
TablePassFn tablePass() {
    TablePassFn pass = foundPass.load(std::memory_order_relaxed);
    if (pass == nullptr) {
        pass = findTablePass();
        foundPass.store(pass, std::memory_order_relaxed);
    }
    return pass;
}

bool portableRoute() { return portableForced.load(std::memory_order_relaxed); }
bool hasSse2() { return hasSse2Here(); }
// The MXCSR a portable run follows where none is named: the caller's.
uint32_t callersCsr() { return replayCsrRead(); }
#else
bool portableRoute() { return true; }
bool hasSse2() { return true; }  // not needed: nothing but the portable route here
// Where none is named: the C rounding mode, DAZ and FTZ off.
uint32_t callersCsr() {
    switch (std::fegetround()) {
        case FE_DOWNWARD:
            return 0x3F80u;
        case FE_UPWARD:
            return 0x5F80u;
        case FE_TOWARDZERO:
            return 0x7F80u;
        default:
            return 0x1F80u;
    }
}
#endif
uint32_t portableCsr(const uint32_t* csr) { return csr != nullptr ? *csr : callersCsr(); }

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

// The SSE2 route's entries; on other hosts never called.
#if QVX_HOST_X86
int32_t sse2Image(Rule rule, const QvxReciprocal& rcp, Residues at, const float* d, int32_t dStep,
                  const float* n, int32_t nStep, float* q, int32_t qStep, int32_t width,
                  int32_t height) {
    return replayImage(rule, rcp, tablePass(), at, d, dStep, n, nStep, q, qStep, width, height);
}
int32_t sse2ScalarByRow(const QvxReciprocal& rcp, Residues at, const float* d, const float* n,
                        float* q, int32_t len) {
    return replayScalarByRow(rcp, tablePass(), at, d, n, q, len);
}
constexpr auto sse2ComplexRcp = replayComplexRcp;
constexpr auto sse2ComplexGuarded = replayComplexGuarded;
#else
int32_t sse2Image(Rule, const QvxReciprocal&, Residues, const float*, int32_t, const float*,
                  int32_t, float*, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t sse2ScalarByRow(const QvxReciprocal&, Residues, const float*, const float*, float*,
                        int32_t) {
    return 0;
}
int32_t sse2Complex(const QvxReciprocal&, Residues, const float*, const float*, float*, int32_t) {
    return 0;
}
constexpr auto sse2ComplexRcp = sse2Complex;
constexpr auto sse2ComplexGuarded = sse2Complex;
#endif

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

// The MXCSR a call names (null: the caller's own, as it stands). Only its
// low 16 bits are defined; the rest must be clear.
bool csrValid(const uint32_t* csr) { return csr == nullptr || (*csr >> 16) == 0; }

// Runs a replay, checked and about to write, under the named MXCSR.
template <class F>
auto underCsr(const uint32_t* csr, F run) {
#if QVX_HOST_X86
    if (csr == nullptr) return run();
    const uint32_t saved = replayCsrEnter(*csr);
    const auto out = run();
    replayCsrLeave(saved);
    return out;
#else
    (void)csr;
    return run();
#endif
}

qvxStatus divImage(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                   const uint32_t* csr, const float* divisor, int32_t divisorStep,
                   const float* dividend, int32_t dividendStep, float* dst, int32_t dstStep,
                   QvxSize size) {
    qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (!csrValid(csr)) return qvxStsOutOfRange;
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (size.height < 1 || size.width < 1) return qvxStsBadSize;
    if (divisorStep < 1 || dividendStep < 1 || dstStep < 1) return qvxStsBadStep;
    if ((s = lastChecks(path, *rcp)) != qvxStsOk) return s;
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    const Rule rule = kPathRules[path];
    const int32_t flag =
        portableRoute()
            ? portableImage(rule, *rcp, portableCsr(csr), at, divisor, divisorStep, dividend,
                            dividendStep, dst, dstStep, size.width, size.height)
            : underCsr(csr, [&] {
                  return sse2Image(rule, *rcp, at, divisor, divisorStep, dividend, dividendStep,
                                   dst, dstStep, size.width, size.height);
              });
    return flag != 0 ? qvxStsZeroDivisor : qvxStsOk;
}

qvxStatus divVec(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                 const uint32_t* csr, const float* divisor, const float* dividend, float* dst,
                 int32_t len) {
    // qvxDivVec's checks are qvxiDiv's on one row of len elements.
    return divImage(path, rcp, residues, csr, divisor, 1, dividend, 1, dst, 1, QvxSize{len, 1});
}

qvxStatus scalarByRow(const QvxReciprocal* rcp, const QvxRowResidues* residues, const uint32_t* csr,
                      const float* divisor, const float* dividend, float* dst, int32_t len,
                      int32_t* result) {
    Residues at{};
    const qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s != qvxStsOk) return s;
    if (!csrValid(csr)) return qvxStsOutOfRange;
    *result =
        portableRoute()
            ? portableScalarByRow(*rcp, portableCsr(csr), at, divisor, dividend, dst, len)
            : underCsr(csr, [&] { return sse2ScalarByRow(*rcp, at, divisor, dividend, dst, len); });
    return qvxStsOk;
}

// The complex replays: the further kernels' checks, then the rule on rows
// passed on as floats (rows may start at any byte: no member access).
template <class Sse2Rule, class PortableRule>
qvxStatus replayComplexRow(Sse2Rule rule, PortableRule portable, const QvxReciprocal* rcp,
                           const QvxRowResidues* residues, const uint32_t* csr,
                           const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                           QvxComplexF32* dst, int32_t len, int32_t* result) {
    Residues at{};
    const qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s != qvxStsOk) return s;
    if (!csrValid(csr)) return qvxStsOutOfRange;
    const auto* d = reinterpret_cast<const float*>(divisor);
    const auto* n = reinterpret_cast<const float*>(dividend);
    auto* q = reinterpret_cast<float*>(dst);
    *result = portableRoute() ? portable(*rcp, portableCsr(csr), at, d, n, q, len)
                              : underCsr(csr, [&] { return rule(*rcp, at, d, n, q, len); });
    return qvxStsOk;
}

}  // namespace

void forcePortableReplay(bool on) { portableForced.store(on, std::memory_order_relaxed); }
bool portableReplayForced() { return portableForced.load(std::memory_order_relaxed); }

}  // namespace replay
}  // namespace qvx

using namespace qvx::replay;

extern "C" {

QVX_API qvxStatus qvxiDivReplay(int32_t path, const QvxReciprocal* rcp,
                                const QvxRowResidues* residues, const float* divisor,
                                int32_t divisorStep, const float* dividend, int32_t dividendStep,
                                float* dst, int32_t dstStep, QvxSize size) {
    return divImage(path, rcp, residues, nullptr, divisor, divisorStep, dividend, dividendStep, dst,
                    dstStep, size);
}

QVX_API qvxStatus qvxiDivReplayWithCsr(int32_t path, const QvxReciprocal* rcp,
                                       const QvxRowResidues* residues, uint32_t mxcsr,
                                       const float* divisor, int32_t divisorStep,
                                       const float* dividend, int32_t dividendStep, float* dst,
                                       int32_t dstStep, QvxSize size) {
    return divImage(path, rcp, residues, &mxcsr, divisor, divisorStep, dividend, dividendStep, dst,
                    dstStep, size);
}

QVX_API qvxStatus qvxDivVecReplay(int32_t path, const QvxReciprocal* rcp,
                                  const QvxRowResidues* residues, const float* divisor,
                                  const float* dividend, float* dst, int32_t len) {
    return divVec(path, rcp, residues, nullptr, divisor, dividend, dst, len);
}

QVX_API qvxStatus qvxDivVecReplayWithCsr(int32_t path, const QvxReciprocal* rcp,
                                         const QvxRowResidues* residues, uint32_t mxcsr,
                                         const float* divisor, const float* dividend, float* dst,
                                         int32_t len) {
    return divVec(path, rcp, residues, &mxcsr, divisor, dividend, dst, len);
}

QVX_API qvxStatus qvxDivScalarByRowRcpReplay(const QvxReciprocal* rcp,
                                             const QvxRowResidues* residues, const float* divisor,
                                             const float* dividend, float* dst, int32_t len,
                                             int32_t* result) {
    return scalarByRow(rcp, residues, nullptr, divisor, dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivScalarByRowRcpReplayWithCsr(const QvxReciprocal* rcp,
                                                    const QvxRowResidues* residues, uint32_t mxcsr,
                                                    const float* divisor, const float* dividend,
                                                    float* dst, int32_t len, int32_t* result) {
    return scalarByRow(rcp, residues, &mxcsr, divisor, dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivRowComplexRcpReplay(const QvxReciprocal* rcp,
                                            const QvxRowResidues* residues,
                                            const QvxComplexF32* divisor,
                                            const QvxComplexF32* dividend, QvxComplexF32* dst,
                                            int32_t len, int32_t* result) {
    return replayComplexRow(sse2ComplexRcp, portableComplexRcp, rcp, residues, nullptr, divisor,
                            dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivRowComplexRcpReplayWithCsr(const QvxReciprocal* rcp,
                                                   const QvxRowResidues* residues, uint32_t mxcsr,
                                                   const QvxComplexF32* divisor,
                                                   const QvxComplexF32* dividend,
                                                   QvxComplexF32* dst, int32_t len,
                                                   int32_t* result) {
    return replayComplexRow(sse2ComplexRcp, portableComplexRcp, rcp, residues, &mxcsr, divisor,
                            dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivRowComplexGuardedReplay(const QvxReciprocal* rcp,
                                                const QvxRowResidues* residues,
                                                const QvxComplexF32* divisor,
                                                const QvxComplexF32* dividend, QvxComplexF32* dst,
                                                int32_t len, int32_t* result) {
    return replayComplexRow(sse2ComplexGuarded, portableComplexGuarded, rcp, residues, nullptr,
                            divisor, dividend, dst, len, result);
}

QVX_API qvxStatus qvxDivRowComplexGuardedReplayWithCsr(const QvxReciprocal* rcp,
                                                       const QvxRowResidues* residues,
                                                       uint32_t mxcsr, const QvxComplexF32* divisor,
                                                       const QvxComplexF32* dividend,
                                                       QvxComplexF32* dst, int32_t len,
                                                       int32_t* result) {
    return replayComplexRow(sse2ComplexGuarded, portableComplexGuarded, rcp, residues, &mxcsr,
                            divisor, dividend, dst, len, result);
}

QVX_API qvxStatus qvxReciprocalOf(const QvxReciprocal* rcp, int32_t form, float x, float* r) {
    if (rcp == nullptr || r == nullptr) return qvxStsNullPtr;
    if (form != qvxRcpForm128 && form != qvxRcpForm256) return qvxStsOutOfRange;
    if ((rcp->info.forms & form) == 0) return qvxStsRcpNoWideForm;
    if (!hasSse2()) return qvxStsNoSse2;
#if QVX_HOST_X86
    if (!portableRoute()) {
        replayReciprocalOf(*rcp, form, &x, r);
        return qvxStsOk;
    }
#endif
    portableReciprocalOf(*rcp, form, portableCsr(nullptr), &x, r);
    return qvxStsOk;
}

}  // extern "C"
