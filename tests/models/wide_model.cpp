/*
 * Divides a row of floats with each lane on its own, by a refined approximate reciprocal; a zero
 * divisor changes only its own lane's quotient, and sets the flag for the row.
 */
#include "tests/models/wide_model.h"

#include "tests/models/x86_ops.h"

namespace qvxmodel {

float wideFormula(float d, float n, float r) {
    const float one = 1.0f;
    const float t = mul(d, r);
    const float q0 = mul(r, n);
    const float e = sub(one, t);
    const float a = mul(q0, e);
    const float b = add(a, q0);
    const float c = mul(b, e);
    return add(q0, c);
}

float wideZeroDivisorResult(float n) {
    const uint32_t bits = bitsOf(n);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // An infinite dividend is not caught here, so it keeps its sign in the infinity below.
    if (magnitude == 0 || magnitude > 0x7F800000u) return floatOf(0x7FBFFFFF);
    return floatOf(0x7F800000u | (bits & 0x80000000u));
}

float wideLane(float d, float n, int32_t& zeroFlag) {
    if (isZero(d)) {
        zeroFlag = 1;
        return wideZeroDivisorResult(n);
    }
    // A NaN divisor also comes this way and leaves the flag alone.
    return wideFormula(d, n, rcpAvx(d));
}

qvxtest::ModelResult divRowRcpWideModel(const std::vector<float>& divisor,
                                        const std::vector<float>& dividend,
                                        const qvxtest::RowAddresses&) {
    qvxtest::ModelResult out{std::vector<float>(divisor.size()), 0};
    for (size_t i = 0; i < divisor.size(); ++i)
        out.quotients[i] = wideLane(divisor[i], dividend[i], out.result);
    return out;
}

}  // namespace qvxmodel
