// docs/special-values.md is qvxinfo's --special --markdown from the
// development machine. Its values depend on that processor, its structure
// must not: the committed file has to look as qvxinfo writes it today.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A path's section ("## Path N `name`" to the next heading), reduced to what
// does not depend on the processor: the matrix's row labels and widths, and
// the headings. The list of departures and the count of equal cells are
// values, so they go.
std::string skeletonOf(const std::vector<std::string>& lines, size_t from, size_t to) {
    std::string s;
    bool inDepartures = false;
    for (size_t i = from; i < to; ++i) {
        const std::string& l = lines[i];
        if (l.rfind("Where it departs", 0) == 0 || l.rfind("What ", 0) == 0) inDepartures = true;
        if (l.empty()) {
            if (inDepartures && i > from && !lines[i - 1].empty() && lines[i - 1][0] == '|')
                inDepartures = false;
            continue;
        }
        if (inDepartures) continue;
        if (l[0] == '|') {
            const size_t label = l.find('|', 1);
            s += l.substr(0, label) + " cells " +
                 std::to_string(std::count(l.begin(), l.end(), '|')) + "\n";
        } else if (l.find(" quotients as plain division.") != std::string::npos) {
            s += "N" + l.substr(l.find(" of ")) + "\n";
        } else {
            s += l + "\n";
        }
    }
    return s;
}

struct Sections {
    std::string head;                    // everything before the first path
    std::vector<std::string> heads;      // "## Path N `name`", "## Under DAZ", ...
    std::vector<std::string> skeletons;  // empty for a path that did not run
};

Sections sectionsOf(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    std::vector<size_t> starts;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("## ", 0) == 0 || lines[i].rfind("### Path ", 0) == 0)
            if (lines[i] != "## Classes") starts.push_back(i);
    starts.push_back(lines.size());
    Sections s;
    for (size_t i = 0; i < starts[0]; ++i) s.head += lines[i] + "\n";
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        s.heads.push_back(lines[starts[k]]);
        const std::string sk = skeletonOf(lines, starts[k] + 1, starts[k + 1]);
        s.skeletons.push_back(sk.find("Not run") == std::string::npos ? sk : "");
    }
    return s;
}

TEST(SpecialValuesDoc, HasTheStructureQvxinfoWrites) {
    std::ifstream in(std::string(QVX_SOURCE_DIR) + "/docs/special-values.md");
    ASSERT_TRUE(in.good()) << "docs/special-values.md is missing: scripts/make-special-values.sh";
    std::stringstream committed;
    committed << in.rdbuf();
    // As scripts/make-special-values.sh writes it: by default, then under
    // denormals-are-zero and under flush-to-zero.
    // Where the processor lacks one of them (exit status 3), the default
    // part alone is compared.
    std::string written, kept = committed.str();
    for (const char* mode : {"", " --daz", " --ftz"}) {
        const qvxtest::ProcessResult r = qvxtest::runProcess(
            qvxtest::underTestEmulator(QVXINFO_PATH) + " --special --markdown" + mode);
        if (*mode && r.exitStatus == 3) {
            for (std::string* text : {&kept, &written}) {
                const size_t at = text->find("\n## Under ");
                if (at != std::string::npos) text->resize(at + 1);
            }
            break;
        }
        ASSERT_EQ(r.exitStatus, 0) << mode;
        written += (*mode ? "\n" : "") + r.out;
    }

    const Sections doc = sectionsOf(kept), now = sectionsOf(written);
    const char* regenerate = "regenerate it with scripts/make-special-values.sh";
    EXPECT_EQ(doc.head, now.head) << regenerate;
    ASSERT_EQ(doc.heads, now.heads) << regenerate;
    for (size_t k = 0; k < doc.heads.size(); ++k) {
        SCOPED_TRACE(doc.heads[k]);
        EXPECT_FALSE(doc.skeletons[k].empty()) << "the committed file has every path run";
        // A path this processor cannot run has no matrix to compare.
        if (!now.skeletons[k].empty()) {
            EXPECT_EQ(doc.skeletons[k], now.skeletons[k]) << regenerate;
        }
    }
}

}  // namespace
