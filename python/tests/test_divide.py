"""qvx.divide against qvxiDiv called directly: layouts, in-place division, zero
divisors, refusals and empty arrays, on every path this processor runs."""

import ctypes
import re
import warnings

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import qvx
from conftest import LIB, Raw, Size, bits, row_offsets

F32 = np.float32


def operands(shape, seed=1):
    """Dividends and non-zero divisors of either sign over several magnitudes."""
    rng = np.random.default_rng(seed)
    n = rng.uniform(-1e4, 1e4, shape).astype(F32)
    d = (rng.choice([-1, 1], shape) * 10.0 ** rng.uniform(-3, 3, shape)).astype(F32)
    return n, d


def unaligned(a, shift):
    """A copy of a whose data starts shift bytes past a 16-byte boundary."""
    buf = np.zeros(a.nbytes + 32, np.uint8)
    start = (-buf.ctypes.data) % 16 + shift
    v = np.ndarray(a.shape, a.dtype, buffer=buf, offset=start)
    v[...] = a
    return v


def reference(n, d, q):
    """qvxiDiv, one raw call per row of q, each row of the raw buffers starting where
    the package's row starts (modulo 16); returns the quotient patterns and the
    statuses. n and d broadcast to q's shape as NumPy's operands do."""
    n, d = (np.broadcast_to(x, q.shape) for x in (n, d))
    w = q.shape[-1]
    expect, statuses = np.empty(q.shape, np.uint32), set()
    rows = list(np.ndindex(*q.shape[:-1]))
    for y, on, od, oq in zip(rows, row_offsets(n), row_offsets(d), row_offsets(q)):
        rn = Raw(4 * w, on, np.ascontiguousarray(n[y]).tobytes())
        rd = Raw(4 * w, od, np.ascontiguousarray(d[y]).tobytes())
        rq = Raw(4 * w, oq)
        statuses.add(LIB.qvxiDiv(rd.address, 4 * w, rn.address, 4 * w, rq.address, 4 * w,
                                 Size(w, 1)))
        expect[y] = np.frombuffer(rq.read(), np.uint32)
    return expect, statuses


def _padded():
    n, d = operands((9, 50))
    return n[:, 3:40], d[:, 5:42], None


def _overlapping_rows():
    # Rows 4 bytes apart: each row starts one element after the previous one.
    n, d = operands(300 + 37)
    return (as_strided(n, (300, 37), (4, 4), writeable=False),
            as_strided(d, (300, 37), (4, 4), writeable=False), None)


# name: (dividend, divisor, out); the library takes some as they are, the
# package copies the others (see qvx.divide).
LAYOUTS = {
    "contiguous": lambda: (*operands((7, 37)), None),
    "1-D": lambda: (*operands(1001), None),
    "one element": lambda: (*operands((1, 1)), None),
    "row padding": _padded,
    "unaligned rows": lambda: tuple(unaligned(x, s) for x, s in zip(operands((5, 41)), (1, 6))) + (
        unaligned(np.zeros((5, 41), F32), 3),),
    "out with row padding": lambda: (*operands((9, 37)), np.zeros((9, 44), F32)[:, 5:42]),
    "column of a wide array": lambda: tuple(x[:, 2:3] for x in operands((37, 5))) + (None,),
    "one row, row stride 0": lambda: tuple(
        as_strided(x, (1, 37), (0, 4)) for x in operands(37)) + (None,),
    "overlapping rows": _overlapping_rows,
    "reversed rows": lambda: tuple(x[::-1] for x in operands((7, 37))) + (None,),
    "reversed elements": lambda: tuple(x[:, ::-1] for x in operands((7, 37))) + (None,),
    "transposed": lambda: tuple(x.T for x in operands((37, 7))) + (None,),
    "every other element": lambda: tuple(x[:, ::2] for x in operands((7, 74))) + (None,),
    "broadcast divisor row": lambda: (
        operands((6, 37))[0], np.broadcast_to(operands(37, 2)[1], (6, 37)), None),
    "out every other element": lambda: (*operands((7, 37)), np.zeros((7, 74), F32)[:, ::2]),
    "out reversed": lambda: (*operands((7, 37)), np.zeros((7, 37), F32)[::-1]),
    "stack of frames by one flat field": lambda: (
        operands((3, 5, 37))[0], operands((5, 37), 2)[1], None),
    "interleaved channels (rows of 3)": lambda: (*operands((4, 9, 3)), None),
    "Fortran order": lambda: tuple(np.asfortranarray(x) for x in operands((7, 37))) + (None,),
    "scalar divisor": lambda: (operands((4, 37))[0], F32(-3.7), None),
    "size-1 row divisor": lambda: (operands((4, 37))[0], operands((4, 1))[1], None),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_quotients_are_those_of_qvxidiv(on_path, layout):
    n, d, out = LAYOUTS[layout]()
    n_before, d_before = n.copy(), d.copy()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no zero divisors here
        q = qvx.divide(n, d, out=out)
    if out is not None:
        assert q is out
    assert q.shape == np.broadcast_shapes(np.shape(n), np.shape(d)) and q.dtype == F32
    expect, statuses = reference(n, d, q)
    np.testing.assert_array_equal(bits(q), expect)
    assert statuses == {0}
    # Divisor second: a swapped call would not come near a / b.
    np.testing.assert_allclose(q, n / d, rtol=1e-6)
    np.testing.assert_array_equal(bits(n), bits(n_before))
    np.testing.assert_array_equal(bits(d), bits(d_before))


@pytest.mark.parametrize("into", ["dividend", "divisor"])
def test_in_place(on_path, into):
    n, d = operands((7, 37))
    expect, _ = reference(n, d, n if into == "dividend" else d)
    target = n if into == "dividend" else d
    assert qvx.divide(n, d, out=target) is target
    np.testing.assert_array_equal(bits(target), expect)


def test_out_overlapping_an_input_elsewhere(on_path):
    # out is the dividend shifted by one row: the dividend must be read as it was.
    # NumPy divides into a new C-ordered array then, and copies that into out.
    n0, d = operands((8, 37))
    store = np.zeros((9, 37), F32)
    store[:8] = n0
    n, out = store[:8], store[1:]
    expect, _ = reference(n0, d, np.empty_like(n0))
    qvx.divide(n, d, out=out)
    np.testing.assert_array_equal(bits(out), expect)


def _zero_operands():
    n, d = operands((3, 37))
    d[0, 0] = d[2, 20] = 0.0
    d[2, 36] = -0.0  # row 1 has none
    return n, d


@pytest.mark.parametrize("how", ["new result", "out= copied into", "out= in place"])
def test_zero_divisors_follow_errstate(on_path, how):
    n, d = _zero_operands()
    out = {"new result": lambda: None,
           "out= copied into": lambda: np.zeros((3, 74), F32)[:, ::2],
           "out= in place": lambda: d.copy()}[how]()
    divisor = out if how == "out= in place" else d
    expect, statuses = reference(n, d, d if out is None else out)
    assert statuses == {0, int(qvx.Status.ZERO_DIVISOR)}
    with np.errstate(divide="warn"):
        with pytest.warns(RuntimeWarning, match="divide by zero"):
            q = qvx.divide(n, divisor, out=out)
    np.testing.assert_array_equal(bits(q), expect)  # complete, also where divisors are 0
    with np.errstate(divide="ignore"), warnings.catch_warnings():
        warnings.simplefilter("error")
        qvx.divide(n, d, out=np.empty_like(n))
    with np.errstate(divide="raise"), pytest.raises(FloatingPointError, match="divide by zero"):
        qvx.divide(n, d)
    # The kernels' own exception flags are not reported: only what the quotients
    # show is (a NaN dividend stays a NaN; 12750 / 204 is inexact on its way).
    n, d = np.float32([np.nan, 12750, 1e-3, 5]), np.float32([2, 204, 1e3, 3])
    with np.errstate(all="raise"):
        q = qvx.divide(n, d)
    np.testing.assert_array_equal(bits(q), reference(n, d, q)[0])


def _like_numpy(n, d, kwargs):
    """What NumPy's rules give a float32 ufunc on these operands: the result's shape
    (NumPy's broadcasting, a scalar or size-1 last axis stretched over the row) or
    the error class. Without dtype=, casting='same_kind' (the default) and 'unsafe'
    convert as under dtype=np.float32; 'safe', 'no' and 'equiv' take only what
    casts to float32 by that rule. Python scalars by value."""
    casting = kwargs.get("casting", "same_kind")
    for x in (n, d):
        if np.asarray(x).dtype.kind not in "biufc":
            return TypeError
        src = x if np.ndim(x) == 0 and not isinstance(x, np.ndarray) else np.asarray(x).dtype
        if not np.can_cast(src, F32, casting):
            return TypeError
    try:
        return np.broadcast_shapes(np.shape(n), np.shape(d))
    except ValueError:
        return ValueError


A = np.arange(1, 13, dtype=F32).reshape(3, 4)
# name: (dividend, divisor, keywords)
CONVENTIONS = {
    "same shapes": (A, A + 1, {}),
    "Python float divisor": (A, 2.0, {}),
    "Python int divisor": (A, 3, {}),
    "float32 scalar divisor": (A, F32(2), {}),
    "float64 scalar divisor, by value": (A, np.float64(0.5), {}),
    "0-d float32 array": (A, np.array(4, F32), {}),
    "a float rounded to float32": (A, 0.1, {}),
    "a float by value under casting=safe": (A, 1e300, {"casting": "safe"}),
    "scalar dividend": (2.0, A, {}),
    "two scalars": (F32(3), F32(4), {}),
    "one row for every row": (A, A[0], {}),
    "size-1 last axis": (A, A[:, :1], {}),
    "size-1 row": (A, np.float32([2]), {}),
    "stack by a frame": (np.stack([A, A]), A + 1, {}),
    "leading axes broadcast": (A[:, None, :], A[None, :2, :], {}),
    "rows of unequal length": (A, A.T, {}),
    "row of the wrong length": (A, A[0, :3], {}),
    "leading axes that do not broadcast": (np.stack([A, A]), np.stack([A, A, A]), {}),
    "int16 casts safely": (A.astype(np.int16), A, {}),
    "float16 casts safely": (A.astype(np.float16), A, {}),
    "uint8 casts safely": (A.astype(np.uint8), 2, {}),
    "float64 is converted": (A.astype(np.float64), A, {}),
    "int32 is converted": (A, A.astype(np.int32), {}),
    "int64 and float64 are converted": (A.astype(np.int64), A.astype(np.float64), {}),
    "float64 under casting=unsafe": (A.astype(np.float64), A, {"casting": "unsafe"}),
    "float64 under casting=safe": (A.astype(np.float64), A, {"casting": "safe"}),
    "int32 under casting=equiv": (A, A.astype(np.int32), {"casting": "equiv"}),
    "float64 under casting=no": (A.astype(np.float64), A, {"casting": "no"}),
    "big-endian float32 casts": (A.astype(">f4"), A, {}),
    "complex64 is not converted": (A.astype(np.complex64), A, {}),
    "float64 with dtype=float32": (A.astype(np.float64), A, {"dtype": F32}),
    "int32 with dtype=float32": (A.astype(np.int32), A, {"dtype": F32}),
    "complex with dtype=float32": (A.astype(np.complex64), A, {"dtype": F32}),
    "float64 with casting=unsafe and dtype": (A.astype(np.float64), A,
                                              {"dtype": F32, "casting": "unsafe"}),
    "float16 with casting=no": (A.astype(np.float16), A, {"casting": "no"}),
    "float32 with casting=no": (A, A, {"casting": "no"}),
    "a list": (A.tolist(), A, {}),
    "two lists": ([1, 2, 3], [4.0, 5.0, 6.0], {}),
    "None": (A, None, {}),
    "a string": ("8", A, {}),
    "0-d complex": (A, np.array(1j, np.complex64), {}),
}


@pytest.mark.parametrize("case", CONVENTIONS)
def test_numpy_conventions(case):
    n, d, kwargs = CONVENTIONS[case]
    want = _like_numpy(n, d, kwargs)
    if isinstance(want, type):
        with pytest.raises(want):
            qvx.divide(n, d, **kwargs)
        return
    q = qvx.divide(n, d, **kwargs)
    assert np.shape(q) == want and q.dtype == F32
    if want == ():
        assert isinstance(q, np.float32)
    np.testing.assert_allclose(q, np.divide(np.float64(n), np.float64(d)), rtol=1e-6)


@pytest.mark.parametrize("layout", ["C", "F", "F by a row", "F by a scalar", "3-D F"])
def test_result_order_is_numpys(layout):
    c = np.arange(1, 61, dtype=F32).reshape(3, 4, 5)
    n, d = {"C": (c[0], c[0]), "F": (np.asfortranarray(c[0]),) * 2,
            "F by a row": (np.asfortranarray(c[0]), c[0, 0]),
            "F by a scalar": (np.asfortranarray(c[0]), F32(2)),
            "3-D F": (np.asfortranarray(c),) * 2}[layout]
    got, numpy = qvx.divide(n, d), np.divide(n, d)
    assert (got.flags.c_contiguous, got.flags.f_contiguous) == (
        numpy.flags.c_contiguous, numpy.flags.f_contiguous)


def test_out_whose_rows_overlap_is_refused():
    # Rows 4 bytes apart: every element but the first and last rows' ends is shared.
    store = np.arange(1, 41, dtype=F32)
    before = store.copy()
    out = as_strided(store, (4, 5), (4, 4))
    with pytest.raises(ValueError, match="share memory"):
        qvx.divide(out, F32(2), out=out)
    with pytest.raises(ValueError, match="share memory"):
        qvx.divide(np.ones((4, 5), F32), np.ones(5, F32), out=out)
    np.testing.assert_array_equal(store, before)
    # Rows that touch but do not overlap are fine.
    out = as_strided(store, (8, 5), (20, 4))
    qvx.divide(np.full((8, 5), 6, F32), F32(2), out=out)
    assert (store == 3).all()


REFUSED_OUT = {
    "shape": (np.zeros((3, 5), F32), ValueError),
    "read-only": (np.broadcast_to(F32(0), (3, 4)), ValueError),
    "int32": (np.zeros((3, 4), np.int32), TypeError),
    "a list": ([[0.0] * 4] * 3, TypeError),
}


@pytest.mark.parametrize("case", REFUSED_OUT)
def test_refused_out_is_left_alone(case):
    out, error = REFUSED_OUT[case]
    before = np.array(out, copy=True)
    with pytest.raises(error):
        qvx.divide(A, A, out=out)
    np.testing.assert_array_equal(out, before)


def test_float64_out_takes_the_float32_quotients():
    # As for NumPy's ufuncs: the result is cast into out by the casting rule.
    out = np.zeros((3, 4))
    q = qvx.divide(A, A + 1, out=out)
    assert q is out
    np.testing.assert_array_equal(out, qvx.divide(A, A + 1).astype(np.float64))


@pytest.mark.parametrize("shape", [(0,), (0, 5), (5, 0), (2, 0, 3)])
def test_empty_arrays_give_empty_quotients(shape):
    n, d = np.zeros(shape, F32), np.zeros(shape, F32)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q = qvx.divide(n, d)
        out = np.zeros(shape, F32)
        assert qvx.divide(n, d, out=out) is out
    assert q.shape == shape and q.dtype == F32


def test_masked_arrays_keep_their_mask():
    n = np.ma.masked_array(A, mask=A % 3 == 0)
    d = np.ma.masked_array(A + 1, mask=A == 2)
    q = qvx.divide(n, d)
    assert isinstance(q, np.ma.MaskedArray)
    np.testing.assert_array_equal(q.mask, (A % 3 == 0) | (A == 2))
    np.testing.assert_array_equal(q.compressed(), qvx.divide(A, A + 1)[~q.mask])


class Recorder:
    """An array type of its own: it takes over every ufunc it meets."""

    def __init__(self, a):
        self.a = np.asarray(a)
        self.shape, self.ndim = self.a.shape, self.a.ndim

    def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
        return ("taken over", ufunc, method, len(inputs))


def test_other_array_types_take_over_through_array_ufunc():
    got = qvx.divide(Recorder(A), A)
    assert got == ("taken over", qvx.ufuncs.divide, "__call__", 2)
    assert qvx.divide(A, Recorder(A[:, :1]))[0] == "taken over"


def test_the_ufunc_itself():
    u = qvx.ufuncs.divide
    assert isinstance(u, np.ufunc) and u.signature == "(n),(n)->(n)" and u.types == ["ff->f"]
    # NumPy's own keywords: the row along another axis.
    q = u(A.T.copy(), A.T.copy() + 1, axes=[(0,), (0,), (0,)])
    expect, _ = reference(A.T.copy().T, A.T.copy().T + 1, q.T.copy())
    np.testing.assert_array_equal(bits(q.T), expect)


def test_rows_longer_than_the_library_takes_are_refused():
    # 2^31 elements in a few bytes: every element of each operand is the same one.
    one = np.ones(1, F32)
    n = as_strided(one, (2**31,), (0,), writeable=False)
    store = np.full(1, 7, F32)
    out = as_strided(store, (2**31,), (0,))
    with pytest.raises(ValueError, match="2\\^31 - 1"):
        qvx.ufuncs.divide(n, n, out=out)
    assert store[0] == 7


# Quotients outside the kernels' domain (docs/limits.md), each amid ordinary
# elements of a row: (dividend, divisor).
F32_MAX, TINY = float(np.finfo(F32).max), 2.0**-149
DOMAIN_CASES = {
    "1 / inf": (1, np.inf), "-2 / -inf": (-2, -np.inf), "3e38 / 3e38": (3e38, 3e38),
    "1 / 3e38": (1, 3e38), "1 / 2^-149": (1, TINY), "2^-149 / 2^-149": (TINY, TINY),
    "3e38 / 0.7": (3e38, 0.7), "max / 0.5": (F32_MAX, 0.5), "1e-38 / 3e38": (1e-38, 3e38),
    "inf / inf": (np.inf, np.inf), "inf / 3": (np.inf, 3), "nan / 1e-40": (np.nan, 1e-40),
    "0 / 3e38": (0, 3e38), "2^-149 / 3": (TINY, 3), "5 / 0": (5, 0), "0 / 0": (0, 0),
    "12750 / 204": (12750, 204),
}
FLAG_NAMES = ("divide", "over", "under", "invalid")


def domain_model(n, d, q):
    """docs/python.md's rule: a zero divisor is 'divide' whatever its quotient;
    elsewhere a NaN quotient of operands that are not NaN is 'invalid', a zero
    quotient of a non-zero dividend with both operands finite 'under', an infinite
    quotient of finite operands 'over'."""
    n, d, q = (np.broadcast_to(x, q.shape) for x in (n, d, q))
    other = d != 0
    finite = np.isfinite(n) & np.isfinite(d) & other
    found = {
        "divide": (~other).any(),
        "invalid": (np.isnan(q) & ~np.isnan(n) & ~np.isnan(d) & other).any(),
        "under": ((q == 0) & (n != 0) & finite).any(),
        "over": (np.isinf(q) & finite).any(),
    }
    return {k for k, v in found.items() if v}


def _domain_row(case, length):
    n, d = np.full(length, 12750, F32), np.full(length, 204, F32)
    n[length // 2], d[length // 2] = DOMAIN_CASES[case]
    return n, d


# name: how qvx.divide is called on rows n and d (each way a route of its own)
DOMAIN_CALLS = {
    "new result": lambda n, d: qvx.divide(n, d),
    "in place over the dividend": lambda n, d: qvx.divide(n, d, out=n),
    "in place over the divisor": lambda n, d: qvx.divide(n, d, out=d),
    "through the ufunc": lambda n, d: qvx.divide(n[::-1], d[::-1])[::-1],
    "ufunc, rows copied, in place": lambda n, d: qvx.divide(n[::-1], d[::-1], out=n[::-1])[::-1],
    # A keyword takes the ufunc, which divides rows where they lie.
    "ufunc in place over the dividend": lambda n, d: qvx.divide(n, d, out=n, casting="no"),
    "ufunc in place over the divisor": lambda n, d: qvx.divide(n, d, out=d, casting="no"),
    "threads": lambda n, d: qvx.divide(n, d, threads=2),
    "threads in place": lambda n, d: qvx.divide(n, d, out=d, threads=2),
    "a stack by one row": lambda n, d: qvx.divide(np.stack([n, n]), d)[1],
    # One threaded call per frame, checked by the flags where the divisors
    # are all ordinary.
    "threads, a stack by one image": lambda n, d: qvx.divide(
        np.stack([n[None], n[None]]), d[None], threads=2)[1, 0],
}


@pytest.mark.parametrize("length", [1, 48])
def test_quotients_outside_the_domain_raise_numpys_flags(on_path, length):
    for case in DOMAIN_CASES:
        n0, d0 = _domain_row(case, length)
        with np.errstate(all="ignore"):
            q = qvx.divide(n0, d0)
        np.testing.assert_array_equal(bits(q), reference(n0, d0, q)[0], err_msg=case)
        want = domain_model(n0, d0, q)
        for how, call in DOMAIN_CALLS.items():
            for flag in FLAG_NAMES:
                n, d = n0.copy(), d0.copy()
                modes = dict.fromkeys(FLAG_NAMES, "ignore")
                modes[flag] = "raise"
                with np.errstate(**modes):
                    try:
                        got = call(n, d)
                    except FloatingPointError as e:
                        assert flag in want, (case, how, flag, str(e))
                        assert "path %d" % on_path in str(e)
                        continue
                assert flag not in want, (case, how, flag)
                # The bits do not depend on what is reported.
                np.testing.assert_array_equal(bits(got), bits(q), err_msg=(case, how))


@pytest.mark.parametrize("route", [{}, {"casting": "no"}], ids=["direct", "ufunc"])
def test_domain_warnings_name_the_path_and_point_at_the_caller(route):
    n, d = np.float32([2, 3e38, 1, 1]), np.float32([np.inf, 0.7, 1e-40, 3e38])
    with np.errstate(invalid="raise"), pytest.raises(FloatingPointError):
        qvx.divide(np.float32([2]), np.float32([np.inf]), **route)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with np.errstate(all="warn"):
            q = qvx.divide(n, d, **route)
    want = domain_model(n, d, q)
    assert "under" in want  # 1 / 3e38 is 0 on every path
    # One warning per flag, each qvx's own (NumPy's check after the loop
    # reports nothing of it), from this line.
    texts = {"invalid": "invalid value", "under": "underflow", "over": "overflow"}
    assert sorted(str(w.message).split(" encountered")[0] for w in caught) == sorted(
        texts[f] for f in want)
    for w in caught:
        assert w.category is RuntimeWarning and w.filename == __file__
        assert "qvx.divide on path %d" % qvx.active_path() in str(w.message)
    calls = []
    with np.errstate(all="call", call=lambda kind, flag: calls.append((kind, flag))):
        qvx.divide(np.float32([5, 1]), np.float32([0, 3e38]), **route)
    assert calls == [("divide by zero", 1), ("underflow", 4)]


def test_divide_scalar_reports_the_domain_too():
    # One dividend per row, each element checked against it: 0 / 3e38 is no
    # underflow (the dividend is 0), 1 / inf is NaN on the reciprocal formula.
    n = np.float32([0, 1])
    d = np.float32([[2, 5, 3e38, 3e38, 7], [2, 3, 5, 7, np.inf]])
    with np.errstate(all="ignore"):
        q = qvx.divide_scalar(n, d)
    want = domain_model(n[:, None], d, q)
    assert want == {"invalid"}
    for flag in FLAG_NAMES:
        modes = dict.fromkeys(FLAG_NAMES, "ignore")
        modes[flag] = "raise"
        with np.errstate(**modes):
            try:
                qvx.divide_scalar(n, d)
            except FloatingPointError as e:
                assert flag in want and "qvx.divide_scalar" in str(e)
                continue
        assert flag not in want


def test_direct_ufunc_calls_report_through_numpy():
    # qvx.ufuncs.divide itself leaves the flags for NumPy's own check, also
    # after a call of qvx.divide that failed inside the ufunc.
    with pytest.raises(TypeError):
        qvx.divide(A, A, out=np.zeros((3, 4), np.int32))
    with np.errstate(all="raise"), pytest.raises(FloatingPointError, match="underflow"):
        qvx.ufuncs.divide(np.float32([1]), np.float32([3e38]))


# name: (dividend, divisor, out) over one store of 1000 float32, each of the
# operands that overlap out other than exactly (NumPy reads them as they were).
def _overlap(kind):
    store = np.linspace(1, 3, 1002, dtype=F32)
    a, shifted = store[:1000], store[1:1001]
    other = np.linspace(2, 5, 1000, dtype=F32)
    # An input that starts before out= is overwritten ahead of the kernel's reads.
    return {"divisor is out shifted back": (shifted, a, shifted),
            "dividend is out shifted back": (a, shifted, shifted),
            "divisor is out shifted on": (a, shifted, a),
            "both shifted, out first": (shifted, store[2:], a),
            "out shifted over both": (a, other, shifted)}[kind]


@pytest.mark.parametrize("threads", [None, 4])
@pytest.mark.parametrize("kind", ["divisor is out shifted back", "dividend is out shifted back",
                                  "divisor is out shifted on", "both shifted, out first",
                                  "out shifted over both"])
@pytest.mark.parametrize("rows", [1, 8])
def test_inputs_overlapping_out_are_read_as_they_were(kind, threads, rows):
    n, d, out = (x if rows == 1 else x[:1000 // rows * rows].reshape(rows, -1)
                 for x in _overlap(kind))
    expect = np.divide(n.astype(np.float64), d.astype(np.float64))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # threads= on layouts it cannot take
        q = qvx.divide(n, d, out=out, threads=threads)
    assert q is out
    np.testing.assert_allclose(q, expect, rtol=1e-6)


@pytest.mark.parametrize("threads", [None, 0, 4])
def test_out_whose_rows_overlap_is_refused_with_threads_too(threads):
    store = np.arange(1, 2001, dtype=F32)
    before = store.copy()
    out = as_strided(store, (64, 1000), (4, 4))
    n = np.ones((64, 1000), F32)
    with pytest.raises(ValueError, match="share memory"):
        qvx.divide(n, n, out=out, threads=threads)
    with pytest.raises(ValueError, match="share memory"):
        qvx.divide(np.ones((2, 64, 1000), F32), n, out=as_strided(store, (2, 64, 1000), (4, 4, 4)),
                   threads=threads)
    np.testing.assert_array_equal(store, before)


@pytest.mark.parametrize("a, b, shape", [
    (np.ones((4, 0), F32), 2.0, (4, 0)),
    (np.ones((4, 0), F32), np.ones((4, 1), F32), (4, 0)),
    (np.ones((4, 1), F32), np.ones((1, 0), F32), (4, 0)),
    (np.ones(0, F32), np.float32(3), (0,)),
])
def test_empty_rows_broadcast_as_numpys(a, b, shape):
    assert np.divide(a, b).shape == shape  # NumPy's own
    assert qvx.divide(a, b).shape == shape and qvx.divide(b, a).shape == shape


@pytest.mark.parametrize("a, b, words", [
    (np.ones(3, F32), np.ones(4, F32), "shapes (3,) (4,)"),
    (np.ones((2, 3), F32), np.ones((3, 3), F32), "shapes (2,3) (3,3)"),
    (np.ones((4, 0), F32), np.ones(3, F32), "shapes (4,0) (3,)"),
    (np.ones(3), [1.0, 2.0], "shapes (3,) (2,)"),
])
def test_shape_errors_read_like_numpys(a, b, words):
    words = "could not be broadcast together with " + re.escape(words)
    with pytest.raises(ValueError, match=words):
        np.divide(a, b)
    with pytest.raises(ValueError, match=words):
        qvx.divide(a, b)


@pytest.mark.parametrize("into", ["dividend", "divisor"])
def test_domain_flags_of_a_late_row_divided_in_place(into):
    # A large image is checked a band of rows at a time, in place against the
    # operands as they were: a case in a late row must see its own operands.
    # The ordinary rows' dividends are 0, so that another row's dividend turns
    # "0 / 3e38" (nothing to report) into "under".
    for case in DOMAIN_CASES:
        n0 = np.zeros((40, 4096), F32)
        d0 = np.full((40, 4096), 204, F32)
        n0[37, 100], d0[37, 100] = DOMAIN_CASES[case]
        with np.errstate(all="ignore"):
            q = qvx.divide(n0, d0)
        want = domain_model(n0, d0, q)
        for flag in FLAG_NAMES:
            n, d = n0.copy(), d0.copy()
            modes = dict.fromkeys(FLAG_NAMES, "ignore")
            modes[flag] = "raise"
            with np.errstate(**modes):
                try:
                    qvx.divide(n, d, out=n if into == "dividend" else d)
                except FloatingPointError:
                    assert flag in want, (case, flag)
                    continue
            assert flag not in want, (case, flag)


def test_an_out_of_another_shape_is_named_in_the_error():
    out = np.zeros((3, 5), F32)
    with pytest.raises(ValueError, match=re.escape("shapes (3,4) (3,4) (3,5)")):
        qvx.divide(A, A, out=out)
    assert not out.any()


LIB.fpGetMxcsr.restype, LIB.fpGetMxcsr.argtypes = ctypes.c_uint32, []
LIB.fpLoadMxcsr.restype, LIB.fpLoadMxcsr.argtypes = None, [ctypes.c_uint32]


def test_every_route_leaves_mxcsr_as_it_found_it(on_path):
    # The kernels raise flags on their way (1 / inf is invalid, 12750 / 204
    # inexact); what the quotients show is reported through NumPy, and MXCSR
    # keeps the caller's flags, none here.
    n, d = np.float32([12750, 1, 3e38, 1, 2]), np.float32([204, np.inf, 0.7, 3e38, 0])
    for how, call in DOMAIN_CALLS.items():
        with np.errstate(all="ignore"):
            LIB.fpLoadMxcsr(0x1F80)
            call(n.copy(), d.copy())
            assert LIB.fpGetMxcsr() == 0x1F80, how
