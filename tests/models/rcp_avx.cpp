// The processor's own 256-bit approximate reciprocal, for the model of the
// wide kernel. Built for AVX: it includes nothing but the intrinsics, so no
// code shared with other files is compiled for AVX here.
#include <immintrin.h>

namespace qvxmodel {

float (*rcpAvxOverride)(float) = nullptr;

float rcpAvx(float x) {
    if (rcpAvxOverride != nullptr) return rcpAvxOverride(x);
    return _mm256_cvtss_f32(_mm256_rcp_ps(_mm256_set1_ps(x)));
}

}  // namespace qvxmodel
