"""qvx.divide against qvxiDiv called directly: layouts, in-place division, zero
divisors, refusals and empty arrays, on every path this processor runs."""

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
    """qvxiDiv, one raw call per row, each row of the raw buffers starting where the
    package's row starts (modulo 16); returns the quotient patterns and the statuses."""
    n2, d2, q2 = (x.reshape(1, -1) if x.ndim == 1 else x for x in (n, d, q))
    h, w = q2.shape
    expect, statuses = np.empty((h, w), np.uint32), set()
    for y, (on, od, oq) in enumerate(zip(row_offsets(n), row_offsets(d), row_offsets(q))):
        rn = Raw(4 * w, on, np.ascontiguousarray(n2[y]).tobytes())
        rd = Raw(4 * w, od, np.ascontiguousarray(d2[y]).tobytes())
        rq = Raw(4 * w, oq)
        statuses.add(LIB.qvxiDiv(rd.address, 4 * w, rn.address, 4 * w, rq.address, 4 * w,
                                 Size(w, 1)))
        expect[y] = np.frombuffer(rq.read(), np.uint32)
    return expect.reshape(q.shape), statuses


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
    assert q.shape == n.shape and q.dtype == F32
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
    n0, d = operands((8, 37))
    store = np.zeros((9, 37), F32)
    store[:8] = n0
    n, out = store[:8], store[1:]
    expect, _ = reference(n0, d, out)
    qvx.divide(n, d, out=out)
    np.testing.assert_array_equal(bits(out), expect)


def test_zero_divisors_warn_and_every_quotient_is_written(on_path):
    n, d = operands((3, 37))
    d[0, 0] = d[2, 20] = 0.0
    d[2, 36] = -0.0  # row 1 has none
    out = np.zeros((3, 74), F32)[:, ::2]  # delivered by a copy: complete before the warning
    expect, statuses = reference(n, d, out)
    assert statuses == {0, int(qvx.Status.ZERO_DIVISOR)}
    with pytest.warns(qvx.ZeroDivisorWarning, match="zero divisor"):
        qvx.divide(n, d, out=out)
    np.testing.assert_array_equal(bits(out), expect)
    out[...] = 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(qvx.ZeroDivisorWarning):
            qvx.divide(n, d, out=out)
    np.testing.assert_array_equal(bits(out), expect)


def _bad(**kw):
    n, d = operands((3, 4))
    args = dict(dividend=n, divisor=d, out=None)
    args.update(kw)
    return args


REFUSED = {
    "float64 dividend": (_bad(dividend=np.ones((3, 4))), TypeError, "dividend has dtype <f8"),
    "int32 divisor": (_bad(divisor=np.ones((3, 4), np.int32)), TypeError, "divisor has dtype"),
    "big-endian": (_bad(divisor=np.ones((3, 4), ">f4")), TypeError, ">f4"),
    "a list": (_bad(dividend=[[1.0] * 4] * 3), TypeError, "astype"),
    "0-D": (_bad(dividend=F32(1), divisor=F32(2)), ValueError, "0 dimensions"),
    "3-D": (_bad(dividend=np.ones((1, 3, 4), F32), divisor=np.ones((1, 3, 4), F32)),
            ValueError, "3 dimensions"),
    "shapes": (_bad(divisor=np.ones((4, 3), F32)), ValueError, "must match"),
    "1-D against 2-D": (_bad(divisor=np.ones(12, F32)), ValueError, "must match"),
    "out shape": (_bad(out=np.zeros((3, 5), F32)), ValueError, "out has shape"),
    "out dtype": (_bad(out=np.zeros((3, 4))), TypeError, "out has dtype"),
    "out read-only": (_bad(out=np.broadcast_to(F32(0), (3, 4))), ValueError, "read-only"),
    "out a list": (_bad(out=[[0.0] * 4] * 3), TypeError, "numpy.ndarray"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_refused_arguments(case):
    args, error, message = REFUSED[case]
    out = args["out"]
    before = np.array(out, copy=True) if isinstance(out, np.ndarray) else None
    with pytest.raises(error, match=message):
        qvx.divide(**args)
    if before is not None:
        np.testing.assert_array_equal(out, before)


@pytest.mark.parametrize("shape", [(0,), (0, 5), (5, 0)])
def test_empty_arrays_give_empty_quotients(shape):
    n, d = np.zeros(shape, F32), np.zeros(shape, F32)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q = qvx.divide(n, d)
        out = np.zeros(shape, F32)
        assert qvx.divide(n, d, out=out) is out
    assert q.shape == shape and q.dtype == F32
