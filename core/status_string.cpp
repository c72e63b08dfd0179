#include <qvx/status.h>

// Each text says what happened and, where the caller can act, what to do.
// Tools print it after the code's name, so it starts in lower case and ends
// without a full stop.
extern "C" {

QVX_API const char* qvxGetStatusString(qvxStatus status) {
    switch (status) {
        case qvxStsOk:
            return "success";
        case qvxStsZeroDivisor:
            return "a divisor was zero; every quotient is written, an infinity with the "
                   "dividend's sign for a zero divisor, NaN where the dividend is also zero "
                   "or is NaN";
        case qvxStsForeignVendor:
            return "the processor's vendor is not the one the selection checks for, or it "
                   "has no CPUID; for information only: the code path was still chosen by "
                   "the processor's features (the base path without CPUID)";
        case qvxStsUnknownCpuType:
            return "the processor-type code is not in the forced selection's table; nothing "
                   "was changed (pass a listed code, or -1 for the automatic selection)";
        case qvxStsCpuUnsupported:
            return "the processor, or the processor type named, lacks what the code path "
                   "needs, or the processor cannot be queried; no faster path was stored "
                   "(the base path or the previous one stays in use)";
        case qvxStsBadSize:
            return "a width, height or element count is below 1; nothing was read or written";
        case qvxStsNullPtr:
            return "a pointer argument is null; nothing was read or written";
        case qvxStsNoCodePath:
            return "the processor lacks SSE, which every division path executes; nothing was "
                   "read or written (no division runs on this processor)";
        case qvxStsOutOfRange:
            return "an argument is outside its range (such as a code-path index outside 0 "
                   "to 5); nothing was changed";
        case qvxStsBadStep:
            return "a row step is below 1 (steps count bytes between row starts); nothing "
                   "was read or written";
    }
    return "unknown status";
}

}  // extern "C"
