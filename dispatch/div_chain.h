// The chain every division table entry runs: argument checks, the walk over
// the rows and the row-level division, bound to one way of dividing a row.
#ifndef QVX_DISPATCH_DIV_CHAIN_H
#define QVX_DISPATCH_DIV_CHAIN_H

#include <cstdint>
#include <type_traits>

#include <qvx/div.h>

#include "div/row_kernels.h"

namespace qvx {

// Row::divide(divisor, dividend, dst, len) divides one row whose arguments
// are checked and gives its status.
template <class Row>
struct DivChainOf {
    static qvxStatus divVec(const float* divisor, const float* dividend, float* dst, int32_t len) {
        if (divisor == nullptr || dividend == nullptr || dst == nullptr) return qvxStsNullPtr;
        if (len < 1) return qvxStsBadSize;
        return Row::divide(divisor, dividend, dst, len);
    }

    // Arguments already checked. Every row is divided; the first non-zero
    // row status is the one returned. Kept out of line, so that the front
    // end's single-row way needs no registers saved.
    __attribute__((noinline)) static qvxStatus divImageRows(const float* divisor,
                                                            int32_t divisorStep,
                                                            const float* dividend,
                                                            int32_t dividendStep, float* dst,
                                                            int32_t dstStep, QvxSize size) {
        qvxStatus merged = qvxStsOk;
        for (int32_t y = 0; y < size.height; ++y) {
            const qvxStatus s = divVec(divisor, dividend, dst, size.width);
            if (s != qvxStsOk && merged == qvxStsOk) merged = s;
            divisor = advance(divisor, divisorStep);
            dividend = advance(dividend, dividendStep);
            dst = advance(dst, dstStep);
        }
        return merged;
    }

    // The checks as single tests and branches: the compiler would otherwise
    // combine neighbouring tests through flag registers, which costs a saved
    // register and more instructions on every call. An empty assembly
    // statement between two tests keeps them apart and emits nothing.
    static qvxStatus divImageFront(const float* divisor, int32_t divisorStep, const float* dividend,
                                   int32_t dividendStep, float* dst, int32_t dstStep,
                                   QvxSize size) {
        if (divisor == nullptr) return qvxStsNullPtr;
        keepApart();
        if (dividend == nullptr) return qvxStsNullPtr;
        keepApart();
        if (dst == nullptr) return qvxStsNullPtr;
        keepApart();
        if (size.height < 1) return qvxStsBadSize;
        keepApart();
        if (size.width < 1) return qvxStsBadSize;
        keepApart();
        if (divisorStep < 1) return qvxStsBadStep;
        keepApart();
        if (dividendStep < 1) return qvxStsBadStep;
        keepApart();
        if (dstStep < 1) return qvxStsBadStep;
        // One row needs no walk (and a single-row call stays cheap); its
        // arguments are checked already.
        if (size.height == 1) return Row::divide(divisor, dividend, dst, size.width);
        return divImageRows(divisor, divisorStep, dividend, dividendStep, dst, dstStep, size);
    }

private:
    static void keepApart() { __asm__ volatile(""); }

    // Steps are in bytes and need not be multiples of the element size: the
    // kernels read rows through unaligned accesses only.
    template <class T>
    static T* advance(T* row, int32_t step) {
        using Byte = typename std::conditional<std::is_const<T>::value, const char, char>::type;
        return reinterpret_cast<T*>(reinterpret_cast<Byte*>(row) + step);
    }
};

// A row kernel's way: its non-zero result means a zero divisor was met.
template <RowKernel Kernel>
struct KernelRow {
    static qvxStatus divide(const float* divisor, const float* dividend, float* dst, int32_t len) {
        return Kernel(divisor, dividend, dst, len) != 0 ? qvxStsZeroDivisor : qvxStsOk;
    }
};

template <RowKernel Kernel>
using DivChain = DivChainOf<KernelRow<Kernel>>;

}  // namespace qvx

#endif
