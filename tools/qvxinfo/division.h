// The division behind every report: qvxiDiv on the path last made the
// running one, or, once a reciprocal is in use (--reciprocal), the replay
// of that path with it, so that each report shows that processor.
#ifndef QVX_TOOLS_QVXINFO_DIVISION_H
#define QVX_TOOLS_QVXINFO_DIVISION_H

#include <cstdint>

#include <qvx/replay.h>
#include <qvx/status.h>

namespace qvxinfo {

// file: what --reciprocal named, and where it was found (null for the
// built-in exact one); kept for the reports that name what they replay.
void useReciprocal(const QvxReciprocal* rcp, const char* name, const char* file);
const QvxReciprocal* reciprocalInUse();  // null: this processor's own division
const char* reciprocalName();            // "" without a reciprocal in use
const char* reciprocalFile();            // null for the built-in exact one

// Makes path the one divide() runs; false where it cannot run (here, or in
// the replay where the reciprocal lacks the form it needs).
bool usePath(int32_t path);
qvxStatus divide(const float* divisor, int32_t divisorStep, const float* dividend,
                 int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size);

}  // namespace qvxinfo

#endif
