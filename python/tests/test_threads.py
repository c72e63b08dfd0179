"""Divisions on several threads at once: the same quotients as one after another,
and no thread held up while another is inside the library."""

import sys
import threading
import time

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import qvx
from conftest import bits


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
