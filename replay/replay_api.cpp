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
#include "replay/replay_checks.h"
#include "replay/replay_rows.h"
#include "replay/table_pass.h"

namespace qvx {
namespace replay {
namespace {

std::atomic<bool> portableForced{false};

#if QVX_HOST_X86
// A failed mask query counts as no SSE2. The row rules are built for SSE2, so each public call has
// to get true from here before it enters them.
bool hasSse2() {
    QvxFeatureMask mask = 0;
    return getFeatureMaskCached(&mask) != 0 && (mask & qvxFeatSse2) != 0;
}

// The widest pass the processor runs (wideVectorSets).
TablePassFn findTablePass() {
    const uint32_t sets = wideVectorSets();
    if ((sets & kWideAvx512) != 0) return tableRulePassAvx512;
    return (sets & kWideAvx2) != 0 ? tableRulePassAvx2 : tableRulePassScalar;
}
// Found once; atomics, not a guarded static, so that no C++ run-time is
// needed.
std::atomic<TablePassFn> foundPass{nullptr};
std::atomic<TablePassFn> forcedPass{nullptr};

bool portableRoute() { return portableForced.load(std::memory_order_relaxed); }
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

// A portable run leaves the host's environment as found (soft_sse.h); on
// x86 MXCSR is cleared of DAZ and FTZ and put back here as well, whole:
// some C libraries' default environment and fesetenv (MinGW's) leave them
// and its flags as they were.
// run(m) gets the MXCSR it replays: the one named, else the caller's, read
// before anything changes.
template <class F>
auto portableRun(const uint32_t* csr, F run) {
    const uint32_t m = portableCsr(csr);
#if QVX_HOST_X86
    const uint32_t saved = replayCsrEnter(m & 0x6000u);
    const auto out = run(m);
    replayCsrLeave(saved);
    return out;
#else
    return run(m);
#endif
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

// The image on the route this host takes.
int32_t divideImage(Rule rule, const QvxReciprocal& rcp, const uint32_t* csr, Residues at,
                    const float* d, int32_t dStep, const float* n, int32_t nStep, float* q,
                    int32_t qStep, QvxSize size) {
    if (portableRoute())
        return portableRun(csr, [&](uint32_t m) {
            return portableImage(rule, rcp, m, at, d, dStep, n, nStep, q, qStep, size.width,
                                 size.height);
        });
    return underCsr(csr, [&] {
        return sse2Image(rule, rcp, at, d, dStep, n, nStep, q, qStep, size.width, size.height);
    });
}

// The residues of the rows as they lie, or as stated.
qvxStatus residuesOf(const QvxRowResidues* stated, const void* divisor, const void* dividend,
                     const void* dst, Residues* at) {
    // Cutting the address to 32 bits keeps its remainder for every power of two the rules test. A
    // destination at 0x1004 gives 4 under the mask 15, so rcpRow starts with a group of one
    // element.
    if (stated == nullptr) {
        *at = {uint32_t(reinterpret_cast<uintptr_t>(divisor)),
               uint32_t(reinterpret_cast<uintptr_t>(dividend)),
               uint32_t(reinterpret_cast<uintptr_t>(dst))};
        return qvxStsOk;
    }
    // The range is tested while the values are signed, before the casts; on failure *at stays
    // unwritten.
    const auto bad = [](int32_t r) { return r < 0 || r > 31; };
    if (bad(stated->divisor) || bad(stated->dividend) || bad(stated->dst)) return qvxStsOutOfRange;
    *at = {uint32_t(stated->divisor), uint32_t(stated->dividend), uint32_t(stated->dst)};
    return qvxStsOk;
}

// Overlap: the replay walks the rows in the kernel's order, finishing each
// row before the next, so a destination row that overlaps an input row of
// another index gets the kernel's bits; within a row the replay reads and
// writes in its own order, so there the destination must coincide with the
// input (in place) or miss it. offset is the destination's row start minus
// the input's in bytes, growth what the offset gains per row, rowBytes a
// row's size: whether some row y < height has 0 < |offset + y*growth| < rowBytes.
int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
bool rowsCollide(int64_t offset, int64_t growth, int64_t rowBytes, int32_t height) {
    if (growth == 0) return offset != 0 && offset > -rowBytes && offset < rowBytes;
    if (growth < 0) offset = -offset, growth = -growth;  // the same magnitudes
    // The rows y with -rowBytes < offset + y*growth < rowBytes.
    int64_t first = floorDiv(-rowBytes - offset, growth) + 1;
    int64_t last =
        -floorDiv(offset - rowBytes, growth) - 1;  // ceil((rowBytes - offset)/growth) - 1
    if (first < 0) first = 0;
    if (last > int64_t(height) - 1) last = int64_t(height) - 1;
    if (first > last) return false;
    if (first < last) return true;  // two rows: their offsets differ, one is not 0
    return offset + first * growth != 0;
}
int64_t addressOf(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

// qvxStsReplayOverlap where the destination overlaps an input within a row
// other than in place, or lies in place at another stated residue (the
// kernel saw one row at one address).
qvxStatus overlapCheck(const void* in, int32_t inStep, uint32_t inResidue, const void* dst,
                       int32_t dstStep, uint32_t dstResidue, int64_t rowBytes, int32_t height) {
    const int64_t offset = addressOf(dst) - addressOf(in), growth = int64_t(dstStep) - inStep;
    if (rowsCollide(offset, growth, rowBytes, height)) return qvxStsReplayOverlap;
    // A row in place (row y of both at one address) was seen at one
    // residue: the stated ones must agree there.
    int64_t y = -1;
    if (growth == 0 && offset == 0)
        y = 0;
    else if (growth != 0 && offset % growth == 0 && -offset / growth >= 0 &&
             -offset / growth < height)
        y = -offset / growth;
    if (y >= 0 && ((inResidue - dstResidue - uint32_t(y * growth)) & 31u) != 0)
        return qvxStsReplayOverlap;
    return qvxStsOk;
}

// Runs before the row pointers are looked at, so it passes nulls for them and drops the residues.
// The path range must hold before lastChecks or a caller indexes kPathRules with it.
qvxStatus ownChecks(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues) {
    if (path < 0 || path >= kReplayPaths) return qvxStsOutOfRange;
    if (rcp == nullptr) return qvxStsNullPtr;
    Residues unused{};
    return residuesOf(residues, nullptr, nullptr, nullptr, &unused);
}

// Needs ownChecks to have passed, as it indexes kPathRules and takes the reciprocal by reference.
// Only the Wide rule reads the 256-bit table, so other paths accept a reciprocal without that
// form.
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
    // This call also fills *at for the rule, so the callers need no second one.
    if (residuesOf(residues, d, n, q, at) != qvxStsOk) return qvxStsOutOfRange;
    if (len < 1) return qvxStsBadSize;
    if (!hasSse2()) return qvxStsNoSse2;
    return qvxStsOk;
}

// The further kernels' rows of elementBytes each; the scalar kernel reads
// its one dividend before it writes, so only its divisor row counts.
qvxStatus furtherOverlap(const void* d, const void* n, const void* q, int32_t len,
                         int64_t elementBytes, Residues at) {
    const int64_t rowBytes = int64_t(len) * elementBytes;
    qvxStatus s = overlapCheck(d, 1, at.divisor, q, 1, at.dst, rowBytes, 1);
    if (s == qvxStsOk && n != nullptr)
        s = overlapCheck(n, 1, at.dividend, q, 1, at.dst, rowBytes, 1);
    return s;
}

// The complex replays: the further kernels' checks, then the rule on rows
// passed on as floats (rows may start at any byte: no member access).
template <class Sse2Rule, class PortableRule>
qvxStatus replayComplexRow(Sse2Rule rule, PortableRule portable, const QvxReciprocal* rcp,
                           const QvxRowResidues* residues, const uint32_t* csr,
                           const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                           QvxComplexF32* dst, int32_t len, int32_t* result) {
    Residues at{};
    qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s == qvxStsOk && !csrValid(csr)) s = qvxStsOutOfRange;
    if (s == qvxStsOk) s = furtherOverlap(divisor, dividend, dst, len, 8, at);
    if (s != qvxStsOk) return s;
    const auto* d = reinterpret_cast<const float*>(divisor);
    const auto* n = reinterpret_cast<const float*>(dividend);
    auto* q = reinterpret_cast<float*>(dst);
    *result =
        portableRoute()
            ? portableRun(csr, [&](uint32_t m) { return portable(*rcp, m, at, d, n, q, len); })
            : underCsr(csr, [&] { return rule(*rcp, at, d, n, q, len); });
    return qvxStsOk;
}

qvxStatus divImage(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                   const uint32_t* csr, const float* divisor, int32_t divisorStep,
                   const float* dividend, int32_t dividendStep, float* dst, int32_t dstStep,
                   QvxSize size);

qvxStatus divVec(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                 const uint32_t* csr, const float* divisor, const float* dividend, float* dst,
                 int32_t len) {
    qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (!csrValid(csr)) return qvxStsOutOfRange;
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (len < 1) return qvxStsBadSize;
    if ((s = lastChecks(path, *rcp)) != qvxStsOk) return s;
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    if ((s = overlapCheck(divisor, 1, at.divisor, dst, 1, at.dst, int64_t(len) * 4, 1)) !=
            qvxStsOk ||
        (s = overlapCheck(dividend, 1, at.dividend, dst, 1, at.dst, int64_t(len) * 4, 1)) !=
            qvxStsOk)
        return s;
    return divideImage(kPathRules[path], *rcp, csr, at, divisor, 1, dividend, 1, dst, 1,
                       QvxSize{len, 1}) != 0
               ? qvxStsZeroDivisor
               : qvxStsOk;
}

qvxStatus scalarByRow(const QvxReciprocal* rcp, const QvxRowResidues* residues, const uint32_t* csr,
                      const float* divisor, const float* dividend, float* dst, int32_t len,
                      int32_t* result) {
    Residues at{};
    qvxStatus s = furtherChecks(rcp, residues, divisor, dividend, dst, len, result, &at);
    if (s == qvxStsOk && !csrValid(csr)) s = qvxStsOutOfRange;
    if (s == qvxStsOk) s = furtherOverlap(divisor, nullptr, dst, len, 4, at);
    if (s != qvxStsOk) return s;
    *result =
        portableRoute()
            ? portableRun(csr,
                          [&](uint32_t m) {
                              return portableScalarByRow(*rcp, m, at, divisor, dividend, dst, len);
                          })
            : underCsr(csr, [&] { return sse2ScalarByRow(*rcp, at, divisor, dividend, dst, len); });
    return qvxStsOk;
}

}  // namespace

#if QVX_HOST_X86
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

#endif

qvxStatus imageReplayChecks(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                            const float* divisor, int32_t divisorStep, const float* dividend,
                            int32_t dividendStep, const float* dst, int32_t dstStep, QvxSize size) {
    qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
    if (size.height < 1 || size.width < 1) return qvxStsBadSize;
    if (divisorStep < 1 || dividendStep < 1 || dstStep < 1) return qvxStsBadStep;
    if ((s = lastChecks(path, *rcp)) != qvxStsOk) return s;
    // Overlap last, for the whole image: the parallel replay checks once,
    // before any band writes.
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    const int64_t rowBytes = int64_t(size.width) * 4;
    if ((s = overlapCheck(divisor, divisorStep, at.divisor, dst, dstStep, at.dst, rowBytes,
                          size.height)) != qvxStsOk)
        return s;
    return overlapCheck(dividend, dividendStep, at.dividend, dst, dstStep, at.dst, rowBytes,
                        size.height);
}

namespace {

qvxStatus divImage(int32_t path, const QvxReciprocal* rcp, const QvxRowResidues* residues,
                   const uint32_t* csr, const float* divisor, int32_t divisorStep,
                   const float* dividend, int32_t dividendStep, float* dst, int32_t dstStep,
                   QvxSize size) {
    qvxStatus s = ownChecks(path, rcp, residues);
    if (s != qvxStsOk) return s;
    if (!csrValid(csr)) return qvxStsOutOfRange;
    s = imageReplayChecks(path, rcp, residues, divisor, divisorStep, dividend, dividendStep, dst,
                          dstStep, size);
    if (s != qvxStsOk) return s;
    Residues at{};
    residuesOf(residues, divisor, dividend, dst, &at);
    return divideImage(kPathRules[path], *rcp, csr, at, divisor, divisorStep, dividend,
                       dividendStep, dst, dstStep, size) != 0
               ? qvxStsZeroDivisor
               : qvxStsOk;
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
    portableRun(nullptr, [&](uint32_t m) {
        portableReciprocalOf(*rcp, form, m, &x, r);
        return 0;
    });
    return qvxStsOk;
}

}  // extern "C"
