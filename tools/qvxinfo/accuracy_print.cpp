// The accuracy sweep as text and as JSON.
#include <cinttypes>
#include <cstdio>

#include <qvx/version.h>

#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/exponents.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/reciprocal_cmd.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// Adds its members to the object the caller has open, so it serves a path's total and each
// dividend's share alike. Empty buckets are left out: a reader must take a missing label as a
// count of zero.
void histogramJson(Json& j, const Tally& t) {
    j.beginArray("histogram");
    for (int b = 0; b < kBuckets; ++b) {
        if (!t.hist[b]) continue;
        j.beginObject();
        j.str("ulps", bucketLabel(b));
        j.unum("count", t.hist[b]);
        j.endObject();
    }
    j.endArray();
    j.unum("nan_mismatches", t.nanMismatch);
    // The histogram alone cannot tell differences beyond 16 ulps apart, as its end buckets count
    // as 17; the worst cases kept can give a larger figure.
    j.num("max_abs_ulps", maxAbs(t));
}

}  // namespace

// Paths that are not listed leave no trace; a listed path that did not run gets its heading and
// nothing more.
void printAccuracyText(const std::vector<PathAccuracy>& acc) {
    printReplayText();
    // Picked once, so that the status line and every worst case name the function that the title
    // names.
    const char* call = reciprocalInUse() ? "qvxiDivReplay" : "qvxiDiv";
    std::printf("Accuracy of %s against correctly rounded division\n",
                reciprocalInUse() ? "the replay of qvxiDiv (qvxiDivReplay)" : "qvxiDiv");
    std::printf("  %u divisors (every significand in [1, 2)) x %zu dividends per path\n",
                kDivisorCount, kDividendCount);
    std::printf("  dividends:");
    for (float a : kAccuracyDividends) std::printf(" %s", shortFloat(a).c_str());
    std::printf("\n  differences are dispatched minus correct, in units in the last place\n");
    for (const PathAccuracy& pa : acc) {
        if (!pa.listed) continue;
        if (!printPathHeading(pa.path, pa.runs)) continue;
        // Starts with a colon because it continues the line that printPathHeading began. Only a
        // largest difference of exactly 1 reads "ulp"; 0 reads "0 ulps".
        std::printf(": %.4f%% exact, largest difference %" PRId64 " ulp%s\n", exactShare(pa.all),
                    maxAbs(pa.all), maxAbs(pa.all) == 1 ? "" : "s");
        if (pa.worstStatus != qvxStsOk)
            std::printf("  %s returned %s\n", call, statusName(pa.worstStatus));
        std::printf("  %-6s %12s\n", "ulps", "count");
        for (int b = 0; b < kBuckets; ++b)
            if (pa.all.hist[b])
                std::printf("  %-6s %12" PRIu64 "\n", bucketLabel(b).c_str(), pa.all.hist[b]);
        if (pa.all.nanMismatch) std::printf("  %-6s %12" PRIu64 "\n", "NaN", pa.all.nanMismatch);
        std::printf("  per dividend:");
        for (size_t d = 0; d < kDividendCount; ++d)
            std::printf("%s %s: %.2f%% exact, max %" PRId64, d ? ";" : "",
                        shortFloat(kAccuracyDividends[d]).c_str(), exactShare(pa.perDividend[d]),
                        maxAbs(pa.perDividend[d]));
        std::printf("\n");
        // The worst cases end a path's report, so this continue skips nothing else; output added
        // below them would be lost for paths that have none.
        if (pa.all.worst.empty()) continue;
        std::printf("  worst cases:\n");
        // Printed as dividend / divisor, first as bit patterns and then as decimals. The sign of
        // the difference is always shown: +1 means the result lies one ulp above the correct one.
        for (const Case& c : pa.all.worst)
            std::printf("    %s / %s (%s / %s): %s %s, correct %s, %+" PRId64 " ulp\n",
                        hex32(c.dividend).c_str(), hex32(c.divisor).c_str(),
                        shortFloat(floatOf(c.dividend)).c_str(),
                        shortFloat(floatOf(c.divisor)).c_str(), call, hex32(c.got).c_str(),
                        hex32(c.want).c_str(), c.diff);
    }
}

void printAccuracyJson(const std::vector<PathAccuracy>& acc, const std::vector<PathExponents>* ex) {
    Json j(stdout);
    j.beginObject();
    writeDocumentHead(j);
    j.beginObject("accuracy");
    j.unum("divisors", kDivisorCount);
    // How the divisors were laid out: each call divides kChunk consecutive
    // patterns from 0x3F800000 up, as an image of kChunkRows rows whose
    // rows start aligned.
    j.beginObject("layout");
    j.unum("divisors_per_call", kChunk);
    j.unum("rows_per_call", static_cast<uint32_t>(kChunkRows));
    j.unum("alignment", kAlignment);
    j.endObject();
    j.beginArray("dividends");
    // Array elements have no key, hence the null name; the same call below passes "dividend" as a
    // member's name.
    for (float a : kAccuracyDividends) j.real(nullptr, a);
    j.endArray();
    j.beginArray("paths");
    for (const PathAccuracy& pa : acc) {
        if (!pa.listed) continue;
        j.beginObject();
        writePathHead(j, pa.path, pa.runs);
        // A listed path that did not run still gets an object, holding only what writePathHead
        // wrote, so readers must not count on the members below.
        if (pa.runs) {
            j.str("status_name", statusName(pa.worstStatus));
            histogramJson(j, pa.all);
            j.beginArray("per_dividend");
            for (size_t d = 0; d < kDividendCount; ++d) {
                j.beginObject();
                j.real("dividend", kAccuracyDividends[d]);
                histogramJson(j, pa.perDividend[d]);
                j.endObject();
            }
            j.endArray();
            j.beginArray("worst");
            for (const Case& c : pa.all.worst) {
                j.beginObject();
                // Bit patterns go out as strings, which keeps them exact and can also carry
                // infinities and NaNs, for which JSON has no numbers.
                j.str("divisor", hex32(c.divisor));
                j.str("dividend", hex32(c.dividend));
                // This key is fixed, while the text report changes its label with
                // reciprocalInUse().
                j.str("qvxidiv", hex32(c.got));
                j.str("correct", hex32(c.want));
                j.num("ulps", c.diff);
                j.endObject();
            }
            j.endArray();
        }
        j.endObject();
    }
    j.endArray();
    j.endObject();
    // The "accuracy" object is closed by now, so the exponent sweep becomes its sibling in the
    // outermost object, which must still be open here.
    if (ex) writeExponentsJson(j, *ex);
    j.endObject();
    j.finish();
}

}  // namespace qvxinfo
