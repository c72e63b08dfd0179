// The domain check of the ...Domain calls: which quotients true division
// would not give, found in the bands that divide them.
#ifndef QVX_DISPATCH_DIV_DOMAIN_H
#define QVX_DISPATCH_DIV_DOMAIN_H

#include <cstdint>

#include <qvx/status.h>

#include "dispatch/div_parallel.h"

namespace qvx {

// An operand row: element i at at[i * stride] (stride 1, or 0 for one value
// standing for the row).
struct Row {
    const float* at;
    int32_t stride;
};

// The rule's bits for one row of `len` quotients q of n / d (an operand
// that q overwrote passed as its copy, or as a stand-in): invalid for a NaN of operands that are
// not NaN, over for an infinity of finite operands, under for a zero of a non-zero dividend by a
// finite divisor; elements with a zero divisor count for nothing.
uint32_t domainOfRow(Row n, Row d, const float* q, int32_t len);

// Whether len quotients at q hold a zero, an infinity or a NaN: the scan
// that picks the rows domainOfRow looks at. Its routes: the widest that the
// processor runs, found once, or the one a test forces.
enum class SpecialScan { Automatic, Portable, Sse2, Avx2, Avx512 };
bool anySpecial(const float* q, int32_t len);
// Whether a route runs here (built for this host, and the processor runs
// its set).
bool specialScanRuns(SpecialScan scan);
// Test hook: the route every check takes from now on (Automatic: the
// processor's again). The caller makes sure it runs.
void forceSpecialScanForTesting(SpecialScan scan);

// divideInBands with the check: each band divides its rows a few at a time
// and checks them right after, on the thread that divided them, keeping a
// copy of any operand the quotients overwrite where its rows hold a zero, an
// infinity or a NaN. domain gets the bits of
// every row where the status is not negative; null: divideInBands alone.
qvxStatus divideInBandsChecked(const ImageRows& rows, int32_t threads, BandFn divide, void* context,
                               uint32_t* domain);

}  // namespace qvx

#endif
