// The emulated processors of tests/emulated/cpus.tsv and what the library
// must make of each, the path resolved through the registry by its name.
#ifndef QVX_TESTS_EMULATED_CPUS_H
#define QVX_TESTS_EMULATED_CPUS_H

#include <cstdint>
#include <string>
#include <vector>

#include <qvx/codepath.h>

namespace qvxtest {

struct EmulatedCpu {
    std::string cpu;            // the emulator's -cpu argument
    bool checked32, checked64;  // selection and demo checked in these builds
    bool suite32, suite64;      // the whole suite runs in these builds
    std::string pathName;
    uint32_t path;  // qvx::kPathCount where the name is not a registered path
    QvxFeatureMask enabled;
    qvxStatus status, division;
};

enum class EmulatedRows { Checked64, Suite64 };
// The rows for the 64-bit build: every one checked there, or those whose
// suite runs there. Unreadable files and malformed rows fail the test.
std::vector<EmulatedCpu> emulatedCpus(EmulatedRows rows);
// Every row, whatever its builds.
std::vector<EmulatedCpu> allEmulatedCpus();

}  // namespace qvxtest

#endif
