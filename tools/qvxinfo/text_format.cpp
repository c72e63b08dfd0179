/*
 * Turns bit patterns, masks, statuses and raw bytes into the strings the reports print, mostly
 * through format. The feature list and the path count are asked of the library once, on first use,
 * and kept for the rest of the run.
 */
#include "tools/qvxinfo/text_format.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/qvxinfo/division.h"

namespace qvxinfo {

// memcpy moves the bits unchanged, where a cast of the pointer would break the aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Results longer than 511 characters are cut off, so this suits short fields only.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string hex32(uint32_t u) { return format("0x%08" PRIX32, u); }
std::string maskHex(QvxFeatureMask m) { return format("0x%04" PRIX64, m); }
std::string percentF(float f) { return format("%f", static_cast<double>(f)); }
std::string shortFloat(float f) { return format("%.9g", static_cast<double>(f)); }

const char* statusName(qvxStatus s) {
    const char* name = qvxGetStatusName(s);
    return name ? name : "unknown";
}

const std::vector<FeatureBit>& featureBits() {
    static const std::vector<FeatureBit> bits = [] {
        std::vector<FeatureBit> v;
        for (int32_t b = 0; b < 64; ++b)
            if (const char* name = qvxGetFeatureName(b))
                v.push_back({b, QvxFeatureMask(1) << b, name, qvxGetFeatureLabel(b)});
        return v;
    }();
    return bits;
}

// Bits the library has no name for add nothing to the list.
std::string featureLabels(QvxFeatureMask mask) {
    std::string s;
    for (const FeatureBit& f : featureBits())
        if (mask & f.value) s += (s.empty() ? "" : ", ") + std::string(f.label);
    return s.empty() ? "none" : s;
}

bool printPathHeading(int32_t path, bool runs) {
    std::printf("\n%s %" PRId32 " %s", reciprocalInUse() ? "Replay of path" : "Path", path,
                qvxGetCodePathName(path));
    if (!runs)
        std::printf(": not run, needs %s\n",
                    featureLabels(qvxGetCodePathRequirements(path)).c_str());
    return runs;
}

std::string escapedText(const char* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Through unsigned char, because a plain char may be signed: byte 0xE9 must give \xE9, not
        // a sign-extended \xFFFFFFE9.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' || c == '"')
            out += '\\', out += char(c);
        else if (c >= 0x20 && c <= 0x7E)
            out += char(c);
        else
            out += format("\\x%02X", unsigned(c));
    }
    return out;
}

// Counts up to the first index without a name, which relies on paths being numbered from 0 without
// gaps.
int32_t pathCount() {
    static const int32_t n = [] {
        int32_t i = 0;
        while (qvxGetCodePathName(i)) ++i;
        return i;
    }();
    return n;
}

}  // namespace qvxinfo
