/*
 * Compares two floats by their bit patterns. compareWithPlain sorts a pair into a kind of
 * departure, with a distance in ulps when both are non-zero finite numbers of the same sign, and
 * the functions after it turn that result into a JSON key, report text or a short grid code.
 * ordinal and isNanBits also serve the accuracy sweep.
 */
#include "tools/qvxinfo/compare.h"

#include <cinttypes>

#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kInf = 0x7F800000u;

bool isInf(uint32_t u) { return (u & ~kSign) == kInf; }
bool isZero(uint32_t u) { return (u & ~kSign) == 0; }

}  // namespace

// Maps patterns to a scale on which neighbouring floats are 1 apart and both zeros are 0. The
// smallest subnormals, 0x80000001 and 0x00000001, become -1 and 1, so they are 2 apart.
// Differences need 64 bits: from -inf to +inf is 0xFF000000.
int64_t ordinal(uint32_t u) {
    return (u & kSign) ? -static_cast<int64_t>(u & ~kSign) : static_cast<int64_t>(u);
}

bool isNanBits(uint32_t u) { return (u & ~kSign) > kInf; }

// The order of the tests matters, as each relies on what the earlier ones ruled out. Zeros of
// unlike sign are caught as OtherSign before they could count as 0 ulps, and whatever reaches the
// last line has a distance other than 0.
Comparison compareWithPlain(uint32_t got, uint32_t plain) {
    if (got == plain) return {Departure::Same, 0};
    if (isNanBits(plain))
        return {isNanBits(got) ? Departure::OtherNan : Departure::NumberForNan, 0};
    if (isNanBits(got)) return {Departure::NanForNumber, 0};
    if (isInf(plain)) return {isInf(got) ? Departure::OtherSign : Departure::FiniteForInf, 0};
    if (isInf(got)) return {Departure::InfForFinite, 0};
    if (isZero(plain)) return {isZero(got) ? Departure::OtherSign : Departure::NonZeroForZero, 0};
    if (isZero(got)) return {Departure::ZeroForNonZero, 0};
    if ((got ^ plain) & kSign) return {Departure::OtherSign, 0};
    return {Departure::Ulps, ordinal(got) - ordinal(plain)};
}

namespace {

// Per departure, in the enumeration's order: the JSON key, the text of
// reports and the grid's short code.
struct DepartureNames {
    const char* key;
    const char* text;
    const char* code;
};
constexpr DepartureNames kDepartureNames[kDepartureCount] = {
    {"same", "same", "="},
    {"ulps", "ulps apart", ""},
    {"nan_for_number", "NaN for a number", "NaN"},
    {"number_for_nan", "number for a NaN", "num"},
    {"other_nan", "another NaN", "NaN'"},
    {"zero_for_nonzero", "0 for a non-zero quotient", "0"},
    {"nonzero_for_zero", "non-zero for a zero quotient", "!0"},
    {"inf_for_finite", "inf for a finite quotient", "inf"},
    {"finite_for_inf", "finite for an infinite quotient", "fin"},
    {"other_sign", "the other sign", "sign"},
};
static_assert(int(Departure::OtherSign) == kDepartureCount - 1, "one row per departure");

const DepartureNames& namesOf(Departure d) { return kDepartureNames[int(d)]; }

}  // namespace

const char* departureKey(Departure d) { return namesOf(d).key; }

const char* departureText(Departure d) { return namesOf(d).text; }

std::string describe(const Comparison& c) {
    if (c.kind != Departure::Ulps) return departureText(c.kind);
    return format("%+" PRId64 " ulp%s", c.ulps, c.ulps == 1 || c.ulps == -1 ? "" : "s");
}

std::string shortCode(const Comparison& c) {
    // The table's code for Ulps is empty because the signed distance itself is shown, such as +3.
    if (c.kind == Departure::Ulps) return format("%+" PRId64, c.ulps);
    return namesOf(c.kind).code;
}

}  // namespace qvxinfo
