// qvxinfo as a process: its report is read back and checked against what
// the library itself says on this processor, and, under qemu-user, on
// emulated ones.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <qvx/div.h>

#include "core/codepath_state.h"
#include "core/cpu_features.h"
#include "tests/info/mini_json.h"
#include "tests/support/bits.h"
#include "tests/support/emulated_cpus.h"
#include "tests/support/run_process.h"
#include "tests/support/runnable.h"

namespace {

using qvxtest::JsonReader;
using qvxtest::JsonValue;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command line, collecting both streams and the exit status.
Outcome run(const std::string& cmd) {
    const std::string errFile =
        testing::TempDir() + "qvxinfo_test_stderr." + std::to_string(getpid());
    Outcome r;
    std::FILE* p = popen((cmd + " 2>'" + errFile + "'").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.err = slurp(errFile);
    std::remove(errFile.c_str());
    return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }
// When the suite itself runs under an emulator, qvxinfo runs under the same
// one, so that both sides see the same processor.
const std::string kInfo = qvxtest::underTestEmulator(QVXINFO_PATH);
const std::string kProbe = quoted(QVX_PROBE_PATH);
bool underEmulator() {
    const char* e = std::getenv("QVX_TEST_EMULATOR");
    return e && *e;
}

JsonValue parsed(const Outcome& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return JsonReader::parse(r.out);
}

std::string vendorOf(const uint32_t leaf0[4]) {
    std::string v(12, '\0');
    std::memcpy(&v[0], &leaf0[1], 4);  // EBX
    std::memcpy(&v[4], &leaf0[3], 4);  // EDX
    std::memcpy(&v[8], &leaf0[2], 4);  // ECX
    return v;
}

std::string percentF(float f) {
    char s[64];
    std::snprintf(s, sizeof s, "%f", static_cast<double>(f));
    return s;
}

uint32_t patternOf(const JsonValue& v) {
    return static_cast<uint32_t>(std::stoul(v.str(), nullptr, 16));
}

// The selection as the library makes it in this process; the record is
// restored afterwards.
struct Selection {
    qvxStatus status;
    uint32_t path;
    QvxFeatureMask enabled;
};
Selection selectHere() {
    const qvxStatus s = qvxSelectCodePath();
    const Selection sel{s, qvx::currentPathIndex(), qvxGetEnabledFeatures()};
    qvx::resetCodePathStateForTesting();
    return sel;
}

TEST(QvxinfoJson, ReportsWhatTheLibrarySeesOnThisProcessor) {
    const JsonValue j = parsed(run(kInfo + " --json"));

    QvxFeatureMask mask = 0;
    uint32_t leaf1[4] = {};
    ASSERT_EQ(qvxGetCpuFeatures(&mask, leaf1), qvxStsOk);
    uint32_t leaf0[4];
    qvx::runCpuid(leaf0, 0, 0);

    const JsonValue& cpu = j["processor"];
    EXPECT_TRUE(cpu["cpuid"].flag());
    EXPECT_EQ(cpu["vendor"].str(), vendorOf(leaf0));
    EXPECT_EQ(cpu["signature"].str(), qvxtest::hex32(leaf1[0]));
    EXPECT_EQ(cpu["stepping"].integer(), leaf1[0] & 0xF);
    EXPECT_EQ(cpu["base_family"].integer(), (leaf1[0] >> 8) & 0xF);

    const JsonValue& f = j["features"];
    EXPECT_EQ(static_cast<QvxFeatureMask>(f["mask"].integer()), mask);
    ASSERT_EQ(f["bits"].items.size(), 13u);
    QvxFeatureMask named = 0;
    for (const JsonValue& b : f["bits"].items) {
        const QvxFeatureMask bit = static_cast<QvxFeatureMask>(b["value"].integer());
        EXPECT_EQ(bit, QvxFeatureMask(1) << b["bit"].integer());
        EXPECT_EQ(b["set"].flag(), (mask & bit) != 0) << b["name"].str();
        named |= bit;
    }
    EXPECT_EQ(named, 0x1FFFu) << "every bit named once";
    EXPECT_EQ(f["avx_state_saved"].flag(), qvx::isAvxEnabledByOs() != 0);

    const Selection here = selectHere();
    const JsonValue& sel = j["selection"];
    EXPECT_EQ(sel["path"].integer(), here.path);
    EXPECT_EQ(sel["path_name"].str(), qvx::pathInfo(here.path).name);
    EXPECT_EQ(sel["status"].integer(), here.status);
    EXPECT_EQ(sel["status_text"].str(), qvxGetStatusString(here.status));
    EXPECT_EQ(static_cast<QvxFeatureMask>(sel["enabled_features"].integer()), here.enabled);

    ASSERT_TRUE(mask & qvxFeatSse);
    const float rcp = _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(204.0f)));
    EXPECT_EQ(j["reciprocal"]["pattern"].str(), qvxtest::hexOf(rcp));
}

TEST(QvxinfoJson, DividesOnEveryPathThisProcessorRunsAndOnNoOther) {
    const JsonValue j = parsed(run(kInfo + " --json"));
    const JsonValue& paths = j["division"]["paths"];
    ASSERT_EQ(paths.items.size(), qvx::kPathCount);
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const JsonValue& p = paths[i];
        SCOPED_TRACE(qvxtest::pathLabel(i));
        EXPECT_EQ(p["index"].integer(), i);
        EXPECT_EQ(p["name"].str(), qvx::pathInfo(i).name);
        ASSERT_EQ(p["runs"].flag(), qvxtest::hostRunsPath(i));
        if (!qvxtest::hostRunsPath(i)) {
            EXPECT_FALSE(p.has("pattern"));
            continue;
        }
        float a = 12750.0f, b = 204.0f, c = 0.0f;
        qvxStatus s;
        {
            qvxtest::ScopedPath forced(i);
            s = qvxiDiv(&b, 4, &a, 4, &c, 4, QvxSize{1, 1});
        }
        EXPECT_EQ(p["status"].integer(), s);
        EXPECT_EQ(p["pattern"].str(), qvxtest::hexOf(c));
        EXPECT_EQ(p["f"].str(), percentF(c));
    }
}

TEST(QvxinfoText, ShowsTheSelectionAndEveryPath) {
    const Outcome r = run(kInfo);
    ASSERT_EQ(r.status, 0) << r.err;
    const Selection here = selectHere();
    std::istringstream lines(r.out);
    std::map<std::string, std::string> pathLines;  // path name -> its line in the table
    for (std::string line; std::getline(lines, line);) {
        for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
            const std::string head =
                "  " + std::to_string(i) + "    " + qvx::pathInfo(i).name + " ";
            if (line.compare(0, head.size(), head) == 0) pathLines[qvx::pathInfo(i).name] = line;
        }
    }
    ASSERT_EQ(pathLines.size(), qvx::kPathCount) << r.out;
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const std::string& line = pathLines[qvx::pathInfo(i).name];
        EXPECT_EQ(line.find("<- selected") != std::string::npos, i == here.path) << line;
        EXPECT_EQ(line.find("not run") == std::string::npos, qvxtest::hostRunsPath(i)) << line;
    }
    const std::string status = std::to_string(here.status) + " ";
    EXPECT_NE(r.out.find("Status                 " + status), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(qvxGetStatusString(here.status)), std::string::npos);
}

TEST(QvxinfoCommandLine, HelpAndUsageErrors) {
    const struct {
        const char* args;
        int status;
        const char* inStdout;
        const char* inStderr;
    } kCases[] = {
        {"--help", 0, "--accuracy", ""},
        {"-h", 0, "--csv FILE", ""},
        {"--bogus", 2, "", "unknown option '--bogus'"},
        {"--json --frobnicate", 2, "", "unknown option '--frobnicate'"},
        {"--csv", 2, "", "missing file name"},
        {"extra", 2, "", "unexpected argument 'extra'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(kInfo + " " + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(r.out.empty()) << "usage errors print nothing on stdout";
        }
    }
}

int64_t histogramTotal(const JsonValue& t) {
    int64_t n = t["nan_mismatches"].integer();
    for (const JsonValue& h : t["histogram"].items) n += h["count"].integer();
    return n;
}

int64_t ordinal(uint32_t u) {
    return (u & 0x80000000u) ? -static_cast<int64_t>(u & 0x7FFFFFFFu) : static_cast<int64_t>(u);
}

// Divides the call that held `divisor` again, laid out as qvxinfo lays it
// out, and returns that element's quotient.
uint32_t replay(uint32_t path, const JsonValue& layout, uint32_t divisor, uint32_t dividend) {
    const uint32_t perCall = static_cast<uint32_t>(layout["divisors_per_call"].integer());
    const int32_t rows = static_cast<int32_t>(layout["rows_per_call"].integer());
    const size_t align = static_cast<size_t>(layout["alignment"].integer());
    const uint32_t first = 0x3F800000u + (divisor - 0x3F800000u) / perCall * perCall;
    float* d = static_cast<float*>(std::aligned_alloc(align, perCall * 4));
    float* n = static_cast<float*>(std::aligned_alloc(align, perCall * 4));
    float* q = static_cast<float*>(std::aligned_alloc(align, perCall * 4));
    for (uint32_t i = 0; i < perCall; ++i) {
        d[i] = qvxtest::floatOf(first + i);
        n[i] = qvxtest::floatOf(dividend);
    }
    const int32_t width = static_cast<int32_t>(perCall) / rows;
    {
        qvxtest::ScopedPath forced(path);
        qvxiDiv(d, width * 4, n, width * 4, q, width * 4, QvxSize{width, rows});
    }
    const uint32_t got = qvxtest::bitsOf(q[divisor - first]);
    std::free(d);
    std::free(n);
    std::free(q);
    return got;
}

TEST(QvxinfoAccuracy, HistogramsCountEveryQuotientAndWorstCasesReplay) {
    if (underEmulator())
        GTEST_SKIP() << "the full accuracy sweep is too slow under an emulator; it runs natively";
    const std::string csvFile =
        testing::TempDir() + "qvxinfo_test." + std::to_string(getpid()) + ".csv";
    const JsonValue j = parsed(run(kInfo + " --accuracy --json --csv " + quoted(csvFile)));
    const JsonValue& acc = j["accuracy"];
    const int64_t divisors = acc["divisors"].integer();
    EXPECT_EQ(divisors, 1 << 23);
    const size_t dividends = acc["dividends"].items.size();
    ASSERT_GE(dividends, 4u);

    // CSV: path,name,dividend,ulps,count; the "all" rows per path.
    std::map<int64_t, std::map<std::string, int64_t>> csvAll;
    {
        std::istringstream csv(slurp(csvFile));
        std::remove(csvFile.c_str());
        std::string line;
        ASSERT_TRUE(std::getline(csv, line));
        EXPECT_EQ(line, "path,name,dividend,ulps,count");
        while (std::getline(csv, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
            ASSERT_EQ(f.size(), 5u) << line;
            if (f[2] == "all") csvAll[std::stoll(f[0])][f[3]] = std::stoll(f[4]);
        }
    }

    const JsonValue& paths = acc["paths"];
    ASSERT_EQ(paths.items.size(), qvx::kPathCount);
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const JsonValue& p = paths[i];
        SCOPED_TRACE(qvxtest::pathLabel(i));
        ASSERT_EQ(p["runs"].flag(), qvxtest::hostRunsPath(i));
        if (!qvxtest::hostRunsPath(i)) {
            EXPECT_EQ(csvAll.count(i), 0u);
            continue;
        }
        EXPECT_EQ(p["status_name"].str(), "qvxStsOk");
        EXPECT_EQ(histogramTotal(p), divisors * static_cast<int64_t>(dividends));
        ASSERT_EQ(p["per_dividend"].items.size(), dividends);
        for (const JsonValue& d : p["per_dividend"].items) EXPECT_EQ(histogramTotal(d), divisors);

        std::map<std::string, int64_t> fromJson;
        for (const JsonValue& h : p["histogram"].items)
            fromJson[h["ulps"].str()] = h["count"].integer();
        EXPECT_EQ(csvAll[i], fromJson);

        const int64_t maxAbs = p["max_abs_ulps"].integer();
        for (const JsonValue& w : p["worst"].items) {
            const uint32_t divisor = patternOf(w["divisor"]), dividend = patternOf(w["dividend"]);
            const uint32_t got = patternOf(w["qvxidiv"]), want = patternOf(w["correct"]);
            SCOPED_TRACE(w["dividend"].str() + " / " + w["divisor"].str());
            EXPECT_EQ(want,
                      qvxtest::bitsOf(qvxtest::floatOf(dividend) / qvxtest::floatOf(divisor)));
            EXPECT_EQ(got, replay(i, acc["layout"], divisor, dividend));
            EXPECT_EQ(w["ulps"].integer(), ordinal(got) - ordinal(want));
            EXPECT_LE(std::llabs(w["ulps"].integer()), maxAbs);
        }
        if (!p["worst"].items.empty()) {
            EXPECT_EQ(std::llabs(p["worst"][0]["ulps"].integer()), maxAbs)
                << "the worst case comes first";
        }
    }
}

// Under qemu-user the emulated processor decides; the report must agree with
// the library's own selection under the same emulation, and only paths the
// emulated processor can run may have been run.
TEST(QvxinfoEmulated, AgreesWithTheLibrarysSelectionUnderQemu) {
    if (underEmulator()) GTEST_SKIP() << "already under an emulator";
    if (run("command -v qemu-x86_64").status != 0)
        GTEST_SKIP() << "qemu-x86_64 is not installed: emulated processors not checked";
    // The models of tests/emulated/cpus.tsv whose suite runs in this build,
    // with the path their features lead to.
    const std::vector<qvxtest::EmulatedCpu> kModels =
        qvxtest::emulatedCpus(qvxtest::EmulatedRows::Suite64);
    for (const auto& m : kModels) {
        SCOPED_TRACE(m.cpu);
        const std::string qemu = "qemu-x86_64 -cpu " + std::string(m.cpu) + " ";
        const JsonValue info = parsed(run(qemu + kInfo + " --json"));
        // "path=N enabled=0xM status=S mask=0xF"
        const Outcome probe = run(qemu + kProbe);
        ASSERT_EQ(probe.status, 0);
        unsigned path = 0;
        int status = 0;
        unsigned long long enabled = 0, mask = 0;
        ASSERT_EQ(std::sscanf(probe.out.c_str(), "path=%u enabled=0x%llx status=%d mask=0x%llx",
                              &path, &enabled, &status, &mask),
                  4)
            << probe.out;

        const JsonValue& sel = info["selection"];
        EXPECT_EQ(sel["path"].integer(), path);
        EXPECT_EQ(sel["path"].integer(), m.path);
        EXPECT_EQ(sel["status"].integer(), status);
        EXPECT_EQ(static_cast<unsigned long long>(sel["enabled_features"].integer()), enabled);
        EXPECT_EQ(static_cast<unsigned long long>(info["features"]["mask"].integer()), mask);

        for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
            const JsonValue& p = info["division"]["paths"][i];
            const QvxFeatureMask needs = qvx::pathInfo(i).kernelNeeds;
            EXPECT_EQ(p["runs"].flag(), (mask & needs) == needs) << qvxtest::pathLabel(i);
            if (p["runs"].flag()) {
                EXPECT_EQ(p["status"].integer(), qvxStsOk);
            }
        }
    }
}

}  // namespace
