#include "tests/replay/replay_support.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "core/host_arch.h"
#include "replay/portable.h"
#include "replay/table_pass.h"
#include "tests/models/x86_ops.h"
#include "tests/support/bits.h"

namespace qvxtest {

// QVX_TEST_PORTABLE_REPLAY set: every replay call of the test program takes
// the portable route, so the same cases prove it against the kernels.
const bool portableForced = [] {
    if (std::getenv("QVX_TEST_PORTABLE_REPLAY") != nullptr) qvx::replay::forcePortableReplay(true);
    return qvx::replay::portableReplayForced();
}();

bool emulated() { return std::getenv("QVX_TEST_EMULATOR") != nullptr; }

bool slowRun() {
    // valgrind preloads its own library into the programs it runs.
    const char* preload = std::getenv("LD_PRELOAD");
    return emulated() || (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr);
}

#if QVX_HOST_X86
namespace {
qvx::replay::TablePassFn passOf(int which) {
    using namespace qvx::replay;
    return which == 0 ? tableRulePassAvx512 : which == 1 ? tableRulePassAvx2 : tableRulePassScalar;
}
}  // namespace

std::vector<Route> routesHere() {
    std::vector<Route> all;
    for (const Route& r : {Route{"AVX-512", 0}, Route{"AVX2", 1}, Route{"SSE2", 2}})
        if (hostHasSse2() && qvx::replay::tablePassRuns(passOf(r.which))) all.push_back(r);
    return all;
}
ForcedRoute::ForcedRoute(const Route& r) { qvx::replay::forceTablePassForTesting(passOf(r.which)); }
ForcedRoute::~ForcedRoute() { qvx::replay::forceTablePassForTesting(nullptr); }
#else
// The portable route is the only one: nothing to force.
std::vector<Route> routesHere() { return {Route{"portable", 3}}; }
ForcedRoute::ForcedRoute(const Route&) {}
ForcedRoute::~ForcedRoute() {}
#endif

RcpPtr load(const std::vector<unsigned char>& bytes) {
    QvxReciprocal* r = nullptr;
    EXPECT_EQ(qvxReciprocalLoad(bytes.data(), int32_t(bytes.size()), &r), qvxStsOk);
    return RcpPtr(r);
}

const QvxReciprocal* hereReciprocal(std::string* why) {
    static RcpPtr here;
    static std::string reason;
    static bool done = false;
    if (!done) {
        done = true;
        QvxReciprocal* captured = nullptr;
#if QVX_HOST_X86
        const qvxStatus s = hostHasSse2() ? qvxReciprocalCapture(&captured) : qvxStsNoSse2;
        const QvxReciprocal* source = captured;
#else
        // No instruction to capture: qvxDivVec gives the replay pair's
        // processor's bits here, with the pair's reciprocal (copied, as the
        // pair may change).
        int32_t path = 0;
        const QvxReciprocal* source = nullptr;
        const qvxStatus s = qvxGetReplayPair(&path, &source);
#endif
        if (s == qvxStsOk) {
            int32_t size = 0;
            qvxReciprocalSave(source, nullptr, 0, &size);
            std::vector<unsigned char> bytes(static_cast<size_t>(size));
            qvxReciprocalSave(source, bytes.data(), size, &size);
            qvxReciprocalFree(captured);
            here = load(bytes);
        } else if (s == qvxStsRcpNotTabular) {
            // The exact one must then match the instruction on a sample.
            bool exact = true;
            for (uint32_t x = 0; x < 0xFFFFF000u && exact; x += 0x10001u * 7) {
                float want = 0;
                qvxReciprocalOf(qvxReciprocalExact(), qvxRcpForm128, floatOf(x), &want);
                exact = bitsOf(qvxmodel::rcp(floatOf(x))) == bitsOf(want);
            }
            if (exact)
                here.reset(const_cast<QvxReciprocal*>(qvxReciprocalExact()));
            else
                reason = "this processor's reciprocal is neither a table nor exact";
        } else {
            reason = std::string("no capture here: ") + qvxGetStatusName(s);
        }
    }
    if (why) *why = reason;
    return here.get();
}

}  // namespace qvxtest
