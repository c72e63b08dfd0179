// qvxinfo: what the library sees on this processor and what each code path
// makes of the demo's division; with --accuracy, how far every path's
// quotients lie from the correctly rounded ones.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include <qvx/codepath.h>
#include <qvx/fp_env.h>

#include "support/platform.h"
#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/exponents.h"
#include "tools/qvxinfo/reciprocal_cmd.h"
#include "tools/qvxinfo/report.h"
#include "tools/qvxinfo/special.h"
#include "tools/qvxinfo/text_format.h"

namespace {

// Every option, in the order --help lists them. A new option is one entry
// here (its help text included) and one case in parseOptions; the help
// text, getopt_long's table and the checks of the manual page and
// docs/qvxinfo.md follow from it.
enum OptionId : int {
    // The help option's id is its short letter; the others start at 256, above any character, so
    // they cannot clash with a short option or with the '?' and ':' that getopt_long returns for
    // errors. optionHead relies on the same split.
    kOptHelp = 'h',
    kOptJson = 256,
    kOptAccuracy,
    kOptAllExponents,
    kOptCsv,
    kOptSpecial,
    kOptMarkdown,
    kOptDaz,
    kOptFtz,
    kOptPath,
    kOptReciprocal,
    kOptCaptureReciprocal,
    kOptCompareReciprocal,
    kOptVersion,
};

// One row describes an option for both the parser and the help text. The name keeps its two dashes
// because messages print it as it is; parseOptions skips them when it fills getopt_long's table.
struct OptionSpec {
    const char* name;  // the long name, "--json"
    OptionId id;
    const char* value;  // the value's placeholder ("FILE"), or nullptr for none
    const char* help;   // lines of help text, each ending in '\n'
};

const OptionSpec kOptions[] = {
    {"--json", kOptJson, nullptr, "print the same as one JSON document\n"},
    {"--accuracy", kOptAccuracy, nullptr,
     "instead, divide every divisor with a significand in\n"
     "[1, 2) (2^23 values) by a set of dividends on every path\n"
     "this processor can run, through qvxiDiv in large images,\n"
     "and compare each quotient with the correctly rounded one:\n"
     "a histogram of the differences (dispatched minus correct,\n"
     "in units in the last place), per path and per dividend,\n"
     "and the worst cases as bit patterns. Uses all processors;\n"
     "shows progress on standard error when it is a terminal.\n"
     "With --json, the report is one JSON document.\n"},
    {"--all-exponents", kOptAllExponents, nullptr,
     "with --accuracy (implies it): also divide by divisors over\n"
     "every exponent (denormals to 2^127, 4096 sampled\n"
     "significands each) and show, per path, the exponent ranges\n"
     "where the quotients stay within 2 ulps of the correctly\n"
     "rounded ones and how they depart elsewhere; the totals are\n"
     "also in --json and --csv\n"},
    {"--csv", kOptCsv, "FILE",
     "with --accuracy (implies it): also write the histograms\n"
     "to FILE as CSV (path,name,dividend,ulps,count; the rows\n"
     "with dividend \"all\" sum over the dividends; with\n"
     "--all-exponents, rows with dividend \"every-exponent\");\n"
     "a FILE that starts with '-' is given as --csv=FILE\n"},
    {"--special", kOptSpecial, nullptr,
     "instead, divide every class of special and edge values\n"
     "(zeros, denormals, the smallest normal, 1, ordinary values,\n"
     "values near 2^126 and 2^127, FLT_MAX, infinities, quiet and\n"
     "signalling NaNs) by every class on every path this processor\n"
     "can run: each quotient's bit pattern, how it compares with\n"
     "plain division and the call's status. With --json, one\n"
     "JSON document\n"},
    {"--markdown", kOptMarkdown, nullptr,
     "with --special (implies it): the matrices as Markdown,\n"
     "as in docs/special-values.md\n"},
    {"--daz", kOptDaz, nullptr,
     "with --special (implies it): divide with denormals-are-zero\n"
     "set in MXCSR (bit 6), for qvxiDiv and plain division alike\n"},
    {"--ftz", kOptFtz, nullptr,
     "with --special (implies it): divide with flush-to-zero set\n"
     "in MXCSR (bit 15), for qvxiDiv and plain division alike\n"},
    {"--path", kOptPath, "N",
     "report on path N (0 to 5) alone, forced with\n"
     "qvxSetCodePathIndex: its division, and with --accuracy\n"
     "its accuracy; the automatic selection is still shown\n"},
    {"--reciprocal", kOptReciprocal, "FILE",
     "report every path as it runs on the processor whose\n"
     "reciprocal FILE holds (or \"exact\", an emulator's): the\n"
     "demo's quotient, --accuracy and --special through the\n"
     "replay (qvxiDivReplay), every path included; FILE is a\n"
     "path or the name of an installed reciprocal file\n"
     "(cpuid-00a00f11); the reports name it\n"},
    {"--capture-reciprocal", kOptCaptureReciprocal, "FILE",
     "measure this processor's RCPPS (and VRCPPS where AVX\n"
     "runs), prove on all 2^32 inputs of each, on every\n"
     "processor, that the table reproduces it, then write FILE;\n"
     "where a proof fails, say why and write nothing (exit 1)\n"},
    {"--compare-reciprocal", kOptCompareReciprocal, "A B",
     "per path, how many quotients of the --accuracy sweep\n"
     "differ between the processors of reciprocals A and B\n"
     "(files, or \"exact\"), with a few examples\n"},
    {"--version", kOptVersion, nullptr,
     "print the versions of qvxinfo and the library, and how\n"
     "the library was built\n"},
    {"--help", kOptHelp, nullptr, "show this text\n"},
};

// Returns null for an id that is not in the table, such as an unknown short letter. parseOptions
// uses that to tell an unknown option from a known one that was misused.
const OptionSpec* findOption(int id) {
    for (const OptionSpec& o : kOptions)
        if (o.id == id) return &o;
    return nullptr;
}

// "--csv FILE", "-h, --help": an option's head in the help text.
std::string optionHead(const OptionSpec& o) {
    // Only an id below 256 is also a short letter: 'h' gives "-h, --help", while 256 gives plain
    // "--json".
    std::string head = o.id < 256 ? std::string("-") + char(o.id) + ", " : std::string();
    head += o.name;
    if (o.value) head += std::string(" ") + o.value;
    return head;
}

// Prints the fixed introduction, then every option from kOptions, then the exit statuses. The
// fixed parts are printf formats themselves, so a literal percent sign in them has to be doubled.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: qvxinfo [--json] [--path N] [--reciprocal FILE]\n"
                 "               [--accuracy [--all-exponents] [--csv FILE]\n"
                 "                | --special [--markdown] [--daz] [--ftz]]\n"
                 "       qvxinfo --capture-reciprocal FILE | --compare-reciprocal A B\n"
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
                 "    pattern and a value, next to the correctly rounded 1/204, where\n"
                 "    the processor has SSE;\n"
                 "  - 12750 / 204 through qvxiDiv on every code path this processor can\n"
                 "    run, as a bit pattern and in the demo's %%f form. The exact quotient\n"
                 "    is 62.5 (0x427A0000). Paths whose instructions the processor lacks\n"
                 "    are listed but not run; --json also names each path's kernel.\n"
                 "  - how the library was built: its version (qvxGetVersion), static or\n"
                 "    shared, 32- or 64-bit, the compiler, the build type, and the\n"
                 "    instruction-set flags of each kernel file.\n"
                 "\n"
                 "Options:\n");
    // Heads up to 12 characters share the first line of their text.
    for (const OptionSpec& o : kOptions) {
        const std::string head = optionHead(o);
        std::fprintf(out, "  %s", head.c_str());
        const char* line = o.help;
        // The help text starts in column 16 either way. "--json" has 6 characters: 2 spaces, the
        // head and 14 - 6 = 8 of padding make 16. A head of 12 still leaves 2 spaces; a longer
        // one, such as "--all-exponents", gets a line to itself.
        if (head.size() > 12)
            std::fprintf(out, "\n%16s", "");
        else
            std::fprintf(out, "%*s", int(14 - head.size()), "");
        // Prints one line per newline found, so text after the last newline would be dropped; that
        // is why each help line has to end in one.
        for (const char* nl; (nl = std::strchr(line, '\n')) != nullptr; line = nl + 1) {
            std::fprintf(out, "%.*s\n", int(nl - line), line);
            // The indent for the next line is written only if there is one, which keeps trailing
            // spaces out after the last.
            if (nl[1]) std::fprintf(out, "%16s", "");
        }
    }
    std::fprintf(out,
                 "\n"
                 "Options may come in any order and long names may be shortened to\n"
                 "any unambiguous prefix; a value follows its option as the next\n"
                 "argument or after '='. Every argument is checked before anything\n"
                 "runs; then --help and --version ignore the other options.\n"
                 "\n"
                 "Exit status: 0 on success, 1 when standard output or a file cannot\n"
                 "be written, a reciprocal cannot be loaded or a capture is refused,\n"
                 "2 for a usage error (an unknown option, a missing or bad value, a\n"
                 "stray argument, or options that cannot be combined), 3 when the\n"
                 "path that --path names, or --daz or --ftz, cannot run on this\n"
                 "processor (with --reciprocal, when the replay of that path lacks\n"
                 "the reciprocal's form it needs).\n");
}

// Returns the usage status, 2, so that a caller can report and leave in one statement.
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
    // The error flag has to be read before fclose, since the stream may not be used after it.
    const bool failed = std::ferror(stdout) != 0;
    // Cleared so that a value left by some earlier call is not printed as the reason; if it is
    // still 0 after the close, the message falls back to "write error".
    errno = 0;
    if (std::fclose(stdout) != 0 || failed) {
        // A write that failed earlier may have left nothing for the close.
        std::fprintf(stderr, "qvxinfo: cannot write standard output: %s\n",
                     errno ? std::strerror(errno) : "write error");
        // A failure already reported keeps its own status; only a 0 turns into 1.
        return status ? status : 1;
    }
    return status;
}

// "0" to "5" only: a path index, written as plain digits.
bool parsePath(const char* s, int32_t* path) {
    // An empty string would pass the digit loop below and strtol would make it 0, a valid path.
    if (!*s) return false;
    for (const char* c = s; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    const long v = std::strtol(s, nullptr, 10);
    // The length is limited as well as the value: "05" is accepted as 5, "005" is not. Digits too
    // many for a long make strtol return its maximum, which the range check refuses too.
    if (std::strlen(s) > 2 || v >= qvxinfo::pathCount()) return false;
    *path = static_cast<int32_t>(v);
    return true;
}

// The path a run is limited to must run here; qvxSetCodePathIndex decides.
// In the replay every path runs where the reciprocal has the form it needs.
int checkPath(int32_t path) {
    // Which test applies depends on whether a reciprocal is already in use, so main loads the
    // reciprocal before it calls this.
    if (qvxinfo::reciprocalInUse() != nullptr) {
        if (qvxinfo::usePath(path)) return 0;
        std::fprintf(stderr, "qvxinfo: the reciprocal in use cannot replay path %" PRId32 " %s\n",
                     path, qvxGetCodePathName(path));
        return 3;
    }
    // This is more than a question: on success the path is also forced. On failure the message
    // lists the features the path requires, and the run ends with status 3.
    const qvxStatus s = qvxSetCodePathIndex(path);
    if (s == qvxStsOk) return 0;
    std::fprintf(stderr,
                 "qvxinfo: path %" PRId32 " %s cannot run on this processor (%s): it needs %s\n",
                 path, qvxGetCodePathName(path), qvxinfo::statusName(s),
                 qvxinfo::featureLabels(qvxGetCodePathRequirements(path)).c_str());
    return 3;
}

// --daz and --ftz set MXCSR bits, which need SSE; denormals-are-zero also
// needs a processor that supports it.
int checkMxcsrBits(uint32_t bits) {
    // Without --daz or --ftz there is nothing to set, so a processor without SSE can still run
    // --special.
    if (!bits) return 0;
    QvxFeatureMask mask = 0;
    // A failed feature query counts as no SSE, because the mask cannot be relied on then.
    const bool sse = qvxGetCpuFeatures(&mask, nullptr) == qvxStsOk && (mask & qvxFeatSse);
    // The missing SSE is tested first, so fpIsDazSupported is called only on a processor that has
    // it, and only when denormals-are-zero was asked for.
    const char* why = !sse ? "the processor reports no SSE, so MXCSR cannot be set"
                      : (bits & qvxinfo::kMxcsrDaz) && !fpIsDazSupported()
                          ? "the processor does not support denormals-are-zero"
                          : nullptr;
    if (!why) return 0;
    // With both bits requested the message names --daz, whichever of the two came first on the
    // command line.
    std::fprintf(stderr, "qvxinfo: %s cannot run on this processor: %s\n",
                 (bits & qvxinfo::kMxcsrDaz) ? "--daz" : "--ftz", why);
    return 3;
}

// What the command line asks for. Each mode remembers the option that asked
// for it first, so that a conflict names what the user typed.
struct Settings {
    // The defaults describe a run without options: every path, text output and the plain report. A
    // mode is on when its pointer is not null, so the same field serves as a flag and as the name
    // to print in a conflict.
    bool help = false, version = false, exponents = false;
    uint32_t mxcsrBits = 0;  // DAZ and FTZ for --special
    // The strings in this struct are not copies: they point into argv or into kOptions, both of
    // which last as long as main runs.
    const char* csv = nullptr;
    int32_t only = qvxinfo::kAllPaths;
    const char* accuracyBy = nullptr;  // --accuracy, --all-exponents or --csv
    const char* specialBy = nullptr;   // --special, --markdown, --daz or --ftz
    const char* jsonBy = nullptr;
    const char* markdownBy = nullptr;
    const char* reciprocal = nullptr;  // --reciprocal FILE
    const char* pathBy = nullptr;      // --path
    // --capture-reciprocal FILE and --compare-reciprocal A B: modes of their own.
    const char* commandBy = nullptr;
    const char* captureFile = nullptr;
    const char* compareA = nullptr;
    const char* compareB = nullptr;
};

// Keeps the option seen first: after "--csv out --accuracy" the accuracy mode is still remembered
// as "--csv".
const char* firstOf(const char* a, const char* b) { return a ? a : b; }

// Both arguments are option names ready for printing; the return value is the usage status, 2.
int conflict(const char* a, const char* b) {
    std::fprintf(stderr,
                 "qvxinfo: %s and %s cannot be combined\n"
                 "Try 'qvxinfo --help' for more information.\n",
                 a, b);
    return 2;
}

// The long options a prefix such as "--a" could stand for.
std::string candidates(const char* arg) {
    // Only the part before '=' is compared, so "--a=x" is treated as "--a" and gives "--accuracy,
    // --all-exponents". The names are joined with commas, and parseOptions takes a comma in the
    // result as the sign of more than one match.
    const size_t len = std::strcspn(arg, "=");
    std::string list;
    for (const OptionSpec& o : kOptions)
        if (!std::strncmp(o.name, arg, len))
            list += (list.empty() ? "" : ", ") + std::string(o.name);
    return list;
}

// Reads every argument before anything runs, so that a usage error gives
// status 2 wherever it stands. Returns 0, or the exit status of an error.
int parseOptions(int argc, char** argv, Settings* st) {
    // getopt_long's table is built from kOptions: "+ 2" drops the dashes, which it does not expect
    // in a name, and the null flag pointer makes it return the option's id.
    std::vector<option> table;
    for (const OptionSpec& o : kOptions)
        table.push_back({o.name + 2, o.value ? required_argument : no_argument, nullptr, o.id});
    // getopt_long finds the end of its table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;  // the messages below name the argument as typed
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?', so the two
        // errors can be told apart. Only 'h' exists as a short option.
        const int c = getopt_long(argc, argv, ":h", table.data(), nullptr);
        if (c == -1) break;
        // The argument consumed last. For a value given as a separate argument that is the value
        // itself, which is why the cases below compare optarg with typed: equal pointers mean
        // "--csv FILE", different ones "--csv=FILE".
        const char* typed = argv[optind - 1];
        if (c == '?') {
            // For a known option given a value it does not take, as in "--json=x", optopt holds
            // that option's id. For an unknown or ambiguous long name it is 0.
            const OptionSpec* o = optopt ? findOption(optopt) : nullptr;
            if (o) return usageError("this option takes no value:", typed);
            // Only a long name can be a prefix of several options, so anything without two dashes
            // gets an empty list.
            const std::string list = typed[0] == '-' && typed[1] == '-' ? candidates(typed) : "";
            if (list.find(',') != std::string::npos)
                return usageError(("ambiguous option (" + list + "):").c_str(), typed);
            // The letter is named from optopt, not from typed: in a cluster such as "-xh"
            // getopt_long may not have moved past the argument yet, and typed would then be the
            // one before it.
            if (optopt && !o) {
                const char shortOption[3] = {'-', char(optopt), '\0'};
                return usageError("unknown option", shortOption);
            }
            return usageError("unknown option", typed);
        }
        if (c == ':') {
            // After ':' optopt is the id of the option whose value is missing.
            const OptionSpec* o = findOption(optopt);
            // Some C libraries report a value given to an option that takes
            // none this way.
            if (o && !o->value) return usageError("this option takes no value:", typed);
            return usageError(
                o && o->id == kOptPath ? "missing path index after" : "missing file name after",
                typed);
        }
        // The lookup cannot fail here: '?' and ':' have been dealt with, and what is left is an id
        // from the table or 'h', which is in the table too.
        const OptionSpec& o = *findOption(c);
        switch (o.id) {
            case kOptHelp:
                st->help = true;
                break;
            case kOptVersion:
                st->version = true;
                break;
            case kOptJson:
                st->jsonBy = firstOf(st->jsonBy, o.name);
                break;
            case kOptAccuracy:
                st->accuracyBy = firstOf(st->accuracyBy, o.name);
                break;
            case kOptAllExponents:
                // The sweep over exponents is an addition to the accuracy report, so the flag
                // alone would have no effect; the mode is switched on with it.
                st->exponents = true;
                st->accuracyBy = firstOf(st->accuracyBy, o.name);
                break;
            case kOptCsv:
                // A value given as the next argument must not look like an
                // option: "--csv --json" lacks a file name, it does not name
                // a file "--json". --csv=FILE takes any name.
                if (optarg == typed && optarg[0] == '-')
                    return usageError("missing file name after", argv[optind - 2]);
                // "--csv=" supplies a value, but an empty one, which getopt_long does not report
                // as missing.
                if (!*optarg) return usageError("missing file name after", typed);
                st->csv = optarg;
                st->accuracyBy = firstOf(st->accuracyBy, o.name);
                break;
            case kOptSpecial:
                st->specialBy = firstOf(st->specialBy, o.name);
                break;
            case kOptMarkdown:
                // Two fields are set: the mode it implies, and the format, which is later checked
                // against --json.
                st->markdownBy = firstOf(st->markdownBy, o.name);
                st->specialBy = firstOf(st->specialBy, o.name);
                break;
            case kOptDaz:
            case kOptFtz:
                // The bits add up, so --daz and --ftz together set both.
                st->mxcsrBits |= o.id == kOptDaz ? qvxinfo::kMxcsrDaz : qvxinfo::kMxcsrFtz;
                st->specialBy = firstOf(st->specialBy, o.name);
                break;
            case kOptPath:
                // The same test as for --csv, so "--path --json" is reported as a missing index
                // and not as a bad one. Here argv[optind - 2] is the option itself, since typed is
                // the value.
                if (optarg == typed && optarg[0] == '-')
                    return usageError("missing path index after", argv[optind - 2]);
                // When --path is repeated, each index is checked and the last one holds.
                if (!parsePath(optarg, &st->only))
                    return usageError("path index must be 0 to 5, not", optarg);
                st->pathBy = o.name;
                break;
            case kOptReciprocal:
            case kOptCaptureReciprocal:
                if (optarg == typed && optarg[0] == '-')
                    return usageError("missing file name after", argv[optind - 2]);
                if (!*optarg) return usageError("missing file name after", typed);
                // A reciprocal changes how the reports divide and can go with them, and a repeated
                // one replaces the first. A capture is a command of its own, so a second command,
                // even the same one again, is a conflict.
                if (o.id == kOptReciprocal) {
                    st->reciprocal = optarg;
                } else {
                    if (st->commandBy) return conflict(st->commandBy, o.name);
                    st->commandBy = o.name;
                    st->captureFile = optarg;
                }
                break;
            case kOptCompareReciprocal:
                // Two values: getopt_long takes the first, the second is the
                // next argument.
                if (st->commandBy) return conflict(st->commandBy, o.name);
                // The first value is checked like a file name elsewhere. The second must exist, be
                // non-empty and not start with '-': "--compare-reciprocal A --json" lacks B.
                if ((optarg == typed && optarg[0] == '-') || !*optarg || optind >= argc ||
                    argv[optind][0] == '-' || !argv[optind][0])
                    return usageError("missing file names after", o.name);
                st->commandBy = o.name;
                st->compareA = optarg;
                // Moving optind past B makes getopt_long continue after it; otherwise B would be
                // reported below as an unexpected argument.
                st->compareB = argv[optind++];
                break;
        }
    }
    // Whatever is left once the options are used up belongs to none of them.
    if (optind < argc) return usageError("unexpected argument", argv[optind]);
    // Conflicts between modes are checked after the loop, so the order of the options does not
    // matter. The message names what was typed: "--csv out --daz" says that --csv and --daz cannot
    // be combined.
    if (st->accuracyBy && st->specialBy) return conflict(st->accuracyBy, st->specialBy);
    if (st->markdownBy && st->jsonBy) return conflict(st->jsonBy, st->markdownBy);
    if (st->commandBy) {
        // A command takes no other mode or modifier. The first one found in this order is named;
        // the reciprocal field holds the file rather than the option, so its name is spelled out.
        const char* other = st->accuracyBy   ? st->accuracyBy
                            : st->specialBy  ? st->specialBy
                            : st->jsonBy     ? st->jsonBy
                            : st->pathBy     ? st->pathBy
                            : st->reciprocal ? "--reciprocal"
                                             : nullptr;
        if (other) return conflict(st->commandBy, other);
    }
    return 0;
}

}  // namespace

// Picks one mode and runs it. Help and version come first, then the two reciprocal commands, which
// need no setup; the reciprocal and the path are then put in place for the reports: special
// values, the plain report, or accuracy. Every branch that writes a report leaves through
// finishOutput, so that lost output changes the exit status.
int main(int argc, char** argv) {
    qvx::platform::writeLineEndsAsIs(stdout);  // the same bytes on every platform
    Settings st;
    if (const int status = parseOptions(argc, argv, &st)) return status;
    // Tested before the version, so --help wins when both are given.
    if (st.help) {
        usage(stdout);
        return finishOutput(0);
    }
    if (st.version) {
        qvxinfo::printVersion();
        return finishOutput(0);
    }
    if (st.captureFile) return finishOutput(qvxinfo::captureReciprocalCommand(st.captureFile));
    if (st.compareA)
        return finishOutput(qvxinfo::compareReciprocalsCommand(st.compareA, st.compareB));
    // This has to precede checkPath: with a reciprocal in use, a path is tested in the replay,
    // where it may run even if this processor lacks its instructions.
    if (st.reciprocal) {
        if (const int status = qvxinfo::useReciprocalFile(st.reciprocal)) return status;
    }
    if (st.only != qvxinfo::kAllPaths) {
        if (const int status = checkPath(st.only)) return status;
    }
    const bool json = st.jsonBy != nullptr;

    if (st.specialBy) {
        // Checked before the matrices are computed, so a processor that cannot set the bits ends
        // the run with status 3 and no report.
        if (const int status = checkMxcsrBits(st.mxcsrBits)) return status;
        const std::vector<qvxinfo::PathSpecial> sp = qvxinfo::runSpecial(st.only, st.mxcsrBits);
        if (json)
            qvxinfo::printSpecialJson(sp, st.mxcsrBits);
        else if (st.markdownBy)
            qvxinfo::printSpecialMarkdown(sp, st.mxcsrBits);
        else
            qvxinfo::printSpecialText(sp, st.mxcsrBits);
        return finishOutput(0);
    }

    // Neither --special nor anything that implies --accuracy was given, so this is the default
    // report.
    if (!st.accuracyBy) {
        const qvxinfo::Report r = qvxinfo::gather(st.only);
        if (json)
            qvxinfo::printJson(r);
        else
            qvxinfo::printText(r);
        return finishOutput(0);
    }

    const std::vector<qvxinfo::PathAccuracy> acc = qvxinfo::runAccuracy(st.only);
    // Stays empty without --all-exponents. The JSON and CSV writers then get a null pointer in
    // place of the sweep.
    std::vector<qvxinfo::PathExponents> ex;
    if (st.exponents) ex = qvxinfo::runExponents(st.only);
    if (json)
        qvxinfo::printAccuracyJson(acc, ex.empty() ? nullptr : &ex);
    else
        qvxinfo::printAccuracyText(acc);
    // In text the sweep follows as a second report. In JSON it was handed to printAccuracyJson
    // instead, because the output has to remain a single document.
    if (!json && !ex.empty()) qvxinfo::printExponentsText(ex);
    int status = 0;
    // The CSV is written after the report, so if the file fails the report has still been printed;
    // the run then ends with status 1.
    if (st.csv && !qvxinfo::writeAccuracyCsv(st.csv, acc, ex.empty() ? nullptr : &ex)) {
        std::fprintf(stderr, "qvxinfo: cannot write '%s': %s\n", st.csv, std::strerror(errno));
        status = 1;
    }
    return finishOutput(status);
}
