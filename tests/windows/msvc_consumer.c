/* A program built for the MSVC ABI (clang --target=x86_64-pc-windows-msvc,
 * lld-link, an import library made from qvx.def) that uses qvx.dll with no C
 * runtime at all: the process starts in qvxConsumerEntry with the x87 and
 * SSE state Windows gives a new process, and the exit code says what
 * failed (0: nothing). */
#include <qvx/qvx.h>

/* The MSVC ABI's marker for floating-point use, which the C runtime would
 * define. */
int _fltused = 0;

static uint32_t bitsOf(float f) {
    union {
        float f;
        uint32_t u;
    } v;
    v.f = f;
    return v.u;
}

int qvxConsumerEntry(void) {
    /* Windows starts a process with 53-bit x87 precision, every exception
     * masked: control word 0x027F, 0x0009001F as FpFlags. */
    if ((fpGetX87Control() & 0x1F3F) != 0x023F) return 10;
    if (fpSetControlFlags(0, 0) != 0x0009001F) return 11;
    if ((fpGetMxcsr() & 0xFFC0) != 0x1F80) return 12;

    qvxSelectCodePath();
    {
        /* The demo's division: one of the three quotients next to 62.5. */
        float a = 12750.0f, b = 204.0f, c = 0.0f;
        const QvxSize one = {1, 1};
        if (qvxiDiv(&b, 4, &a, 4, &c, 4, one) != qvxStsOk) return 20;
        if (bitsOf(c) < 0x4279FFFF || bitsOf(c) > 0x427A0001) return 21;
    }
    {
        /* Two rows of 19 with one zero divisor: every path's zero handling. */
        float d[38], n[38], q[38];
        const QvxSize size = {19, 2};
        int i;
        for (i = 0; i < 38; ++i) {
            d[i] = (float)(1 << (i % 5));
            n[i] = (float)(3 * i);
        }
        d[25] = 0.0f;
        if (qvxiDiv(d, 19 * 4, n, 19 * 4, q, 19 * 4, size) != qvxStsZeroDivisor) return 30;
        if (bitsOf(q[25]) != 0x7F800000) return 31; /* 75 / 0 = +inf */
        for (i = 0; i < 38; ++i) {
            const float want = n[i] / d[i];
            if (i != 25 && (q[i] > want * 1.0001f || q[i] < want * 0.9999f)) return 32;
        }
    }
    if (qvxGetCodePathName(qvxGetCodePathIndex()) == 0) return 40;
    /* Still the state the process started with. */
    if ((fpGetX87Control() & 0x1F3F) != 0x023F) return 50;
    return 0;
}
