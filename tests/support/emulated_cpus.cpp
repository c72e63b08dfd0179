/*
 * Reads the tab-separated processor list into rows, then narrows them to those wanted for the
 * 64-bit build. Problems with the file or a row's shape are recorded as test failures without
 * stopping the caller, which still gets the rows that could be read.
 */
#include "tests/support/emulated_cpus.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "dispatch/codepath_state.h"

namespace qvxtest {
namespace {

// Compares whole items between commas: "32,64" has the width 64, while "164" does not.
bool hasWidth(const std::string& list, const char* width) {
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, ',');)
        if (w == width) return true;
    return false;
}

}  // namespace

std::vector<EmulatedCpu> allEmulatedCpus() {
    std::vector<EmulatedCpu> rows;
    std::ifstream in(QVX_EMULATED_CPUS_FILE);
    if (!in) {
        ADD_FAILURE() << "cannot read " << QVX_EMULATED_CPUS_FILE;
        return rows;
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        // getline yields no item after a final tab, so a row whose last field is empty counts six
        // and is rejected.
        if (f.size() != 7) {
            ADD_FAILURE() << "cpus.tsv: not 7 fields: " << line;
            continue;
        }
        EmulatedCpu c;
        c.cpu = f[0];
        c.checked32 = hasWidth(f[1], "32"), c.checked64 = hasWidth(f[1], "64");
        c.suite32 = hasWidth(f[2], "32"), c.suite64 = hasWidth(f[2], "64");
        c.pathName = f[3];
        // Stays at this value if no registered name matches. Such a row is reported but still
        // returned, so check path before using it as an index.
        c.path = qvx::kPathCount;
        for (uint32_t i = 0; i < qvx::kPathCount; ++i)
            if (c.pathName == qvx::pathInfo(i).name) c.path = i;
        if (c.path == qvx::kPathCount) ADD_FAILURE() << "cpus.tsv: no path named " << c.pathName;
        // Read as hexadecimal, with or without a 0x prefix. Text that is no number throws.
        c.enabled = std::stoull(f[4], nullptr, 16);
        c.status = std::stoi(f[5]);
        c.division = std::stoi(f[6]);
        rows.push_back(c);
    }
    return rows;
}

std::vector<EmulatedCpu> emulatedCpus(EmulatedRows which) {
    std::vector<EmulatedCpu> rows;
    for (const EmulatedCpu& c : allEmulatedCpus())
        if (which == EmulatedRows::Suite64 ? c.suite64 : c.checked64) rows.push_back(c);
    return rows;
}

}  // namespace qvxtest
