"""Image division (qvxiDiv) and the further row kernels on NumPy arrays."""

import ctypes
import operator
import warnings

import numpy as np

from . import _library as _c
from ._dispatch import Feature, features
from ._status import QvxError, QvxWarning, Status, ZeroDivisorWarning, status_string

_INT32_MAX = 2**31 - 1


def _input(x, name, dtype, ndims):
    """x as an ndarray of exactly dtype, with 1 or 2 dimensions as ndims allows."""
    a = np.asarray(x)
    dtype = np.dtype(dtype)
    if a.dtype != dtype:
        raise TypeError(
            "%s has dtype %s where %s (native byte order) is needed; nothing is converted, "
            "use .astype(numpy.%s) first" % (name, a.dtype.str, dtype.name, dtype.name)
        )
    if a.ndim not in ndims:
        raise ValueError(
            "%s has %d dimensions; %s" % (name, a.ndim, " or ".join(map(str, ndims))) + " allowed"
        )
    return a


def _passable(a):
    """True when the library can read or write a where it lies: the elements of a row
    adjacent, and between several rows a step of 1 to 2^31 - 1 bytes."""
    if a.ndim == 1:
        return a.shape[0] <= 1 or a.strides[0] == a.itemsize
    height, width = a.shape
    rows_ok = width <= 1 or a.strides[1] == a.itemsize
    return rows_ok and (height <= 1 or 1 <= a.strides[0] <= _INT32_MAX)


def _row_step(a):
    if a.ndim == 2 and a.shape[0] > 1:
        return a.strides[0]
    return min(a.shape[-1] * a.itemsize, _INT32_MAX)  # one row: the step is never used


def _same_layout(a, b):
    return (
        a.dtype == b.dtype
        and a.shape == b.shape
        and a.strides == b.strides
        and a.__array_interface__["data"][0] == b.__array_interface__["data"][0]
    )


def _prepare(a, dst):
    """a as the library may read it while it writes dst: copied (C order) when its
    layout cannot be passed, or when it overlaps dst other than as dst itself (the
    library allows a destination that is exactly one of its sources)."""
    if not _passable(a):
        return np.ascontiguousarray(a)
    if np.may_share_memory(a, dst) and not _same_layout(a, dst):
        return a.copy()
    return a


def _output(out, shape, dtype, name="out"):
    """(array the library writes, array to copy it into afterwards or None)."""
    dtype = np.dtype(dtype)
    if out is None:
        return np.empty(shape, dtype), None
    if not isinstance(out, np.ndarray):
        raise TypeError("%s must be a numpy.ndarray, not %s" % (name, type(out).__name__))
    if out.dtype != dtype:
        raise TypeError("%s has dtype %s where %s is needed" % (name, out.dtype.str, dtype.name))
    if out.shape != shape:
        raise ValueError("%s has shape %s where %s is needed" % (name, out.shape, shape))
    if not out.flags.writeable:
        raise ValueError("%s is read-only" % name)
    if _passable(out):
        return out, None
    return np.empty(shape, dtype), out


def _deliver(dst, target):
    if target is None:
        return dst
    np.copyto(target, dst)
    return target


def _warn(status, what, stacklevel, text=None):
    if status == Status.ZERO_DIVISOR:
        cls = ZeroDivisorWarning
    else:
        cls = QvxWarning
    msg = "%s: %s (status %d)" % (what, text or status_string(status), status)
    warnings.warn(cls(msg), stacklevel=stacklevel + 1)


def divide(dividend, divisor, out=None):
    """dividend / divisor, element by element, through qvxiDiv on the selected path.

    dividend and divisor: float32 arrays (native byte order) of one shape, 1-D
    (one row) or 2-D (rows by columns). Nothing is converted: another dtype
    raises TypeError, other dimensions or unequal shapes ValueError.

    Arrays whose rows hold adjacent elements and lie a positive number of
    bytes apart (below 2^31) are passed as they are, at any byte address and
    with any such row step (the strides in bytes are the row steps). Other
    layouts (negative strides, rows with gaps between elements, the zero
    strides of broadcast arrays) are copied first. So is an input that
    overlaps out other than as out itself; divide(a, b, out=a) divides in
    place.

    out: None (a new C-contiguous array is returned) or a writable float32
    ndarray of the same shape, else TypeError or ValueError. An out that
    cannot be passed as it is receives a copy of the result. Returns the
    quotient: out when given.

    A zero divisor gives a ZeroDivisorWarning; the quotient is complete.
    Empty arrays give an empty result without calling the library. A
    failing call raises QvxError with the library's status and its text.
    """
    a = _input(dividend, "dividend", np.float32, (1, 2))
    b = _input(divisor, "divisor", np.float32, (1, 2))
    if a.shape != b.shape:
        raise ValueError("dividend has shape %s, divisor %s; they must match" % (a.shape, b.shape))
    dst, target = _output(out, a.shape, np.float32)
    if a.size == 0:
        return _deliver(dst, target)
    height, width = (1, a.shape[0]) if a.ndim == 1 else a.shape
    if width > _INT32_MAX or height > _INT32_MAX or (height > 1 and width * 4 > _INT32_MAX):
        raise ValueError("shape %s: widths, heights and row steps must fit 32 bits" % (a.shape,))
    a = _prepare(a, dst)
    b = _prepare(b, dst)
    status = _c.qvxiDiv(
        b.ctypes.data,  # the divisor image comes first
        _row_step(b),
        a.ctypes.data,
        _row_step(a),
        dst.ctypes.data,
        _row_step(dst),
        _c.QvxSize(width, height),
    )
    if status < 0:
        raise QvxError(status, "qvxiDiv")
    result = _deliver(dst, target)
    if status != Status.OK:
        _warn(status, "qvxiDiv", 2)
    return result


_cpu = None


def _cpu_features():
    global _cpu
    if _cpu is None:
        _cpu = features()
    return _cpu


def _require(bits, kernel):
    if (_cpu_features() & bits) != bits:
        raise QvxError(Status.CPU_UNSUPPORTED, "%s needs %s" % (kernel, Feature(bits)))


def _row_kernel(kernel, name, dividend, divisor, dtypes, out, extra=(), scalar=None,
                zero_text=None):
    """One row kernel on 1-D arrays: dtypes is (dividend, divisor, result); the
    arrays are checked, passed, copied and delivered as by divide. With scalar
    (a ctypes value) the dividend is that one value. zero_text says what the
    kernel's non-zero result means, where the status text does not fit."""
    n = None
    if scalar is None:
        n = _input(dividend, "dividend", dtypes[0], (1,))
    d = _input(divisor, "divisor", dtypes[1], (1,))
    if n is not None and n.shape != d.shape:
        raise ValueError("dividend has shape %s, divisor %s; they must match" % (n.shape, d.shape))
    dst, target = _output(out, d.shape, dtypes[2])
    length = d.shape[0]
    if length == 0:  # the kernels need at least one element
        return _deliver(dst, target)
    if length > _INT32_MAX:
        raise ValueError("%d elements: at most 2^31 - 1 in one call" % length)
    d = _prepare(d, dst)
    if n is None:
        dividend_address = ctypes.addressof(scalar)
    else:
        n = _prepare(n, dst)
        dividend_address = n.ctypes.data
    flag = kernel(d.ctypes.data, dividend_address, dst.ctypes.data, length, *extra)
    result = _deliver(dst, target)
    if flag != 0:
        _warn(Status.ZERO_DIVISOR, name, 3, zero_text)
    return result


def divide_scalar(dividend, divisor, out=None):
    """dividend / divisor[i] for every element of a 1-D float32 divisor (divScalarByRowRcp,
    SSE: the reciprocal refinement of paths 0, 1 and 4).

    dividend: one real number, rounded to float32 (float32 values are taken
    bit for bit). divisor and out as in divide, 1-D only.
    """
    if isinstance(dividend, (complex, np.complexfloating)) or np.ndim(dividend) != 0:
        raise TypeError("dividend must be one real number")
    value = ctypes.c_float.from_buffer_copy(np.float32(dividend).tobytes())
    _require(Feature.SSE, "divScalarByRowRcp")
    return _row_kernel(
        _c.divScalarByRowRcp,
        "divScalarByRowRcp",
        None,
        divisor,
        (None, np.float32, np.float32),
        out,
        scalar=value,
    )


# What each complex kernel's non-zero result means: the norms it counted as
# zero, whose quotients are NaNs.
_COMPLEX64_KERNELS = {
    "rcp": (_c.divRowComplexRcp, "divRowComplexRcp", Feature.SSE,
            "a divisor's squared magnitude was zero; those quotients are NaN, the others "
            "are written"),
    "guarded": (_c.divRowComplexGuarded, "divRowComplexGuarded", Feature.SSSE3,
                "a divisor's squared magnitude was zero, or NaN in an element divided alone "
                "(see divRowComplexGuarded); those quotients are NaN, the others are written"),
}


def divide_complex64(dividend, divisor, out=None, method=None):
    """dividend / divisor over 1-D complex64 arrays.

    method "rcp": divRowComplexRcp (SSE): every element by an approximate
    reciprocal of the squared magnitude with one Newton step; a zero divisor
    gives NaN parts (0x7FC00000 for finite dividends).
    method "guarded": divRowComplexGuarded (SSSE3): exact division at the
    row's edges and in blocks of 8 with a zero or tiny norm, the refined
    reciprocal elsewhere; QvxError(CPU_UNSUPPORTED) without SSSE3.
    None (default): "guarded" where the processor has SSSE3, else "rcp".
    Arrays as in divide, 1-D only.
    """
    if method is None:
        method = "guarded" if Feature.SSSE3 in _cpu_features() else "rcp"
    if method not in _COMPLEX64_KERNELS:
        raise ValueError("method must be None, 'rcp' or 'guarded', not %r" % (method,))
    kernel, name, needs, zero_text = _COMPLEX64_KERNELS[method]
    _require(needs, name)
    return _row_kernel(kernel, name, dividend, divisor, (np.complex64,) * 3, out,
                       zero_text=zero_text)


def divide_float64(dividend, divisor, out=None):
    """dividend / divisor over 1-D float64 arrays (divRowF64, SSE2: one shared
    reciprocal per group of four, not correctly rounded). Arrays as in divide."""
    _require(Feature.SSE2, "divRowF64")
    return _row_kernel(_c.divRowF64, "divRowF64", dividend, divisor, (np.float64,) * 3, out)


def divide_complex128(dividend, divisor, out=None):
    """dividend / divisor over 1-D complex128 arrays (divRowComplexF64, SSE2: one shared
    reciprocal of the norms per pair). Arrays as in divide."""
    _require(Feature.SSE2, "divRowComplexF64")
    return _row_kernel(
        _c.divRowComplexF64, "divRowComplexF64", dividend, divisor, (np.complex128,) * 3, out
    )


def _scale(scale, low, high, kernel):
    scale = operator.index(scale)
    if not low <= scale <= high:
        raise ValueError(
            "scale %d outside %d to %d, where %s stays exact" % (scale, low, high, kernel)
        )
    return scale


def divide_int32(dividend, divisor, scale=0, out=None):
    """dividend / divisor * 2**-scale over 1-D int32 arrays, rounded by the current
    rounding mode and saturated to int32 (divRowS32Scaled, SSE2). A zero divisor
    gives INT32_MAX, INT32_MIN or 0 by the dividend's sign. scale from -1022 to 992
    (every divisor times 2**scale a normal double). Arrays as in divide."""
    scale = _scale(scale, -1022, 992, "divRowS32Scaled")
    _require(Feature.SSE2, "divRowS32Scaled")
    return _row_kernel(
        _c.divRowS32Scaled, "divRowS32Scaled", dividend, divisor, (np.int32,) * 3, out, (scale,)
    )


def divide_int32_by_int16(dividend, divisor, scale=0, out=None):
    """int32 dividend / int16 divisor * 2**-scale into int16, rounded by the current
    rounding mode and saturated (divRowS32ByS16Scaled, SSE2; blocks of 8 share one
    division between two divisors, so a halfway quotient may round either way).
    scale from -1023 to 1022 (2**-scale a normal double). Arrays as in divide."""
    scale = _scale(scale, -1023, 1022, "divRowS32ByS16Scaled")
    _require(Feature.SSE2, "divRowS32ByS16Scaled")
    return _row_kernel(
        _c.divRowS32ByS16Scaled,
        "divRowS32ByS16Scaled",
        dividend,
        divisor,
        (np.int32, np.int16, np.int16),
        out,
        (scale,),
    )
