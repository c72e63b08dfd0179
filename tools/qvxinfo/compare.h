// How a dispatched quotient departs from plain (correctly rounded)
// division, in words a reader can act on: the same bits, some ulps away,
// or a different kind of value altogether.
#ifndef QVX_TOOLS_QVXINFO_COMPARE_H
#define QVX_TOOLS_QVXINFO_COMPARE_H

#include <cstdint>
#include <string>

namespace qvxinfo {

enum class Departure {
    Same,            // bit for bit
    Ulps,            // both finite, non-zero and of one sign: ulps apart
    NanForNumber,    // a NaN where plain division gives a number
    NumberForNan,    // a number where plain division gives a NaN
    OtherNan,        // both NaNs, different patterns
    ZeroForNonZero,  // a zero for a non-zero finite quotient
    NonZeroForZero,  // a non-zero value for a zero quotient
    InfForFinite,    // an infinity for a finite quotient
    FiniteForInf,    // a finite value for an infinite quotient
    OtherSign,       // the same kind of value with the other sign (zeros, infinities, numbers)
};
constexpr int kDepartureCount = 10;

struct Comparison {
    Departure kind;
    int64_t ulps;  // dispatched minus plain, for Same (0) and Ulps
};

Comparison compareWithPlain(uint32_t got, uint32_t plain);
// Position of a float on the line of all floats: neighbours differ by 1,
// and +0 and -0 coincide.
int64_t ordinal(uint32_t u);
bool isNanBits(uint32_t u);

const char* departureKey(Departure d);   // for JSON and CSV: "same", "ulps", "nan_for_number", ...
const char* departureText(Departure d);  // for people: "NaN for a number", ...
std::string describe(const Comparison& c);   // "same", "+1 ulp", "-3 ulps", or departureText
std::string shortCode(const Comparison& c);  // for matrices: "=", "+1", "NaN", "0", "inf", ...

}  // namespace qvxinfo

#endif
