// Path 5's quotients on a fixed set of rows, one line per call: as the
// kernel gives them ("kernel", where AVX runs) or as the replay with the
// exact reciprocal gives them ("replay", on any processor with SSE2). The
// rows sit at the same addresses modulo 64 in every run, so the outputs of
// two processors compare line for line (tests/replay/cross_emulator.sh).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <xmmintrin.h>

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/replay.h>

#include "tests/support/bits.h"
#include "tests/support/row_sweep.h"

int main(int argc, char** argv) {
    const bool kernel = argc == 2 && std::strcmp(argv[1], "kernel") == 0;
    if (!kernel && !(argc == 2 && std::strcmp(argv[1], "replay") == 0)) {
        std::fprintf(stderr, "usage: %s kernel|replay\n", argv[0]);
        return 2;
    }
    qvxSelectCodePath();
    if (kernel && qvxSetCodePathIndex(5) != qvxStsOk) {
        std::printf("path 5 does not run here\n");
        return 77;
    }
    alignas(64) static float d[128], n[128], q[128];
    qvxtest::ValueSource values(21);
    const uint32_t modes[] = {0x1F80, 0x3F80, 0x5F80, 0x7F80, 0x9FC0};
    for (uint32_t mode : modes)
        for (int32_t len = 1; len <= 40; ++len)
            for (int32_t at : {0, 1, 3, 5}) {  // elements past the 64-byte boundary
                for (int32_t i = 0; i < len; ++i)
                    d[at + i] = values.divisor(), n[at + i] = values.dividend();
                _mm_setcsr(mode);
                const qvxStatus s = kernel ? qvxDivVec(d + at, n + at, q + at, len)
                                           : qvxDivVecReplay(5, qvxReciprocalExact(), nullptr,
                                                             d + at, n + at, q + at, len);
                _mm_setcsr(0x1F80);
                std::printf("%04" PRIX32 " %2d %d %d:", mode, int(len), int(at), int(s));
                for (int32_t i = 0; i < len; ++i)
                    std::printf(" %08" PRIX32, qvxtest::bitsOf(q[at + i]));
                std::printf("\n");
            }
    return 0;
}
