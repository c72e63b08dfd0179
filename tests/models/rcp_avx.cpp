// The processor's own 256-bit approximate reciprocal, for the model of the
// wide kernel. Built for AVX: it includes nothing but the intrinsics, so no
// code shared with other files is compiled for AVX here. Off x86, the
// replay pair's reciprocal's 256-bit form.
#include "core/host_arch.h"
#if QVX_HOST_X86
#include <immintrin.h>
#else
#include <qvx/replay.h>
#endif

namespace qvxmodel {

float (*rcpAvxOverride)(float) = nullptr;

float rcpAvx(float x) {
    if (rcpAvxOverride != nullptr) return rcpAvxOverride(x);
#if QVX_HOST_X86
    return _mm256_cvtss_f32(_mm256_rcp_ps(_mm256_set1_ps(x)));
#else
    int32_t path = 0;
    const QvxReciprocal* pair = nullptr;
    qvxGetReplayPair(&path, &pair);
    float r = 0;
    qvxReciprocalOf(pair, qvxRcpForm256, x, &r);
    return r;
#endif
}

}  // namespace qvxmodel
