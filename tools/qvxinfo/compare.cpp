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

int64_t ordinal(uint32_t u) {
    return (u & kSign) ? -static_cast<int64_t>(u & ~kSign) : static_cast<int64_t>(u);
}

bool isNanBits(uint32_t u) { return (u & ~kSign) > kInf; }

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

const char* departureKey(Departure d) {
    switch (d) {
        case Departure::Same:
            return "same";
        case Departure::Ulps:
            return "ulps";
        case Departure::NanForNumber:
            return "nan_for_number";
        case Departure::NumberForNan:
            return "number_for_nan";
        case Departure::OtherNan:
            return "other_nan";
        case Departure::ZeroForNonZero:
            return "zero_for_nonzero";
        case Departure::NonZeroForZero:
            return "nonzero_for_zero";
        case Departure::InfForFinite:
            return "inf_for_finite";
        case Departure::FiniteForInf:
            return "finite_for_inf";
        case Departure::OtherSign:
            return "other_sign";
    }
    return "?";
}

const char* departureText(Departure d) {
    switch (d) {
        case Departure::Same:
            return "same";
        case Departure::Ulps:
            return "ulps apart";
        case Departure::NanForNumber:
            return "NaN for a number";
        case Departure::NumberForNan:
            return "number for a NaN";
        case Departure::OtherNan:
            return "another NaN";
        case Departure::ZeroForNonZero:
            return "0 for a non-zero quotient";
        case Departure::NonZeroForZero:
            return "non-zero for a zero quotient";
        case Departure::InfForFinite:
            return "inf for a finite quotient";
        case Departure::FiniteForInf:
            return "finite for an infinite quotient";
        case Departure::OtherSign:
            return "the other sign";
    }
    return "?";
}

std::string describe(const Comparison& c) {
    if (c.kind != Departure::Ulps) return departureText(c.kind);
    return format("%+" PRId64 " ulp%s", c.ulps, c.ulps == 1 || c.ulps == -1 ? "" : "s");
}

std::string shortCode(const Comparison& c) {
    switch (c.kind) {
        case Departure::Same:
            return "=";
        case Departure::Ulps:
            return format("%+" PRId64, c.ulps);
        case Departure::NanForNumber:
            return "NaN";
        case Departure::NumberForNan:
            return "num";
        case Departure::OtherNan:
            return "NaN'";
        case Departure::ZeroForNonZero:
            return "0";
        case Departure::NonZeroForZero:
            return "!0";
        case Departure::InfForFinite:
            return "inf";
        case Departure::FiniteForInf:
            return "fin";
        case Departure::OtherSign:
            return "sign";
    }
    return "?";
}

}  // namespace qvxinfo
