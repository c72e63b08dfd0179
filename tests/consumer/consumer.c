/* Built against the installed package: the public headers as C, the
 * selection, one division, one large enough for the library's threads, and
 * the status strings. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qvx/qvx.h>

int main(void) {
    float a = 12750.0f, b = 204.0f, c = 0.0f;
    const QvxSize one = {1, 1};
    qvxStatus s;

    qvxSelectCodePath();
    s = qvxiDiv(&b, 4, &a, 4, &c, 4, one);
    if (s != qvxStsOk || fabsf(c - 62.5f) > 1e-4f) {
        printf("qvxiDiv: status %d, quotient %f\n", (int)s, (double)c);
        return 1;
    }
    s = qvxiDiv(&b, 4, &a, 4, NULL, 4, one);
    if (s != qvxStsNullPtr || strcmp(qvxGetStatusString(s), "unknown status") == 0) {
        printf("null destination: status %d (%s)\n", (int)s, qvxGetStatusString(s));
        return 1;
    }
    {
        enum { kW = 1024, kH = 512 };
        const QvxSize large = {kW, kH};
        float* img = malloc(sizeof(float) * kW * kH * 2);
        int i, wrong = 0;
        if (img == NULL) return 1;
        for (i = 0; i < kW * kH; ++i) img[i] = 4.0f, img[kW * kH + i] = 1.0f;
        /* In place: the quotients replace the dividends. */
        s = qvxiDivParallel(img, kW * 4, img + kW * kH, kW * 4, img + kW * kH, kW * 4, large, 4);
        for (i = 0; i < kW * kH; ++i) wrong += img[kW * kH + i] != 0.25f;
        free(img);
        if (s != qvxStsOk || wrong != 0) {
            printf("qvxiDivParallel: status %d, %d quotients wrong\n", (int)s, wrong);
            return 1;
        }
    }
    printf("c consumer: %f\n", (double)c);
    return 0;
}
