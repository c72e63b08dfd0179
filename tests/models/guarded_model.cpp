/*
 * Divides a row of floats piece by piece: guardedPieces cuts it by the destination address, and a
 * block of 16 that passes guardedFastBlock is refined from an approximate reciprocal, while all
 * other pieces are divided exactly. Only the exact rule can set the flag.
 */
#include "tests/models/guarded_model.h"

#include "tests/models/x86_ops.h"

namespace qvxmodel {

// With dst ending in 8 and len 25 this gives two single elements, a block of 16, then pieces of 4,
// 2 and 1.
std::vector<GuardedPiece> guardedPieces(uintptr_t dst, int len) {
    std::vector<GuardedPiece> pieces;
    int i = 0;
    const auto take = [&](int count, bool block) {
        pieces.push_back({i, count, block});
        i += count;
    };
    // One element at a time while bit 2 or 3 of the destination is set.
    while (i < len && ((dst + 4 * uintptr_t(i)) & 0xC) != 0) take(1, false);
    while (len - i >= 16) take(16, true);
    while (len - i >= 4) take(4, false);
    if (len - i >= 2) take(2, false);
    if (len - i >= 1) take(1, false);
    return pieces;
}

bool guardedFastBlock(const float* divisor16) {
    for (int k = 0; k < 16; ++k)
        if (int32_t(bitsOf(divisor16[k]) & 0x7FFFFFFFu) <= int32_t(0x00800000)) return false;
    return true;
}

float guardedExact(float d, float n, int32_t& zeroFlag) {
    if (isZero(d)) {
        zeroFlag = 1;
        if (isZero(n) || isNan(n)) return floatOf(0x7FBFFFFF);
        return floatOf(0x7F800000u | (bitsOf(n) & 0x80000000u));
    }
    return div(n, d);
}

float guardedRefined(float d, float n) {
    const float r = rcp(d);
    const float p = mul(d, r);
    const float q = mul(r, n);
    const float e = sub(p, 1.0f);
    float t = mul(e, q);
    t = sub(t, q);
    t = mul(t, e);
    return add(t, q);
}

qvxtest::ModelResult divRowGuardedModel(const std::vector<float>& divisor,
                                        const std::vector<float>& dividend,
                                        const qvxtest::RowAddresses& at) {
    qvxtest::ModelResult out{std::vector<float>(divisor.size()), 0};
    for (const GuardedPiece& p : guardedPieces(at.dst, int(divisor.size()))) {
        const bool refined = p.block && guardedFastBlock(&divisor[size_t(p.start)]);
        for (int k = p.start; k < p.start + p.count; ++k) {
            const float d = divisor[size_t(k)], n = dividend[size_t(k)];
            out.quotients[size_t(k)] =
                refined ? guardedRefined(d, n) : guardedExact(d, n, out.result);
        }
    }
    return out;
}

}  // namespace qvxmodel
