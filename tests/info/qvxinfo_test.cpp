// qvxinfo as a process: its report is read back and checked against what
// the library itself says on this processor, and, under qemu-user, on
// emulated ones.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include <qvx/div.h>
#include <qvx/version.h>

#include "core/cpu_features.h"
#include "dispatch/codepath_state.h"
#include "support/platform.h"
#include "tests/info/mini_json.h"
#include "tests/support/bits.h"
#include "tests/support/emulated_cpus.h"
#include "tests/support/expected_paths.h"
#include "tests/support/run_process.h"
#include "tests/support/runnable.h"

namespace {

using qvxtest::isNanBits;
using qvxtest::JsonReader;
using qvxtest::JsonValue;

// Filled in by run(). The status starts at -1, so an Outcome that was never filled in cannot pass
// for a process that exited with 0.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Reads in binary mode, so line ends arrive exactly as the process wrote them. A file that cannot
// be opened gives an empty string, not an error, so callers have to check the content.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command line, collecting both streams and the exit status.
Outcome run(const std::string& cmd) {
    // The process id keeps test processes running side by side from writing to the same file.
    // Within one process the commands run one after another and reuse the name.
    const std::string errFile =
        testing::TempDir() + "qvxinfo_test_stderr." + std::to_string(qvx::platform::processId());
    // The stderr redirection goes after everything in cmd, so a command line that already
    // redirects its standard output, such as one ending in ">/dev/full", still has its stderr
    // collected.
    const qvxtest::ProcessResult p =
        qvxtest::runProcess(cmd + " 2>" + qvxtest::quotedPath(errFile));
    Outcome r;
    r.status = p.exitStatus;
    r.out = p.out;
    r.err = slurp(errFile);
    // The file can go only now: slurp has returned, so its stream is closed, and Windows would
    // refuse to delete a file that is still open.
    std::remove(errFile.c_str());
    return r;
}

std::string quoted(const std::string& s) { return qvxtest::quotedPath(s); }
// When the suite itself runs under an emulator, qvxinfo runs under the same
// one, so that both sides see the same processor.
const std::string kInfo = qvxtest::underTestEmulator(QVXINFO_PATH);
// The bare path, with no emulator in front, because the test that runs the probe puts its own qemu
// command before it.
const std::string kProbe = quoted(QVX_PROBE_PATH);
// A variable that is set but empty counts as no emulator, the same as one that is not set.
bool underEmulator() {
    const char* e = std::getenv("QVX_TEST_EMULATOR");
    return e && *e;
}

// qvxinfo runs a path where qvxSetCodePathIndex accepts it.
bool setPathAccepts(QvxFeatureMask mask, uint32_t path) {
    // Every required bit has to be in the mask. With needs 0b110 and mask 0b010 the AND gives
    // 0b010, which differs from needs, so the path is refused; a path that needs nothing is
    // accepted under any mask.
    const QvxFeatureMask needs = qvxGetCodePathRequirements(static_cast<int32_t>(path));
    return (mask & needs) == needs;
}
// Answers for the processor this test process runs on. The qemu test calls setPathAccepts directly
// with the emulated processor's mask instead.
bool infoRunsPath(uint32_t path) { return setPathAccepts(qvxtest::hostFeatures(), path); }

// The status check is an EXPECT because an ASSERT returns without a value and so cannot be used in
// a function that returns one. After a failed run the output still goes to the parser, and the
// stderr text is in the failure message.
JsonValue parsed(const Outcome& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return JsonReader::parse(r.out);
}

// The array holds the registers in the order EAX, EBX, ECX, EDX, while the vendor string runs EBX,
// EDX, ECX, hence the indices 1, 3, 2. The result is exactly 12 characters, without a terminator.
std::string vendorOf(const uint32_t leaf0[4]) {
    std::string v(12, '\0');
    std::memcpy(&v[0], &leaf0[1], 4);  // EBX
    std::memcpy(&v[4], &leaf0[3], 4);  // EDX
    std::memcpy(&v[8], &leaf0[2], 4);  // ECX
    return v;
}

// Writes six decimals, so 62.5f becomes "62.500000". The longest finite float needs 47 characters
// here (a sign, 39 digits, the point and six decimals), which fits the buffer.
std::string percentF(float f) {
    char s[64];
    std::snprintf(s, sizeof s, "%f", static_cast<double>(f));
    return s;
}

// One line of qvxinfo's CSV, split at its commas.
std::vector<std::string> csvFields(const std::string& line) {
    // There is no quoting: each comma separates. An empty field in the middle is kept, but one
    // after a final comma is dropped, so "a,b," gives two fields; callers therefore check the
    // number of fields.
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    return f;
}

// Base 16 accepts the "0x" prefix, so "0x3BA0A0A1" gives 0x3BA0A0A1. Text that does not start with
// a number makes std::stoul throw, which fails the test.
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
// The path and the enabled features are read after the selection and before the reset, since they
// describe the selection just made. The braces evaluate from left to right, and the reset keeps
// that selection from leaking into later tests.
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
    // An ASSERT, because the signature, family and model checks below are all computed from the
    // leaf 1 words this call fills in.
    ASSERT_EQ(qvxGetCpuFeatures(&mask, leaf1), qvxStsOk);
    uint32_t leaf0[4];
    qvx::runCpuid(leaf0, 0, 0);

    const JsonValue& cpu = j["processor"];
    EXPECT_TRUE(cpu["cpuid"].flag());
    EXPECT_EQ(cpu["vendor"].str(), vendorOf(leaf0));
    EXPECT_EQ(cpu["signature"].str(), qvxtest::hex32(leaf1[0]));
    // The signature packs stepping in bits 0 to 3, model in 4 to 7 and family in 8 to 11. For
    // 0x000306A9 that is stepping 9, base model 0xA and base family 6.
    EXPECT_EQ(cpu["stepping"].integer(), leaf1[0] & 0xF);
    EXPECT_EQ(cpu["base_family"].integer(), (leaf1[0] >> 8) & 0xF);
    // The words of leaf 0 as the processor gives them, each under its name
    // (the vendor string is EBX, EDX, ECX: an order easy to slip into the
    // words).
    EXPECT_EQ(cpu["vendor_words"]["ebx"].str(), qvxtest::hex32(leaf0[1]));
    EXPECT_EQ(cpu["vendor_words"]["edx"].str(), qvxtest::hex32(leaf0[3]));
    EXPECT_EQ(cpu["vendor_words"]["ecx"].str(), qvxtest::hex32(leaf0[2]));
    EXPECT_EQ(cpu["max_leaf"].integer(), leaf0[0]);
    // Family and model with their extended fields where the base family
    // calls for them (0xF; 6 or 0xF for the model).
    const uint32_t baseFamily = (leaf1[0] >> 8) & 0xF, baseModel = (leaf1[0] >> 4) & 0xF;
    // The extended family is added, not joined on as higher bits: signature 0x00800F11 has base
    // family 0xF and extended family 8, so the family is 15 + 8 = 23.
    EXPECT_EQ(cpu["family"].integer(),
              baseFamily == 0xF ? baseFamily + ((leaf1[0] >> 20) & 0xFF) : baseFamily);
    // The extended model becomes the upper four bits. Shifting by 12 rather than 16 puts bits 16
    // to 19 straight into bits 4 to 7: 0x000306A9 gives 0x30, and with base model 0xA the model is
    // 0x3A.
    EXPECT_EQ(cpu["model"].integer(), baseFamily == 0x6 || baseFamily == 0xF
                                          ? baseModel | ((leaf1[0] >> 12) & 0xF0)
                                          : baseModel);

    const JsonValue& f = j["features"];
    EXPECT_EQ(static_cast<QvxFeatureMask>(f["mask"].integer()), mask);
    ASSERT_EQ(f["bits"].items.size(), 13u);
    QvxFeatureMask named = 0;
    for (const JsonValue& b : f["bits"].items) {
        const QvxFeatureMask bit = static_cast<QvxFeatureMask>(b["value"].integer());
        // The value and the bit index are reported separately, so they are checked against each
        // other before the value is used to test the mask.
        EXPECT_EQ(bit, QvxFeatureMask(1) << b["bit"].integer());
        EXPECT_EQ(b["set"].flag(), (mask & bit) != 0) << b["name"].str();
        named |= bit;
    }
    // 0x1FFF is the low 13 bits. The list has 13 entries of one bit each, so the OR reaches this
    // value only if no bit is missing and none is repeated.
    EXPECT_EQ(named, 0x1FFFu) << "every bit named once";
    EXPECT_EQ(f["avx_state_saved"].flag(), qvx::isAvxEnabledByOs() != 0);

    // The tool makes its selection in its own process, so the expected one is made here on the
    // same processor rather than read from any state the two share.
    const Selection here = selectHere();
    const JsonValue& sel = j["selection"];
    EXPECT_EQ(sel["path"].integer(), here.path);
    EXPECT_EQ(sel["path_name"].str(), qvx::pathInfo(here.path).name);
    EXPECT_EQ(sel["status"].integer(), here.status);
    EXPECT_EQ(sel["status_text"].str(), qvxGetStatusString(here.status));
    EXPECT_EQ(static_cast<QvxFeatureMask>(sel["enabled_features"].integer()), here.enabled);

    // The next line executes an SSE instruction in this process, so the test stops here if the
    // feature is missing.
    ASSERT_TRUE(mask & qvxFeatSse);
    // The reciprocal instruction is an approximation whose low bits differ between processors. The
    // expected pattern therefore comes from the same instruction run here, while the correctly
    // rounded value below can be a constant.
    const float rcp = _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(204.0f)));
    EXPECT_EQ(j["reciprocal"]["pattern"].str(), qvxtest::hexOf(rcp));
    EXPECT_EQ(j["reciprocal"]["rounded_pattern"].str(), "0x3BA0A0A1") << "1/204 correctly rounded";

    // The text report shows the same masks and reciprocals, written alike.
    const Outcome text = run(kInfo);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(std::stoull(f["mask_hex"].str(), nullptr, 16), mask);
    // These strings are matched literally, column padding included, so a change to the spacing of
    // the text report has to be made here too. Values are taken from the JSON report, which ties
    // the two forms together.
    for (const std::string& shown :
         {"Feature mask             " + f["mask_hex"].str() + "\n",
          "(leaf 0: EBX " + qvxtest::hex32(leaf0[1]) + ", EDX " + qvxtest::hex32(leaf0[3]) +
              ", ECX " + qvxtest::hex32(leaf0[2]) + ")\n",
          "Enabled features       " + sel["enabled_features_hex"].str() + "  (",
          j["reciprocal"]["pattern"].str() + "  ",
          "(1/204 rounded: " + j["reciprocal"]["rounded_pattern"].str() + ")"})
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << " not in\n" << text.out;
}

TEST(QvxinfoJson, DividesOnEveryPathThisProcessorRunsAndOnNoOther) {
    const JsonValue j = parsed(run(kInfo + " --json"));
    const JsonValue& paths = j["division"]["paths"];
    ASSERT_EQ(paths.items.size(), qvx::kPathCount);
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const JsonValue& p = paths[i];
        SCOPED_TRACE(qvxtest::pathLabel(i));
        EXPECT_EQ(p["index"].integer(), i);
        EXPECT_EQ(p["name"].str(), qvxtest::kExpectedPaths[i].name);
        EXPECT_EQ(p["kernel"].str(), qvxtest::kExpectedPaths[i].kernelName);
        // An ASSERT, because what may be read next depends on it: a path that does not run has no
        // pattern field, and forcing it here could execute instructions the processor lacks.
        ASSERT_EQ(p["runs"].flag(), infoRunsPath(i));
        if (!infoRunsPath(i)) {
            EXPECT_FALSE(p.has("pattern"));
            continue;
        }
        // The exact quotient is 62.5, but the report is compared with what this path returns here,
        // bit for bit, not with the exact value.
        float a = 12750.0f, b = 204.0f, c = 0.0f;
        qvxStatus s;
        {
            // The inner block ends the forced path right after the call, so the checks that follow
            // run with the previous state back in place.
            qvxtest::ScopedPath forced(i);
            // The divisor comes first and the dividend second, so this computes a / b. The steps
            // are in bytes: 4 is one row of a single float.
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
            // The index, the fixed gap and the space after the name are all part of the match, so
            // the name has to match whole and not just as the start of a longer one.
            const std::string head =
                "  " + std::to_string(i) + "    " + qvx::pathInfo(i).name + " ";
            if (line.compare(0, head.size(), head) == 0) pathLines[qvx::pathInfo(i).name] = line;
        }
    }
    // The map is keyed by name, so this size is reached only if each path has its line and no two
    // paths share a name. It also ensures that the lookups below find a line instead of inserting
    // an empty one.
    ASSERT_EQ(pathLines.size(), qvx::kPathCount) << r.out;
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const std::string& line = pathLines[qvx::pathInfo(i).name];
        // Compared as an equality in both directions: the marker has to be on the selected path's
        // line and has to be absent from the others.
        EXPECT_EQ(line.find("<- selected") != std::string::npos, i == here.path) << line;
        EXPECT_EQ(line.find("not run") == std::string::npos, infoRunsPath(i)) << line;
    }
    // The space after the number ends it, so status 1 does not match a line that shows 12.
    const std::string status = std::to_string(here.status) + " ";
    EXPECT_NE(r.out.find("Status                 " + status), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(qvxGetStatusString(here.status)), std::string::npos);
}

TEST(QvxinfoCommandLine, HelpAndUsageErrors) {
    // The two texts are fragments that must occur in the stream, not the whole output. Status 0
    // stands for a request that was carried out and 2 for a usage error.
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
        {"--version", 0, "library qvx ", ""},
        {"--path", 2, "", "missing path index"},
        {"--path 6", 2, "", "path index must be 0 to 5, not '6'"},
        {"--path=-1", 2, "", "path index must be 0 to 5, not '-1'"},
        {"--path 1x --json", 2, "", "not '1x'"},
        // Every usage error is found before --help or --version acts.
        {"--version --bogus", 2, "", "unknown option '--bogus'"},
        {"--help extra", 2, "", "unexpected argument 'extra'"},
        {"--json=yes", 2, "", "takes no value: '--json=yes'"},
        {"-x", 2, "", "unknown option '-x'"},
        {"--a", 2, "", "ambiguous option (--accuracy, --all-exponents)"},
        // A value must be given, and the next option is not one.
        {"--csv=", 2, "", "missing file name after '--csv='"},
        {"--csv --json", 2, "", "missing file name after '--csv'"},
        {"--path --json", 2, "", "missing path index after '--path'"},
        // Conflicts name the options as the user gave them.
        {"--markdown --accuracy", 2, "", "--accuracy and --markdown cannot be combined"},
        {"--special --all-exponents", 2, "", "--all-exponents and --special cannot be combined"},
        {"--csv out.csv --daz", 2, "", "--csv and --daz cannot be combined"},
        {"--markdown --json", 2, "", "--json and --markdown cannot be combined"},
        // Unambiguous prefixes and values after '=' are the long options.
        {"--vers", 0, "library qvx ", ""},
        {"--special --path=0 --js", 0, "\"special\"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(kInfo + " " + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << r.err;
        // This is what shows that errors are found first: "--version --bogus" must not print the
        // version line before it fails.
        if (c.status != 0) {
            EXPECT_TRUE(r.out.empty()) << "usage errors print nothing on stdout";
        }
    }
}

// A quotient that disagrees about being NaN has no distance in ulps and is counted outside the
// histogram. Adding both gives the number of quotients examined, which callers compare with
// divisors times dividends.
int64_t histogramTotal(const JsonValue& t) {
    int64_t n = t["nan_mismatches"].integer();
    for (const JsonValue& h : t["histogram"].items) n += h["count"].integer();
    return n;
}

// Maps a float's bits to its place on the number line, so that neighbouring floats differ by 1 and
// both zeros are 0. 0x00000001 gives 1 and 0x80000001 gives -1, two steps apart. The 64-bit result
// keeps the difference of two ordinals from overflowing.
int64_t ordinal(uint32_t u) {
    return (u & 0x80000000u) ? -static_cast<int64_t>(u & 0x7FFFFFFFu) : static_cast<int64_t>(u);
}

// Divides the call that held `divisor` again, laid out as qvxinfo lays it
// out, and returns that element's quotient.
uint32_t replay(uint32_t path, const JsonValue& layout, uint32_t divisor, uint32_t dividend) {
    const uint32_t perCall = static_cast<uint32_t>(layout["divisors_per_call"].integer());
    const int32_t rows = static_cast<int32_t>(layout["rows_per_call"].integer());
    const size_t align = static_cast<size_t>(layout["alignment"].integer());
    // The sweep goes up from 1.0 (0x3F800000) in blocks of perCall, and the division rounds down
    // to the start of a block. With 4096 per call, divisor 0x3F801234 has offset 0x1234, lies in
    // block 1 and gives first = 0x3F801000. The divisor must not be below 1.0, or the unsigned
    // subtraction wraps.
    const uint32_t first = 0x3F800000u + (divisor - 0x3F800000u) / perCall * perCall;
    float* d = static_cast<float*>(qvx::platform::alignedAlloc(align, perCall * 4));
    float* n = static_cast<float*>(qvx::platform::alignedAlloc(align, perCall * 4));
    float* q = static_cast<float*>(qvx::platform::alignedAlloc(align, perCall * 4));
    for (uint32_t i = 0; i < perCall; ++i) {
        d[i] = qvxtest::floatOf(first + i);
        n[i] = qvxtest::floatOf(dividend);
    }
    // Rows follow each other without gaps, since the step is exactly width floats, so one index
    // covers the whole block. With 4096 elements in 4 rows the width is 1024, and element 2000 is
    // column 976 of the second row. The rows have to divide perCall evenly for the block to be
    // covered.
    const int32_t width = static_cast<int32_t>(perCall) / rows;
    {
        qvxtest::ScopedPath forced(path);
        qvxiDiv(d, width * 4, n, width * 4, q, width * 4, QvxSize{width, rows});
    }
    const uint32_t got = qvxtest::bitsOf(q[divisor - first]);
    qvx::platform::alignedFree(d);
    qvx::platform::alignedFree(n);
    qvx::platform::alignedFree(q);
    return got;
}

TEST(QvxinfoAccuracy, HistogramsCountEveryQuotientAndWorstCasesReplay) {
    if (underEmulator())
        GTEST_SKIP() << "the full accuracy sweep is too slow under an emulator; it runs natively";
    const std::string csvFile =
        testing::TempDir() + "qvxinfo_test." + std::to_string(qvx::platform::processId()) + ".csv";
    // One run writes both the JSON and the CSV, so the two describe the same sweep and their
    // counts can be compared exactly.
    const JsonValue j = parsed(run(kInfo + " --accuracy --json --csv " + quoted(csvFile)));
    const JsonValue& acc = j["accuracy"];
    const int64_t divisors = acc["divisors"].integer();
    // 2^23 = 8388608 is the number of floats in [1, 2), one for each value of the 23 significand
    // bits, from 0x3F800000 to 0x3FFFFFFF.
    EXPECT_EQ(divisors, 1 << 23);
    const size_t dividends = acc["dividends"].items.size();
    ASSERT_GE(dividends, 4u);

    // CSV: path,name,dividend,ulps,count; the "all" rows per path.
    std::map<int64_t, std::map<std::string, int64_t>> csvAll;
    {
        // The stream holds its own copy of the text, so the file can be removed before the first
        // line is read, and a failing ASSERT below leaves nothing behind.
        std::istringstream csv(slurp(csvFile));
        std::remove(csvFile.c_str());
        std::string line;
        ASSERT_TRUE(std::getline(csv, line));
        EXPECT_EQ(line, "path,name,dividend,ulps,count");
        while (std::getline(csv, line)) {
            const std::vector<std::string> f = csvFields(line);
            ASSERT_EQ(f.size(), 5u) << line;
            // Rows for a single dividend are passed over. The ulps column stays text as the key,
            // so it can be compared directly with the text in the JSON histogram.
            if (f[2] == "all") csvAll[std::stoll(f[0])][f[3]] = std::stoll(f[4]);
        }
    }

    const JsonValue& paths = acc["paths"];
    ASSERT_EQ(paths.items.size(), qvx::kPathCount);
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const JsonValue& p = paths[i];
        SCOPED_TRACE(qvxtest::pathLabel(i));
        ASSERT_EQ(p["runs"].flag(), infoRunsPath(i));
        if (!infoRunsPath(i)) {
            // Uses count, since operator[] would insert an empty entry for the path and hide
            // whether the CSV had one.
            EXPECT_EQ(csvAll.count(i), 0u);
            continue;
        }
        EXPECT_EQ(p["status_name"].str(), "qvxStsOk");
        // Each dividend is divided by every divisor once. With 4 dividends the total would be 4 *
        // 8388608 = 33554432.
        EXPECT_EQ(histogramTotal(p), divisors * static_cast<int64_t>(dividends));
        ASSERT_EQ(p["per_dividend"].items.size(), dividends);
        for (const JsonValue& d : p["per_dividend"].items) EXPECT_EQ(histogramTotal(d), divisors);

        std::map<std::string, int64_t> fromJson;
        for (const JsonValue& h : p["histogram"].items)
            fromJson[h["ulps"].str()] = h["count"].integer();
        // Equality of the maps checks both the set of distances and their counts. A path with no
        // rows in the CSV shows up as an empty map and fails.
        EXPECT_EQ(csvAll[i], fromJson);

        const int64_t maxAbs = p["max_abs_ulps"].integer();
        for (const JsonValue& w : p["worst"].items) {
            const uint32_t divisor = patternOf(w["divisor"]), dividend = patternOf(w["dividend"]);
            const uint32_t got = patternOf(w["qvxidiv"]), want = patternOf(w["correct"]);
            SCOPED_TRACE(w["dividend"].str() + " / " + w["divisor"].str());
            // The reference is plain float division in this process, compared as bits so that a
            // difference in the sign of zero would count too.
            EXPECT_EQ(want,
                      qvxtest::bitsOf(qvxtest::floatOf(dividend) / qvxtest::floatOf(divisor)));
            EXPECT_EQ(got, replay(i, acc["layout"], divisor, dividend));
            // The sign is kept: a quotient one float above the correct one is +1, as with
            // 0x3F800001 against 0x3F800000, and one float below is -1.
            EXPECT_EQ(w["ulps"].integer(), ordinal(got) - ordinal(want));
            EXPECT_LE(std::llabs(w["ulps"].integer()), maxAbs);
        }
        // The list may be empty, and indexing its first entry needs this guard.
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
    // The shell's own lookup answers through its exit status, so nothing is emulated just to find
    // out whether the emulator exists.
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
        // Wide types that match %llx in the format below, whatever the width of the feature mask
        // type. The JSON values are cast to the same type before they are compared.
        unsigned long long enabled = 0, mask = 0;
        ASSERT_EQ(std::sscanf(probe.out.c_str(), "path=%u enabled=0x%llx status=%d mask=0x%llx",
                              &path, &enabled, &status, &mask),
                  4)
            << probe.out;

        const JsonValue& sel = info["selection"];
        // The path has to agree among three sources: the report, the library as the probe calls it
        // under the same emulation, and the table of models.
        EXPECT_EQ(sel["path"].integer(), path);
        EXPECT_EQ(sel["path"].integer(), m.path);
        EXPECT_EQ(sel["status"].integer(), status);
        EXPECT_EQ(static_cast<unsigned long long>(sel["enabled_features"].integer()), enabled);
        EXPECT_EQ(static_cast<unsigned long long>(info["features"]["mask"].integer()), mask);

        for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
            const JsonValue& p = info["division"]["paths"][i];
            // The mask here is the one the probe printed for the emulated processor, not this
            // machine's, because the two may differ in which paths they accept.
            EXPECT_EQ(p["runs"].flag(), setPathAccepts(mask, i)) << qvxtest::pathLabel(i);
            if (p["runs"].flag()) {
                EXPECT_EQ(p["status"].integer(), qvxStsOk);
            }
        }
    }
}

// --path N: the division (and with --accuracy the sweep) on that path
// alone; the selection is still the automatic one.
TEST(QvxinfoPath, ReportsOnThatPathAlone) {
    const Selection here = selectHere();
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        SCOPED_TRACE(qvxtest::pathLabel(i));
        if (!infoRunsPath(i)) continue;  // the refusal is checked under qemu
        const JsonValue j = parsed(run(kInfo + " --json --path " + std::to_string(i)));
        ASSERT_EQ(j["division"]["paths"].items.size(), 1u);
        // With --path the list holds one entry, so it is found at position 0 whichever path was
        // asked for; only its index field tells which one it is.
        const JsonValue& p = j["division"]["paths"][0];
        EXPECT_EQ(p["index"].integer(), i);
        EXPECT_TRUE(p["runs"].flag());
        EXPECT_EQ(p["status_name"].str(), "qvxStsOk");
        EXPECT_EQ(j["selection"]["path"].integer(), here.path);
    }
    // A plain return, not a skip: the checks above have already been made, and only the sweep is
    // left out under an emulator.
    if (underEmulator()) return;
    const JsonValue acc = parsed(run(kInfo + " --accuracy --json --path 0"));
    ASSERT_EQ(acc["accuracy"]["paths"].items.size(), 1u);
    EXPECT_EQ(acc["accuracy"]["paths"][0]["index"].integer(), 0);
    EXPECT_GT(histogramTotal(acc["accuracy"]["paths"][0]), 0);
}

TEST(QvxinfoEmulated, APathTheProcessorLacksIsRefused) {
    if (underEmulator()) GTEST_SKIP() << "already under an emulator";
    if (run("command -v qemu-x86_64").status != 0)
        GTEST_SKIP() << "qemu-x86_64 is not installed: no processor without AVX to ask";
    // Tried as a plain report and as a JSON sweep, because the refusal has to come before anything
    // is printed in both.
    for (const char* args : {" --path 5", " --path 5 --accuracy --json"}) {
        SCOPED_TRACE(args);
        // The Nehalem model has no AVX, which path 5 needs according to the message expected
        // below.
        const Outcome r = run("qemu-x86_64 -cpu Nehalem " + kInfo + args);
        // Status 3 sets a processor that cannot do what was asked apart from a usage error (2) and
        // from lost output (1).
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("path 5 avx cannot run on this processor (qvxStsCpuUnsupported)"),
                  std::string::npos)
            << r.err;
    }
}

// Output that cannot be written is an error in every mode: standard output
// on a full device or closed, and a CSV file on a full device.
TEST(QvxinfoOutput, LostOutputIsReportedAndFails) {
    const std::string csvFile =
        testing::TempDir() + "qvxinfo_lost." + std::to_string(qvx::platform::processId()) + ".csv";
    const struct {
        std::string args;
        bool slow;  // a sweep: natively only
    } kModes[] = {
        {"", false},
        {"--json", false},
        {"--help", false},
        {"--version", false},
        {"--special --json --path 0", false},
        {"--accuracy --path 0", true},
        {"--accuracy --json --path 0", true},
        {"--csv " + quoted(csvFile) + " --path 0", true},
    };
    for (const auto& m : kModes) {
        if (m.slow && underEmulator()) continue;
#if defined(_WIN32)
        // No full device on Windows; a standard output without a handle
        // stands for a closed one.
        SCOPED_TRACE(m.args + ", standard output closed");
        // Here the message is looked for in the text that the helper returns as out, since there
        // is no separate stderr file as there is in run().
        const qvxtest::ProcessResult r = qvxtest::runWithStdoutClosed(kInfo + " " + m.args);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.out.find("qvxinfo: cannot write standard output"), std::string::npos) << r.out;
#else
        // /dev/full can be opened but fails writes for lack of space, which buffered output may
        // notice only when it is flushed; ">&-" starts the process with no descriptor 1 at all.
        // Short outputs such as that of --version go through both.
        for (const char* sink : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(m.args + " " + sink);
            const Outcome r = run(kInfo + " " + m.args + " " + sink);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("qvxinfo: cannot write standard output"), std::string::npos)
                << r.err;
        }
#endif
    }
    // The CSV mode may leave its file behind even though the run fails. Removing a file that was
    // never created does no harm.
    std::remove(csvFile.c_str());
#if defined(_WIN32)
    std::printf(
        "no full device on Windows: lost output checked on a closed standard output only\n");
    return;
#endif
    if (underEmulator()) return;
    // Now standard output is intact and only the CSV target is full, so the run has to fail with
    // status 1 and still deliver its report.
    const Outcome r = run(kInfo + " --accuracy --path 0 --csv /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write '/dev/full'"), std::string::npos) << r.err;
    EXPECT_FALSE(r.out.empty()) << "the report itself is still printed";
}

// The build section names this library build; every JSON document carries
// the schema version.
TEST(QvxinfoBuild, NamesTheLibraryBuild) {
    const JsonValue j = parsed(run(kInfo + " --json"));
    EXPECT_EQ(j["schema_version"].integer(), 2);
    EXPECT_EQ(j["replay"].kind, JsonValue::Null) << "this processor's own division";
    const JsonValue& b = j["build"];
    // The library version comes from a call into the library and the header version from the macro
    // this test was compiled with; the two are reported, and checked, separately.
    EXPECT_EQ(b["library_version"].str(), qvxGetVersion());
    EXPECT_EQ(b["header_version"].str(), QVX_VERSION_STRING);
    // The pointer size of this test stands for the tool's, so both have to be built for the same
    // width: 8 bytes give 64.
    EXPECT_EQ(b["bits"].integer(), static_cast<int64_t>(sizeof(void*) * 8));
    EXPECT_TRUE(b["linkage"].str() == "static" || b["linkage"].str() == "shared");
    EXPECT_FALSE(b["compiler_version"].str().empty());
    // Every kernel file of the library is listed once, with the flag that
    // its instruction set needs beyond the baseline.
    std::set<std::string> files;
    for (const JsonValue& k : b["kernel_files"].items) {
        const std::string file = k["file"].str(), isa = k["isa"].str();
        // The second member of insert's result is false for a file already in the set, so an entry
        // listed twice fails here.
        EXPECT_TRUE(files.insert(file).second) << file;
        EXPECT_NE(file.find("_" + isa + ".cpp"), std::string::npos) << "named for its set";
        // Opening the file shows that the listed path exists relative to the source directory,
        // which therefore has to be present where the test runs.
        std::ifstream source(std::string(QVX_SOURCE_DIR) + "/" + file);
        EXPECT_TRUE(source.good()) << file;
        if (isa == "ssse3" || isa == "avx") {
            EXPECT_NE(k["flags"].str().find("-m" + isa), std::string::npos) << file;
        }
    }
    EXPECT_GE(files.size(), 6u);

    const Outcome v = run(kInfo + " --version");
    EXPECT_EQ(v.status, 0);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with that line, the line break included.
    EXPECT_EQ(v.out.rfind(std::string("qvxinfo ") + QVX_VERSION_STRING + "\n", 0), 0u) << v.out;
    EXPECT_NE(v.out.find(std::string("library qvx ") + qvxGetVersion()), std::string::npos);
    const Outcome t = run(kInfo);
    EXPECT_NE(t.out.find("\nBuild\n  Library version        " + std::string(qvxGetVersion())),
              std::string::npos)
        << t.out;
}

// --special: every cell replays in this process with the layout the report
// gives, and its comparison agrees with the two patterns.
TEST(QvxinfoSpecial, CellsReplayAndCompareAsReported) {
    const JsonValue j = parsed(run(kInfo + " --special --json"));
    const JsonValue& sp = j["special"];
    EXPECT_EQ(j["schema_version"].integer(), 2);
    const size_t classes = sp["classes"].items.size();
    ASSERT_GE(classes, 16u);
    // Cells refer to their operands by class name, and this map turns the names back into bit
    // patterns. The lookups below use at(), which throws on an unknown name instead of quietly
    // inserting pattern 0.
    std::map<std::string, uint32_t> patternOfClass;
    for (const JsonValue& c : sp["classes"].items)
        patternOfClass[c["name"].str()] = patternOf(c["pattern"]);
    const int32_t rowLength = static_cast<int32_t>(sp["layout"]["row_length"].integer());
    const int64_t element = sp["layout"]["element"].integer();
    const size_t align = static_cast<size_t>(sp["layout"]["alignment"].integer());
    float* d = static_cast<float*>(qvx::platform::alignedAlloc(align, size_t(rowLength) * 4));
    float* n = static_cast<float*>(qvx::platform::alignedAlloc(align, size_t(rowLength) * 4));
    float* q = static_cast<float*>(qvx::platform::alignedAlloc(align, size_t(rowLength) * 4));
    // Both tests mask off the sign bit, so +0 and -0 are both zeros and both infinities are
    // infinite. A NaN is neither: its bits are above 0x7F800000 once the sign is gone.
    const auto isZero = [](uint32_t u) { return (u & 0x7FFFFFFFu) == 0; };
    const auto isInf = [](uint32_t u) { return (u & 0x7FFFFFFFu) == 0x7F800000u; };

    ASSERT_EQ(sp["paths"].items.size(), qvx::kPathCount);
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const JsonValue& p = sp["paths"][i];
        SCOPED_TRACE(qvxtest::pathLabel(i));
        ASSERT_EQ(p["runs"].flag(), infoRunsPath(i));
        if (!infoRunsPath(i)) continue;
        ASSERT_EQ(p["cells"].items.size(), classes * classes);
        // Stays in force for all cells of this path and ends with the loop iteration, before the
        // next path is forced.
        qvxtest::ScopedPath forced(i);
        int64_t same = 0;
        for (const JsonValue& c : p["cells"].items) {
            const uint32_t divisor = patternOfClass.at(c["divisor"].str());
            const uint32_t dividend = patternOfClass.at(c["dividend"].str());
            const uint32_t got = patternOf(c["pattern"]), plain = patternOf(c["plain"]);
            SCOPED_TRACE(c["dividend"].str() + " / " + c["divisor"].str());
            // The whole row holds the same pair, as in the layout the report gives, and a single
            // element of the result is then compared.
            for (int32_t k = 0; k < rowLength; ++k) {
                d[k] = qvxtest::floatOf(divisor);
                n[k] = qvxtest::floatOf(dividend);
            }
            const qvxStatus s = qvxiDiv(d, rowLength * 4, n, rowLength * 4, q, rowLength * 4,
                                        QvxSize{rowLength, 1});
            EXPECT_EQ(got, qvxtest::bitsOf(q[element]));
            EXPECT_EQ(plain, qvxtest::bitsOf(n[element] / d[element]));
            EXPECT_EQ(c["status"].integer(), s);
            // The status is required in both directions: a divisor of either zero has to give it,
            // whatever the dividend, and no other divisor may.
            EXPECT_EQ(s == qvxStsZeroDivisor, isZero(divisor));

            const std::string kind = c["compare"].str();
            // "same" means identical bits, which is stricter than comparing floats: two NaNs with
            // different bits are not the same, and neither are +0 and -0.
            EXPECT_EQ(kind == "same", got == plain);
            same += kind == "same";
            if (kind == "ulps") {
                // A distance in ulps is meaningful only between finite, nonzero numbers, so every
                // other pairing has to be reported under a different kind.
                EXPECT_FALSE(isNanBits(got) || isNanBits(plain) || isZero(got) || isZero(plain) ||
                             isInf(got) || isInf(plain));
                EXPECT_EQ(c["ulps"].integer(), ordinal(got) - ordinal(plain));
            } else if (kind == "nan_for_number") {
                EXPECT_TRUE(isNanBits(got) && !isNanBits(plain));
            } else if (kind == "other_nan") {
                EXPECT_TRUE(isNanBits(got) && isNanBits(plain));
            } else if (kind == "zero_for_nonzero") {
                // An infinite plain quotient is allowed here as well: the kind only says that
                // qvxiDiv gave a zero where plain division gave a number that is not zero.
                EXPECT_TRUE(isZero(got) && !isZero(plain) && !isNanBits(plain));
            } else if (kind == "inf_for_finite") {
                EXPECT_TRUE(isInf(got) && !isInf(plain) && !isNanBits(plain));
            }
        }
        EXPECT_EQ(p["same"].integer(), same);
    }
    qvx::platform::alignedFree(d);
    qvx::platform::alignedFree(n);
    qvx::platform::alignedFree(q);
}

TEST(QvxinfoSpecial, TextAndMarkdownShowEveryPath) {
    // The line break in front ties each heading to the start of a line. The backtick belongs to
    // the Markdown form, where the name is set as code.
    const struct {
        const char* args;
        const char* before;  // a path's heading: before index, between index and name
        const char* between;
    } kForms[] = {{" --special", "\nPath ", " "}, {" --special --markdown", "\n## Path ", " `"}};
    for (const auto& f : kForms) {
        SCOPED_TRACE(f.args);
        const Outcome r = run(kInfo + f.args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
            const std::string head =
                f.before + std::to_string(i) + f.between + qvx::pathInfo(i).name;
            EXPECT_NE(r.out.find(head), std::string::npos) << head;
        }
    }
    EXPECT_EQ(run(kInfo + " --special --accuracy").status, 2);
    EXPECT_EQ(run(kInfo + " --markdown --json").status, 2);
}

// --daz and --ftz set MXCSR for both sides of each cell: plain division then
// reads denormal operands as zeros (dmin / 1 = +0) or writes denormal
// results as zeros (nmin / 3 = +0), and each cell also keeps the quotient
// the default run gives.
TEST(QvxinfoSpecial, DazAndFtzApplyToQvxiDivAndPlainDivisionAlike) {
    const JsonValue plainRun = parsed(run(kInfo + " --special --json --path 0"));
    std::map<std::string, std::string> byDefault;  // "dividend/divisor" -> pattern
    for (const JsonValue& c : plainRun["special"]["paths"][0]["cells"].items)
        byDefault[c["dividend"].str() + "/" + c["divisor"].str()] = c["pattern"].str();
    // 289 = 17 * 17, every pair of 17 classes. The map would be smaller if two cells had the same
    // names, so this also shows that the keys are unique.
    ASSERT_EQ(byDefault.size(), 289u);
    EXPECT_FALSE(plainRun["special"]["mxcsr"]["daz"].flag());

    const struct {
        const char* option;
        bool daz, ftz;
        const char* cell;  // dividend/divisor whose plain quotient the mode flushes to +0
    } kModes[] = {{" --daz", true, false, "dmin/1"}, {" --ftz", false, true, "nmin/3"}};
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.option);
        const Outcome r = run(kInfo + " --special --json --path 0" + m.option);
        // Has to come before parsed(), which expects status 0 and would count the missing mode as
        // a failure.
        if (r.status == 3) continue;  // the processor lacks the bit: said on stderr
        const JsonValue j = parsed(r);
        EXPECT_EQ(j["special"]["mxcsr"]["daz"].flag(), m.daz);
        EXPECT_EQ(j["special"]["mxcsr"]["ftz"].flag(), m.ftz);
        int flushed = 0;
        for (const JsonValue& c : j["special"]["paths"][0]["cells"].items) {
            const std::string cell = c["dividend"].str() + "/" + c["divisor"].str();
            // The value kept beside each cell has to match a separate run without the option,
            // which shows that the mode did not leak into that quotient.
            EXPECT_EQ(c["pattern_without_mode"].str(), byDefault.at(cell)) << cell;
            if (cell == m.cell) {
                EXPECT_EQ(c["plain"].str(), "0x00000000");
                ++flushed;
            }
        }
        // Without this count, a renamed or missing cell would leave the check inside the loop
        // unexecuted and the test would still pass.
        EXPECT_EQ(flushed, 1);
    }
}

// --all-exponents: every exponent's quotients are counted once, the CSV
// totals match the JSON ones, and at the exponent of [1, 2) the verdict
// agrees with the full sweep of that range.
TEST(QvxinfoAllExponents, CountsEveryQuotientAndAgreesWithTheFullSweep) {
    if (underEmulator())
        GTEST_SKIP() << "the every-exponent sweep is too slow under an emulator; it runs natively";
    const std::string csvFile =
        testing::TempDir() + "qvxinfo_exp." + std::to_string(qvx::platform::processId()) + ".csv";
    const JsonValue j =
        parsed(run(kInfo + " --all-exponents --json --path 0 --csv " + quoted(csvFile)));
    std::map<std::string, int64_t> csv;  // ulps column -> count, for every-exponent rows
    {
        std::istringstream in(slurp(csvFile));
        std::remove(csvFile.c_str());
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> f = csvFields(line);
            // The heading line also has five fields, but its third one is not "every-exponent", so
            // it is passed over. The run covers a single path, so adding up by the ulps column
            // alone mixes nothing.
            if (f.size() == 5 && f[2] == "every-exponent") csv[f[3]] += std::stoll(f[4]);
        }
    }
    const JsonValue& ex = j["all_exponents"];
    const int64_t perExponent = ex["significands_per_exponent"].integer() *
                                static_cast<int64_t>(j["accuracy"]["dividends"].items.size());
    ASSERT_EQ(ex["paths"].items.size(), 1u);
    const JsonValue& p = ex["paths"][0];
    ASSERT_TRUE(p["runs"].flag());
    // 255 is the number of biased exponents from 0 to 254, the ones that finite floats have; 255
    // itself marks infinities and NaNs.
    ASSERT_EQ(p["exponents"].items.size(), 255u);
    // Departures are a JSON object from name to count, so the sum goes over its members rather
    // than over items, as it would for an array.
    const auto departed = [](const JsonValue& t) {
        int64_t n = 0;
        for (const auto& kv : t["departures"].members) n += kv.second.integer();
        return n;
    };
    for (const JsonValue& e : p["exponents"].items) {
        SCOPED_TRACE(e["exponent"].str());
        EXPECT_EQ(e["quotients"].integer(), perExponent);
        // The three groups share out the quotients: each is within the bound, beyond it in ulps,
        // or a departure. One counted twice or not at all breaks the sum.
        EXPECT_EQ(e["within"].integer() + e["beyond_ulps"].integer() + departed(e), perExponent);
        // Biased exponent 127 is the range [1, 2), since 0x3F800000 >> 23 = 127, the range of the
        // full sweep. If that sweep found nothing more than 2 ulps off, no quotient at this
        // exponent may be outside the bound; otherwise nothing is claimed.
        if (e["biased"].integer() == 127 &&
            j["accuracy"]["paths"][0]["max_abs_ulps"].integer() <= 2) {
            EXPECT_EQ(e["within"].integer(), perExponent);
        }
    }
    EXPECT_EQ(p["quotients"].integer(), 255 * perExponent);
    int64_t csvTotal = 0;
    for (const auto& kv : csv) csvTotal += kv.second;
    EXPECT_EQ(csvTotal, p["quotients"].integer());
    // Departures appear in the CSV with their name in the ulps column. A name without a row reads
    // as 0 through operator[], so a departure that never happened may be left out of the CSV.
    for (const auto& kv : p["departures"].members)
        EXPECT_EQ(csv[kv.first], kv.second.integer()) << kv.first;
}

}  // namespace
