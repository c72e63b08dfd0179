// qvxinfo: what the library sees on this processor and what each code path
// makes of the demo's division; with --accuracy, how far every path's
// quotients lie from the correctly rounded ones.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <qvx/codepath.h>

#include "core/platform.h"
#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/exponents.h"
#include "tools/qvxinfo/report.h"
#include "tools/qvxinfo/special.h"
#include "tools/qvxinfo/text_format.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "Usage: qvxinfo [--json] [--path N]\n"
        "               [--accuracy [--all-exponents] [--csv FILE] | --special [--markdown]]\n"
        "       qvxinfo --version | --help\n"
        "\n"
        "Shows what the qvx library sees on this processor and how each of its\n"
        "code paths rounds.\n"
        "\n"
        "Without options it prints:\n"
        "  - the vendor identification (the 12 characters of CPUID leaf 0, from\n"
        "    EBX, EDX and ECX) and the family, model and stepping of CPUID leaf 1\n"
        "    (effective values, with the base and extended fields);\n"
        "  - the library's feature mask (qvxGetCpuFeatures), each bit with its\n"
        "    name, and whether the operating system saves the AVX register state;\n"
        "  - the automatic selection (qvxSelectCodePath): path index and name,\n"
        "    its status by name and description, and the enabled features it\n"
        "    stored;\n"
        "  - the processor's approximate reciprocal of 204 (RCPPS), as a bit\n"
        "    pattern and a value, where the processor has SSE;\n"
        "  - 12750 / 204 through qvxiDiv on every code path this processor can\n"
        "    run, as a bit pattern and in the demo's %%f form. The exact quotient\n"
        "    is 62.5 (0x427A0000). Paths whose instructions the processor lacks\n"
        "    are listed but not run. Paths 0 and 1 share one implementation.\n"
        "  - how the library was built: its version (qvxGetVersion), static or\n"
        "    shared, 32- or 64-bit, the compiler, the build type, and the\n"
        "    instruction-set flags of each kernel file.\n"
        "\n"
        "Options:\n"
        "  --json        print the same as one JSON document\n"
        "  --accuracy    instead, divide every divisor with a significand in\n"
        "                [1, 2) (2^23 values) by a set of dividends on every path\n"
        "                this processor can run, through qvxiDiv in large images,\n"
        "                and compare each quotient with the correctly rounded one:\n"
        "                a histogram of the differences (dispatched minus correct,\n"
        "                in units in the last place), per path and per dividend,\n"
        "                and the worst cases as bit patterns. Uses all processors;\n"
        "                shows progress on standard error when it is a terminal.\n"
        "                With --json, the report is one JSON document.\n"
        "  --all-exponents\n"
        "                with --accuracy (implies it): also divide by divisors over\n"
        "                every exponent (denormals to 2^127, 4096 sampled\n"
        "                significands each) and show, per path, the exponent ranges\n"
        "                where the quotients stay within 2 ulps of the correctly\n"
        "                rounded ones and how they depart elsewhere; the totals are\n"
        "                also in --json and --csv\n"
        "  --csv FILE    with --accuracy (implies it): also write the histograms\n"
        "                to FILE as CSV (path,name,dividend,ulps,count; the rows\n"
        "                with dividend \"all\" sum over the dividends; with\n"
        "                --all-exponents, rows with dividend \"every-exponent\")\n"
        "  --special     instead, divide every class of special and edge values\n"
        "                (zeros, denormals, the smallest normal, 1, ordinary values,\n"
        "                values near 2^126 and 2^127, FLT_MAX, infinities, quiet and\n"
        "                signalling NaNs) by every class on every path this processor\n"
        "                can run: each quotient's bit pattern, how it compares with\n"
        "                plain division and the call's status. With --json, one\n"
        "                JSON document\n"
        "  --markdown    with --special (implies it): the matrices as Markdown,\n"
        "                as in docs/special-values.md\n"
        "  --path N      report on path N (0 to 5) alone, forced with\n"
        "                qvxSetCodePathIndex: its division, and with --accuracy\n"
        "                its accuracy; the automatic selection is still shown\n"
        "  --version     print the versions of qvxinfo and the library, and how\n"
        "                the library was built\n"
        "  -h, --help    show this text\n"
        "\n"
        "Exit status: 0 on success, 1 when standard output or a file cannot\n"
        "be written, 2 for a usage error, 3 when the path that --path names\n"
        "cannot run on this processor.\n");
}

int usageError(const char* msg, const char* arg) {
    std::fprintf(stderr, "qvxinfo: %s '%s'\nTry 'qvxinfo --help' for more information.\n", msg,
                 arg);
    return 2;
}

// Everything goes to standard output through stdio, so one check at the
// end sees every failed write: the error flag stays set, and the close
// writes what is still buffered. Output that is lost must not look like
// success to a script.
int finishOutput(int status) {
    const bool failed = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 || failed) {
        // A write that failed earlier may have left nothing for the close.
        std::fprintf(stderr, "qvxinfo: cannot write standard output: %s\n",
                     errno ? std::strerror(errno) : "write error");
        return status ? status : 1;
    }
    return status;
}

// "0" to "5" only: a path index, written as plain digits.
bool parsePath(const char* s, int32_t* path) {
    if (!*s) return false;
    for (const char* c = s; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    const long v = std::strtol(s, nullptr, 10);
    if (std::strlen(s) > 2 || v >= qvxinfo::pathCount()) return false;
    *path = static_cast<int32_t>(v);
    return true;
}

// The path a run is limited to must run here; qvxSetCodePathIndex decides.
int checkPath(int32_t path) {
    const qvxStatus s = qvxSetCodePathIndex(path);
    if (s == qvxStsOk) return 0;
    std::fprintf(stderr,
                 "qvxinfo: path %" PRId32 " %s cannot run on this processor (%s): it needs %s\n",
                 path, qvxGetCodePathName(path), qvxinfo::statusName(s),
                 qvxinfo::featureLabels(qvxGetCodePathRequirements(path)).c_str());
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    qvx::platform::writeLineEndsAsIs(stdout);  // the same bytes on every platform
    bool json = false, accuracy = false, special = false, markdown = false, exponents = false;
    const char* csv = nullptr;
    int32_t only = qvxinfo::kAllPaths;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--json")) {
            json = true;
        } else if (!std::strcmp(a, "--accuracy")) {
            accuracy = true;
        } else if (!std::strcmp(a, "--all-exponents")) {
            accuracy = exponents = true;
        } else if (!std::strcmp(a, "--special")) {
            special = true;
        } else if (!std::strcmp(a, "--markdown")) {
            special = markdown = true;
        } else if (!std::strcmp(a, "--csv")) {
            if (i + 1 >= argc) return usageError("missing file name after", a);
            csv = argv[++i];
            accuracy = true;
        } else if (!std::strncmp(a, "--csv=", 6) && a[6]) {
            csv = a + 6;
            accuracy = true;
        } else if (!std::strcmp(a, "--path") || !std::strncmp(a, "--path=", 7)) {
            const char* v = a[6] == '=' ? a + 7 : nullptr;
            if (!v) {
                if (i + 1 >= argc) return usageError("missing path index after", a);
                v = argv[++i];
            }
            if (!parsePath(v, &only)) return usageError("path index must be 0 to 5, not", v);
        } else if (!std::strcmp(a, "--version")) {
            qvxinfo::printVersion();
            return finishOutput(0);
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            return finishOutput(0);
        } else if (a[0] == '-') {
            return usageError("unknown option", a);
        } else {
            return usageError("unexpected argument", a);
        }
    }

    if (special && accuracy) return usageError("choose one of --accuracy and", "--special");
    if (markdown && json) return usageError("choose one of --json and", "--markdown");
    if (only != qvxinfo::kAllPaths) {
        if (const int status = checkPath(only)) return status;
    }

    if (special) {
        const std::vector<qvxinfo::PathSpecial> sp = qvxinfo::runSpecial(only);
        if (json)
            qvxinfo::printSpecialJson(sp);
        else if (markdown)
            qvxinfo::printSpecialMarkdown(sp);
        else
            qvxinfo::printSpecialText(sp);
        return finishOutput(0);
    }

    if (!accuracy) {
        const qvxinfo::Report r = qvxinfo::gather(only);
        if (json)
            qvxinfo::printJson(r);
        else
            qvxinfo::printText(r);
        return finishOutput(0);
    }

    const std::vector<qvxinfo::PathAccuracy> acc = qvxinfo::runAccuracy(only);
    std::vector<qvxinfo::PathExponents> ex;
    if (exponents) ex = qvxinfo::runExponents(only);
    if (json)
        qvxinfo::printAccuracyJson(acc, ex.empty() ? nullptr : &ex);
    else
        qvxinfo::printAccuracyText(acc);
    if (!json && !ex.empty()) qvxinfo::printExponentsText(ex);
    int status = 0;
    if (csv && !qvxinfo::writeAccuracyCsv(csv, acc, ex.empty() ? nullptr : &ex)) {
        std::fprintf(stderr, "qvxinfo: cannot write '%s': %s\n", csv, std::strerror(errno));
        status = 1;
    }
    return finishOutput(status);
}
