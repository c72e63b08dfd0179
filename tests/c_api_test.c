/* The public headers as C: every operation declared, callable and linked. */
#include <stdio.h>

#include <qvx/qvx.h>

#include "core/host_arch.h"

/* Without x86 there is no CPUID: the feature query and the setting of a
 * path say so (every path then divides as the replay pair). */
#if QVX_HOST_X86
#define QVX_QUERIED qvxStsOk
#else
#define QVX_QUERIED qvxStsCpuUnsupported
#endif

int main(void) {
    /* The divisor is b and the dividend is a, so a correct quotient is 12750 / 204 = 62.5. The
       calls below take b first. */
    float a = 12750.0f, b = 204.0f, c = 0.0f;
    QvxSize size = {1, 1};
    QvxFeatureMask mask = 0;
    uint32_t regs[4] = {0, 0, 0, 0};

    if (qvxGetCpuFeatures(&mask, regs) != QVX_QUERIED || (!QVX_HOST_X86 && mask != 0)) return 1;
    (void)qvxSelectCodePath();
    /* The call runs on any host, but its status counts only where the query above reported AVX, so
       the test also passes on processors without it. */
    if (qvxSelectCodePathByType(70) != qvxStsOk && (mask & qvxFeatAvx)) return 2;
    (void)qvxInitCodePathByType(0);
    (void)qvxInitCodePath();
    if (qvxSetEnabledFeatures(qvxGetEnabledFeatures()) != qvxStsOk) return 3;
    if (qvxAreFeaturesEnabled(0) != 1) return 4;
    if (qvxPermitCpuType(70) != qvxStsOk || qvxIsCpuTypePermitted(70) != 1) return 5;
    if (qvxiDiv(&b, 4, &a, 4, &c, 4, size) != qvxStsOk) return 6;
    if (qvxDivVec(&b, &a, &c, 1) != qvxStsOk) return 7;
    if (qvxiDivParallel(&b, 4, &a, 4, &c, 4, size, 0) != qvxStsOk) return 15;
    {
        uint32_t domain = 1;
        /* The output starts at 1 so that the call must really write it: 0 is the value expected
           for this ordinary division. */
        if (qvxiDivParallelDomain(&b, 4, &a, 4, &c, 4, size, 0, &domain) != qvxStsOk || domain != 0)
            return 16;
    }
    /* A window of 0.01 either side of 62.5, because the path selected above may divide through an
       approximate reciprocal and need not give the exact quotient. */
    if (c < 62.49f || c > 62.51f) return 8;
    if (qvxSetCodePathIndex(0) != QVX_QUERIED || qvxGetCodePathIndex() != 0) return 10;
    /* Paths run from 0 to 5, so 6 is the first index that must give no name. */
    if (qvxGetCodePathName(0) == NULL || qvxGetCodePathName(6) != NULL) return 11;
    if (qvxGetStatusName(qvxStsOk) == NULL || qvxGetFeatureName(1) == NULL) return 12;
    if (qvxGetFeatureLabel(1) == NULL || qvxGetCodePathDescription(0) == NULL) return 13;
    if (qvxGetCodePathRequirements(0) != qvxFeatSse) return 14;
    if (qvxGetCodePathKernel(0) == NULL || qvxGetCodePathKernel(6) != NULL) return 15;
    if (qvxGetVersion() == NULL || qvxGetVersion()[0] != QVX_VERSION_STRING[0]) return 9;
    printf("C interface: %f\n", (double)c);
    return 0;
}
