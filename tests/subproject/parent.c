/* The parent's program: qvx through qvx::qvx, the version and the running
 * path among it. */
#include <stdio.h>
#include <string.h>

#include <qvx/qvx.h>

int parentCheck(void);

int main(void) {
    float a = 12750.0f, b = 204.0f, c = 0.0f;
    const QvxSize one = {1, 1};
    if (strcmp(qvxGetVersion(), QVX_VERSION_STRING) != 0) {
        printf("library %s, headers %s\n", qvxGetVersion(), QVX_VERSION_STRING);
        return 1;
    }
    qvxSelectCodePath();
    if (qvxiDiv(&b, 4, &a, 4, &c, 4, one) != qvxStsOk || c < 62.49f || c > 62.51f) return 1;
    printf("parent: qvx %s, path %s, quotient %f\n", qvxGetVersion(),
           qvxGetCodePathName(qvxGetCodePathIndex()), (double)c);
    return parentCheck();
}
