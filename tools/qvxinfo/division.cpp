/*
 * Sends each division either to the library's own dispatch or to a replay with a given reciprocal.
 * The stored reciprocal pointer decides: while it is null, usePath forces a library path and
 * divide calls qvxiDiv; afterwards usePath only records a path index, which divide hands to the
 * replay. So useReciprocal has to come before usePath, and usePath before divide.
 */
#include "tools/qvxinfo/division.h"

#include <atomic>
#include <string>

#include <qvx/codepath.h>
#include <qvx/div.h>

namespace qvxinfo {
namespace {

std::atomic<const QvxReciprocal*> inUse{nullptr};
std::atomic<int32_t> replayPath{0};
// Set once, before any report runs.
std::string inUseName, inUseFile;
bool inUseHasFile = false;

}  // namespace

void useReciprocal(const QvxReciprocal* rcp, const char* name, const char* file) {
    inUseName = name;
    inUseHasFile = file != nullptr;
    inUseFile = file ? file : "";
    inUse.store(rcp);
}
const QvxReciprocal* reciprocalInUse() { return inUse.load(); }
const char* reciprocalName() { return inUseName.c_str(); }
const char* reciprocalFile() { return inUseHasFile ? inUseFile.c_str() : nullptr; }

bool usePath(int32_t path) {
    const QvxReciprocal* rcp = inUse.load();
    if (rcp == nullptr) return qvxSetCodePathIndex(path) == qvxStsOk;
    // The replay runs every path; the avx path needs the 256-bit form.
    float d = 1.0f, n = 1.0f, q = 0.0f;
    // A trial division of 1 by 1: only its status counts. The path is stored after it succeeds, so
    // a refused path leaves the earlier one in place.
    if (qvxDivVecReplay(path, rcp, nullptr, &d, &n, &q, 1) != qvxStsOk) return false;
    replayPath.store(path);
    return true;
}

qvxStatus divide(const float* divisor, int32_t divisorStep, const float* dividend,
                 int32_t dividendStep, float* dst, int32_t dstStep, QvxSize size) {
    const QvxReciprocal* rcp = inUse.load();
    if (rcp == nullptr)
        return qvxiDiv(divisor, divisorStep, dividend, dividendStep, dst, dstStep, size);
    return qvxiDivReplay(replayPath.load(), rcp, nullptr, divisor, divisorStep, dividend,
                         dividendStep, dst, dstStep, size);
}

}  // namespace qvxinfo
