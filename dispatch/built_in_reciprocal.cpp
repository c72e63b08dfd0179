// The built-in replay pair's reciprocal: the bytes of
// data/reciprocals/cpuid-00a00f11.qvxrcp, included as the build generates
// them (cmake/embed_reciprocal.cmake, into the build tree).
#include "dispatch/replay_pair.h"

namespace qvx {

const unsigned char kBuiltInReciprocal[] = {
#include "dispatch/built_in_reciprocal.inc"  // generated in the build tree
};
const int32_t kBuiltInReciprocalSize = int32_t(sizeof kBuiltInReciprocal);

}  // namespace qvx
