/*
 * Divides a row of floats either by a refined reciprocal or one element at a time. rcpPieces cuts
 * the row by the three addresses and the zero test is made per piece, so where a piece starts
 * decides which lanes are computed which way.
 */
#include "tests/models/rcp_model.h"

#include "tests/models/x86_ops.h"

namespace qvxmodel {

std::vector<Piece> rcpPieces(const qvxtest::RowAddresses& at, int len) {
    std::vector<Piece> pieces;
    int i = 0;
    const auto take = [&](int count) {
        pieces.push_back({i, count});
        i += count;
    };
    const auto tail = [&] {
        if (len - i >= 4) take(4);
        if (len - i >= 2) take(2);
        if (len - i >= 1) take(1);
    };
    if ((at.divisor | at.dividend | at.dst) % 4 != 0) {
        while (len - i >= 4) take(4);
        tail();
        return pieces;
    }
    // The steps below bring dst up to a 16-byte boundary: from 4 bytes past one, with len 15, they
    // take 1, then 2, then a block of 8 and a tail of 4.
    const auto dstMod16 = [&] { return (at.dst + 4 * uintptr_t(i)) % 16; };
    if (dstMod16() == 4 || dstMod16() == 12) take(1);
    if (i < len && dstMod16() == 8) take(len - i >= 2 ? 2 : 1);
    if (i < len) {
        while (len - i >= 8) take(8);
        tail();
    }
    return pieces;
}

// Gives about q0 * (1 + e + e * e), which corrects q0 because d * r is 1 - e.
float rcpFormula(float d, float n) {
    const float one = 1.0f;
    const float r = rcp(d);
    const float t = mul(d, r);
    const float e = sub(one, t);
    const float q0 = mul(n, r);
    const float a = mul(e, q0);
    const float b = add(a, q0);
    const float c = mul(b, e);
    return add(q0, c);
}

float rcpPerElement(float d, float n, int32_t& zeroFlag) {
    if (!isNan(d) && !isZero(d)) return div(n, d);
    zeroFlag = 1;
    if (isNan(d) || isNan(n) || isZero(n)) return floatOf(0x7FC00000);
    return n > 0 ? floatOf(0x7F800000) : floatOf(0xFF800000);
}

qvxtest::ModelResult divRowRcpModel(const std::vector<float>& divisor,
                                    const std::vector<float>& dividend,
                                    const qvxtest::RowAddresses& at) {
    const int len = int(divisor.size());
    qvxtest::ModelResult out{std::vector<float>(divisor.size()), 0};
    for (const Piece& p : rcpPieces(at, len)) {
        bool zero = false;
        // One zero moves all lanes of its piece to rcpPerElement. A NaN divisor alone does not, so
        // it sets the flag only when it shares a piece with a zero.
        for (int k = p.start; k < p.start + p.count; ++k) zero = zero || isZero(divisor[size_t(k)]);
        for (int k = p.start; k < p.start + p.count; ++k) {
            const float d = divisor[size_t(k)], n = dividend[size_t(k)];
            out.quotients[size_t(k)] = zero ? rcpPerElement(d, n, out.result) : rcpFormula(d, n);
        }
    }
    return out;
}

}  // namespace qvxmodel
