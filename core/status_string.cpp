#include <qvx/status.h>

extern "C" {

QVX_API const char* qvxGetStatusString(qvxStatus status) {
    switch (status) {
        case qvxStsOk:
            return "no error";
        case qvxStsZeroDivisor:
            return "a zero divisor was met; every quotient is written, with special values "
                   "for the zero divisors";
        case qvxStsForeignVendor:
            return "the processor has no CPUID or reports another vendor; a code path is "
                   "stored all the same";
        case qvxStsUnknownCpuType:
            return "the processor-type code is unknown; the code path is unchanged";
        case qvxStsCpuUnsupported:
            return "the processor lacks the features a code path needs, or cannot be queried";
        case qvxStsBadSize:
            return "a width, height or element count is below 1";
        case qvxStsNullPtr:
            return "a pointer argument is null";
        case qvxStsNoCodePath:
            return "the processor lacks what every division path executes (SSE); nothing is "
                   "read or written";
        case qvxStsOutOfRange:
        return "an argument is outside its range";
    case qvxStsBadStep:
            return "a row step is below 1";
    }
    return "unknown status";
}

}  // extern "C"
