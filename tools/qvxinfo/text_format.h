// Formatting shared by every report: bit patterns, the library's names for
// statuses and feature bits, and printf into a std::string.
#ifndef QVX_TOOLS_QVXINFO_TEXT_FORMAT_H
#define QVX_TOOLS_QVXINFO_TEXT_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/status.h>

namespace qvxinfo {

uint32_t bitsOf(float f);
float floatOf(uint32_t u);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string hex32(uint32_t u);  // "0x427A0000"
std::string maskHex(
    QvxFeatureMask m);  // "0x0FDF": at least four digits, as text and JSON show masks
// Bytes read from a file or a processor, fit for a terminal: printable
// ASCII as it is, backslash and double quote escaped, every other byte
// (control bytes, escape sequences, bytes above 0x7E) as \xHH.
std::string escapedText(const char* s, size_t n);
std::string percentF(float f);        // the demo's %f
std::string shortFloat(float f);      // %.9g: enough digits to read the value back
const char* statusName(qvxStatus s);  // the library's identifier, or "unknown"
// "MMX, SSE, ...", by the library's labels; "none" for an empty mask.
std::string featureLabels(QvxFeatureMask mask);

// Every feature bit the library names, in bit order.
struct FeatureBit {
    int32_t bit;
    QvxFeatureMask value;
    const char* name;
    const char* label;
};
const std::vector<FeatureBit>& featureBits();

// How many paths the library has: those qvxGetCodePathName names.
int32_t pathCount();

// The paths a run reports on: all of them, or the one --path names.
constexpr int32_t kAllPaths = -1;
inline bool isListed(int32_t path, int32_t only) { return only == kAllPaths || path == only; }

// A sweep's section heading, "\nPath N name" ("\nReplay of path N name"
// with a reciprocal in use), left open for the caller's
// summary; for a path that did not run it ends the line with what the path
// needs and returns false.
bool printPathHeading(int32_t path, bool runs);

}  // namespace qvxinfo

#endif
