#include "tools/qvxinfo/report.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <qvx/div.h>

#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// Only called where the processor reports SSE: the approximate reciprocal
// and, for comparison, the correctly rounded one (an SSE division, which
// rounds once).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse"))) void reciprocals(float x, float* approx, float* rounded) {
    const __m128 v = _mm_set_ss(x);
    _mm_store_ss(approx, _mm_rcp_ss(v));
    _mm_store_ss(rounded, _mm_div_ss(_mm_set_ss(1.0f), v));
}
#else
// Never called: without x86 the feature query reports no SSE.
void reciprocals(float x, float* approx, float* rounded) { *approx = *rounded = 1.0f / x; }
#endif

}  // namespace

Report gather(int32_t only) {
    Report r;
    // Standard mode: the mask and leaf 1.
    QvxFeatureMask mask = 0;
    r.cpuidOk = qvxGetCpuFeatures(&mask, r.leaf1) == qvxStsOk;
    if (r.cpuidOk) {
        r.mask = mask;
        // Request mode: leaf 0, sub-leaf 0.
        QvxFeatureMask request = cpuidRequestTag;
        r.leaf0[0] = 0;
        r.leaf0[2] = 0;
        qvxGetCpuFeatures(&request, r.leaf0);
        // The identification reads EBX, EDX, ECX, in that order.
        std::memcpy(r.vendor + 0, &r.leaf0[1], 4);
        std::memcpy(r.vendor + 4, &r.leaf0[3], 4);
        std::memcpy(r.vendor + 8, &r.leaf0[2], 4);
        describeCpu(&r.cpu);
        // The mask has the bit exactly when the OS saves the AVX state.
        r.avxStateSaved = (r.mask & qvxFeatAvxOs) != 0;
        r.haveRcp = (r.mask & qvxFeatSse) != 0;
        if (r.haveRcp) reciprocals(kDemoDivisor, &r.rcp, &r.rcpRounded);
        // The reciprocal in use, where the replay shows another processor.
        if (reciprocalInUse() != nullptr)
            r.haveRcp = r.haveRcp && qvxReciprocalOf(reciprocalInUse(), qvxRcpForm128, kDemoDivisor,
                                                     &r.rcp) == qvxStsOk;
    }

    r.only = only;
    r.paths.resize(static_cast<size_t>(pathCount()));
    for (int32_t i = 0; i < pathCount(); ++i) {
        PathResult& p = r.paths[static_cast<size_t>(i)];
        p.listed = isListed(i, only);
        p.runs = p.listed && usePath(i);
        if (!p.runs) continue;
        float a = kDemoDividend, b = kDemoDivisor;
        p.status = divide(&b, 4, &a, 4, &p.quotient, 4, QvxSize{1, 1});
    }

    // Last, so that the record is left as the automatic selection makes it.
    r.status = qvxSelectCodePath();
    r.path = qvxGetCodePathIndex();
    r.enabled = qvxGetEnabledFeatures();
    return r;
}

}  // namespace qvxinfo
