"""The division and the further row kernels as NumPy generalized ufuncs over rows.

Each function here hands its arrays to a ufunc of the compiled module; the
work done first is only what the ufunc protocol does not do by itself:
stretching a scalar or a size-1 last axis to the row, a Fortran-ordered
result for Fortran-ordered inputs, refusing an out= whose elements share
memory, dask arrays, and checks of the processor and of the scale.
"""

import numbers
import operator
import sys

import numpy as np

from . import _qvx
from ._dispatch import Feature, features
from ._status import QvxError, Status
from . import _replay

_ndarray = np.ndarray
_divide = _qvx.divide
_divide_fast = _qvx.divide_fast


def divide(dividend, divisor, out=None, threads=None, path=None, reciprocal=None,
           residues=None, **kwargs):
    """dividend / divisor, row by row through qvxDivVec on the selected path.

    A row is the last axis: each row is one qvxDivVec call, as qvxiDiv divides
    an image row by row, so a 2-D call gives qvxiDiv's quotients bit for bit.
    The leading axes broadcast as NumPy's (a stack of frames by one flat
    field); a scalar or a size-1 last axis is stretched over the row. float32
    by default; other dtypes as NumPy's ufuncs take them: those that cast
    safely to float32, others only with dtype=numpy.float32 or casting=.
    out=, dtype=, casting=, order=, subok= and axes= as for a NumPy ufunc.
    A zero divisor is NumPy's division by zero (numpy.errstate decides).

    threads: None (one thread), or the number of threads of one
    qvxiDivParallel call (0: the processors this process may run on), which
    divides bands of rows at once with the same quotients. It applies where
    the operands are float32 arrays of one shape whose rows of adjacent
    elements lie a constant step apart, and out= is new, one of them or lies
    apart from them; elsewhere the rows are divided on the calling thread.

    reciprocal: a Reciprocal, to replay path (0 to 5; None: the one in use)
    as a processor with that reciprocal divides: each row one qvxDivVecReplay
    call, so a 2-D call gives qvxiDivReplay's quotients bit for bit. residues:
    None (each row where it lies, or its copy), or (divisor, dividend, dst),
    addresses modulo 32 at which every row is replayed as if it lay. The
    replay runs on the calling thread. path= without reciprocal= is refused.
    """
    if threads is not None:
        threads = _thread_count(threads)
    if path is not None or reciprocal is not None or residues is not None:
        ufunc = _replay.replay_ufunc(_replay.DIVIDE, "divide", path, reciprocal, residues)
        return _call_replay(ufunc, (dividend, divisor), (True, True), out, kwargs)
    if threads is not None:
        if not kwargs:
            q = _divide_parallel(dividend, divisor, out, threads)
            if q is not None:
                if type(q) is tuple:  # a zero divisor
                    _report_zero_divisor()
                    q = q[0]
                return q
    if not kwargs:
        q = _divide_fast(dividend, divisor) if out is None else _divide_fast(
            dividend, divisor, out)
        if q is not None:
            if type(q) is tuple:  # a zero divisor
                _report_zero_divisor()
                q = q[0]
            return q
    return _call(_divide, (dividend, divisor), (True, True), out, kwargs)


_divide_parallel = _qvx.divide_parallel


def _thread_count(threads):
    try:
        threads = operator.index(threads)
    except TypeError:
        raise TypeError("threads must be an integer, not %s" % type(threads).__name__) from None
    if not 0 <= threads < 2**31:
        raise ValueError("threads %d: 0 (every processor this process may run on) or more, "
                         "below 2^31" % threads)
    return threads


_ONE, _ZERO = np.ones(1, np.float32), np.zeros(1, np.float32)


def _report_zero_divisor():
    """NumPy's division by zero, as np.errstate says, for a division done outside
    the ufunc machinery: the ufunc on one zero divisor reports it."""
    _divide(_ONE, _ZERO)


def _is_dask(x):
    core = sys.modules.get("dask.array.core")
    return core is not None and isinstance(x, core.Array)


def _scalar_row(x, name, dtype, n):
    """A scalar operand as a row of n, with the dtype NumPy's value-based rule gives
    it beside an array of dtype."""
    a = x if isinstance(x, _ndarray) else None
    if a is None and not isinstance(x, (numbers.Number, np.generic)):
        raise TypeError("%s must be a number or an array of numbers, not %s"
                        % (name, type(x).__name__))
    a = np.asarray(x)
    if a.dtype.kind not in "biufc":
        raise TypeError("%s must be a number or an array of numbers, not dtype %s"
                        % (name, a.dtype))
    return np.broadcast_to(a.astype(np.result_type(a, dtype), copy=False), (n,))


def _may_overlap_itself(a):
    """True unless a's elements certainly lie apart: its axes, by stride, each step
    past everything the smaller ones span."""
    if a.size == 0:
        return False
    axes = sorted((abs(st), sh) for st, sh in zip(a.strides, a.shape) if sh > 1)
    span = a.itemsize
    for stride, size in axes:
        if stride < span:
            return True
        span += stride * (size - 1)
    return False


def _call(ufunc, inputs, has_row, out, kwargs):
    """ufunc on inputs (has_row: which have the row axis), out and NumPy's keywords."""
    if any(_is_dask(x) for x in inputs) or _is_dask(out):
        from . import _dask

        return _dask.apply(ufunc, inputs, has_row, out, kwargs)
    outs = out if isinstance(out, tuple) else (out,)
    for o in outs:
        if isinstance(o, _ndarray) and _may_overlap_itself(o):
            raise ValueError("out: its elements share memory (such as rows that overlap); "
                             "the quotients would overwrite one another")
    names = ("dividend", "divisor", "scale")
    shapes = [np.shape(x) if r else None for x, r in zip(inputs, has_row)]
    rows = [s[-1] for s in shapes if s]
    rows += [o.shape[-1] for o in outs if isinstance(o, _ndarray) and o.ndim]
    n = max(rows, default=None)
    loop = ufunc.types[0].split("->")[0]
    inputs = list(inputs)
    for i, s in enumerate(shapes):
        if s is None or _takes_over(inputs[i]):
            continue  # the other array type's __array_ufunc__ decides
        if not s:
            inputs[i] = _scalar_row(inputs[i], names[i], np.dtype(loop[i]), n or 1)
        elif s[-1] == 1 and n is not None and n > 1:
            inputs[i] = np.broadcast_to(inputs[i], s[:-1] + (n,), subok=True)
    if n is None:  # every operand a scalar: one row of one, and a scalar back
        if out is None:
            return ufunc(*inputs, **kwargs)[0]
        o = outs[0]
        ufunc(*inputs, out=o.reshape(1) if isinstance(o, _ndarray) and o.ndim == 0 else o,
              **kwargs)
        return o
    if out is None and "order" not in kwargs:
        out = _fortran_out(ufunc, inputs, has_row)
    if out is not None:
        kwargs["out"] = out
    return ufunc(*inputs, **kwargs)


def _call_replay(ufunc, inputs, has_row, out, kwargs):
    """_call for a replay's ufunc, which lives for one call and so cannot be sent to
    dask's workers."""
    if any(_is_dask(x) for x in inputs) or _is_dask(out):
        raise TypeError("the replay takes no dask arrays: compute them first, or map "
                        "qvx.divide over their blocks")
    return _call(ufunc, inputs, has_row, out, kwargs)


def _takes_over(x):
    """x is of another array type that implements the ufunc protocol itself."""
    return not isinstance(x, _ndarray) and hasattr(type(x), "__array_ufunc__")


def _fortran_out(ufunc, inputs, has_row):
    """A Fortran-ordered result where NumPy would give one (every 2-D or wider input
    Fortran-ordered and not C-ordered), for plain arrays; else None."""
    wide = [x for x in inputs if isinstance(x, _ndarray) and x.ndim >= 2 and x.strides[-1]]
    if not wide or any(type(x) is not _ndarray for x in inputs if hasattr(type(x), "__array_ufunc__")):
        return None
    if not all(x.flags.f_contiguous and not x.flags.c_contiguous for x in wide):
        return None
    outer = np.broadcast_shapes(*[np.shape(x)[:-1] if r else np.shape(x)
                                  for x, r in zip(inputs, has_row)])
    n = max(np.shape(x)[-1] for x, r in zip(inputs, has_row) if r)
    return np.empty(outer + (n,), np.dtype(ufunc.types[0][-1]), order="F")


_cpu = None


def _cpu_features():
    global _cpu
    if _cpu is None:
        _cpu = features()
    return _cpu


def _require(bits, kernel):
    """The further kernels are called directly, not through a path: the processor
    must have what the kernel executes."""
    if (_cpu_features() & bits) != bits:
        raise QvxError(Status.CPU_UNSUPPORTED, "%s needs %s" % (kernel, Feature(bits)))


def divide_scalar(dividend, divisor, out=None, reciprocal=None, residues=None, path=None,
                  **kwargs):
    """dividend / divisor[..., i] for each row of a float32 divisor (divScalarByRowRcp,
    SSE: the reciprocal refinement of paths 0, 1 and 4).

    dividend: one real number per row (broadcast over the leading axes), so a
    scalar divides every row. float32 values are taken bit for bit; a Python
    float is rounded to float32. Otherwise as divide. reciprocal= and residues=
    replay it as a processor with that reciprocal runs it
    (qvxDivScalarByRowRcpReplay, SSE2).
    """
    if reciprocal is not None or residues is not None or path is not None:
        ufunc = _replay.replay_ufunc(_replay.SCALAR, "divide_scalar", path, reciprocal, residues)
        return _call_replay(ufunc, (dividend, divisor), (False, True), out, kwargs)
    _require(Feature.SSE, "divScalarByRowRcp")
    return _call(_qvx.divide_scalar, (dividend, divisor), (False, True), out, kwargs)


_COMPLEX64 = {
    "rcp": (_qvx.divide_complex64_rcp, "divRowComplexRcp", Feature.SSE),
    "guarded": (_qvx.divide_complex64_guarded, "divRowComplexGuarded", Feature.SSSE3),
}


def divide_complex64(dividend, divisor, out=None, method=None, reciprocal=None, residues=None,
                     path=None, **kwargs):
    """dividend / divisor over complex64 rows.

    method "rcp": divRowComplexRcp (SSE): every element by an approximate
    reciprocal of the squared magnitude with one Newton step; a zero divisor
    gives NaN parts (0x7FC00000 for finite dividends).
    method "guarded": divRowComplexGuarded (SSSE3): exact division at the
    row's edges and in blocks of 8 with a zero or tiny norm, the refined
    reciprocal elsewhere; QvxError(CPU_UNSUPPORTED) without SSSE3.
    None (default): "guarded" where the processor has SSSE3, else "rcp".
    Arrays as in divide. NumPy's division by zero means a divisor whose norm
    the kernel counted as zero: with "guarded" also a NaN norm in an element
    divided alone (see divRowComplexGuarded); those quotients are NaN.
    reciprocal= and residues= replay the method as a processor with that
    reciprocal runs it (qvxDivRowComplexRcpReplay, qvxDivRowComplexGuardedReplay;
    SSE2); method None chooses as above, by this processor.
    """
    if method is None:
        method = "guarded" if Feature.SSSE3 in _cpu_features() else "rcp"
    if method not in _COMPLEX64:
        raise ValueError("method must be None, 'rcp' or 'guarded', not %r" % (method,))
    if reciprocal is not None or residues is not None or path is not None:
        kind = _replay.COMPLEX_RCP if method == "rcp" else _replay.COMPLEX_GUARDED
        ufunc = _replay.replay_ufunc(kind, "divide_complex64", path, reciprocal, residues)
        return _call_replay(ufunc, (dividend, divisor), (True, True), out, kwargs)
    ufunc, name, needs = _COMPLEX64[method]
    _require(needs, name)
    return _call(ufunc, (dividend, divisor), (True, True), out, kwargs)


def divide_float64(dividend, divisor, out=None, **kwargs):
    """dividend / divisor over float64 rows (divRowF64, SSE2: one shared reciprocal
    per group of four, not correctly rounded). Arrays as in divide."""
    _require(Feature.SSE2, "divRowF64")
    return _call(_qvx.divide_float64, (dividend, divisor), (True, True), out, kwargs)


def divide_complex128(dividend, divisor, out=None, **kwargs):
    """dividend / divisor over complex128 rows (divRowComplexF64, SSE2: one shared
    reciprocal of the norms per pair). Arrays as in divide."""
    _require(Feature.SSE2, "divRowComplexF64")
    return _call(_qvx.divide_complex128, (dividend, divisor), (True, True), out, kwargs)


def _scale(scale, low, high, kernel):
    try:
        scale = operator.index(scale)
    except TypeError:
        raise TypeError("scale must be an integer, not %s" % type(scale).__name__) from None
    if not low <= scale <= high:
        raise ValueError(
            "scale %d outside %d to %d, where %s stays exact" % (scale, low, high, kernel))
    return np.int32(scale)


def divide_int32(dividend, divisor, scale=0, out=None, **kwargs):
    """dividend / divisor * 2**-scale over int32 rows, rounded by the current rounding
    mode and saturated to int32 (divRowS32Scaled, SSE2). A zero divisor gives
    INT32_MAX, INT32_MIN or 0 by the dividend's sign, and NumPy's division by
    zero. scale: one integer from -1022 to 992 (every divisor times 2**scale a
    normal double). Arrays as in divide."""
    scale = _scale(scale, -1022, 992, "divRowS32Scaled")
    _require(Feature.SSE2, "divRowS32Scaled")
    return _call(_qvx.divide_int32, (dividend, divisor, scale), (True, True, False), out, kwargs)


def divide_int32_by_int16(dividend, divisor, scale=0, out=None, **kwargs):
    """int32 dividend / int16 divisor * 2**-scale into int16, rounded by the current
    rounding mode and saturated (divRowS32ByS16Scaled, SSE2; blocks of 8 share one
    division between two divisors, so a halfway quotient may round either way).
    scale: one integer from -1023 to 1022 (2**-scale a normal double). Arrays as
    in divide."""
    scale = _scale(scale, -1023, 1022, "divRowS32ByS16Scaled")
    _require(Feature.SSE2, "divRowS32ByS16Scaled")
    return _call(_qvx.divide_int32_by_int16, (dividend, divisor, scale), (True, True, False),
                 out, kwargs)
