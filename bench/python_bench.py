#!/usr/bin/env python3
"""The Python package's performance, each figure paired with its baseline in the
same process and repetition (medians of the per-repetition ratios):

  call     a 1x1 qvx.divide against NumPy's a / b; a replay (1x1 and 64x64)
           against the native call of the same shape
  large    4096x4096 qvx.divide (out= given, a new result, in place) against
           qvxiDiv called directly on the same arrays (the library's own time),
           with threads=0 against qvxiDivParallel (into out= and in place) and
           against one thread
  check    the domain check on the library call alone: 4096x4096
           qvxiDivParallelDomain against qvxiDivParallel on one thread and
           with threads=0, and qvx.divide on one thread against qvxiDiv
  stack    a stack of 16 1024x1024 frames by one flat field, threads=0
           against one thread
  threads  8 threads each dividing 256x1024 images against the same divisions
           one after another
  dask     a large stack by one flat field on a local cluster of worker
           processes against one worker

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--cpus 2-9]
       [--only call,large,check,stack,threads,dask] [--reps N]
Pins the process (and the cluster's workers) to the given processors.
"""

import argparse
import ctypes
import os
import statistics
import sys
import threading
import time

import numpy as np

import qvx


def cpus(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return sorted(out)


def best_of(f, number, rounds=5):
    """The best per-call time of rounds of number calls."""
    best = float("inf")
    for _ in range(rounds):
        t0 = time.perf_counter()
        for _ in range(number):
            f()
        best = min(best, (time.perf_counter() - t0) / number)
    return best


def paired(a, b, reps, number):
    """Per repetition the time of a and of b, measured back to back; the median of
    the ratios a/b and the medians of each."""
    ta, tb, ratios = [], [], []
    for _ in range(reps):
        x, y = best_of(a, number), best_of(b, number)
        ta.append(x)
        tb.append(y)
        ratios.append(x / y)
    return statistics.median(ratios), statistics.median(ta), statistics.median(tb)


def bench_call(reps):
    x = np.ones((1, 1), np.float32)
    r, tq, tn = paired(lambda: qvx.divide(x, x), lambda: x / x, reps, 20000)
    print("call  1x1: qvx.divide %.3f us, a / b %.3f us, ratio %.2f" % (tq * 1e6, tn * 1e6, r))
    rcp = qvx.Reciprocal.exact()
    for shape in ((1, 1), (64, 64)):
        x = np.ones(shape, np.float32)
        out = np.empty_like(x)
        for label, kw in (("new result", {}), ("out= given", {"out": out})):
            _, tr, tq = paired(lambda: qvx.divide(x, x, reciprocal=rcp, path=1, **kw),
                               lambda: qvx.divide(x, x, **kw), reps, 20000)
            print("call  %dx%d replay, %s: replay %.3f us, native %.3f us, %.3f us more"
                  % (shape + (label, tr * 1e6, tq * 1e6, (tr - tq) * 1e6)))


def bench_large(reps):
    lib = ctypes.CDLL(os.path.join(os.path.dirname(qvx.__file__), "libqvx_python.so"))

    class Size(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32)]

    lib.qvxiDiv.restype = ctypes.c_int32
    lib.qvxiDiv.argtypes = [ctypes.c_void_p, ctypes.c_int32] * 3 + [Size]
    rng = np.random.default_rng(1)
    n = rng.uniform(-1e4, 1e4, (4096, 4096)).astype(np.float32)
    d = rng.uniform(0.5, 1e3, (4096, 4096)).astype(np.float32)
    out = np.zeros_like(n)
    step = 4096 * 4

    def direct():
        lib.qvxiDiv(d.ctypes.data, step, n.ctypes.data, step, out.ctypes.data, step,
                    Size(4096, 4096))

    r, tq, tc = paired(lambda: qvx.divide(n, d, out=out), direct, reps, 5)
    print("large 4096x4096, out= given: qvx.divide %.2f ms, qvxiDiv %.2f ms, "
          "speed %.3f of the library's" % (tq * 1e3, tc * 1e3, 1 / r))
    r, tq, tc = paired(lambda: qvx.divide(n, d), direct, reps, 5)
    print("large 4096x4096, new result: qvx.divide %.2f ms, qvxiDiv %.2f ms, "
          "speed %.3f of the library's" % (tq * 1e3, tc * 1e3, 1 / r))
    # In place, by divisors near 1 so that the repeated divisions stay ordinary
    # numbers; the check keeps the dividends before the kernel overwrites them.
    inplace = n.copy()
    near1 = rng.uniform(0.999, 1.001, (4096, 4096)).astype(np.float32)

    def direct_in_place():
        lib.qvxiDiv(near1.ctypes.data, step, inplace.ctypes.data, step, inplace.ctypes.data,
                    step, Size(4096, 4096))

    r, tq, tc = paired(lambda: qvx.divide(inplace, near1, out=inplace), direct_in_place, reps, 5)
    print("large 4096x4096, in place: qvx.divide %.2f ms, qvxiDiv %.2f ms, "
          "speed %.3f of the library's" % (tq * 1e3, tc * 1e3, 1 / r))
    lib.qvxiDivParallel.restype = ctypes.c_int32
    lib.qvxiDivParallel.argtypes = [ctypes.c_void_p, ctypes.c_int32] * 3 + [Size, ctypes.c_int32]

    def direct_parallel():
        lib.qvxiDivParallel(d.ctypes.data, step, n.ctypes.data, step, out.ctypes.data, step,
                            Size(4096, 4096), 0)

    r, tq, tc = paired(lambda: qvx.divide(n, d, out=out, threads=0), direct_parallel, reps, 5)
    print("large 4096x4096, out= given, threads=0: qvx.divide %.2f ms, qvxiDivParallel %.2f ms, "
          "speed %.3f of the library's" % (tq * 1e3, tc * 1e3, 1 / r))
    def direct_parallel_in_place():
        lib.qvxiDivParallel(near1.ctypes.data, step, inplace.ctypes.data, step,
                            inplace.ctypes.data, step, Size(4096, 4096), 0)

    r, tq, tc = paired(lambda: qvx.divide(inplace, near1, out=inplace, threads=0),
                       direct_parallel_in_place, reps, 5)
    print("large 4096x4096, in place, threads=0: qvx.divide %.2f ms, qvxiDivParallel %.2f ms, "
          "speed %.3f of the library's" % (tq * 1e3, tc * 1e3, 1 / r))
    r, tp, ts = paired(lambda: qvx.divide(n, d, out=out, threads=0),
                       lambda: qvx.divide(n, d, out=out), reps, 5)
    print("large 4096x4096, out= given, threads=0 (qvxiDivParallel on %d processors): %.2f ms, "
          "one thread %.2f ms, speed-up %.2f" % (len(os.sched_getaffinity(0)), tp * 1e3,
                                                 ts * 1e3, 1 / r))
    # What a new 64 MB result costs NumPy itself: its pages are touched first here.
    r, tn, to = paired(lambda: n / d, lambda: np.divide(n, d, out=out), reps, 5)
    print("large 4096x4096, NumPy: a / b %.2f ms, into out= %.2f ms, speed %.3f"
          % (tn * 1e3, to * 1e3, 1 / r))


def bench_check(reps):
    lib = ctypes.CDLL(os.path.join(os.path.dirname(qvx.__file__), "libqvx_python.so"))

    class Size(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32)]

    images = [ctypes.c_void_p, ctypes.c_int32] * 3 + [Size, ctypes.c_int32]
    lib.qvxiDivParallel.restype = ctypes.c_int32
    lib.qvxiDivParallel.argtypes = images
    lib.qvxiDivParallelDomain.restype = ctypes.c_int32
    lib.qvxiDivParallelDomain.argtypes = images + [ctypes.POINTER(ctypes.c_uint32)]
    lib.qvxiDiv.restype = ctypes.c_int32
    lib.qvxiDiv.argtypes = images[:-1]
    rng = np.random.default_rng(1)
    n = rng.uniform(-1e4, 1e4, (4096, 4096)).astype(np.float32)
    d = rng.uniform(0.5, 1e3, (4096, 4096)).astype(np.float32)
    out = np.zeros_like(n)
    step, size, domain = 4096 * 4, Size(4096, 4096), ctypes.c_uint32()
    args = (d.ctypes.data, step, n.ctypes.data, step, out.ctypes.data, step, size)
    for threads in (1, 0):
        r, tc, tp = paired(lambda: lib.qvxiDivParallelDomain(*args, threads, ctypes.byref(domain)),
                           lambda: lib.qvxiDivParallel(*args, threads), reps, 5)
        print("check 4096x4096, threads=%d: qvxiDivParallelDomain %.2f ms, qvxiDivParallel "
              "%.2f ms, speed %.3f" % (threads, tc * 1e3, tp * 1e3, 1 / r))
    for label, kw in (("threads=None", {}), ("threads=1", {"threads": 1})):
        r, tq, tc = paired(lambda: qvx.divide(n, d, out=out, **kw), lambda: lib.qvxiDiv(*args),
                           reps, 5)
        print("check 4096x4096, qvx.divide %s: %.2f ms, qvxiDiv %.2f ms, speed %.3f"
              % (label, tq * 1e3, tc * 1e3, 1 / r))


def bench_stack(reps):
    rng = np.random.default_rng(3)
    stack = rng.uniform(-1e4, 1e4, (16, 1024, 1024)).astype(np.float32)
    flat = rng.uniform(0.5, 2, (1024, 1024)).astype(np.float32)
    out = np.empty_like(stack)
    r, tp, ts = paired(lambda: qvx.divide(stack, flat, out=out, threads=0),
                       lambda: qvx.divide(stack, flat, out=out), reps, 3)
    print("stack 16x1024x1024 by 1024x1024 into out=: threads=0 %.2f ms, one thread %.2f ms, "
          "speed-up %.2f" % (tp * 1e3, ts * 1e3, 1 / r))


def bench_threads(reps, count=8, calls=200):
    rng = np.random.default_rng(2)
    jobs = [(rng.uniform(-1e3, 1e3, (256, 1024)).astype(np.float32),
             rng.uniform(0.5, 50, (256, 1024)).astype(np.float32)) for _ in range(count)]
    outs = [np.empty((256, 1024), np.float32) for _ in range(count)]

    for label, call in (("new result", lambda k: qvx.divide(*jobs[k])),
                        ("out= given", lambda k: qvx.divide(*jobs[k], out=outs[k]))):
        def serial():
            for k in range(count):
                for _ in range(calls):
                    call(k)

        def parallel():
            start = threading.Barrier(count)

            def work(k):
                start.wait()
                for _ in range(calls):
                    call(k)

            ts = [threading.Thread(target=work, args=(k,)) for k in range(count)]
            for t in ts:
                t.start()
            for t in ts:
                t.join()

        r, ts, tp = paired(serial, parallel, reps, 1)
        print("threads %d x 256x1024, %s: serial %.1f ms, threads %.1f ms, speed-up %.2f"
              % (count, label, ts * 1e3, tp * 1e3, r))


def bench_dask(reps, pinned):
    import dask.array as da
    import distributed

    frames, h, w = 128, 1024, 1024
    flat = np.random.default_rng(4).uniform(0.5, 2, (h, w)).astype(np.float32)

    def lazy(seed):
        """Made, divided and reduced on the workers: only a number comes back. A new
        seed each time, so that no result of an earlier run can be reused."""
        stack = da.random.RandomState(seed).uniform(-1e4, 1e4, (frames, h, w),
                                                    chunks=(8, h, w))
        return qvx.divide(stack.astype(np.float32), flat).sum()

    def on_cluster(workers):
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None,
                                           silence_logs=40)
        with distributed.Client(cluster) as client:
            client.run(lambda: os.sched_setaffinity(0, pinned))
            lazy(0).compute()  # warm: imports
            times = []
            for seed in range(1, reps + 1):
                job = lazy(seed)
                t0 = time.perf_counter()
                job.compute()
                times.append(time.perf_counter() - t0)
        cluster.close()
        return statistics.median(times)

    workers = min(4, len(pinned))
    one, many = on_cluster(1), on_cluster(workers)
    print("dask  %d x %dx%d (512 MB) by a flat field, made, divided and summed on the workers:"
          " 1 worker %.2f s, %d workers %.2f s, speed-up %.2f"
          % (frames, h, w, one, workers, many, one / many))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--cpus", type=cpus, default=None)
    p.add_argument("--only", default="call,large,check,stack,threads,dask")
    p.add_argument("--reps", type=int, default=7)
    args = p.parse_args()
    pinned = args.cpus or sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, pinned)
    print("qvx %s, path %d (%s), NumPy %s, Python %s, processors %s"
          % (qvx.version(), qvx.active_path(), qvx.path_name(qvx.active_path()),
             np.__version__, sys.version.split()[0], ",".join(map(str, pinned))))
    only = args.only.split(",")
    if "call" in only:
        bench_call(args.reps)
    if "large" in only:
        bench_large(args.reps)
    if "check" in only:
        bench_check(args.reps)
    if "stack" in only:
        bench_stack(args.reps)
    if "threads" in only:
        bench_threads(args.reps)
    if "dask" in only:
        bench_dask(max(3, args.reps // 2), pinned)


if __name__ == "__main__":
    main()
