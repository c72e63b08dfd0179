// qvxinfo: what the library sees on this processor and what each code path
// makes of the demo's division; with --accuracy, how far every path's
// quotients lie from the correctly rounded ones.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

#include <qvx/codepath.h>
#include <qvx/div.h>
#include <qvx/status.h>

#include "core/codepath_state.h"
#include "core/cpu_features.h"

#ifndef QVX_VERSION
// The fallback has to be a string literal, because the printers pass it to a %s conversion and to
// a std::string parameter.
#define QVX_VERSION "unknown"
#endif

namespace {

// ---------------------------------------------------------------- helpers

uint32_t bitsOf(float f) {
    // Copying the bytes reads the pattern without breaking the aliasing rules that a pointer cast
    // would break. For example, 1.0f gives 0x3F800000 and 62.5f gives 0x427A0000.
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
// Inverse of bitsOf. The accuracy run uses it to step through divisors by counting up in bit
// patterns, which reaches each float in a range exactly once.
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Declared apart from the definition because the attribute cannot follow the parameter list of a
// definition. It makes the compiler check the arguments from the second parameter on against the
// format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Text beyond 511 characters would be cut off by vsnprintf, not overflow. The longest %f of a
    // finite float is 47 characters, sign and six decimals included, so the number helpers stay
    // well inside.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string hex32(uint32_t u) { return format("0x%08" PRIX32, u); }
std::string percentF(float f) { return format("%f", static_cast<double>(f)); }
// Nine significant digits are enough for any finite float to be read back as the same bit pattern.
std::string shortFloat(float f) { return format("%.9g", static_cast<double>(f)); }

const char* statusName(qvxStatus s) {
    switch (s) {
        case qvxStsOk:
            return "qvxStsOk";
        case qvxStsZeroDivisor:
            return "qvxStsZeroDivisor";
        case qvxStsForeignVendor:
            return "qvxStsForeignVendor";
        case qvxStsUnknownCpuType:
            return "qvxStsUnknownCpuType";
        case qvxStsCpuUnsupported:
            return "qvxStsCpuUnsupported";
        case qvxStsBadSize:
            return "qvxStsBadSize";
        case qvxStsNullPtr:
            return "qvxStsNullPtr";
        case qvxStsBadStep:
            return "qvxStsBadStep";
    }
    // Reached for a value that none of the cases names, so callers get a printable string whatever
    // the status.
    return "unknown";
}

struct FeatureName {
    QvxFeatureMask bit;
    const char* name;   // the library's identifier
    const char* label;  // what it means
};
// Both reports list the features in this order. Each row must hold exactly one bit: the printers
// get the bit number from __builtin_ctzll, which is undefined for zero and would name just the
// lowest of several bits.
constexpr FeatureName kFeatures[] = {
    {qvxFeatMmx, "qvxFeatMmx", "MMX"},
    {qvxFeatSse, "qvxFeatSse", "SSE"},
    {qvxFeatSse2, "qvxFeatSse2", "SSE2"},
    {qvxFeatSse3, "qvxFeatSse3", "SSE3"},
    {qvxFeatSsse3, "qvxFeatSsse3", "SSSE3"},
    {qvxFeatMovbe, "qvxFeatMovbe", "MOVBE"},
    {qvxFeatSse41, "qvxFeatSse41", "SSE4.1"},
    {qvxFeatSse42, "qvxFeatSse42", "SSE4.2"},
    {qvxFeatAvx, "qvxFeatAvx", "AVX"},
    {qvxFeatAvxOs, "qvxFeatAvxOs", "OS saves the AVX state"},
    {qvxFeatAes, "qvxFeatAes", "AES"},
    {qvxFeatPclmulqdq, "qvxFeatPclmulqdq", "PCLMULQDQ"},
    {qvxFeatFamily11Ext, "qvxFeatFamily11Ext", "family-11 extension"},
};

// Builds a comma-separated list in table order. Bits without a row in kFeatures are left out
// silently, so a mask made only of such bits reads "none", just as an empty mask does.
std::string featureLabels(QvxFeatureMask mask) {
    std::string s;
    for (const FeatureName& f : kFeatures)
        if (mask & f.bit) s += (s.empty() ? "" : ", ") + std::string(f.label);
    return s.empty() ? "none" : s;
}

// A path runs only if all the bits it needs are in the mask; a partial match is not enough. A path
// that needs nothing passes for any mask, even zero.
bool runs(QvxFeatureMask mask, uint32_t path) {
    const QvxFeatureMask needs = qvx::pathInfo(path).kernelNeeds;
    return (mask & needs) == needs;
}

// Only called where the processor reports SSE.
__attribute__((target("sse"))) float approxReciprocal(float x) {
    // Filling all four lanes with x keeps stray values out of the instruction; only lane 0 is read
    // back. RCPPS guarantees just a bounded relative error, so the pattern may differ between
    // processors.
    return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(x)));
}

// A small JSON writer: objects and arrays, with commas and indentation
// handled here so the callers only name keys and values.
class Json {
public:
    // The stream is borrowed: the writer neither closes nor flushes it. Output goes out as the
    // calls are made, so the order of the calls is the order of the document and nothing can be
    // taken back.
    explicit Json(std::FILE* out) : out_(out) {}
    void beginObject(const char* key = nullptr) { open(key, '{'); }
    void endObject() { close('}'); }
    void beginArray(const char* key = nullptr) { open(key, '['); }
    void endArray() { close(']'); }
    void str(const char* key, const std::string& v) {
        item(key);
        quoted(v);
    }
    void num(const char* key, int64_t v) {
        item(key);
        std::fprintf(out_, "%" PRId64, v);
    }
    void unum(const char* key, uint64_t v) {
        item(key);
        std::fprintf(out_, "%" PRIu64, v);
    }
    // Finite values only; JSON has no infinities or NaNs.
    void real(const char* key, double v) {
        item(key);
        // Seventeen digits let a double be read back exactly. Floats widen without loss, so 0.7f
        // is written as 0.69999998807907104, showing the value really used.
        if (std::isfinite(v))
            std::fprintf(out_, "%.17g", v);
        else
            std::fputs("null", out_);
    }
    void boolean(const char* key, bool v) {
        item(key);
        std::fputs(v ? "true" : "false", out_);
    }
    void null(const char* key) {
        item(key);
        std::fputs("null", out_);
    }
    void finish() { std::fputc('\n', out_); }

private:
    void indent() {
        std::fputc('\n', out_);
        // Two spaces for each container still open. close() pops its entry before calling this,
        // which lines the closing bracket up with the line that opened it.
        for (size_t i = 0; i < first_.size(); ++i) std::fputs("  ", out_);
    }
    // Runs before every value. In a container it writes a comma unless this is the first entry,
    // then starts a new line; at the top level it adds neither. Array elements pass a null key and
    // get no name.
    void item(const char* key) {
        if (!first_.empty()) {
            if (!first_.back()) std::fputc(',', out_);
            first_.back() = false;
            indent();
        }
        if (key) {
            quoted(key);
            std::fputs(": ", out_);
        }
    }
    void open(const char* key, char c) {
        // The container is first an entry of its parent, so item() must run before the push. The
        // other way round, the comma and indentation would be worked out for the new, empty
        // container.
        item(key);
        std::fputc(c, out_);
        first_.push_back(true);
    }
    void close(char c) {
        // Calls must pair up with open(), since back() on an empty vector is undefined. A
        // container that received no entry closes on the same line, as {} or [].
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) indent();
        std::fputc(c, out_);
    }
    void quoted(const std::string& s) {
        std::fputc('"', out_);
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                std::fprintf(out_, "\\%c", c);
            else if (c < 0x20 || c >= 0x7F)
                std::fprintf(out_, "\\u%04x", c);  // bytes as Latin-1
            else
                std::fputc(c, out_);
        }
        std::fputc('"', out_);
    }

    std::FILE* out_;
    // One entry for each open container, innermost last, true until that container gets its first
    // entry. Its size is the nesting depth.
    std::vector<bool> first_;
};

// ---------------------------------------------------------------- the report

constexpr float kDemoDividend = 12750.0f;
// The exact quotient is 62.5, which a float holds without rounding, so any other pattern in the
// report is the error of the path itself.
constexpr float kDemoDivisor = 204.0f;

// If runs is false, the other two fields keep their defaults and mean nothing; the printers test
// runs before they read them.
struct PathResult {
    bool runs = false;
    qvxStatus status = qvxStsOk;
    float quotient = 0.0f;
};

// Filled once by gather() and then only read, so the text and JSON reports show the same data.
// When cpuidOk is false, the register blocks, vendor, mask and reciprocal stay at their zero
// defaults.
struct Report {
    bool cpuidOk = false;
    uint32_t leaf0[4] = {};  // EAX, EBX, ECX, EDX
    uint32_t leaf1[4] = {};
    // Twelve characters and a terminator. The zero initialisation supplies the terminator, since
    // gather() copies only the twelve bytes.
    char vendor[13] = {};
    QvxFeatureMask mask = 0;
    bool avxStateSaved = false;

    uint32_t path = 0;
    qvxStatus status = qvxStsOk;
    QvxFeatureMask enabled = 0;

    bool haveRcp = false;
    float rcp = 0.0f;

    PathResult paths[qvx::kPathCount];
};

uint32_t field(uint32_t v, unsigned shift, unsigned width) {
    // The width must stay below 32, as a shift by the full word size is undefined. For example,
    // field(0x000906EA, 4, 4) drops the lowest digit and keeps the next one, 0xE.
    return (v >> shift) & ((1u << width) - 1);
}

struct Signature {
    uint32_t stepping, model, family, extModel, extFamily;
    // The extended family counts only when the base family is 0xF: base 0xF with extended 0x08
    // gives 23, while base 6 stays 6 whatever the extended field holds.
    uint32_t displayFamily() const { return family == 0xF ? family + extFamily : family; }
    uint32_t displayModel() const {
        // The extended model supplies the high four bits, but only for base families 6 and 0xF. In
        // family 6, extended 0x9 and base 0xE give 0x9E, which is model 158.
        return (family == 0x6 || family == 0xF) ? (extModel << 4) | model : model;
    }
};
Signature signatureOf(uint32_t eax) {
    // The values are matched to the members by position, so this list must follow the declaration
    // order in Signature: stepping, model, family, extended model, extended family.
    return {field(eax, 0, 4), field(eax, 4, 4), field(eax, 8, 4), field(eax, 16, 4),
            field(eax, 20, 8)};
}

float divideOnPath(uint32_t path, float dividend, float divisor, qvxStatus* status) {
    // Forces the dispatch and leaves it forced on return, so the caller must run
    // qvxSelectCodePath() when done. Only pass a path for which runs() holds; its kernels may use
    // instructions the processor does not have.
    qvx::setPathIndexForTesting(path);
    float c = 0.0f;
    *status = qvxiDiv(&divisor, 4, &dividend, 4, &c, 4, QvxSize{1, 1});
    return c;
}

Report gather() {
    Report r;
    // Standard mode: the mask and leaf 1.
    QvxFeatureMask mask = 0;
    // This one call yields both the feature mask and the four registers of leaf 1, from which the
    // printers later decode the signature.
    r.cpuidOk = qvxGetCpuFeatures(&mask, r.leaf1) == qvxStsOk;
    if (r.cpuidOk) {
        r.mask = mask;
        // Request mode: leaf 0, sub-leaf 0.
        QvxFeatureMask request = cpuidRequestTag;
        // The block carries input as well as output: EAX selects the leaf and ECX the sub-leaf,
        // and the results then replace them in the same array.
        r.leaf0[0] = 0;
        r.leaf0[2] = 0;
        qvxGetCpuFeatures(&request, r.leaf0);
        // The identification reads EBX, EDX, ECX, in that order.
        std::memcpy(r.vendor + 0, &r.leaf0[1], 4);
        std::memcpy(r.vendor + 4, &r.leaf0[3], 4);
        std::memcpy(r.vendor + 8, &r.leaf0[2], 4);
        r.avxStateSaved = qvx::isAvxEnabledByOs() != 0;
        // Without SSE the instruction would fault, so the reciprocal is taken only when the mask
        // reports it. The flag lets the printers tell "not available" from a value of zero.
        r.haveRcp = (r.mask & qvxFeatSse) != 0;
        if (r.haveRcp) r.rcp = approxReciprocal(kDemoDivisor);
    }

    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        PathResult& p = r.paths[i];
        // Without CPUID no path is tried at all, not even one that needs no features, because the
        // mask is then not known.
        p.runs = r.cpuidOk && runs(r.mask, i);
        if (p.runs) p.quotient = divideOnPath(i, kDemoDividend, kDemoDivisor, &p.status);
    }

    // Last, so that the record is left as the automatic selection makes it.
    r.status = qvxSelectCodePath();
    // Path and enabled features are read only after the selection has run; before it, the path
    // index would still be the one forced by the last divideOnPath() call.
    r.path = qvx::currentPathIndex();
    r.enabled = qvxGetEnabledFeatures();
    return r;
}

void printText(const Report& r) {
    std::printf("qvxinfo %s\n\n", QVX_VERSION);
    std::printf("Processor\n");
    if (!r.cpuidOk) {
        std::printf("  no CPUID instruction: nothing can be queried\n");
    } else {
        const Signature s = signatureOf(r.leaf1[0]);
        std::printf("  Vendor identification  \"%s\"  (leaf 0: EBX %s, EDX %s, ECX %s)\n", r.vendor,
                    hex32(r.leaf0[1]).c_str(), hex32(r.leaf0[3]).c_str(),
                    hex32(r.leaf0[2]).c_str());
        std::printf("  Highest standard leaf  %" PRIu32 "\n", r.leaf0[0]);
        std::printf("  Signature              %s  (leaf 1 EAX)\n", hex32(r.leaf1[0]).c_str());
        std::printf("  Family                 %" PRIu32 "  (base 0x%" PRIX32
                    ", extended 0x%02" PRIX32 ")\n",
                    s.displayFamily(), s.family, s.extFamily);
        std::printf("  Model                  %" PRIu32 "  (base 0x%" PRIX32 ", extended 0x%" PRIX32
                    ")\n",
                    s.displayModel(), s.model, s.extModel);
        std::printf("  Stepping               %" PRIu32 "\n", s.stepping);
    }

    std::printf("\nFeature mask             0x%04" PRIX64 "\n", r.mask);
    for (const FeatureName& f : kFeatures) {
        // Turns the single-bit mask into its position by counting the zeros below it: 0x0040 has
        // six, so it is bit 6.
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(f.bit));
        std::printf("  [%c] bit %2u  0x%04" PRIX64 "  %-19s %s\n", (r.mask & f.bit) ? 'x' : ' ',
                    bit, f.bit, f.name, f.label);
    }
    std::printf("OS saves the AVX state   %s\n", r.avxStateSaved ? "yes" : "no");

    const qvx::PathInfo& sel = qvx::pathInfo(r.path);
    std::printf("\nAutomatic selection\n");
    std::printf("  Path                   %" PRIu32 " %s  (%s)\n", r.path, sel.name,
                sel.description);
    std::printf("  Status                 %" PRId32 " %s: %s\n", r.status, statusName(r.status),
                qvxGetStatusString(r.status));
    std::printf("  Enabled features       0x%04" PRIX64 "  (%s)\n", r.enabled,
                featureLabels(r.enabled).c_str());

    std::printf("\nApproximate reciprocal of %g (RCPPS)\n", static_cast<double>(kDemoDivisor));
    // The estimate is printed beside the rounded quotient 1/204, so the gap between the two
    // patterns shows how coarse the instruction is.
    if (r.haveRcp)
        std::printf("  %s  %.9g  (1/204 rounded: %s)\n", hex32(bitsOf(r.rcp)).c_str(),
                    static_cast<double>(r.rcp), hex32(bitsOf(1.0f / kDemoDivisor)).c_str());
    else
        std::printf("  not available: the processor reports no SSE\n");

    const float plain = kDemoDividend / kDemoDivisor;
    std::printf("\n%g / %g through qvxiDiv on each path (plain division: %s %s)\n",
                static_cast<double>(kDemoDividend), static_cast<double>(kDemoDivisor),
                hex32(bitsOf(plain)).c_str(), percentF(plain).c_str());
    std::printf("  path name          pattern     %%f           status\n");
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const qvx::PathInfo& p = qvx::pathInfo(i);
        const PathResult& pr = r.paths[i];
        // Lists everything the path needs, not just the features this processor lacks, so some of
        // the labels may also be ticked in the table above.
        if (!pr.runs) {
            std::printf("  %-4" PRIu32 " %-13s not run: needs %s\n", i, p.name,
                        featureLabels(p.kernelNeeds).c_str());
            continue;
        }
        std::printf("  %-4" PRIu32 " %-13s %s  %-12s %s%s\n", i, p.name,
                    hex32(bitsOf(pr.quotient)).c_str(), percentF(pr.quotient).c_str(),
                    statusName(pr.status), i == r.path ? "  <- selected" : "");
    }
}

void printJson(const Report& r) {
    // Each begin call below needs its matching end call on every route through the function; an
    // early return would leave the document unclosed.
    Json j(stdout);
    j.beginObject();
    j.str("version", QVX_VERSION);

    j.beginObject("processor");
    j.boolean("cpuid", r.cpuidOk);
    // Without CPUID the processor object holds only "cpuid": false; the other keys are left out,
    // not written as zeros.
    if (r.cpuidOk) {
        const Signature s = signatureOf(r.leaf1[0]);
        j.str("vendor", r.vendor);
        j.beginObject("vendor_words");
        j.str("ebx", hex32(r.leaf0[1]));
        j.str("edx", hex32(r.leaf0[3]));
        j.str("ecx", hex32(r.leaf0[2]));
        j.endObject();
        j.unum("max_leaf", r.leaf0[0]);
        j.str("signature", hex32(r.leaf1[0]));
        j.unum("family", s.displayFamily());
        j.unum("model", s.displayModel());
        j.unum("stepping", s.stepping);
        j.unum("base_family", s.family);
        j.unum("extended_family", s.extFamily);
        j.unum("base_model", s.model);
        j.unum("extended_model", s.extModel);
    }
    j.endObject();

    j.beginObject("features");
    j.unum("mask", r.mask);
    j.str("mask_hex", format("0x%" PRIX64, r.mask));
    j.beginArray("bits");
    for (const FeatureName& f : kFeatures) {
        j.beginObject();
        j.unum("bit", static_cast<unsigned>(__builtin_ctzll(f.bit)));
        j.unum("value", f.bit);
        j.str("name", f.name);
        j.str("label", f.label);
        j.boolean("set", (r.mask & f.bit) != 0);
        j.endObject();
    }
    j.endArray();
    j.boolean("avx_state_saved", r.avxStateSaved);
    j.endObject();

    j.beginObject("selection");
    j.unum("path", r.path);
    j.str("path_name", qvx::pathInfo(r.path).name);
    j.str("path_description", qvx::pathInfo(r.path).description);
    j.num("status", r.status);
    j.str("status_name", statusName(r.status));
    j.str("status_text", qvxGetStatusString(r.status));
    j.unum("enabled_features", r.enabled);
    j.str("enabled_features_hex", format("0x%" PRIX64, r.enabled));
    j.endObject();

    j.beginObject("reciprocal");
    j.real("of", kDemoDivisor);
    if (r.haveRcp) {
        j.str("pattern", hex32(bitsOf(r.rcp)));
        j.real("value", r.rcp);
    } else {
        // Both keys are written as null here, so a reader finds the same keys whether or not the
        // processor has SSE.
        j.null("pattern");
        j.null("value");
    }
    j.endObject();

    const float plain = kDemoDividend / kDemoDivisor;
    j.beginObject("division");
    j.real("dividend", kDemoDividend);
    j.real("divisor", kDemoDivisor);
    j.str("plain_pattern", hex32(bitsOf(plain)));
    j.str("plain_f", percentF(plain));
    j.beginArray("paths");
    for (uint32_t i = 0; i < qvx::kPathCount; ++i) {
        const qvx::PathInfo& p = qvx::pathInfo(i);
        const PathResult& pr = r.paths[i];
        j.beginObject();
        j.unum("index", i);
        j.str("name", p.name);
        j.str("description", p.description);
        j.unum("needs", p.kernelNeeds);
        j.boolean("runs", pr.runs);
        // A path that did not run still gets its entry with index, name and needs, but none of the
        // result keys. Readers should test "runs" first.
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

// ---------------------------------------------------------------- accuracy

// Dividends: small integers, the demo's, values whose quotients carry long
// significands, and the ends of the range (huge quotients, and tiny ones
// that come out subnormal).
constexpr float kAccuracyDividends[] = {1.0f, 3.0f, 12750.0f, 1.5f, 0.7f, 1e10f, 3e38f, 1e-38f};
// Taken from the array, so a new dividend enlarges the sweep, the tallies and the reports by
// itself. Each one adds another 2^23 divisions per path.
constexpr size_t kDividendCount = sizeof kAccuracyDividends / sizeof kAccuracyDividends[0];

constexpr uint32_t kDivisorCount = 1u << 23;  // every significand in [1, 2)
// Must divide kDivisorCount evenly, and kChunkRows must divide it in turn; a remainder would leave
// divisors at the end untested without any notice.
constexpr uint32_t kChunk = 1u << 16;         // divisors per qvxiDiv call
constexpr int32_t kChunkRows = 4;             // as an image of 4 rows of 16384
// 8388608 / 65536 = 128 chunks for each dividend, so the eight dividends make 1024 chunks per
// path.
constexpr uint32_t kChunksPerDividend = kDivisorCount / kChunk;
constexpr int kHistSpan = 16;  // buckets -16..16 and one beyond each end
// 35 buckets: index 0 for below -16, indexes 1 to 33 for -16 to 16, and index 34 for above 16. An
// exact result lands in index 17.
constexpr int kBuckets = 2 * kHistSpan + 3;
constexpr size_t kWorstKept = 5;

// Operands and results are kept as bit patterns, so a reported case can be repeated exactly,
// without a trip through decimal.
struct Case {
    int64_t diff;  // dispatched minus correct, in ulps
    uint32_t divisor, dividend, got, want;
};
// Larger |diff| first, then the smaller divisor, so that every run keeps
// the same cases.
bool worse(const Case& a, const Case& b) {
    const int64_t ma = a.diff < 0 ? -a.diff : a.diff, mb = b.diff < 0 ? -b.diff : b.diff;
    if (ma != mb) return ma > mb;
    // Cases of equal size and equal divisor but different dividends rank as equal. keep() places
    // the newcomer after them, so such ties fall in the order in which the dividends are merged.
    return a.divisor < b.divisor;
}

struct Tally {
    uint64_t hist[kBuckets] = {};
    uint64_t nanMismatch = 0;  // one side NaN, or NaNs that differ
    std::vector<Case> worst;
    // The list stays sorted with the mildest case last, so a full list needs just one comparison
    // to turn a case away. Otherwise the case is inserted in place and the sixth entry drops off.
    void keep(const Case& c) {
        if (worst.size() == kWorstKept && !worse(c, worst.back())) return;
        worst.insert(std::upper_bound(worst.begin(), worst.end(), c, worse), c);
        if (worst.size() > kWorstKept) worst.pop_back();
    }
    // Merging the short lists loses nothing: a case among the worst five overall is also among the
    // worst five of the tally it came from.
    void add(const Tally& o) {
        for (int b = 0; b < kBuckets; ++b) hist[b] += o.hist[b];
        nanMismatch += o.nanMismatch;
        for (const Case& c : o.worst) keep(c);
    }
    uint64_t total() const {
        // Mismatched NaNs count as divisions here. Pairs of identical NaNs are not recorded by
        // checkChunk(), so the total can be lower than the number of divisions made.
        uint64_t t = nanMismatch;
        for (uint64_t h : hist) t += h;
        return t;
    }
};

// Position of a float on the line of all floats, so that neighbours differ
// by 1 (and +0 and -0 coincide).
int64_t ordinal(uint32_t u) {
    // Floats store sign and magnitude, so negative patterns are mirrored below zero: 0x00000001
    // maps to 1 and 0x80000001 to -1, two steps apart. The result is 64 bits wide because a
    // difference across the whole range does not fit in 32 signed bits.
    return (u & 0x80000000u) ? -static_cast<int64_t>(u & 0x7FFFFFFFu) : static_cast<int64_t>(u);
}
// Infinity, 0x7F800000, is not a NaN here, so it takes part in the distance count: it lies one
// step above the largest finite float, 0x7F7FFFFF.
bool isNan(uint32_t u) { return (u & 0x7FFFFFFFu) > 0x7F800000u; }
int bucketOf(int64_t d) {
    if (d < -kHistSpan) return 0;
    if (d > kHistSpan) return kBuckets - 1;
    // Shifts the range to start at index 1: -16 gives 1, 0 gives 17 and 16 gives 33. Anything
    // further out was caught by the two lines above.
    return static_cast<int>(d) + kHistSpan + 1;
}
std::string bucketLabel(int b) {
    if (b == 0) return format("<%d", -kHistSpan);
    if (b == kBuckets - 1) return format(">%d", kHistSpan);
    // Undoes the shift in bucketOf(), so the two must change together. The sign is always printed,
    // which makes the exact bucket read "+0".
    return format("%+d", b - kHistSpan - 1);
}

struct PathAccuracy {
    uint32_t path;
    bool runs;
    // Takes the first status other than qvxStsOk met while the workers are merged in thread order;
    // it does not rank one status above another.
    qvxStatus worstStatus = qvxStsOk;
    Tally perDividend[kDividendCount];
    Tally all;
};

// One chunk's images, 64-byte aligned so that a case can be replayed with
// the same placement (a kernel's grouping may depend on it).
struct Rows {
    float* divisor = alloc();
    float* dividend = alloc();
    float* dst = alloc();
    Rows() = default;
    // The destructor frees the three buffers, so a copy would free them a second time.
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows() {
        std::free(divisor);
        std::free(dividend);
        std::free(dst);
    }
    static float* alloc() {
        // aligned_alloc wants a size that is a multiple of the alignment: 65536 floats are 262144
        // bytes, or 4096 times 64. A failure ends the program, so the pointers of a finished Rows
        // are not null.
        void* p = std::aligned_alloc(64, kChunk * sizeof(float));
        if (!p) {
            std::fprintf(stderr, "qvxinfo: out of memory\n");
            std::exit(1);
        }
        return static_cast<float*>(p);
    }
};

void checkChunk(uint32_t chunk, Rows& rows, Tally* tallies, qvxStatus* status) {
    // The chunk number encodes both the dividend and the block of divisors. Chunk 130 gives 130 /
    // 128 = 1, the dividend 3.0f, and block 2, whose patterns start at 0x3F820000. The last block
    // ends at 0x3FFFFFFF, just below 2.
    const size_t d = chunk / kChunksPerDividend;
    const uint32_t first = 0x3F800000u + (chunk % kChunksPerDividend) * kChunk;
    const float a = kAccuracyDividends[d];
    float* divisor = rows.divisor;
    float* dst = rows.dst;
    for (uint32_t i = 0; i < kChunk; ++i) divisor[i] = floatOf(first + i);
    // Refilled on every call, because the worker's previous chunk may have belonged to another
    // dividend.
    std::fill(rows.dividend, rows.dividend + kChunk, a);
    const int32_t width = static_cast<int32_t>(kChunk) / kChunkRows;
    // In bytes: 16384 floats make 65536, a multiple of 64, so all four rows start as well aligned
    // as the buffer itself.
    const int32_t step = width * 4;
    const qvxStatus s =
        qvxiDiv(divisor, step, rows.dividend, step, dst, step, QvxSize{width, kChunkRows});
    // Keeps the first status that was not qvxStsOk and carries on; later good chunks do not clear
    // it, and the quotients are still compared.
    if (s != qvxStsOk && *status == qvxStsOk) *status = s;

    Tally& t = tallies[d];
    const uint32_t ua = bitsOf(a);
    for (uint32_t i = 0; i < kChunk; ++i) {
        const uint32_t got = bitsOf(dst[i]);
        const uint32_t want = bitsOf(a / divisor[i]);  // IEEE division: correctly rounded
        // NaNs have to be sorted out before ordinal(), which would turn them into meaningless
        // distances. Two NaNs agree only if their bits are the same.
        if (isNan(got) || isNan(want)) {
            if (got != want) t.nanMismatch++;
            continue;
        }
        const int64_t diff = ordinal(got) - ordinal(want);
        t.hist[bucketOf(diff)]++;
        // Exact results are counted but not kept as cases, so an empty worst list means no
        // difference was found outside the NaNs.
        if (diff != 0) t.keep({diff, first + i, ua, got, want});
    }
}

std::vector<PathAccuracy> runAccuracy(QvxFeatureMask mask) {
    // Progress is drawn only on a terminal, so a redirected error stream does not fill up with
    // carriage returns.
    const bool progress = isatty(STDERR_FILENO) != 0;
    unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of one;
    // the upper bound limits threads and buffers to 32 sets.
    threads = std::max(1u, std::min(threads, 32u));
    const uint32_t totalChunks = static_cast<uint32_t>(kDividendCount) * kChunksPerDividend;

    std::vector<uint32_t> runnable;
    for (uint32_t p = 0; p < qvx::kPathCount; ++p)
        if (runs(mask, p)) runnable.push_back(p);

    std::vector<PathAccuracy> out;
    // Every path gets an entry, run or not, so that the index in this vector equals the path
    // number. The merge below relies on that when it writes to out[p].
    for (uint32_t p = 0; p < qvx::kPathCount; ++p) {
        out.emplace_back();
        out.back().path = p;
        out.back().runs = runs(mask, p);
    }

    size_t done = 0;
    for (uint32_t p : runnable) {
        // Every division in the workers goes through qvxiDiv on this path.
        qvx::setPathIndexForTesting(p);
        // next hands out chunks and finished counts those completed. They are separate because the
        // last chunks are still being worked on after next has run out.
        std::atomic<uint32_t> next{0}, finished{0};
        // Each worker fills its own tallies and status, so the comparison loop needs no locks;
        // they are combined after the join.
        std::vector<std::vector<Tally>> local(threads, std::vector<Tally>(kDividendCount));
        std::vector<qvxStatus> statuses(threads, qvxStsOk);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            // t is captured by value because the loop goes on changing it while the thread starts.
            // The rest is captured by reference and must outlive the workers, which the join below
            // ensures.
            pool.emplace_back([&, t] {
                Rows rows;
                // fetch_add returns the old value, so each chunk goes to exactly one worker. Every
                // worker ends by drawing one number past the end, and faster ones simply take more
                // chunks.
                for (uint32_t c; (c = next.fetch_add(1)) < totalChunks;) {
                    checkChunk(c, rows, local[t].data(), &statuses[t]);
                    finished.fetch_add(1);
                }
            });
        }
        while (progress && finished.load() < totalChunks) {
            // Finished paths count as whole units and the current one as a fraction: with two
            // runnable paths, one done and 512 of 1024 chunks finished, (1 + 0.5) / 2 shows 75.0%.
            const double share = (done + finished.load() / double(totalChunks)) / runnable.size();
            std::fprintf(stderr, "\rqvxinfo: accuracy, path %" PRIu32 " %-12s %5.1f%%", p,
                         qvx::pathInfo(p).name, 100.0 * share);
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The tallies may be read only after this, and the next pass may change the path index
        // only then, since the workers divide through the shared selection.
        for (std::thread& th : pool) th.join();
        ++done;

        PathAccuracy& pa = out[p];
        for (unsigned t = 0; t < threads; ++t) {
            if (statuses[t] != qvxStsOk && pa.worstStatus == qvxStsOk) pa.worstStatus = statuses[t];
            for (size_t d = 0; d < kDividendCount; ++d) pa.perDividend[d].add(local[t][d]);
        }
        // Going through the dividends in a fixed order makes the combined worst list independent
        // of which worker handled which chunk.
        for (size_t d = 0; d < kDividendCount; ++d) pa.all.add(pa.perDividend[d]);
    }
    if (progress) std::fprintf(stderr, "\r%60s\r", "");
    // Puts the automatic selection back, since the loop leaves the last tested path forced.
    qvxSelectCodePath();
    return out;
}

int64_t maxAbs(const Tally& t) {
    int64_t m = 0;
    for (int b = 0; b < kBuckets; ++b) {
        if (!t.hist[b]) continue;
        // An end bucket proves only a distance of at least 17, so that is what it contributes; the
        // real size comes from the worst list.
        const int64_t d = b == 0              ? kHistSpan + 1
                          : b == kBuckets - 1 ? kHistSpan + 1
                                              : b - kHistSpan - 1;
        m = std::max(m, d < 0 ? -d : d);
    }
    // The list holds the largest differences, so its cases correct the estimate from the end
    // buckets: a single case of 40 ulps gives 17 from the histogram and 40 here. NaN mismatches
    // have no distance and do not count.
    for (const Case& c : t.worst) m = std::max(m, c.diff < 0 ? -c.diff : c.diff);
    return m;
}
double exactShare(const Tally& t) {
    const uint64_t n = t.total();
    // Bucket 17 holds the zero differences. NaN mismatches are in the divisor and so lower the
    // share; an empty tally gives 0 instead of dividing by zero.
    return n ? 100.0 * double(t.hist[kHistSpan + 1]) / double(n) : 0.0;
}

void printAccuracyText(const std::vector<PathAccuracy>& acc) {
    std::printf("Accuracy of qvxiDiv against correctly rounded division\n");
    std::printf("  %u divisors (every significand in [1, 2)) x %zu dividends per path\n",
                kDivisorCount, kDividendCount);
    std::printf("  dividends:");
    for (float a : kAccuracyDividends) std::printf(" %s", shortFloat(a).c_str());
    std::printf("\n  differences are dispatched minus correct, in units in the last place\n");
    for (const PathAccuracy& pa : acc) {
        const qvx::PathInfo& p = qvx::pathInfo(pa.path);
        std::printf("\nPath %" PRIu32 " %s", pa.path, p.name);
        if (!pa.runs) {
            std::printf(": not run, needs %s\n", featureLabels(p.kernelNeeds).c_str());
            continue;
        }
        std::printf(": %.4f%% exact, largest difference %" PRId64 " ulp%s\n", exactShare(pa.all),
                    maxAbs(pa.all), maxAbs(pa.all) == 1 ? "" : "s");
        if (pa.worstStatus != qvxStsOk)
            std::printf("  qvxiDiv returned %s\n", statusName(pa.worstStatus));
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
        if (pa.all.worst.empty()) continue;
        std::printf("  worst cases:\n");
        for (const Case& c : pa.all.worst)
            std::printf("    %s / %s (%s / %s): qvxiDiv %s, correct %s, %+" PRId64 " ulp\n",
                        hex32(c.dividend).c_str(), hex32(c.divisor).c_str(),
                        shortFloat(floatOf(c.dividend)).c_str(),
                        shortFloat(floatOf(c.divisor)).c_str(), hex32(c.got).c_str(),
                        hex32(c.want).c_str(), c.diff);
    }
}

// Adds three keys to an object the caller has already opened, so the totals and each dividend's
// entry have the same form. Empty buckets are left out.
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
    j.num("max_abs_ulps", maxAbs(t));
}

void printAccuracyJson(const std::vector<PathAccuracy>& acc) {
    Json j(stdout);
    j.beginObject();
    j.str("version", QVX_VERSION);
    j.beginObject("accuracy");
    j.unum("divisors", kDivisorCount);
    // How the divisors were laid out: each call divides kChunk consecutive
    // patterns from 0x3F800000 up, as an image of kChunkRows rows whose
    // rows start 64-byte aligned.
    j.beginObject("layout");
    j.unum("divisors_per_call", kChunk);
    j.unum("rows_per_call", static_cast<uint32_t>(kChunkRows));
    j.unum("alignment", 64);
    j.endObject();
    j.beginArray("dividends");
    // Elements of an array have no name, hence the null key.
    for (float a : kAccuracyDividends) j.real(nullptr, a);
    j.endArray();
    j.beginArray("paths");
    for (const PathAccuracy& pa : acc) {
        j.beginObject();
        j.unum("index", pa.path);
        j.str("name", qvx::pathInfo(pa.path).name);
        j.boolean("runs", pa.runs);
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
                j.str("divisor", hex32(c.divisor));
                j.str("dividend", hex32(c.dividend));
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
    j.endObject();
    j.finish();
}

bool writeCsv(const char* file, const std::vector<PathAccuracy>& acc) {
    // An existing file is emptied. If opening fails, errno is left as fopen set it, for main to
    // report.
    std::FILE* f = std::fopen(file, "w");
    if (!f) return false;
    std::fprintf(f, "path,name,dividend,ulps,count\n");
    for (const PathAccuracy& pa : acc) {
        if (!pa.runs) continue;
        const char* name = qvx::pathInfo(pa.path).name;
        // Runs one step past the dividends on purpose: that extra round writes the combined tally
        // under the name "all". Summing the whole count column would therefore count everything
        // twice.
        for (size_t d = 0; d <= kDividendCount; ++d) {
            const Tally& t = d < kDividendCount ? pa.perDividend[d] : pa.all;
            const std::string a = d < kDividendCount ? shortFloat(kAccuracyDividends[d]) : "all";
            for (int b = 0; b < kBuckets; ++b)
                if (t.hist[b])
                    std::fprintf(f, "%" PRIu32 ",%s,%s,%s,%" PRIu64 "\n", pa.path, name, a.c_str(),
                                 bucketLabel(b).c_str(), t.hist[b]);
            if (t.nanMismatch)
                std::fprintf(f, "%" PRIu32 ",%s,%s,NaN,%" PRIu64 "\n", pa.path, name, a.c_str(),
                             t.nanMismatch);
        }
    }
    // Closing writes out what is still buffered, so a full disk may only show up here; the result
    // makes the caller report it.
    return std::fclose(f) == 0;
}

// ---------------------------------------------------------------- command line

void usage(std::FILE* out) {
    // The text is itself the format string, so a literal percent sign must be doubled, as in the
    // %%f below.
    std::fprintf(out,
                 "Usage: qvxinfo [--json] [--accuracy [--csv FILE]]\n"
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
                 "  --csv FILE    with --accuracy (implies it): also write the histograms\n"
                 "                to FILE as CSV (path,name,dividend,ulps,count; the rows\n"
                 "                with dividend \"all\" sum over the dividends)\n"
                 "  -h, --help    show this text\n"
                 "\n"
                 "Exit status: 0 on success, 1 when a file cannot be written, 2 for a\n"
                 "usage error.\n");
}

int usageError(const char* msg, const char* arg) {
    std::fprintf(stderr, "qvxinfo: %s '%s'\nTry 'qvxinfo --help' for more information.\n", msg,
                 arg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false, accuracy = false;
    const char* csv = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--json")) {
            json = true;
        } else if (!std::strcmp(a, "--accuracy")) {
            accuracy = true;
        } else if (!std::strcmp(a, "--csv")) {
            // The next argument is taken as the file name whatever it looks like, even if it
            // starts with a dash.
            if (i + 1 >= argc) return usageError("missing file name after", a);
            csv = argv[++i];
            accuracy = true;
        } else if (!std::strncmp(a, "--csv=", 6) && a[6]) {
            // Skips the six characters of "--csv=". With nothing after the equals sign the test
            // above fails, and the argument ends up as an unknown option.
            csv = a + 6;
            accuracy = true;
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            // Takes effect as soon as it is reached: an error in an earlier argument wins, and
            // later arguments are not looked at.
            usage(stdout);
            return 0;
        } else if (a[0] == '-') {
            return usageError("unknown option", a);
        } else {
            return usageError("unexpected argument", a);
        }
    }

    if (!accuracy) {
        const Report r = gather();
        if (json)
            printJson(r);
        else
            printText(r);
        return 0;
    }

    QvxFeatureMask mask = 0;
    // With a mask of zero only paths that need no features can run. The null pointer stands for
    // the leaf 1 registers, which this mode does not use.
    if (qvxGetCpuFeatures(&mask, nullptr) != qvxStsOk) mask = 0;
    const std::vector<PathAccuracy> acc = runAccuracy(mask);
    if (json)
        printAccuracyJson(acc);
    else
        printAccuracyText(acc);
    // The report is printed first, so a CSV file that cannot be written costs the exit status but
    // not the results of a long run.
    if (csv && !writeCsv(csv, acc)) {
        std::fprintf(stderr, "qvxinfo: cannot write '%s': %s\n", csv, std::strerror(errno));
        return 1;
    }
    return 0;
}
