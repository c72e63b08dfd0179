/* The further kernels' header as C: the types, and the entry points linked
 * by their C names from the public library. */
#include <qvx/kernels_f32.h>

int main(void) {
    float divisor[3] = {2.0f, 0.0f, 4.0f}, value = 1.0f, quotients[3];
    QvxComplexF32 d[1] = {{0.0f, 2.0f}}, n[1] = {{4.0f, 0.0f}}, q[1];
    if (divScalarByRowRcp(divisor, &value, quotients, 3) != 1) return 1;
    if (!(quotients[1] > 3.4e38f)) return 2; /* 1 / 0 is +inf */
    if (divRowComplexRcp(d, n, q, 1) != 0) return 3;
    if (q[0].re != 0.0f || !(q[0].im < -1.99f && q[0].im > -2.01f)) return 4;
    return 0;
}
