/*
 * Divides one value, the first dividend, by each element of a divisor row, reusing the pieces and
 * per-lane rules of the row-by-row reciprocal model.
 */
#include "tests/models/scalar_rcp_model.h"

#include "tests/models/x86_ops.h"

namespace qvxmodel {

std::vector<Piece> scalarRcpPieces(const qvxtest::RowAddresses& at, int len) {
    // The value's address plays no part: take it as aligned.
    std::vector<Piece> pieces;
    for (const Piece& p : rcpPieces({at.divisor, 0, at.dst}, len)) {
        // The halves are tested apart, so a zero at element 2 of a block starting at 0 sends
        // elements 0 to 3 to rcpPerElement and leaves 4 to 7 on the formula.
        if (p.count == 8) {
            pieces.push_back({p.start, 4});
            pieces.push_back({p.start + 4, 4});
        } else {
            pieces.push_back(p);
        }
    }
    return pieces;
}

qvxtest::ModelResult divScalarByRowRcpModel(const std::vector<float>& divisor,
                                            const std::vector<float>& dividend,
                                            const qvxtest::RowAddresses& at) {
    const int len = int(divisor.size());
    // Throws on an empty dividend, even when there are no divisors.
    const float n = dividend.at(0);
    qvxtest::ModelResult out{std::vector<float>(divisor.size()), 0};
    for (const Piece& p : scalarRcpPieces(at, len)) {
        bool zero = false;
        for (int k = p.start; k < p.start + p.count; ++k) zero = zero || isZero(divisor[size_t(k)]);
        for (int k = p.start; k < p.start + p.count; ++k) {
            const float d = divisor[size_t(k)];
            out.quotients[size_t(k)] = zero ? rcpPerElement(d, n, out.result) : rcpFormula(d, n);
        }
    }
    return out;
}

}  // namespace qvxmodel
