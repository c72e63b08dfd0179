// The default report as text and as JSON.
#include <cinttypes>
#include <cstdio>

#include <qvx/version.h>

#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/reciprocal_cmd.h"
#include "tools/qvxinfo/report.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// The effective family and model: the extended fields count only for the
// base values that defer to them.
uint32_t displayFamily(const CpuDescription& d) {
    // Base 0xF with extended 0x8 gives 15 + 8 = 23; base 0x6 stays 6 whatever the extended field
    // holds.
    return d.family == 0xF ? d.family + d.extendedFamily : d.family;
}
uint32_t displayModel(const CpuDescription& d) {
    // The extended model becomes the high hex digit: in family 6, extended 0x9 and base 0xE give
    // 0x9E, printed as 158. Other families show the base model alone.
    return (d.family == 0x6 || d.family == 0xF) ? (d.extendedModel << 4) | d.model : d.model;
}

}  // namespace

// Prints what gather() collected and divides on no path itself. The replay section comes first
// because it changes how the reciprocal and the quotients further down are to be read.
void printText(const Report& r) {
    std::printf("qvxinfo %s\n\n", qvxGetVersion());
    printReplayText();
    std::printf("Processor\n");
    // Only this section is cut short. gather() leaves the mask at 0 in this case, so the feature
    // list below still prints, with no bit marked.
    if (!r.cpuidOk) {
        std::printf("  no CPUID instruction: nothing can be queried\n");
    } else {
        const CpuDescription& d = r.cpu;
        // leaf0 is stored as EAX, EBX, ECX, EDX, but the identification reads EBX, EDX, ECX, hence
        // the indices 1, 3, 2. The vendor array has 13 zeroed bytes for 12 characters, so it ends
        // in a NUL.
        std::printf("  Vendor identification  \"%s\"  (leaf 0: EBX %s, EDX %s, ECX %s)\n", r.vendor,
                    hex32(r.leaf0[1]).c_str(), hex32(r.leaf0[3]).c_str(),
                    hex32(r.leaf0[2]).c_str());
        std::printf("  Highest standard leaf  %" PRIu32 "\n", r.leaf0[0]);
        std::printf("  Signature              %s  (leaf 1 EAX)\n", hex32(r.leaf1[0]).c_str());
        std::printf("  Family                 %" PRIu32 "  (base 0x%" PRIX32
                    ", extended 0x%02" PRIX32 ")\n",
                    displayFamily(d), d.family, d.extendedFamily);
        std::printf("  Model                  %" PRIu32 "  (base 0x%" PRIX32 ", extended 0x%" PRIX32
                    ")\n",
                    displayModel(d), d.model, d.extendedModel);
        std::printf("  Stepping               %" PRIu32 "\n", d.stepping);
    }

    std::printf("\nFeature mask             %s\n", maskHex(r.mask).c_str());
    for (const FeatureBit& f : featureBits())
        std::printf("  [%c] bit %2d  0x%04" PRIX64 "  %-19s %s\n", (r.mask & f.value) ? 'x' : ' ',
                    static_cast<int>(f.bit), f.value, f.name, f.label);
    std::printf("OS saves the AVX state   %s\n", r.avxStateSaved ? "yes" : "no");

    std::printf("\nAutomatic selection\n");
    std::printf("  Path                   %" PRId32 " %s  (%s)\n", r.path,
                qvxGetCodePathName(r.path), qvxGetCodePathDescription(r.path));
    std::printf("  Status                 %" PRId32 " %s: %s\n", r.status, statusName(r.status),
                qvxGetStatusString(r.status));
    std::printf("  Enabled features       %s  (%s)\n", maskHex(r.enabled).c_str(),
                featureLabels(r.enabled).c_str());

    // Read once, so that the heading here and the wording of the division section agree on whether
    // the results are replayed.
    const bool replayed = reciprocalInUse() != nullptr;
    std::printf("\nApproximate reciprocal of %g (RCPPS%s)\n", static_cast<double>(kDemoDivisor),
                replayed ? ", from the reciprocal given" : "");
    // With a replay, gather() has overwritten rcp with the given reciprocal's value, while
    // rcpRounded is still this processor's own rounded division.
    if (r.haveRcp)
        std::printf("  %s  %.9g  (1/204 rounded: %s)\n", hex32(bitsOf(r.rcp)).c_str(),
                    static_cast<double>(r.rcp), hex32(bitsOf(r.rcpRounded)).c_str());
    else
        std::printf("  not available: the processor reports no SSE\n");

    // The yardstick for the paths: 12750 / 204 is exactly 62.5, pattern 0x427A0000, so a path that
    // shows another pattern did not round correctly.
    const float plain = kDemoDividend / kDemoDivisor;
    const std::string where = r.only == kAllPaths ? "each path" : format("path %" PRId32, r.only);
    const char* through = replayed ? "the replay of" : "qvxiDiv on";
    std::printf("\n%g / %g through %s %s (plain division: %s %s)\n",
                static_cast<double>(kDemoDividend), static_cast<double>(kDemoDivisor), through,
                where.c_str(), hex32(bitsOf(plain)).c_str(), percentF(plain).c_str());
    std::printf("  path name          pattern     %%f           status\n");
    for (int32_t i = 0; i < pathCount(); ++i) {
        // gather() sized the vector by pathCount(), so each index here has an entry, including the
        // paths that are skipped as not listed.
        const PathResult& pr = r.paths[static_cast<size_t>(i)];
        if (!pr.listed) continue;
        // The quotient of such a path is still its default 0, which is not a result, so the
        // features it needs are printed instead.
        if (!pr.runs) {
            std::printf("  %-4" PRId32 " %-13s not run: needs %s\n", i, qvxGetCodePathName(i),
                        featureLabels(qvxGetCodePathRequirements(i)).c_str());
            continue;
        }
        // The marker follows the automatic selection, not the path asked for. With one path listed
        // it may therefore not appear at all.
        std::printf("  %-4" PRId32 " %-13s %s  %-12s %s%s\n", i, qvxGetCodePathName(i),
                    hex32(bitsOf(pr.quotient)).c_str(), percentF(pr.quotient).c_str(),
                    statusName(pr.status), i == r.path ? "  <- selected" : "");
    }

    printBuildText();
}

// The objects and arrays nest by matching begin and end calls, so an added section has to close
// what it opens before the next one starts, and finish() stays last.
void printJson(const Report& r) {
    Json j(stdout);
    j.beginObject();
    writeDocumentHead(j);
    writeBuildJson(j);

    j.beginObject("processor");
    j.boolean("cpuid", r.cpuidOk);
    // Without CPUID the object holds the "cpuid" key alone; the processor's other keys are left
    // out, not set to null.
    if (r.cpuidOk) {
        const CpuDescription& d = r.cpu;
        j.str("vendor", r.vendor);
        j.beginObject("vendor_words");
        j.str("ebx", hex32(r.leaf0[1]));
        j.str("edx", hex32(r.leaf0[3]));
        j.str("ecx", hex32(r.leaf0[2]));
        j.endObject();
        j.unum("max_leaf", r.leaf0[0]);
        j.str("signature", hex32(r.leaf1[0]));
        // These are the effective numbers. The raw base and extended fields follow, so a reader
        // can work them out again.
        j.unum("family", displayFamily(d));
        j.unum("model", displayModel(d));
        j.unum("stepping", d.stepping);
        j.unum("base_family", d.family);
        j.unum("extended_family", d.extendedFamily);
        j.unum("base_model", d.model);
        j.unum("extended_model", d.extendedModel);
    }
    j.endObject();

    j.beginObject("features");
    j.unum("mask", r.mask);
    // Many JSON readers hold numbers as doubles, exact only up to 2^53; the hex string is not
    // subject to that.
    j.str("mask_hex", maskHex(r.mask));
    j.beginArray("bits");
    for (const FeatureBit& f : featureBits()) {
        j.beginObject();
        j.unum("bit", static_cast<uint64_t>(f.bit));
        j.unum("value", f.value);
        j.str("name", f.name);
        j.str("label", f.label);
        j.boolean("set", (r.mask & f.value) != 0);
        j.endObject();
    }
    j.endArray();
    j.boolean("avx_state_saved", r.avxStateSaved);
    j.endObject();

    j.beginObject("selection");
    // The cast relies on an index that is not negative: -1 would come out as 18446744073709551615.
    // The status below goes through num() without such a cast.
    j.unum("path", static_cast<uint64_t>(r.path));
    j.str("path_name", qvxGetCodePathName(r.path));
    j.str("path_description", qvxGetCodePathDescription(r.path));
    j.num("status", r.status);
    j.str("status_name", statusName(r.status));
    j.str("status_text", qvxGetStatusString(r.status));
    j.unum("enabled_features", r.enabled);
    j.str("enabled_features_hex", maskHex(r.enabled));
    j.endObject();

    j.beginObject("reciprocal");
    j.real("of", kDemoDivisor);
    if (r.haveRcp) {
        j.str("pattern", hex32(bitsOf(r.rcp)));
        j.real("value", r.rcp);
        j.str("rounded_pattern", hex32(bitsOf(r.rcpRounded)));
        j.real("rounded_value", r.rcpRounded);
    } else {
        // Here the keys stay and turn null, unlike those in "processor", so the object has the
        // same keys with or without a value.
        j.null("pattern");
        j.null("value");
        j.null("rounded_pattern");
        j.null("rounded_value");
    }
    j.endObject();

    const float plain = kDemoDividend / kDemoDivisor;
    j.beginObject("division");
    j.real("dividend", kDemoDividend);
    j.real("divisor", kDemoDivisor);
    j.str("plain_pattern", hex32(bitsOf(plain)));
    j.str("plain_f", percentF(plain));
    j.beginArray("paths");
    for (int32_t i = 0; i < pathCount(); ++i) {
        const PathResult& pr = r.paths[static_cast<size_t>(i)];
        if (!pr.listed) continue;
        j.beginObject();
        // Unlisted paths are skipped, so the position in the array is not the path's number. When
        // only path 3 is asked for, the array has one element and its index is 3.
        j.unum("index", static_cast<uint64_t>(i));
        j.str("name", qvxGetCodePathName(i));
        j.str("description", qvxGetCodePathDescription(i));
        j.str("kernel", qvxGetCodePathKernel(i));
        j.unum("needs", qvxGetCodePathRequirements(i));
        j.boolean("runs", pr.runs);
        // A path that did not run has no status or quotient keys; "runs" is to be tested before
        // they are read.
        if (pr.runs) {
            j.num("status", pr.status);
            j.str("status_name", statusName(pr.status));
            j.str("pattern", hex32(bitsOf(pr.quotient)));
            j.str("f", percentF(pr.quotient));
            j.real("value", pr.quotient);
        }
        j.endObject();
    }
    j.endArray();
    j.endObject();

    j.endObject();
    j.finish();
}

}  // namespace qvxinfo
