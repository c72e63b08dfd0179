// The special-value matrices as text, JSON and Markdown.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/reciprocal_cmd.h"
#include "tools/qvxinfo/special.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// Only for a path that ran: otherwise cells is empty and the index is out of range. Divisor 2 with
// dividend 5 gives 2 * 17 + 5 = 39. The result refers into ps.cells, not to a copy, and the
// printers rely on this when they turn its address back into an index for withoutMode.
const SpecialCell& cellOf(const PathSpecial& ps, int divisor, int dividend) {
    return ps.cells[static_cast<size_t>(divisor * kSpecialClassCount + dividend)];
}

// The star is added to whatever the comparison gave, so a quotient with the same bits as plain
// division whose call reported a zero divisor reads "=*".
std::string codeOf(const SpecialCell& c) {
    return shortCode(c.cmp) + (c.status == qvxStsZeroDivisor ? "*" : "");
}

// The line breaks suit the text report, which indents after each; the Markdown report turns them
// into spaces. There is no final newline or full stop because each report adds its own ending.
const char* kLegend =
    "= same bits as plain division; +n/-n that many ulps apart; NaN a NaN for a number;\n"
    "num a number for a NaN; NaN' another NaN; 0 a zero for a non-zero quotient; !0 a\n"
    "non-zero value for a zero quotient; inf an infinity for a finite quotient; fin a finite\n"
    "value for an infinite quotient; sign the other sign; * the call returned\n"
    "qvxStsZeroDivisor";

int totalCells() { return kSpecialClassCount * kSpecialClassCount; }

}  // namespace

// Prints the shared facts once (mode, layout, classes, codes), then for each path a compact matrix
// of codes followed by one table per divisor with the full bit patterns. Under a mode it shows
// only the cells divided with the bits set; the baseline in withoutMode appears in the JSON and
// Markdown reports.
void printSpecialText(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits) {
    printReplayText();
    std::printf("Special values through %s against plain division\n",
                reciprocalInUse() ? "the replay of qvxiDiv (qvxiDivReplay)" : "qvxiDiv");
    if (mxcsrBits)
        std::printf("  under %s (MXCSR 0x%04" PRIX32
                    " set), for qvxiDiv and plain division alike\n",
                    mxcsrModeName(mxcsrBits), mxcsrBits);
    std::printf(
        "  each quotient is element %d of a row of %d equal divisions (rows %u-byte "
        "aligned)\n",
        kSpecialElement, kSpecialRow, kSpecialAlignment);
    std::printf("  classes, for divisors and dividends alike:\n");
    for (int i = 0; i < kSpecialClassCount; ++i)
        std::printf("    %-8s %s  %s\n", kSpecialClasses[i].name,
                    hex32(kSpecialClasses[i].pattern).c_str(), kSpecialClasses[i].what);
    std::printf("  matrix codes (rows are divisors, columns dividends):\n    ");
    // Goes character by character so that each newline in the legend is followed by the four
    // spaces that line it up under its heading.
    for (const char* c = kLegend; *c; ++c)
        *c == '\n' ? std::fputs("\n    ", stdout) : std::fputc(*c, stdout);
    std::printf("\n");
    for (const PathSpecial& ps : sp) {
        if (!ps.listed) continue;
        // For a path that ran, the heading leaves its line open and the next printf continues it
        // with ": ". For one that did not, the heading has already ended the line, and skipping on
        // keeps cellOf away from empty cells.
        if (!printPathHeading(ps.path, ps.runs)) continue;
        std::printf(": %d of %d quotients as plain division\n", ps.same(), totalCells());
        // An empty corner as wide as the divisor names below it. The column widths here and in the
        // rows must change together or the matrix goes out of line.
        std::printf("  %-8s", "");
        for (int n = 0; n < kSpecialClassCount; ++n) std::printf(" %-6s", kSpecialClasses[n].name);
        std::printf("\n");
        for (int d = 0; d < kSpecialClassCount; ++d) {
            std::printf("  %-8s", kSpecialClasses[d].name);
            for (int n = 0; n < kSpecialClassCount; ++n)
                std::printf(" %-6s", codeOf(cellOf(ps, d, n)).c_str());
            std::printf("\n");
        }
        // The same cells again in full, 17 tables of 17 rows, for the patterns and statuses that
        // the short codes leave out.
        for (int d = 0; d < kSpecialClassCount; ++d) {
            std::printf("  divisor %s (%s)\n", kSpecialClasses[d].name,
                        hex32(kSpecialClasses[d].pattern).c_str());
            std::printf("    %-9s %-11s %-11s %-32s %s\n", "dividend",
                        reciprocalInUse() ? "replayed" : "qvxiDiv", "plain", "compared", "status");
            for (int n = 0; n < kSpecialClassCount; ++n) {
                const SpecialCell& c = cellOf(ps, d, n);
                std::printf("    %-9s %-11s %-11s %-32s %s\n", kSpecialClasses[n].name,
                            hex32(c.got).c_str(), hex32(c.plain).c_str(), describe(c.cmp).c_str(),
                            statusName(c.status));
            }
        }
    }
}

// Writes one document whose begin and end calls must stay paired. A listed path that did not run
// still gets an object, but without "same" and "cells", so a reader has to expect both to be
// absent.
void printSpecialJson(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits) {
    Json j(stdout);
    j.beginObject();
    writeDocumentHead(j);
    j.beginObject("special");
    j.beginObject("mxcsr");
    j.boolean("daz", (mxcsrBits & kMxcsrDaz) != 0);
    j.boolean("ftz", (mxcsrBits & kMxcsrFtz) != 0);
    j.endObject();
    j.beginObject("layout");
    j.num("row_length", kSpecialRow);
    j.num("element", kSpecialElement);
    j.unum("alignment", kSpecialAlignment);
    j.endObject();
    j.beginArray("classes");
    for (int i = 0; i < kSpecialClassCount; ++i) {
        j.beginObject();
        j.str("name", kSpecialClasses[i].name);
        // Patterns go out as hex strings because JSON has no hexadecimal numbers, and no way to
        // write a NaN or an infinity as a number.
        j.str("pattern", hex32(kSpecialClasses[i].pattern));
        j.str("what", kSpecialClasses[i].what);
        j.endObject();
    }
    j.endArray();
    j.beginArray("paths");
    for (const PathSpecial& ps : sp) {
        if (!ps.listed) continue;
        j.beginObject();
        writePathHead(j, ps.path, ps.runs);
        if (ps.runs) {
            j.num("same", ps.same());
            j.beginArray("cells");
            for (int d = 0; d < kSpecialClassCount; ++d) {
                for (int n = 0; n < kSpecialClassCount; ++n) {
                    // Must stay a reference: the subtraction below needs an address inside
                    // ps.cells, and a copy would have another.
                    const SpecialCell& c = cellOf(ps, d, n);
                    j.beginObject();
                    j.str("divisor", kSpecialClasses[d].name);
                    j.str("dividend", kSpecialClasses[n].name);
                    j.str("pattern", hex32(c.got));
                    // runSpecial fills withoutMode only when some bit was set, so mxcsrBits has to
                    // be the value that run was given; with any other, this could index an empty
                    // vector. Both vectors are filled in the same order, so a cell's offset in one
                    // finds its partner in the other.
                    if (mxcsrBits)
                        j.str("pattern_without_mode",
                              hex32(ps.withoutMode[size_t(&c - ps.cells.data())].got));
                    j.str("plain", hex32(c.plain));
                    j.str("compare", departureKey(c.cmp.kind));
                    j.num("ulps", c.cmp.ulps);
                    j.num("status", c.status);
                    j.str("status_name", statusName(c.status));
                    j.endObject();
                }
            }
            j.endArray();
        }
        j.endObject();
    }
    j.endArray();
    j.endObject();
    j.endObject();
    j.finish();
}

namespace {

// Needs a path that ran. The separator row carries one column more than there are classes, 18 for
// 17, because the first column holds the divisor's name.
void printMarkdownMatrix(const PathSpecial& ps) {
    std::printf("| divisor \\ dividend |");
    for (int n = 0; n < kSpecialClassCount; ++n) std::printf(" `%s` |", kSpecialClasses[n].name);
    std::printf("\n|---|");
    for (int n = 0; n < kSpecialClassCount; ++n) std::printf("---|");
    std::printf("\n");
    for (int d = 0; d < kSpecialClassCount; ++d) {
        std::printf("| `%s` |", kSpecialClasses[d].name);
        for (int n = 0; n < kSpecialClassCount; ++n)
            std::printf(" `%s` |", codeOf(cellOf(ps, d, n)).c_str());
        std::printf("\n");
    }
}

// A path's matrix with its count of quotients as plain division, or the
// line that says why it did not run (then false).
bool printPathMatrix(const PathSpecial& ps) {
    // Callers go on to the next path when this returns false, since the tables they would print
    // next read cells that do not exist.
    if (!ps.runs) {
        std::printf("Not run: needs %s.\n",
                    featureLabels(qvxGetCodePathRequirements(ps.path)).c_str());
        return false;
    }
    std::printf("%d of %d quotients as plain division.\n\n", ps.same(), totalCells());
    printMarkdownMatrix(ps);
    return true;
}

// Under DAZ or FTZ: a section per path with its matrix against plain
// division under the same bits, and the cells the bits change.
void printModeMarkdown(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits) {
    const char* mode = mxcsrModeName(mxcsrBits);
    std::printf("## Under %s\n\n", mode);
    const bool daz = mxcsrBits & kMxcsrDaz, ftz = mxcsrBits & kMxcsrFtz;
    // Rebuilds the command line from the bits, so the text matches the run: 0x8040 gives "--daz
    // --ftz", 0x0040 only "--daz".
    std::printf("Made by `qvxinfo --special --markdown%s%s`: MXCSR 0x%04" PRIX32
                " is set for `qvxiDiv`\nand plain division alike.",
                daz ? " --daz" : "", ftz ? " --ftz" : "", mxcsrBits);
    if (daz) std::printf(" Denormals-are-zero (bit 6) reads denormal operands as\nzeros.");
    if (ftz) std::printf(" Flush-to-zero (bit 15) writes zeros for denormal results.");
    std::printf(
        "\nThe matrices compare each path with plain division under the same setting; the\n"
        "tables list the quotients the setting changes.\n");
    for (const PathSpecial& ps : sp) {
        if (!ps.listed) continue;
        std::printf("\n### Path %" PRId32 " `%s` under %s\n\n", ps.path,
                    qvxGetCodePathName(ps.path), mode);
        // Also guards the loop below, which reads both cells and withoutMode.
        if (!printPathMatrix(ps)) continue;
        std::printf("\nWhat %s changes:\n\n", mode);
        std::printf(
            "| dividend | divisor | qvxiDiv without | with | plain with | compared | status |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (int d = 0; d < kSpecialClassCount; ++d) {
            for (int n = 0; n < kSpecialClassCount; ++n) {
                const SpecialCell& c = cellOf(ps, d, n);
                const SpecialCell& w = ps.withoutMode[size_t(&c - ps.cells.data())];
                // Compares the path with itself, with and without the mode, and not with plain
                // division. If dmin over 1 gives 0x00000001 without the mode and 0x00000000 with
                // it, the row is listed even where plain division under the mode gives zero too. A
                // departure that is the same in both runs is left out here and shows only in the
                // matrix.
                if (c.got == w.got && c.status == w.status) continue;
                std::printf("| `%s` | `%s` | `%s` | `%s` | `%s` | %s | `%s` |\n",
                            kSpecialClasses[n].name, kSpecialClasses[d].name, hex32(w.got).c_str(),
                            hex32(c.got).c_str(), hex32(c.plain).c_str(), describe(c.cmp).c_str(),
                            statusName(c.status));
            }
        }
    }
}

}  // namespace

// Either the whole document or, with any mode bit set, just a second-level section without title,
// classes or legend, made to be appended to a document printed without the bits.
void printSpecialMarkdown(const std::vector<PathSpecial>& sp, uint32_t mxcsrBits) {
    if (mxcsrBits) {
        printModeMarkdown(sp, mxcsrBits);
        return;
    }
    std::printf("# Special values\n\n");
    std::printf(
        "What `qvxiDiv` gives on each code path for every divisor class against every dividend\n"
        "class, next to plain (correctly rounded) division. Made by\n"
        "`scripts/make-special-values.sh` (`qvxinfo --special --markdown`) on the\n"
        "development machine; another processor may differ where a path's quotient rests\n"
        "on the processor's approximate reciprocal. `qvxinfo --special` prints the same\n"
        "for the processor at hand, `--json` every cell's bit pattern. The script adds\n"
        "the matrices under denormals-are-zero and flush-to-zero (`--daz`, `--ftz`) at\n"
        "the end.\n\n");
    std::printf(
        "Each quotient is element %d of a row of %d equal divisions (rows %u-byte aligned),\n"
        "so every kernel treats it as it treats the bulk of a large image; at a row's edges\n"
        "and next to other divisors a kernel may divide differently.\n\n",
        kSpecialElement, kSpecialRow, kSpecialAlignment);
    std::printf("## Classes\n\n| class | pattern | value |\n|---|---|---|\n");
    for (int i = 0; i < kSpecialClassCount; ++i)
        std::printf("| `%s` | `%s` | %s |\n", kSpecialClasses[i].name,
                    hex32(kSpecialClasses[i].pattern).c_str(), kSpecialClasses[i].what);
    // Works on a copy, as kLegend points to a string literal that must not be written to.
    std::string legend = kLegend;
    for (char& c : legend)
        if (c == '\n') c = ' ';
    std::printf("\nCodes in the matrices (rows are divisors, columns dividends): %s.\n",
                legend.c_str());
    for (const PathSpecial& ps : sp) {
        if (!ps.listed) continue;
        std::printf("\n## Path %" PRId32 " `%s`\n\n", ps.path, qvxGetCodePathName(ps.path));
        if (!printPathMatrix(ps)) continue;
        // With all 289 quotients equal, the table of departures would have a heading and no rows.
        if (ps.same() == totalCells()) continue;
        std::printf("\nWhere it departs from plain division:\n\n");
        std::printf("| dividend | divisor | qvxiDiv | plain | compared | status |\n");
        std::printf("|---|---|---|---|---|---|\n");
        for (int d = 0; d < kSpecialClassCount; ++d) {
            for (int n = 0; n < kSpecialClassCount; ++n) {
                const SpecialCell& c = cellOf(ps, d, n);
                // Filters on the bits alone. A quotient equal to plain division is skipped even
                // when its call returned qvxStsZeroDivisor; the star in the matrix still shows
                // that status.
                if (c.cmp.kind == Departure::Same) continue;
                std::printf("| `%s` | `%s` | `%s` | `%s` | %s | `%s` |\n", kSpecialClasses[n].name,
                            kSpecialClasses[d].name, hex32(c.got).c_str(), hex32(c.plain).c_str(),
                            describe(c.cmp).c_str(), statusName(c.status));
            }
        }
    }
}

}  // namespace qvxinfo
