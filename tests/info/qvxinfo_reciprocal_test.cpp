// qvxinfo's reciprocal options as a process: the demo's quotient replayed
// with the exact reciprocal and with the development machine's capture, a
// file that cannot be loaded, the comparison of two, and the capture with
// its proof (here; refused under an emulator, whose reciprocal is exact).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <qvx/replay.h>

#include "tests/info/mini_json.h"
#include "tests/replay/synthetic_rcp.h"
#include "tests/support/run_process.h"

namespace {

const std::string kInfo = qvxtest::underTestEmulator(QVXINFO_PATH);
const std::string kData = QVX_SOURCE_DIR "/data/reciprocals/";

bool underEmulator() {
    const char* e = std::getenv("QVX_TEST_EMULATOR");
    return e && *e;
}
bool underValgrind() {
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "vgpreload");
}
// The sweeps of all 2^23 or 2^32 inputs: in the one stage built for them
// (tests/info/CMakeLists.txt), natively.
bool exhaustiveHere() {
#ifdef QVX_TEST_EXHAUSTIVE
    const bool built = true;
#else
    const bool built = false;
#endif
    return built && !underValgrind();
}

// The demo's quotient of path p in the text report.
std::string demoPattern(const std::string& out, int p) {
    std::smatch m;
    const std::regex line("\\n  " + std::to_string(p) + " +[a-z0-9-]+ +(0x[0-9A-F]{8})");
    return std::regex_search(out, m, line) ? m[1].str() : "missing";
}

bool replayRuns() {
    float d = 1, n = 1, q = 0;
    return qvxDivVecReplay(0, qvxReciprocalExact(), nullptr, &d, &n, &q, 1) == qvxStsOk;
}

TEST(QvxinfoReciprocal, TheDemoReplaysWithEachProcessorsReciprocal) {
    if (!replayRuns()) GTEST_SKIP() << "the replay needs SSE2, which this processor lacks";
    // The exact reciprocal: 62.500004 on the reciprocal paths, 62.5 where a
    // one-element row is divided exactly; the capture: 62.5 everywhere.
    const struct {
        std::string file;
        const char* want[6];
    } cases[] = {
        {"exact",
         {"0x427A0001", "0x427A0001", "0x427A0000", "0x427A0000", "0x427A0001", "0x427A0001"}},
        {kData + "exact.qvxrcp",
         {"0x427A0001", "0x427A0001", "0x427A0000", "0x427A0000", "0x427A0001", "0x427A0001"}},
        {kData + "cpuid-00a00f11.qvxrcp",
         {"0x427A0000", "0x427A0000", "0x427A0000", "0x427A0000", "0x427A0000", "0x427A0000"}},
    };
    for (const auto& c : cases) {
        const qvxtest::ProcessResult r =
            qvxtest::runProcess(kInfo + " --reciprocal " + qvxtest::quotedPath(c.file));
        ASSERT_EQ(r.exitStatus, 0) << c.file;
        EXPECT_NE(r.out.find("through the replay of each path"), std::string::npos) << c.file;
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(demoPattern(r.out, p), c.want[p]) << c.file << ", path " << p;
    }
}

// A saved report says what it replayed: by name, the installed file (the
// build tree keeps one as an installation does), with the identification
// data/reciprocals/README.md gives for it; its sections say "replay".
TEST(QvxinfoReciprocal, ReportsNameTheReciprocalTheyReplay) {
    if (!replayRuns()) GTEST_SKIP() << "the replay needs SSE2, which this processor lacks";
    const std::string suffix = "share/qvx/reciprocals/cpuid-00a00f11.qvxrcp";
    for (const char* args : {" --json", " --special --json"}) {
        const qvxtest::ProcessResult r =
            qvxtest::runProcess(kInfo + " --reciprocal cpuid-00a00f11" + args);
        ASSERT_EQ(r.exitStatus, 0) << args;
        const qvxtest::JsonValue j = qvxtest::JsonReader::parse(r.out);
        const qvxtest::JsonValue& rp = j["replay"];
        EXPECT_EQ(rp["reciprocal"].str(), "cpuid-00a00f11");
        const std::string file = rp["file"].str();
        EXPECT_EQ(file.substr(file.size() - std::min(file.size(), suffix.size())), suffix);
        EXPECT_EQ(rp["kind"].str(), "table");
        EXPECT_EQ(rp["vendor_words"]["ebx"].str(), "0x68747541");
        EXPECT_EQ(rp["vendor_words"]["edx"].str(), "0x69746E65");
        EXPECT_EQ(rp["vendor_words"]["ecx"].str(), "0x444D4163");
        EXPECT_EQ(rp["signature"].str(), "0x00A00F11");
        EXPECT_EQ(rp["family"].integer(), 0x19);
        EXPECT_EQ(rp["model"].integer(), 1);
        EXPECT_EQ(rp["stepping"].integer(), 1);
        EXPECT_FALSE(rp["brand"].str().empty());
    }
    const qvxtest::JsonValue exact =
        qvxtest::JsonReader::parse(qvxtest::runProcess(kInfo + " --reciprocal exact --json").out);
    EXPECT_EQ(exact["replay"]["kind"].str(), "exact");
    EXPECT_EQ(exact["replay"]["file"].kind, qvxtest::JsonValue::Null);

    const qvxtest::ProcessResult text =
        qvxtest::runProcess(kInfo + " --reciprocal cpuid-00a00f11 --special --path 0");
    ASSERT_EQ(text.exitStatus, 0);
    EXPECT_NE(text.out.find("reciprocal: cpuid-00a00f11 ("), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("signature 0x00A00F11: family 0x19"), std::string::npos);
    EXPECT_NE(text.out.find("\nReplay of path 0 "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\nPath 0 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("through the replay of qvxiDiv"), std::string::npos);
}

TEST(QvxinfoReciprocal, AFileThatCannotBeLoadedEndsTheProgram) {
    const qvxtest::ProcessResult missing =
        qvxtest::runProcess(kInfo + " --reciprocal no/such/file.qvxrcp 2>&1");
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.out.find("qvxStsRcpFileError"), std::string::npos) << missing.out;
    // A name that no installed file has.
    const qvxtest::ProcessResult unnamed =
        qvxtest::runProcess(kInfo + " --reciprocal cpuid-00000000 2>&1");
    EXPECT_EQ(unnamed.exitStatus, 1);
    EXPECT_NE(unnamed.out.find("'cpuid-00000000'"), std::string::npos) << unnamed.out;
    // Not a reciprocal file at all: the README.
    const qvxtest::ProcessResult other = qvxtest::runProcess(
        kInfo + " --reciprocal " + qvxtest::quotedPath(QVX_SOURCE_DIR "/README.md") + " 2>&1");
    EXPECT_EQ(other.exitStatus, 1);
    EXPECT_NE(other.out.find("qvxStsRcpBadFormat"), std::string::npos) << other.out;
}

TEST(QvxinfoReciprocal, ComparesTwoReciprocalsPathByPath) {
    if (underEmulator() || !exhaustiveHere())
        GTEST_SKIP() << "2^26 quotients twice per path: in the 64-bit GCC stage only";
    const qvxtest::ProcessResult r =
        qvxtest::runProcess(kInfo + " --compare-reciprocal exact " +
                            qvxtest::quotedPath(kData + "cpuid-00a00f11.qvxrcp"));
    ASSERT_EQ(r.exitStatus, 0);
    // Paths 0, 1 and 4 share their kernel, 2 and 3 theirs: equal counts.
    std::string counts[6];
    for (int p = 0; p < 6; ++p) {
        std::smatch m;
        const std::regex line("Path " + std::to_string(p) + " [a-z0-9-]+: ([0-9]+) of 67108864");
        ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
        counts[p] = m[1].str();
        EXPECT_NE(counts[p], "0") << "path " << p;
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[0], counts[4]);
    EXPECT_EQ(counts[2], counts[3]);
    const qvxtest::ProcessResult same = qvxtest::runProcess(
        kInfo + " --compare-reciprocal exact " + qvxtest::quotedPath(kData + "exact.qvxrcp"));
    EXPECT_EQ(same.out.find("quotients differ (0.00 %)") != std::string::npos, true) << same.out;
}

// The capture proves all 2^32 inputs of each form: here only, natively.
TEST(QvxinfoReciprocal, CaptureWritesAProvedFileOrNothing) {
    QvxReciprocal* probe = nullptr;
    const bool tabular = qvxReciprocalCapture(&probe) == qvxStsOk;
    qvxReciprocalFree(probe);
    // The refusal is quick; the proof of a table is not.
    if (tabular && !exhaustiveHere())
        GTEST_SKIP() << "2^32 inputs per form: in the 64-bit GCC stage only";
    const std::string file = testing::TempDir() + "qvxinfo_capture." + std::to_string(getpid());
    std::remove(file.c_str());
    const qvxtest::ProcessResult r =
        qvxtest::runProcess(kInfo + " --capture-reciprocal " + qvxtest::quotedPath(file) + " 2>&1");
    // Again over the file just written: it says it replaced one.
    const qvxtest::ProcessResult again =
        tabular ? qvxtest::runProcess(kInfo + " --capture-reciprocal " + qvxtest::quotedPath(file) +
                                      " 2>&1")
                : r;
    QvxReciprocal* written = nullptr;
    const qvxStatus loaded = qvxReciprocalLoadFile(file.c_str(), &written);
    std::remove(file.c_str());
    QvxReciprocal* here = nullptr;
    if (qvxReciprocalCapture(&here) != qvxStsOk) {
        // An emulator's reciprocal: refused, and no file.
        EXPECT_EQ(r.exitStatus, 1) << r.out;
        EXPECT_NE(r.out.find("qvxStsRcpNotTabular"), std::string::npos) << r.out;
        EXPECT_EQ(loaded, qvxStsRcpFileError);
        return;
    }
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.out.find("on all 2^32 inputs"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes, a new file)"), std::string::npos) << r.out;
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_NE(again.out.find(" bytes, replacing the file that was there)"), std::string::npos)
        << again.out;
    ASSERT_EQ(loaded, qvxStsOk);
    EXPECT_EQ(qvxReciprocalSameResults(written, here), 1);
    qvxReciprocalFree(written);
    qvxReciprocalFree(here);
}

// A file's identification is the file's to choose: its vendor words and
// brand reach the terminal escaped (printable ASCII as is, backslash and
// quote escaped, any other byte as \xHH), so that no file can write
// escape sequences or lines of its own.
TEST(QvxinfoReciprocal, AFilesStringsArePrintedEscaped) {
    std::vector<unsigned char> f =
        qvxtest::tableFileBytes(qvxtest::syntheticEntry, qvxtest::kSyntheticZeroFrom);
    const char vendor[12] = {'\x1b', '[', '3', '1', 'm', '\n', 'A', '\0', '\\', '"', '\x7f', 'z'};
    std::memcpy(f.data() + 24, vendor, 12);
    const char brand[] = "\x1b]0;title\x07\r\nforged line\xff\\\"";
    std::memset(f.data() + 46, 0, 48);
    std::memcpy(f.data() + 46, brand, sizeof brand - 1);
    qvxtest::resealChecksum(f);
    const std::string file = testing::TempDir() + "qvxinfo_hostile." + std::to_string(getpid());
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    const std::string quoted = qvxtest::quotedPath(file), rcp = " --reciprocal " + quoted;
    const qvxtest::ProcessResult text = qvxtest::runProcess(kInfo + rcp);
    const qvxtest::ProcessResult json = qvxtest::runProcess(kInfo + rcp + " --json");
    // The comparison prints the identity too; its sweep is slow where emulated.
    const qvxtest::ProcessResult compared =
        underEmulator() || underValgrind()
            ? text
            : qvxtest::runProcess(kInfo + " --compare-reciprocal " + quoted + " exact");
    std::remove(file.c_str());
    for (const qvxtest::ProcessResult* r : {&text, &compared}) {
        ASSERT_EQ(r->exitStatus, 0) << r->out;
        EXPECT_NE(r->out.find("(\"\\x1B[31m\\x0AA\\x00\\\\\\\"\\x7Fz\")\n"), std::string::npos)
            << r->out;
        EXPECT_NE(
            r->out.find("  brand: \"\\x1B]0;title\\x07\\x0D\\x0Aforged line\\xFF\\\\\\\"\"\n"),
            std::string::npos)
            << r->out;
        for (char c : r->out) {
            const unsigned char u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u == '\n' || (u >= 0x20 && u <= 0x7E)) << "a raw byte " << int(u);
        }
        EXPECT_EQ(r->out.find("\nforged line"), std::string::npos);
    }
    // JSON: the same bytes as \u escapes (Latin-1 above 0x7E), which the
    // parser reads back to the brand.
    ASSERT_EQ(json.exitStatus, 0) << json.out;
    for (char c : json.out) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u == '\n' || (u >= 0x20 && u <= 0x7E)) << "a raw byte in JSON " << int(u);
    }
    // The file's words, little-endian from the bytes above, each under its
    // register's name.
    for (const char* word :
         {"\"ebx\": \"0x31335B1B\"", "\"edx\": \"0x00410A6D\"", "\"ecx\": \"0x7A7F225C\""})
        EXPECT_NE(json.out.find(word), std::string::npos) << word << " not in\n" << json.out;
    EXPECT_NE(json.out.find("\\u001b]0;title\\u0007\\u000d\\u000aforged line\\u00ff\\\\\\\""),
              std::string::npos)
        << json.out;
}

// A path the capture cannot be written to is refused before the capture
// and its proof, and stays as it was.
TEST(QvxinfoReciprocal, CaptureRefusesAnUnwritablePathFirst) {
    const std::string folder =
        testing::TempDir() + "qvxinfo_unwritable." + std::to_string(getpid());
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    struct Case {
        std::string path, why;
    };
    std::vector<Case> cases = {
        {folder, "not a regular file"},
        {folder + "/missing/r.qvxrcp", "its folder cannot be written"},
    };
#if !defined(_WIN32)
    cases.push_back({"/dev/null", "not a regular file"});
#endif
    for (const Case& c : cases) {
        const qvxtest::ProcessResult r = qvxtest::runProcess(kInfo + " --capture-reciprocal " +
                                                             qvxtest::quotedPath(c.path) + " 2>&1");
        EXPECT_EQ(r.exitStatus, 1) << c.path;
        // An emulator may print warnings of its own first; Windows' standard
        // error ends lines with CR LF.
        std::string out = r.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        const std::string want =
            "qvxinfo: cannot write '" + c.path + "': " + c.why + "; nothing captured\n";
        EXPECT_TRUE(out.size() >= want.size() &&
                    out.compare(out.size() - want.size(), want.size(), want) == 0)
            << r.out;
        EXPECT_EQ(r.out.find("Captured"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove(folder);
}

}  // namespace
