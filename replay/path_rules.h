// The replay's own binding of paths to rules, by path index: which kernel's
// rule each path divides by. Apart from the registry because replay/ sits
// below dispatch/ and includes none of it (the layer check holds it to
// that); tests/replay checks this table against the registry's kernels.
#ifndef QVX_REPLAY_PATH_RULES_H
#define QVX_REPLAY_PATH_RULES_H

#include <cstdint>

#include "replay/replay_rows.h"

namespace qvx {
namespace replay {

// clang-format off
constexpr Rule kPathRules[] = {
    Rule::Rcp,      // 0 base: divRowRcp
    Rule::Rcp,      // 1 sse2: divRowRcp
    Rule::Guarded,  // 2 ssse3: divRowGuarded
    Rule::Guarded,  // 3 ssse3-movbe: divRowGuarded
    Rule::Rcp,      // 4 sse41: divRowRcp
    Rule::Wide,     // 5 avx: divRowRcpWide
};
// clang-format on
constexpr int32_t kReplayPaths = int32_t(sizeof kPathRules / sizeof kPathRules[0]);

}  // namespace replay
}  // namespace qvx

#endif
