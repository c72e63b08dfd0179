// What the replay's tests share: the reciprocal that describes this
// processor, loading from bytes, and whether an emulator runs the test.
#ifndef QVX_TESTS_REPLAY_REPLAY_SUPPORT_H
#define QVX_TESTS_REPLAY_REPLAY_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <qvx/replay.h>

#include "tests/support/runnable.h"

namespace qvxtest {

bool emulated();
// Under an emulator or valgrind: sweeps that prove their point in less.
bool slowRun();
inline bool hostHasSse2() { return hostRuns(qvxFeatSse2); }
#define SKIP_UNLESS_SSE2() QVX_SKIP_UNLESS_HOST_RUNS(qvxFeatSse2, "the replay")

struct RcpDeleter {
    void operator()(QvxReciprocal* r) const { qvxReciprocalFree(r); }
};
using RcpPtr = std::unique_ptr<QvxReciprocal, RcpDeleter>;
RcpPtr load(const std::vector<unsigned char>& bytes);

// The reciprocal that describes this processor, through its file's bytes:
// the capture where the instruction is a table, else the exact one where
// it agrees with the instruction on a sample (an emulator). Null where
// neither describes it, with *why saying so.
const QvxReciprocal* hereReciprocal(std::string* why);

// The replay's routes: its bulk on sixteen lanes (AVX-512), on eight
// (AVX2), or none (SSE2 alone). Those this processor runs; a test forces
// one for its lifetime with ForcedRoute.
struct Route {
    const char* name;
    int which;  // 0 AVX-512, 1 AVX2, 2 SSE2
};
std::vector<Route> routesHere();
class ForcedRoute {
public:
    explicit ForcedRoute(const Route& r);
    ~ForcedRoute();
    ForcedRoute(const ForcedRoute&) = delete;
    ForcedRoute& operator=(const ForcedRoute&) = delete;
};

// The rows' residues as a kernel saw them.
inline QvxRowResidues residuesOf(uintptr_t d, uintptr_t n, uintptr_t q) {
    return {int32_t(d % 32), int32_t(n % 32), int32_t(q % 32)};
}

}  // namespace qvxtest

#endif
