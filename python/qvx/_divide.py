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
import warnings

import numpy as np

from . import _qvx
from ._dispatch import Feature, active_path, features, path_name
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
    field); a scalar or a size-1 last axis is stretched over the row. The
    quotients are float32; other inputs (float64, integers, lists) are
    converted as NumPy's ufuncs convert them under dtype=numpy.float32 with
    casting='same_kind'; casting='safe', 'no' or 'equiv' take only what
    casts to float32 that way. out=, dtype=, casting=, order=, subok= and
    axes= as for a NumPy ufunc. A zero divisor is NumPy's division by zero,
    and quotients outside the kernels' domain raise NumPy's invalid, under
    and over flags (numpy.errstate decides).

    threads: None (one thread), or the number of threads of qvxiDivParallel
    (0: the processors this process may run on), which divides bands of rows
    at once with the same quotients: one call for float32 operands of one
    shape whose rows of adjacent elements lie a constant step apart, one call
    per image for a stack divided by one image (any broadcast of the leading
    axes); out= new, one of them or apart from them. Where it cannot apply
    the rows are divided on the calling thread, with a RuntimeWarning.

    reciprocal: a Reciprocal, to replay path (0 to 5; None: the one in use)
    as a processor with that reciprocal divides: each row one qvxDivVecReplay
    call, so a 2-D call gives qvxiDivReplay's quotients bit for bit. residues:
    None (each row where it lies, or its copy), or (divisor, dividend, dst),
    addresses modulo 32 at which every row is replayed as if it lay.
    path= without reciprocal= is refused.
    """
    if threads is not None:
        threads = _thread_count(threads)
    if path is not None or reciprocal is not None or residues is not None:
        ufunc, call = _replay.replay_ufunc(_replay.DIVIDE, "divide", path, reciprocal, residues)
        where = _replay_where(ufunc, path, reciprocal)
        if threads is not None and not kwargs:
            q = _parallel(dividend, divisor, out, threads, call)
            if q is not None:
                return _reported(q, where)
        elif not kwargs:
            q = _divide_fast(dividend, divisor, out, call)
            if q is not None:
                return _reported(q, where)
        if threads is not None:
            _threads_do_not_apply(threads, kwargs)
        return _call_replay(ufunc, (dividend, divisor), (True, True), out, kwargs, where)
    if not kwargs:
        if threads is not None:
            q = _parallel(dividend, divisor, out, threads, None)
            if q is not None:
                return _reported(q, _native_where)
        q = _divide_fast(dividend, divisor, out, None)
        if q is not None:
            if threads is not None:
                _threads_do_not_apply(threads, kwargs)
            return _reported(q, _native_where)
    if threads is not None:
        _threads_do_not_apply(threads, kwargs)
    return _call(_divide, (dividend, divisor), (True, True), out, kwargs, _native_where)


_divide_parallel = _qvx.divide_parallel
_collect = _qvx.collect
_F32 = np.dtype(np.float32)


def _native_where():
    p = active_path()
    return "qvx.divide on path %d (%s)" % (p, path_name(p))


def _replay_where(ufunc, path, reciprocal):
    def where():
        name = _public_name(ufunc)
        if path is None:
            return "%s replaying %r" % (name, reciprocal)
        return "%s replaying path %d with %r" % (name, path, reciprocal)
    return where


def _parallel(n, d, out, threads, call):
    """divide with threads=: one qvxiDivParallel call (qvxiDivReplayParallel for a
    replay's call) where n and d are images of one shape, else one per image of the
    broadcast leading axes (a stack by one flat field). None where neither applies;
    nothing is written then."""
    q = _divide_parallel(n, d, out, threads, call, False)
    if q is not None:
        return q
    if type(n) is not _ndarray or type(d) is not _ndarray or n.dtype != _F32 or \
            d.dtype != _F32 or n.shape == d.shape or not n.ndim or not d.ndim or \
            n.shape[-1] != d.shape[-1]:
        return None
    try:
        shape = np.broadcast_shapes(n.shape, d.shape)
    except ValueError:
        return None
    # One divisor for every frame: its range, asked once, spares most frames
    # the check of their quotients (see _qvx.divisor_ordinary).
    ordinary = call is None and d.size < n.size and _qvx.divisor_ordinary(d)
    n, d = np.broadcast_to(n, shape), np.broadcast_to(d, shape)
    # The leading axes that repeat an operand go round here; the rest is an image.
    k = max((i + 1 for i in range(len(shape) - 1)
             if shape[i] > 1 and not (n.strides[i] and d.strides[i])), default=0)
    if k == len(shape) - 1:
        return None
    if out is None:
        out = np.empty(shape, _F32)
    elif type(out) is not _ndarray or out.shape != shape or out.dtype != _F32 or \
            not out.flags.writeable or np.may_share_memory(out, n) or \
            np.may_share_memory(out, d):
        return None
    elif _may_overlap_itself(out):
        raise ValueError("out: its elements share memory (such as rows that overlap); "
                         "the quotients would overwrite one another")
    flags = 0
    for at in np.ndindex(*shape[:k]):
        q = _divide_parallel(n[at], d[at], out[at], threads, call, ordinary)
        if q is None:  # the images all lie alike: only the first can refuse
            return None
        if type(q) is tuple:
            flags |= q[1]
    return (out, flags) if flags else out


def _threads_do_not_apply(threads, kwargs):
    why = ("keywords %s" % ", ".join(sorted(kwargs)) if kwargs else
           "operands that are not float32 images whose rows of adjacent elements lie a "
           "constant positive step apart, a divisor row shared by every row, or an out= "
           "that overlaps them")
    warnings.warn("qvx.divide: threads=%d does not apply here (%s); the rows were divided "
                  "on the calling thread" % (threads, why), RuntimeWarning,
                  stacklevel=_stacklevel())


def _thread_count(threads):
    try:
        threads = operator.index(threads)
    except TypeError:
        raise TypeError("threads must be an integer, not %s" % type(threads).__name__) from None
    if not 0 <= threads < 2**31:
        raise ValueError("threads %d: 0 (every processor this process may run on) or more, "
                         "below 2^31" % threads)
    return threads


def _stacklevel():
    """warnings.warn's stacklevel, from its caller here, of the first frame outside
    this package: the line that called it."""
    f, level = sys._getframe(1), 1
    while f is not None and f.f_globals.get("__name__", "").partition(".")[0] == "qvx":
        f, level = f.f_back, level + 1
    return level


# What the quotients report, in MXCSR's flag bits, as NumPy's errstate names it.
_ERRORS = (
    (0x4, "divide", 1, "divide by zero encountered", "a zero divisor"),
    (0x8, "over", 2, "overflow encountered",
     "an infinite quotient of finite operands"),
    (0x10, "under", 4, "underflow encountered",
     "a zero quotient of a non-zero finite dividend by a finite divisor"),
    (0x1, "invalid", 8, "invalid value encountered",
     "a NaN quotient of operands that are not NaN"),
)


def _report(flags, where):
    """NumPy's floating-point error handling (numpy.errstate) for what the quotients
    showed; where() names the call and its path."""
    modes = None
    for bit, name, numpy_bit, text, why in _ERRORS:
        if not flags & bit:
            continue
        modes = modes or np.geterr()
        mode = modes[name]
        if mode == "ignore":
            continue
        msg = "%s in %s: %s" % (text, where(), why)
        if name != "divide":
            msg += " (where the kernel's formula and true division may differ: docs/limits.md)"
        if mode == "warn":
            warnings.warn(msg, RuntimeWarning, stacklevel=_stacklevel())
        elif mode == "raise":
            raise FloatingPointError(msg)
        elif mode == "call":
            np.geterrcall()(text.replace(" encountered", ""), numpy_bit)
        elif mode == "print":
            print("Warning: %s" % msg)
        elif mode == "log":
            np.geterrcall().write("Warning: %s\n" % msg)


def _reported(q, where):
    if type(q) is tuple:
        q, flags = q
        _report(flags, where)
    return q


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


def _call(ufunc, inputs, has_row, out, kwargs, where=None):
    """ufunc on inputs (has_row: which have the row axis), out and NumPy's keywords;
    where() names the call in what its quotients report."""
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
    n = _row_length(rows, inputs, has_row, [o for o in outs if isinstance(o, _ndarray)])
    loop = ufunc.types[0].split("->")[0]
    inputs = list(inputs)
    for i, s in enumerate(shapes):
        if s is None or _takes_over(inputs[i]):
            continue  # the other array type's __array_ufunc__ decides
        if not s:
            inputs[i] = _scalar_row(inputs[i], names[i], np.dtype(loop[i]), 1 if n is None else n)
        elif s[-1] == 1 and n is not None and n != 1:
            inputs[i] = np.broadcast_to(inputs[i], s[:-1] + (n,), subok=True)
    casting = kwargs.get("casting", "same_kind")
    asked = "dtype" in kwargs or "signature" in kwargs
    if not asked and casting in ("same_kind", "unsafe"):
        # As NumPy's ufuncs convert under dtype=<the loop's type>.
        kwargs["signature"] = _signature(ufunc)
    if n is None:  # every operand a scalar: one row of one, and a scalar back
        if out is None:
            return _run(ufunc, inputs, kwargs, where, casting, asked)[0]
        o = outs[0]
        kwargs["out"] = o.reshape(1) if isinstance(o, _ndarray) and o.ndim == 0 else o
        _run(ufunc, inputs, kwargs, where, casting, asked)
        return o
    if out is None and "order" not in kwargs:
        out = _fortran_out(ufunc, inputs, has_row)
    if out is not None:
        kwargs["out"] = out
    return _run(ufunc, inputs, kwargs, where, casting, asked)


def _row_length(rows, inputs, has_row, outs):
    """The rows' length as NumPy broadcasts the last axes (1 stretches to any, 0
    included); None where every operand is a scalar. Operands that do not broadcast
    are refused here in NumPy's words, with their whole shapes (out='s last)."""
    longer = set(rows) - {1}
    if len(longer) <= 1:
        full = [np.shape(x) if r else np.shape(x) + (1,) for x, r in zip(inputs, has_row)
                if not _takes_over(x)]
        try:
            np.broadcast_shapes(*full, *(o.shape for o in outs))
        except ValueError:
            pass
        else:
            return longer.pop() if longer else (1 if rows else None)
    raise ValueError("operands could not be broadcast together with shapes %s"
                     % " ".join(_shape_text(np.shape(x)) for x in list(inputs) + outs))


def _shape_text(shape):
    return "(%s%s)" % (",".join(str(s) for s in shape), "," if len(shape) == 1 else "")


_signatures = {}


def _signature(ufunc):
    types = ufunc.types[0]
    sig = _signatures.get(types)
    if sig is None:
        sig = _signatures[types] = tuple(np.dtype(c) for c in types.replace("->", ""))
    return sig


def _run(ufunc, inputs, kwargs, where, casting, asked):
    """The ufunc call, with NumPy's flags for what its quotients showed reported as
    numpy.errstate says, pointing at the caller."""
    _collect(True)
    try:
        q = ufunc(*inputs, **kwargs)
    except TypeError as e:  # NumPy's: no loop, or no cast, by the casting rule
        if asked or casting not in ("safe", "no", "equiv") or "casting rule" not in str(e):
            raise
        loop = ufunc.types[0]
        t = [np.dtype(c).name for c in loop.replace("->", "")]
        raise TypeError(
            "%s divides %s by %s into %s: under casting=%r the operands must cast to those "
            "types safely; convert them first (a.astype(np.%s)), or leave casting at "
            "'same_kind' (the default), which converts as NumPy's ufuncs do under %s"
            % (_public_name(ufunc), t[0], t[1], t[-1], casting, t[0],
               "dtype=np.%s" % t[0] if len(set(t)) == 1 else "signature=%r" % (loop,))) from e
    finally:
        flags = _collect(False)
    if flags:
        _report(flags, where or (lambda: _public_name(ufunc)))
    return q


def _public_name(ufunc):
    """The function of this package that calls ufunc."""
    name = ufunc.__name__
    for suffix in ("_replay", "_rcp", "_guarded"):
        name = name.replace(suffix, "")
    return "qvx." + name


def _call_replay(ufunc, inputs, has_row, out, kwargs, where=None):
    """_call for a replay's ufunc, whose loop data dask's workers cannot be sent."""
    if any(_is_dask(x) for x in inputs) or _is_dask(out):
        raise TypeError("the replay takes no dask arrays: compute them first, or map "
                        "qvx.divide over their blocks")
    return _call(ufunc, inputs, has_row, out, kwargs, where)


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
        ufunc, _ = _replay.replay_ufunc(_replay.SCALAR, "divide_scalar", path, reciprocal,
                                        residues)
        return _call_replay(ufunc, (dividend, divisor), (False, True), out, kwargs,
                            _replay_where(ufunc, None, reciprocal))
    _require(Feature.SSE, "divScalarByRowRcp")
    return _call(_qvx.divide_scalar, (dividend, divisor), (False, True), out, kwargs,
                 lambda: "qvx.divide_scalar (divScalarByRowRcp)")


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
        ufunc, _ = _replay.replay_ufunc(kind, "divide_complex64", path, reciprocal, residues)
        return _call_replay(ufunc, (dividend, divisor), (True, True), out, kwargs,
                            _replay_where(ufunc, None, reciprocal))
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
