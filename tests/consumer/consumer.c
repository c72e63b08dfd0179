/* Built against the installed package: the public headers as C, the
 * selection, one division and the status strings. */
#include <math.h>
#include <stdio.h>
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
    printf("c consumer: %f\n", (double)c);
    return 0;
}
