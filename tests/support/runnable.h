// Which code paths this processor can run, for tests that run every path
// they can and skip the others, saying why.
#ifndef QVX_TESTS_RUNNABLE_H
#define QVX_TESTS_RUNNABLE_H

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include <qvx/codepath.h>

#include "dispatch/codepath_state.h"

namespace qvxtest {

// The real processor's feature mask.
QvxFeatureMask hostFeatures();
// Whether it runs code that needs these features (off x86: always, the
// library's code there being portable).
bool hostRuns(QvxFeatureMask needs);
bool hostRunsPath(uint32_t pathIndex);
// "path avx (AVX: ...)": for messages and test names.
std::string pathLabel(uint32_t pathIndex);
std::string featureNames(QvxFeatureMask mask);

// Whether the processor's arithmetic follows the published rules that some
// tests state as fixed values: the approximate reciprocal flushes inputs of
// 2^127 and above to zero, and where both operands of a multiplication are
// NaNs the first one's survives. Emulators may do otherwise; tests of those
// values then skip (the model comparisons still run, on the processor's
// own arithmetic). Sets *why when it returns false.
bool followsPublishedArithmetic(std::string* why);

// Makes pathIndex the selected path for the lifetime of the object (and
// restores the initial record afterwards).
class ScopedPath {
public:
    explicit ScopedPath(uint32_t pathIndex);
    ~ScopedPath();
};

// A test run once per code path (QVX_INSTANTIATE_PER_PATH), named after
// it, with the path selected for its lifetime; a path this processor cannot
// run is skipped, saying what it lacks.
class PerPath : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override;
    void TearDown() override;
    uint32_t path() const { return GetParam(); }

private:
    std::optional<ScopedPath> selected_;
};
// "p3_ssse3_movbe": the path's index and name as a test-name suffix.
std::string pathTestName(const ::testing::TestParamInfo<uint32_t>& info);

}  // namespace qvxtest

#define QVX_INSTANTIATE_PER_PATH(suite)                                             \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::Range(0u, ::qvx::kPathCount), \
                             ::qvxtest::pathTestName)

// Skips the running test, naming what the processor lacks.
#define QVX_SKIP_UNLESS_HOST_RUNS(needs, what)                                    \
    do {                                                                          \
        if (!::qvxtest::hostRuns(needs))                                          \
            GTEST_SKIP() << (what) << " needs " << ::qvxtest::featureNames(needs) \
                         << ", which this processor lacks";                       \
    } while (0)

#define QVX_SKIP_UNLESS_PUBLISHED_ARITHMETIC()                                   \
    do {                                                                         \
        std::string why_;                                                        \
        if (!::qvxtest::followsPublishedArithmetic(&why_)) GTEST_SKIP() << why_; \
    } while (0)

#define QVX_SKIP_UNLESS_HOST_RUNS_PATH(pathIndex)                                               \
    do {                                                                                        \
        if (!::qvxtest::hostRunsPath(pathIndex))                                                \
            GTEST_SKIP() << ::qvxtest::pathLabel(pathIndex) << " needs "                        \
                         << ::qvxtest::featureNames(::qvx::pathInfo(pathIndex).kernel.executes) \
                         << ", which this processor lacks";                                     \
    } while (0)

#endif
