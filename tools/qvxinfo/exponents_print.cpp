// The every-exponent sweep as text, JSON and CSV rows.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tools/qvxinfo/exponents.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// Which ways an exponent's quotients depart; exponents alike are reported
// as one range.
std::string signature(const ExponentTally& t) {
    // One place per kind of departure and a last one for numbers beyond the ulps limit. Only
    // presence counts: an exponent whose sole departure is ZeroForNonZero, value 5, gives
    // "-----x-----" whether it happened once or a thousand times.
    std::string s(kDepartureCount + 1, '-');
    for (int k = 0; k < kDepartureCount; ++k)
        if (t.kind[k]) s[static_cast<size_t>(k)] = 'x';
    if (t.beyond()) s[kDepartureCount] = 'x';
    return s;
}

std::string departures(const ExponentTally& t) {
    std::string s;
    const auto add = [&s](const std::string& item) { s += (s.empty() ? "" : ", ") + item; };
    // The largest difference gets a "+" once it exceeds the histogram's span, because the tally
    // keeps no exact distance out there.
    if (t.beyond())
        add(format("more than %" PRId64 " ulps %" PRIu64 " (largest %" PRId64 "%s)", kWithinUlps,
                   t.beyond(), t.maxAbsUlps(), t.maxAbsUlps() > kHistSpan ? "+" : ""));
    for (int k = 0; k < kDepartureCount; ++k)
        if (t.kind[k])
            add(format("%s %" PRIu64, departureText(static_cast<Departure>(k)), t.kind[k]));
    return s.empty() ? "none" : s;
}

}  // namespace

void printExponentsText(const std::vector<PathExponents>& ex) {
    std::printf("\nDivisors over every exponent\n");
    std::printf(
        "  %u sampled significands at each of the %u exponents (denormals to 2^127), "
        "positive,\n  x %zu dividends per path; within: no more than %" PRId64
        " ulps from the correctly rounded quotient\n",
        kSignificandsPerExponent, kExponentFields, kDividendCount, kWithinUlps);
    for (const PathExponents& pe : ex) {
        if (!pe.listed) continue;
        if (!printPathHeading(pe.path, pe.runs)) continue;
        // The share is taken of all quotients, so those that depart in kind lower it just as
        // numbers too many ulps away do.
        std::printf(": %.4f%% within %" PRId64 " ulps\n", percent(pe.all.within(), pe.all.total()),
                    kWithinUlps);
        std::printf("  %-20s %10s %8s  %s\n", "divisor exponents", "quotients", "within",
                    "departures");
        // Walks runs of neighbouring exponents with equal signatures. The loop has no step of its
        // own: each pass ends by moving first past the run, so each exponent lands in exactly one
        // row.
        for (uint32_t first = 0; first < kExponentFields;) {
            const std::string sig = signature(pe.perExponent[first]);
            ExponentTally group = pe.perExponent[first];
            uint32_t last = first;
            // The bound is tested before the next element is read. If biased exponents 1 to 3 are
            // alike and 0 and 4 differ from them, the rows begin "denormal", then "-126 to -124".
            while (last + 1 < kExponentFields && signature(pe.perExponent[last + 1]) == sig)
                group.add(pe.perExponent[++last]);
            const std::string range = first == last
                                          ? exponentLabel(first)
                                          : exponentLabel(first) + " to " + exponentLabel(last);
            std::printf("  %-20s %10" PRIu64 " %7.2f%%  %s\n", range.c_str(), group.total(),
                        percent(group.within(), group.total()), departures(group).c_str());
            first = last + 1;
        }
    }
}

namespace {

// Writes its members into the object the caller has open, so a path's total and each of its
// exponents carry the same keys. Only kinds that occurred are listed; an empty "departures" means
// that none departed in kind.
void tallyJson(Json& j, const ExponentTally& t) {
    j.unum("quotients", t.total());
    j.unum("within", t.within());
    j.unum("beyond_ulps", t.beyond());
    j.num("max_abs_ulps", t.maxAbsUlps());
    j.beginObject("departures");
    for (int k = 0; k < kDepartureCount; ++k)
        if (t.kind[k]) j.unum(departureKey(static_cast<Departure>(k)), t.kind[k]);
    j.endObject();
}

}  // namespace

void writeExponentsJson(Json& j, const std::vector<PathExponents>& ex) {
    j.beginObject("all_exponents");
    j.unum("significands_per_exponent", kSignificandsPerExponent);
    j.num("within_ulps", kWithinUlps);
    j.beginArray("paths");
    for (const PathExponents& pe : ex) {
        if (!pe.listed) continue;
        j.beginObject();
        writePathHead(j, pe.path, pe.runs);
        // A listed path that did not run keeps its object with index, name and runs alone, so a
        // reader must test "runs" before looking for counts.
        if (pe.runs) {
            tallyJson(j, pe.all);
            j.beginArray("exponents");
            for (uint32_t e = 0; e < kExponentFields; ++e) {
                j.beginObject();
                j.unum("biased", e);
                j.str("exponent", exponentLabel(e));
                tallyJson(j, pe.perExponent[e]);
                j.endObject();
            }
            j.endArray();
        }
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

// Writes no header line and skips zero counts, so an absent row stands for 0. The counts are sums
// over all exponents; the split by exponent is not in these rows.
void writeExponentsCsv(std::FILE* f, const std::vector<PathExponents>& ex) {
    for (const PathExponents& pe : ex) {
        if (!pe.runs) continue;
        for (int b = 0; b < kBuckets; ++b)
            if (pe.all.hist[b])
                writeCsvRow(f, pe.path, "every-exponent", bucketLabel(b).c_str(), pe.all.hist[b]);
        for (int k = 0; k < kDepartureCount; ++k)
            if (pe.all.kind[k])
                writeCsvRow(f, pe.path, "every-exponent", departureKey(static_cast<Departure>(k)),
                            pe.all.kind[k]);
    }
}

}  // namespace qvxinfo
