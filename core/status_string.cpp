/*
 * Turns a status code into a readable text or into its identifier, through two functions with C
 * linkage. Both run the same linear search over one constant table and differ only in the column
 * they return and in their answer for a code that has no row. Nothing here is written at run time,
 * so the calls need no set-up or order and may run on several threads at once. The returned
 * strings are literals: callers must not free or modify them.
 */
#include <qvx/status.h>

namespace {

// One row per code: its identifier and its text. Each text says what
// happened and, where the caller can act, what to do. Tools print it after
// the code's name, so it starts in lower case and ends without a full stop.
struct StatusRow {
    // The search key. Rows are matched by this value and not by position, so they can be reordered
    // freely; a code without a row gets the fallback of each lookup.
    qvxStatus code;
    // Spelled out by hand beside the code, so renaming an enumerator means changing this string
    // too.
    const char* name;
    // Long texts are adjacent literals that the compiler joins without a separator, so the space
    // between words has to stand at the end of one piece or the start of the next.
    const char* text;
};
// clang-format off
constexpr StatusRow kStatuses[] = {
    {qvxStsOk, "qvxStsOk",
     "success"},
    {qvxStsZeroDivisor, "qvxStsZeroDivisor",
     "a divisor was zero; every quotient is written, an infinity with the "
     "dividend's sign for a zero divisor, NaN where the dividend is also zero or "
     "is NaN"},
    {qvxStsForeignVendor, "qvxStsForeignVendor",
     "the processor's vendor is not the one the selection checks for, or it has no"
     " CPUID; for information only: the code path was still chosen by the "
     "processor's features (the base path without CPUID)"},
    {qvxStsUnknownCpuType, "qvxStsUnknownCpuType",
     "the processor-type code is not in the forced selection's table; nothing was "
     "changed (pass a listed code, or -1 for the automatic selection)"},
    {qvxStsCpuUnsupported, "qvxStsCpuUnsupported",
     "the processor, or the processor type named, lacks what the code path needs, "
     "or the processor cannot be queried; no faster path was stored (the base path"
     " or the previous one stays in use)"},
    {qvxStsBadSize, "qvxStsBadSize",
     "a width, height or element count is below 1; nothing was read or written"},
    {qvxStsNullPtr, "qvxStsNullPtr",
     "a pointer argument is null; nothing was read or written"},
    {qvxStsNoCodePath, "qvxStsNoCodePath",
     "the processor lacks SSE, which every division path executes; nothing was "
     "read or written (no division runs on this processor)"},
    {qvxStsOutOfRange, "qvxStsOutOfRange",
     "an argument is outside its range (such as a code-path index outside 0 to 5);"
     " nothing was changed"},
    {qvxStsBadStep, "qvxStsBadStep",
     "a row step is below 1 (steps count bytes between row starts); nothing was "
     "read or written"},
    {qvxStsNoSse2, "qvxStsNoSse2",
     "the processor lacks SSE2, which the replay needs; nothing was read or written"},
    {qvxStsRcpFileError, "qvxStsRcpFileError",
     "the reciprocal file cannot be opened, read or written (errno says why); "
     "nothing was loaded or changed"},
    {qvxStsRcpBadFormat, "qvxStsRcpBadFormat",
     "the data is not a reciprocal file: a wrong magic or size, truncated, or a "
     "field outside its range; nothing was loaded"},
    {qvxStsRcpBadVersion, "qvxStsRcpBadVersion",
     "the reciprocal file is of a version this library does not read; nothing "
     "was loaded"},
    {qvxStsRcpBadChecksum, "qvxStsRcpBadChecksum",
     "the reciprocal file's checksum does not match its contents (it is "
     "corrupted); nothing was loaded"},
    {qvxStsRcpNotTabular, "qvxStsRcpNotTabular",
     "the processor's reciprocal does not fit the table's form (or differs from "
     "the reciprocal checked); nothing was captured (use the exact reciprocal "
     "where it is an emulator's)"},
    {qvxStsRcpNoWideForm, "qvxStsRcpNoWideForm",
     "the reciprocal lacks the 256-bit form that path 5 uses (it was captured "
     "without AVX); nothing was read or written"},
    {qvxStsReplayOverlap, "qvxStsReplayOverlap",
     "a destination row of the replay overlaps the input row of its index other "
     "than in place (the kernel's bits there follow its order of reads and "
     "writes); nothing was read or written"},
};
// clang-format on

const StatusRow* find(qvxStatus status) {
    // Bound by reference so that the address returned is that of the table's row, which outlives
    // the call; a copy would leave the pointer dangling.
    for (const StatusRow& r : kStatuses)
        if (r.code == status) return &r;
    return nullptr;
}

}  // namespace

extern "C" {

// Gives a printable string even for a value outside the table, so the result can go straight to a
// format such as %s.
QVX_API const char* qvxGetStatusString(qvxStatus status) {
    const StatusRow* r = find(status);
    return r ? r->text : "unknown status";
}

// Null marks a code without a row, which lets a caller tell it from a listed one; check the result
// before printing it.
QVX_API const char* qvxGetStatusName(qvxStatus status) {
    const StatusRow* r = find(status);
    return r ? r->name : nullptr;
}

}  // extern "C"
