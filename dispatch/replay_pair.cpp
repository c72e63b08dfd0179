// The replay pair: built in, from the environment (read once, checked), or
// set by a call; and on hosts that are not x86 the divisions that replay
// it. A pair set replaces the one in force for every later division; the
// library keeps each pair it was given, so a division that read the old
// one finishes with it.
#include "dispatch/replay_pair.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <qvx/div.h>
#include <qvx/kernels_f32.h>

#include "core/host_arch.h"
#include "dispatch/codepath_state.h"
#include "replay/reciprocal.h"

namespace qvx {
namespace {

std::atomic<const ReplayPair*> current{nullptr};
std::atomic<qvxStatus> environmentStatus{qvxStsOk};

// The library's own copy of a caller's reciprocal (never freed).
const QvxReciprocal* keep(const QvxReciprocal& r) {
    auto* copy = static_cast<QvxReciprocal*>(std::malloc(sizeof(QvxReciprocal)));
    if (copy != nullptr) std::memcpy(static_cast<void*>(copy), &r, sizeof r);
    return copy;
}

// Every pair made, listed from here: none is freed (a division may still
// read it), and each stays reachable, reciprocal included, so that leak
// checkers see memory held on purpose.
struct PairNode {
    ReplayPair pair;
    const PairNode* next;
};
std::atomic<const PairNode*> made{nullptr};

const ReplayPair* makePair(int32_t path, const QvxReciprocal* rcp) {
    auto* node = static_cast<PairNode*>(std::malloc(sizeof(PairNode)));
    if (node == nullptr) return nullptr;
    node->pair = {path, rcp};
    node->next = made.load(std::memory_order_relaxed);
    while (!made.compare_exchange_weak(node->next, node, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
    return &node->pair;
}

const QvxReciprocal* builtInReciprocal() {
    QvxReciprocal* r = nullptr;
    qvxReciprocalLoad(kBuiltInReciprocal, kBuiltInReciprocalSize, &r);
    return r;
}

// QVX_REPLAY_PAIR: "PATH" (the built-in reciprocal) or "PATH:FILE", FILE a
// reciprocal file or "exact". Anything else is refused with its status,
// and the built-in pair stays.
qvxStatus fromEnvironment(const char* v, int32_t* path, const QvxReciprocal** rcp) {
    char* end = nullptr;
    const long p = std::strtol(v, &end, 10);
    if (end == v || (*end != '\0' && *end != ':') || p < 0 || p >= long(kPathCount))
        return qvxStsOutOfRange;
    *path = int32_t(p);
    if (*end == '\0') return qvxStsOk;
    const char* file = end + 1;
    if (std::strcmp(file, "exact") == 0) {
        *rcp = qvxReciprocalExact();
        return qvxStsOk;
    }
    QvxReciprocal* loaded = nullptr;
    const qvxStatus s = qvxReciprocalLoadFile(file, &loaded);
    if (s != qvxStsOk) return s;
    *rcp = loaded;
    return qvxStsOk;
}

const ReplayPair* firstPair() {
    int32_t path = kBuiltInPath;
    const QvxReciprocal* rcp = builtInReciprocal();
    if (const char* v = std::getenv("QVX_REPLAY_PAIR"); v != nullptr) {
        int32_t p = path;
        const QvxReciprocal* r = rcp;
        qvxStatus s = fromEnvironment(v, &p, &r);
        QvxReciprocalInfo info{};
        if (s == qvxStsOk && p == PathAvx &&
            (qvxReciprocalGetInfo(r, &info), info.forms & qvxRcpForm256) == 0)
            s = qvxStsRcpNoWideForm;
        environmentStatus.store(s, std::memory_order_relaxed);
        if (s == qvxStsOk) path = p, rcp = r;
    }
    return makePair(path, rcp);
}

}  // namespace

const QvxReciprocal* builtInReciprocalCopy() { return builtInReciprocal(); }

const ReplayPair& replayPair() {
    const ReplayPair* p = current.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
    const ReplayPair* first = firstPair();
    // Two first uses may race: the first stored wins, the other is dropped.
    if (current.compare_exchange_strong(p, first, std::memory_order_acq_rel)) return *first;
    return *p;
}

}  // namespace qvx

extern "C" {

QVX_API qvxStatus qvxSetReplayPair(int32_t path, const QvxReciprocal* rcp) {
    if (!qvx::isPathIndex(path)) return qvxStsOutOfRange;
    QvxReciprocalInfo info;
    const QvxReciprocal* kept = rcp == nullptr ? qvx::builtInReciprocalCopy() : nullptr;
    if (rcp != nullptr) {
        qvxReciprocalGetInfo(rcp, &info);
        if (path == qvx::PathAvx && (info.forms & qvxRcpForm256) == 0) return qvxStsRcpNoWideForm;
        kept = rcp == qvxReciprocalExact() ? rcp : qvx::keep(*rcp);
        if (kept == nullptr) return qvxStsRcpFileError;
    }
    const qvx::ReplayPair* p = qvx::makePair(path, kept);
    if (p == nullptr) return qvxStsRcpFileError;
    qvx::current.store(p, std::memory_order_release);
    return qvxStsOk;
}

QVX_API qvxStatus qvxGetReplayPair(int32_t* path, const QvxReciprocal** rcp) {
    if (path == nullptr || rcp == nullptr) return qvxStsNullPtr;
    const qvx::ReplayPair& p = qvx::replayPair();
    *path = p.path;
    *rcp = p.rcp;
    return qvx::environmentStatus.load(std::memory_order_relaxed);
}

}  // extern "C"

#if !QVX_HOST_X86
namespace qvx {
namespace {

int32_t replayRow(int32_t path, const float* d, const float* n, float* q, int32_t len) {
    return qvxDivVecReplay(path, replayPair().rcp, nullptr, d, n, q, len) == qvxStsZeroDivisor ? 1
                                                                                               : 0;
}

}  // namespace

int32_t pairRow(const float* d, const float* n, float* q, int32_t len) {
    return replayRow(replayPair().path, d, n, q, len);
}

// The registry's kernels, each the replay of the first path that runs it,
// with the pair's reciprocal.
int32_t divRowRcp(const float* d, const float* n, float* q, int32_t len) {
    return replayRow(PathBase, d, n, q, len);
}
int32_t divRowGuarded(const float* d, const float* n, float* q, int32_t len) {
    return replayRow(PathSsse3, d, n, q, len);
}
int32_t divRowRcpWide(const float* d, const float* n, float* q, int32_t len) {
    return replayRow(PathAvx, d, n, q, len);
}

}  // namespace qvx

extern "C" {

// The further single-precision kernels: their replays with the pair's
// reciprocal, at the rows' own addresses.
QVX_API int32_t divScalarByRowRcp(const float* divisor, const float* dividend, float* dst,
                                  int32_t len) {
    int32_t result = 0;
    qvxDivScalarByRowRcpReplay(qvx::replayPair().rcp, nullptr, divisor, dividend, dst, len,
                               &result);
    return result;
}
QVX_API int32_t divRowComplexRcp(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                 QvxComplexF32* dst, int32_t len) {
    int32_t result = 0;
    qvxDivRowComplexRcpReplay(qvx::replayPair().rcp, nullptr, divisor, dividend, dst, len, &result);
    return result;
}
QVX_API int32_t divRowComplexGuarded(const QvxComplexF32* divisor, const QvxComplexF32* dividend,
                                     QvxComplexF32* dst, int32_t len) {
    int32_t result = 0;
    qvxDivRowComplexGuardedReplay(qvx::replayPair().rcp, nullptr, divisor, dividend, dst, len,
                                  &result);
    return result;
}

}  // extern "C"
#endif
