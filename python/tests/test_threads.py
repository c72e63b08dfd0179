"""Divisions on several threads at once: the same quotients as one after another,
and no thread held up while another is inside the library."""

import sys
import threading
import warnings
import time

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import pytest

import qvx
from conftest import LIB, Size, bits
from test_divide import reference


def test_threads_dividing_at_once(on_path):
    rng = np.random.default_rng(5)
    jobs = []
    for t in range(6):
        n = rng.uniform(-1e3, 1e3, (33, 61 + t)).astype(np.float32)
        d = rng.uniform(0.5, 50, (33, 61 + t)).astype(np.float32)
        jobs.append((n, d, bits(qvx.divide(n, d)).copy()))
    i32 = rng.integers(-(2**31), 2**31, 999).astype(np.int32)
    i16 = rng.integers(1, 2**15, 999).astype(np.int16)
    int_expect = bits(qvx.divide_int32_by_int16(i32, i16, 2)).copy()
    failures = []
    start = threading.Barrier(len(jobs) + 1)

    def divide(n, d, expect):
        start.wait()
        for _ in range(40):
            if not np.array_equal(bits(qvx.divide(n, d)), expect):
                failures.append(n.shape)

    def divide_ints():
        start.wait()
        for _ in range(40):
            if not np.array_equal(bits(qvx.divide_int32_by_int16(i32, i16, 2)), int_expect):
                failures.append("int32 by int16")

    threads = [threading.Thread(target=divide, args=job) for job in jobs]
    threads.append(threading.Thread(target=divide_ints))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def _long_division(seconds):
    """Operands for one call of the division ufunc of about the given duration, in
    little memory: rows 4 bytes apart, so each row starts one element after the
    previous one (qvx.divide refuses such an out=; the ufunc itself takes it)."""
    width = 1024

    def operands(height):
        store = [np.full(height + width, v, np.float32) for v in (3.0, 7.0, 0.0)]
        return [as_strided(s, (height, width), (4, 4), writeable=i == 2)
                for i, s in enumerate(store)]

    height = 1000
    while True:
        n, d, out = operands(height)
        t0 = time.perf_counter()
        qvx.ufuncs.divide(n, d, out=out)
        took = time.perf_counter() - t0
        if took >= seconds or height > 10**7:
            return n, d, out
        height = int(height * min(100, 1.5 * seconds / max(took, 1e-6)))


def _contiguous_division():
    """C-ordered operands of one shape and an out= of the same kind: qvx.divide's
    direct way, outside the ufunc machinery (108 MB in all, some 10 ms a call)."""
    n, d = np.full((3072, 3072), 3, np.float32), np.full((3072, 3072), 7, np.float32)
    return n, d, np.zeros_like(n)


@pytest.mark.parametrize("how", ["ufunc", "direct"])
def test_the_gil_is_released_during_a_call(how):
    # While one thread is inside a long division, this thread must go on
    # running Python. Were the GIL held, it could not run at all during the
    # middle of the call: the test would fail every time, not sometimes.
    n, d, out = _long_division(0.06) if how == "ufunc" else _contiguous_division()
    divide = qvx.ufuncs.divide if how == "ufunc" else qvx.divide
    old = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        for attempt in range(10):
            span = []

            def worker():
                span.append(time.perf_counter())
                divide(n, d, out=out)
                span.append(time.perf_counter())

            t = threading.Thread(target=worker)
            ticks = []
            t.start()
            while t.is_alive():
                ticks.append(time.perf_counter())
            t.join()
            begin, end = span
            third = (end - begin) / 3
            if any(begin + third < x < end - third for x in ticks):
                return
        raise AssertionError("no Python ran on another thread during ten calls")
    finally:
        sys.setswitchinterval(old)


# threads=: qvxiDivParallel on the arrays where they lie, the same quotients as
# qvxiDiv on the same memory.
def _direct(n, d, q):
    """qvxiDiv called directly on n and d (2-D, rows of adjacent elements) into a
    buffer laid out as q, at q's address modulo 16: the quotient patterns and the
    status."""
    h, w = q.shape
    buf = np.zeros(q.strides[0] * h + 32, np.uint8)
    ref = np.ndarray((h, w), np.float32, buffer=buf, strides=q.strides,
                     offset=(q.ctypes.data - buf.ctypes.data) % 16)
    status = LIB.qvxiDiv(d.ctypes.data, d.strides[0], n.ctypes.data, n.strides[0],
                         ref.ctypes.data, q.strides[0], Size(w, h))
    return bits(ref), status


def _images(layout):
    rng = np.random.default_rng(9)
    n = rng.uniform(-1e3, 1e3, (1030, 1010)).astype(np.float32)
    d = rng.uniform(0.5, 50, (1030, 1010)).astype(np.float32)
    if layout == "contiguous":
        return n, d, None
    if layout == "padded rows, into out=":
        return n[:1024, 3:1004], d[2:1026, 5:1006], np.zeros((1030, 1010), np.float32)[:1024, 1:1002]
    if layout == "in place":
        return n, d, n
    raise ValueError(layout)


@pytest.mark.parametrize("threads", [0, 1, 3, 8])
@pytest.mark.parametrize("layout", ["contiguous", "padded rows, into out=", "in place"])
def test_threads_give_the_quotients_of_qvxidiv(on_path, layout, threads):
    n, d, out = _images(layout)
    expect, status = _direct(n, d, n if out is None else out)
    assert status == 0
    q = qvx.divide(n, d, out=out, threads=threads)
    assert out is None or q is out
    np.testing.assert_array_equal(bits(q), expect)


def test_threads_on_a_stack_and_with_zero_divisors(on_path):
    rng = np.random.default_rng(10)
    n = rng.uniform(-1e3, 1e3, (4, 300, 1001)).astype(np.float32)
    d = rng.uniform(0.5, 50, (4, 300, 1001)).astype(np.float32)
    d[1, 7, 500] = 0
    expect, status = _direct(n.reshape(1200, 1001), d.reshape(1200, 1001),
                             np.empty((1200, 1001), np.float32))
    assert status == int(qvx.Status.ZERO_DIVISOR)
    with np.errstate(divide="warn"), pytest.warns(RuntimeWarning, match="divide by zero"):
        q = qvx.divide(n, d, threads=4)
    np.testing.assert_array_equal(bits(q).reshape(1200, 1001), expect)
    with np.errstate(divide="raise"), pytest.raises(FloatingPointError):
        qvx.divide(n, d, threads=4)


def test_threads_elsewhere_divide_on_the_calling_thread():
    # Layouts qvxiDivParallel cannot take as they lie (reversed rows, one divisor
    # row for every row, keywords) are divided as without threads=, with the
    # same quotients, and a warning from the caller's line says so.
    rng = np.random.default_rng(11)
    n = rng.uniform(-1e3, 1e3, (700, 1001)).astype(np.float32)
    d = rng.uniform(0.5, 50, (700, 1001)).astype(np.float32)
    for a, b, kw in ((n[::-1], d[::-1], {}), (n, d[0], {}), (n, d, {"dtype": np.float32})):
        with pytest.warns(RuntimeWarning, match="threads=4 does not apply") as caught:
            q = qvx.divide(a, b, threads=4, **kw)
        assert caught[0].filename == __file__
        np.testing.assert_array_equal(bits(q), reference(a, b, q)[0])


@pytest.mark.parametrize("threads, error", [(-1, ValueError), (2**31, ValueError),
                                            (1.5, TypeError), ("2", TypeError)])
def test_refused_thread_counts(threads, error):
    n = np.ones((4, 8), np.float32)
    out = np.zeros((4, 8), np.float32)
    with pytest.raises(error, match="threads"):
        qvx.divide(n, n, out=out, threads=threads)
    assert not out.any()


def _sentinel_out(shape, wide):
    """An out= of shape inside rows of wide elements, the rest holding a pattern
    that no quotient here has, to see that nothing is written outside it."""
    store = np.full((shape[0], wide), -7.5, np.float32)
    return store, store[:, 1:1 + shape[1]]


@pytest.mark.parametrize("threads", [0, 4])
@pytest.mark.parametrize("layout", ["out rows wider", "divisor rows wider", "dividend rows wider"])
def test_threads_with_rows_of_different_steps(on_path, layout, threads):
    # Each image's own row step goes to qvxiDivParallel: a step taken from
    # another operand reads or writes other rows (and outside out=).
    rng = np.random.default_rng(12)
    h, w = 1024, 1000
    n = rng.uniform(-1e3, 1e3, (h, 2 * w)).astype(np.float32)
    d = rng.uniform(0.5, 50, (h, 2 * w)).astype(np.float32)
    n = n[:, :w] if layout == "dividend rows wider" else np.ascontiguousarray(n[:, :w])
    d = d[:, 3:3 + w] if layout == "divisor rows wider" else np.ascontiguousarray(d[:, :w])
    store, out = _sentinel_out((h, w), 2 * w + 8 if layout == "out rows wider" else w + 2)
    expect, status = _direct(n, d, out)
    assert status == 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # threads= applies
        assert qvx.divide(n, d, out=out, threads=threads) is out
    np.testing.assert_array_equal(bits(out), expect)
    assert (store[:, 0] == -7.5).all() and (store[:, 1 + w:] == -7.5).all()


def _stack_reference(stack, flat, out):
    """qvxiDiv on each frame of the stack by flat, where out's frames lie."""
    return np.stack([_direct(stack[f], flat, out[f])[0] for f in range(len(stack))])


STACKS = {
    # name: (dividend shape, divisor shape)
    "frames by one image": ((6, 300, 1001), (300, 1001)),
    "one image by frames": ((300, 1001), (6, 300, 1001)),
    "a stack of 1": ((1, 300, 1001), (300, 1001)),
    "4-D by 3-D": ((2, 3, 100, 1001), (3, 100, 1001)),
    "4-D by frames of one": ((2, 3, 100, 1001), (2, 1, 100, 1001)),
}


@pytest.mark.parametrize("into", ["new", "out="])
@pytest.mark.parametrize("stack", STACKS)
def test_threads_on_stacks_divided_by_one_image(on_path, stack, into):
    rng = np.random.default_rng(13)
    ns, ds = STACKS[stack]
    n = rng.uniform(-1e3, 1e3, ns).astype(np.float32)
    d = rng.uniform(0.5, 50, ds).astype(np.float32)
    shape = np.broadcast_shapes(ns, ds)
    out = None if into == "new" else np.zeros(shape, np.float32)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # threads= applies: no warning
        q = qvx.divide(n, d, out=out, threads=0)
    assert q.shape == shape and (out is None or q is out)
    nb, db = (np.broadcast_to(x, shape).reshape(-1, *shape[-2:]) for x in (n, d))
    qf = q.reshape(-1, *shape[-2:])
    expect = np.stack([_direct(nb[f], db[f], qf[f])[0] for f in range(len(qf))])
    np.testing.assert_array_equal(bits(qf), expect)
    # Without threads=, the same bits.
    np.testing.assert_array_equal(bits(qvx.divide(n, d)), bits(q))


def test_threads_on_a_stack_into_an_out_that_overlaps_it():
    # out= over the stack itself, shifted by one frame: NumPy's quotients.
    rng = np.random.default_rng(14)
    store = rng.uniform(1, 2, (5, 64, 1000)).astype(np.float32)
    flat = rng.uniform(1, 2, (64, 1000)).astype(np.float32)
    expect = store[:4].astype(np.float64) / flat
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        qvx.divide(store[:4], flat, out=store[1:], threads=4)
    np.testing.assert_allclose(store[1:], expect, rtol=1e-6)


def test_the_documented_stack_by_one_flat_field():
    # docs/python.md's example at its size: threads=0 applies (no warning) and
    # gives the bits of the calls without it.
    rng = np.random.default_rng(15)
    stack = rng.uniform(-1e4, 1e4, (16, 1024, 1024)).astype(np.float32)
    flat = rng.uniform(0.5, 2, (1024, 1024)).astype(np.float32)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q = qvx.divide(stack, flat, threads=0)
    np.testing.assert_array_equal(bits(q), bits(qvx.divide(stack, flat)))
