"""The further row kernels against their C functions called directly: layouts,
zero divisors, in-place rows, refusals and empty rows."""

import ctypes
import warnings

import numpy as np
import pytest

import qvx
from conftest import LIB, Raw, bits, row_offsets

F32, F64, C64, C128 = np.float32, np.float64, np.complex64, np.complex128
I32, I16 = np.int32, np.int16


def values(dtype, n, rng, divisor):
    """Operands of each type; divisors non-zero (-1 among them for the integer kernels)."""
    if dtype in (C64, C128):
        real = values(F64, 2 * n, rng, divisor)
        return (real[0::2] + 1j * real[1::2]).astype(dtype)
    if dtype in (F32, F64):
        mag = 10.0 ** rng.uniform(-3, 3, n) if divisor else rng.uniform(0, 1e4, n)
        return (rng.choice([-1, 1], n) * mag).astype(dtype)
    if dtype == I16 or (dtype == I32 and divisor):
        lim = 1000 if dtype == I32 else 32767
        v = rng.integers(1, lim, n) * rng.choice([-1, 1], n)
        v[::7] = -1
        return v.astype(dtype)
    return rng.integers(-(2**31), 2**31, n).astype(dtype)


class Kernel:
    def __init__(self, name, raw, dividend, divisor, result, call, extra=(), needs=0):
        self.name, self.raw, self.extra, self.needs = name, raw, extra, needs
        self.dtypes = (dividend, divisor, result)
        self.call = call  # (dividend, divisor, out) -> the package's quotient

    def __repr__(self):
        return self.name

    def skip_unless_supported(self):
        if self.needs and not (qvx.features() & self.needs) == self.needs:
            pytest.skip("%s: this processor lacks %r" % (self.raw, qvx.Feature(self.needs)))

    def operands(self, n, seed=3):
        rng = np.random.default_rng(seed)
        if self.dtypes[0] is None:  # one value over the row
            return F32(rng.uniform(-1e4, 1e4)), values(F32, n, rng, True)
        return values(self.dtypes[0], n, rng, False), values(self.dtypes[1], n, rng, True)

    def reference(self, dividend, divisor, q):
        """The C kernel on raw rows lying as the package's do (modulo 16)."""
        size = q.itemsize * len(q)
        if self.dtypes[0] is None:
            rn = ctypes.c_float(dividend)
            address = ctypes.addressof(rn)
        else:
            rn = Raw(dividend.nbytes, row_offsets(dividend)[0], np.ascontiguousarray(dividend))
            address = rn.address
        rd = Raw(divisor.nbytes, row_offsets(divisor)[0], np.ascontiguousarray(divisor))
        rq = Raw(size, row_offsets(q)[0])
        flag = getattr(LIB, self.raw)(rd.address, address, rq.address, len(q), *self.extra)
        return bits(np.frombuffer(rq.read(), q.dtype)), flag


def _scaled(f, scale):
    return lambda n, d, out: f(n, d, scale, out=out)


KERNELS = [
    Kernel("scalar", "divScalarByRowRcp", None, F32, F32, qvx.divide_scalar),
    Kernel("complex64 rcp", "divRowComplexRcp", C64, C64, C64,
           lambda n, d, out: qvx.divide_complex64(n, d, out, method="rcp")),
    Kernel("complex64 guarded", "divRowComplexGuarded", C64, C64, C64,
           lambda n, d, out: qvx.divide_complex64(n, d, out, method="guarded"),
           needs=qvx.Feature.SSSE3),
    Kernel("float64", "divRowF64", F64, F64, F64, qvx.divide_float64),
    Kernel("complex128", "divRowComplexF64", C128, C128, C128, qvx.divide_complex128),
    Kernel("int32", "divRowS32Scaled", I32, I32, I32, _scaled(qvx.divide_int32, 0), (0,)),
    Kernel("int32 scale 3", "divRowS32Scaled", I32, I32, I32, _scaled(qvx.divide_int32, 3), (3,)),
    Kernel("int32 scale -2", "divRowS32Scaled", I32, I32, I32, _scaled(qvx.divide_int32, -2),
           (-2,)),
    Kernel("int32 by int16", "divRowS32ByS16Scaled", I32, I16, I16,
           _scaled(qvx.divide_int32_by_int16, 0), (0,)),
    Kernel("int32 by int16 scale -1", "divRowS32ByS16Scaled", I32, I16, I16,
           _scaled(qvx.divide_int32_by_int16, -1), (-1,)),
]


def _shifted(a, shift):
    """A copy of a starting shift bytes past a 16-byte boundary."""
    buf = np.zeros(a.nbytes + 32, np.uint8)
    v = np.ndarray(a.shape, a.dtype, buffer=buf, offset=(-buf.ctypes.data) % 16 + shift)
    v[...] = a
    return v


def _each(x, f):
    return x if np.ndim(x) == 0 else f(x)


# name: (dividend, divisor) -> (dividend, divisor, out); lengths leave tails after the blocks.
LAYOUTS = {
    "contiguous": lambda n, d, k: (n, d, None),
    "one element": lambda n, d, k: (_each(n, lambda x: x[:1]), d[:1], None),
    "unaligned": lambda n, d, k: (_each(n, lambda x: _shifted(x, 2)), _shifted(d, 6),
                                  _shifted(np.zeros(len(d), k.dtypes[2]), 4)),
    "every other element": lambda n, d, k: (_each(n, lambda x: np.repeat(x, 2)[::2]),
                                            np.repeat(d, 2)[::2], None),
    "reversed": lambda n, d, k: (_each(n, lambda x: x[::-1]), d[::-1], None),
    "out every other element": lambda n, d, k: (n, d, np.zeros(2 * len(d), k.dtypes[2])[1::2]),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kernel", KERNELS, ids=repr)
def test_results_are_those_of_the_kernel(kernel, layout):
    kernel.skip_unless_supported()
    n, d, out = LAYOUTS[layout](*kernel.operands(45), kernel)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q = kernel.call(n, d, out)
    if out is not None:
        assert q is out
    assert q.shape == d.shape and q.dtype == kernel.dtypes[2]
    expect, flag = kernel.reference(n, d, q)
    np.testing.assert_array_equal(bits(q), expect)
    assert flag == 0


@pytest.mark.parametrize("kernel", KERNELS, ids=repr)
def test_zero_divisors_warn(kernel):
    kernel.skip_unless_supported()
    n, d = kernel.operands(45)
    d[[0, 9, 44]] = 0
    with np.errstate(divide="warn"), pytest.warns(RuntimeWarning, match="divide by zero"):
        q = kernel.call(n, d, None)
    expect, flag = kernel.reference(n, d, q)
    np.testing.assert_array_equal(bits(q), expect)
    assert flag != 0


@pytest.mark.parametrize("kernel", [k for k in KERNELS if k.dtypes[1] == k.dtypes[2]], ids=repr)
def test_in_place_over_the_divisor(kernel):
    kernel.skip_unless_supported()
    n, d = kernel.operands(45)
    expect, _ = kernel.reference(n, d, d)
    assert kernel.call(n, d, d) is d
    np.testing.assert_array_equal(bits(d), expect)


def test_int16_result_overlapping_the_int32_dividend():
    # Results stored in the dividends' upper half would overwrite dividends not yet
    # read: the package copies them first.
    k = next(k for k in KERNELS if k.name == "int32 by int16")
    n, d = k.operands(45)
    store = n.copy()
    out = store.view(I16)[len(d) : 2 * len(d)]
    expect, _ = k.reference(n, d, out)
    k.call(store, d, out)
    np.testing.assert_array_equal(bits(out), expect)


@pytest.mark.parametrize("kernel", KERNELS, ids=repr)
def test_empty_rows(kernel):
    kernel.skip_unless_supported()
    n = F32(1) if kernel.dtypes[0] is None else np.zeros(0, kernel.dtypes[0])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q = kernel.call(n, np.zeros(0, kernel.dtypes[1]), None)
    assert q.shape == (0,) and q.dtype == kernel.dtypes[2]


@pytest.mark.parametrize("kernel", KERNELS, ids=repr)
def test_every_row_is_one_kernel_call(kernel):
    kernel.skip_unless_supported()
    rows = [kernel.operands(45, seed) for seed in range(3)]
    n = np.stack([r[0] for r in rows]) if kernel.dtypes[0] else F32([[r[0]] for r in rows])[:, 0]
    d = np.stack([r[1] for r in rows])
    q = kernel.call(n, d, None)
    assert q.shape == d.shape and q.dtype == kernel.dtypes[2]
    for y in range(3):
        np.testing.assert_array_equal(bits(q[y]), kernel.reference(n[y], d[y], q[y])[0])


@pytest.mark.parametrize("kernel", KERNELS, ids=repr)
def test_refused_arguments(kernel):
    kernel.skip_unless_supported()
    n, d = kernel.operands(8)
    with pytest.raises(TypeError):
        kernel.call(n, np.array(["1"] * 8), None)
    out = np.zeros(8, bool)
    with pytest.raises(TypeError):
        kernel.call(n, d, out)
    assert not out.any()
    if kernel.dtypes[0] is not None:
        with pytest.raises(TypeError):
            kernel.call(np.array(["1"] * 8), d, None)
        with pytest.raises(ValueError):
            kernel.call(n[:7], d, None)


@pytest.mark.parametrize("dividend", [None, "8", np.array(1j, C64), 1j])
def test_scalar_dividends_that_are_not_real_numbers(dividend):
    out = np.zeros(4, F32)
    with pytest.raises(TypeError):
        qvx.divide_scalar(dividend, np.ones(4, F32), out=out)
    assert not out.any()


def test_other_refusals():
    c = np.ones(4, C64)
    with pytest.raises(ValueError, match="method"):
        qvx.divide_complex64(c, c, method="fast")
    i32, i16 = np.ones(4, I32), np.ones(4, I16)
    for scale in (-1023, 993):
        with pytest.raises(ValueError, match="scale"):
            qvx.divide_int32(i32, i32, scale)
    for scale in (-1024, 1023):
        with pytest.raises(ValueError, match="scale"):
            qvx.divide_int32_by_int16(i32, i16, scale)
    with pytest.raises(TypeError, match="scale"):
        qvx.divide_int32(i32, i32, 1.5)
    # The limits themselves are accepted.
    qvx.divide_int32(i32, i32, -1022)
    qvx.divide_int32(i32, i32, 992)
    qvx.divide_int32_by_int16(i32, i16, -1023)
    qvx.divide_int32_by_int16(i32, i16, 1022)


def test_complex64_default_kernel():
    n = np.full(9, 3 + 4j, C64)
    d = np.full(9, 1 + 2j, C64)
    method = "guarded" if qvx.Feature.SSSE3 in qvx.features() else "rcp"
    np.testing.assert_array_equal(bits(qvx.divide_complex64(n, d)),
                                  bits(qvx.divide_complex64(n, d, method=method)))


def test_complex64_norms_that_count_as_zero():
    # The guarded kernel counts a NaN norm as zero in an element divided
    # alone (a row of one is); the other kernel counts zero norms only.
    n = np.ones(1, C64)
    nan = np.full(1, complex(np.nan, 1), C64)
    with np.errstate(divide="raise"):
        if qvx.Feature.SSSE3 in qvx.features():
            with pytest.raises(FloatingPointError, match="divide by zero"):
                qvx.divide_complex64(n, nan, method="guarded")
        qvx.divide_complex64(n, nan, method="rcp")
        with pytest.raises(FloatingPointError, match="divide by zero"):
            qvx.divide_complex64(n, np.zeros(1, C64), method="rcp")


def test_scalar_dividend_taken_bit_for_bit():
    d = np.float32([2.0, 3.0, 5.0])
    value = np.uint32(0x7FC01234).view(F32)  # a quiet NaN with a payload
    q = qvx.divide_scalar(value, d)
    expect, _ = KERNELS[0].reference(value, d, q)
    np.testing.assert_array_equal(bits(q), expect)
    # A Python float is rounded to float32 first.
    np.testing.assert_array_equal(bits(qvx.divide_scalar(0.1, d)),
                                  bits(qvx.divide_scalar(F32(0.1), d)))


LD = np.longdouble
# function, its loop's types (dividend, divisor), and inputs of wider types of
# the same kinds, which convert as under dtype=<the loop's type>.
CONVERTED = {
    "divide_scalar": (qvx.divide_scalar, (F32, F32), (F64(3.5), np.linspace(1, 2, 9))),
    "divide_complex64": (lambda a, b, **k: qvx.divide_complex64(a, b, method="rcp", **k),
                         (C64, C64), (np.linspace(1, 2, 9) * (1 + 2j), np.linspace(2, 3, 9))),
    "divide_float64": (qvx.divide_float64, (F64, F64), (np.linspace(1, 2, 9).astype(LD),
                                                        np.arange(1, 10))),
    "divide_int32": (qvx.divide_int32, (I32, I32), (np.arange(100, 109, dtype=np.int64),
                                                    np.arange(1, 10, dtype=np.int64))),
    "divide_int32_by_int16": (qvx.divide_int32_by_int16, (I32, I16),
                              (np.arange(100, 109, dtype=np.int64), np.arange(1, 10, dtype=I32))),
}


@pytest.mark.parametrize("name", CONVERTED)
def test_wider_inputs_convert_as_under_the_loops_dtype(name):
    f, types, (a, b) = CONVERTED[name]
    want = f(np.asarray(a).astype(types[0]), np.asarray(b).astype(types[1]))
    got = f(a, b)
    assert got.dtype == want.dtype
    np.testing.assert_array_equal(bits(got), bits(want))
    got = f(a.tolist() if np.ndim(a) else a, b.tolist())  # lists too
    np.testing.assert_array_equal(bits(got), bits(want))
    with pytest.raises(TypeError, match=np.dtype(want.dtype).name):
        f(a, b, casting="safe")


def test_other_kinds_are_not_converted():
    with pytest.raises(TypeError):
        qvx.divide_int32(np.ones(4), np.ones(4, I32))  # float to int is not the same kind
    with pytest.raises(TypeError):
        qvx.divide(np.ones(4, C64), np.ones(4, F32))  # complex to float neither
