#!/usr/bin/env python3
"""Paired ratio table from repeated runs of qvx_bench (one JSON per run).

    report.py rep1.json rep2.json ...

The paths are those the runs measured; which kernel each runs (and so its
target and the width of its baseline) comes from paths.json beside the
first repetition: the paths of `qvxinfo --json` of the build that ran
them, as run.sh writes them.

Each run is one repetition in which every path ran right after its
baseline. A ratio is baseline time / path time of the same repetition
(above 1: the path is faster); the table gives the median of those ratios
with their quartiles. A repetition is busy when its baseline took more than
4 % longer than the baseline's best repetition: the machine was slowing
that pair down. The median of the quiet repetitions stands beside the one
of all, and "best" is the best baseline time over the best path time: on a
machine whose busy phases slow the reciprocal chains far more than the
divider (another thread on the same floating-point pipes), a busy phase
can spare the baseline and still hit the path, and the best times are then
the closest estimate of what the code does undisturbed. Timings are never
asserted; the table only says which targets the quiet median met.
"""
import json
import os
import re
import statistics
import sys

BUSY = 1.04
# Paired ratio to plain division of the kernel's width, rows of 4096.
TARGETS = {"divRowRcp": 0.82, "divRowGuarded": 0.78, "divRowRcpWide": 0.90}
# The replay's throughput against its path's kernel, rows of 4096.
REPLAY_TARGET = 1 / 3
# Kernels of eight lanes, against vdivps; the others against divps.
WIDE_KERNELS = {"divRowRcpWide"}


def kernels(rep_files):
    """path index -> kernel name, from paths.json beside the first repetition."""
    info = os.path.join(os.path.dirname(os.path.abspath(rep_files[0])), "paths.json")
    try:
        with open(info) as f:
            paths = json.load(f)
    except OSError:
        sys.exit(f"no {info}: bench/run.sh writes it from qvxinfo --json")
    return {p["index"]: p["kernel"] for p in paths}


def measured_paths(reps):
    """The paths that any repetition measured (rows or replays), by index."""
    found = {int(m.group(1)) for r in reps for name in r
             for m in [re.match(r"(?:row|replay)/path:(\d+)/", name)] if m}
    return sorted(found)


def baseline(kernel):
    return "plainAvx" if kernel in WIDE_KERNELS else "plainSse"


def load(paths):
    """One dict per repetition: benchmark name -> real time in ns."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    reps, ctx = [], {}
    for path in paths:
        with open(path) as f:
            doc = json.load(f)
        ctx = doc.get("context", ctx)
        times = {}
        for b in doc["benchmarks"]:
            if b.get("error_occurred") or b.get("run_type") == "aggregate":
                continue
            times[b.get("run_name", b["name"])] = b["real_time"] * scale[b.get("time_unit", "ns")]
        reps.append(times)
    return reps, ctx


def quartiles(xs):
    xs = sorted(xs)
    if len(xs) < 2:
        return xs[0], xs[0], xs[0]
    q = statistics.quantiles(xs, n=4, method="inclusive")
    return q[0], statistics.median(xs), q[2]


def best(reps, base, mine):
    both = [r for r in reps if base in r and mine in r]
    return min(r[base] for r in both) / min(r[mine] for r in both) if both else None


def paired(reps, base, mine):
    """(all ratios, quiet ratios) of the repetitions that ran both."""
    both = [r for r in reps if base in r and mine in r]
    if not both:
        return [], []
    best = min(r[base] for r in both)
    ratios = [r[base] / r[mine] for r in both]
    quiet = [r[base] / r[mine] for r in both if r[base] <= BUSY * best]
    return ratios, quiet


def checks(paths, kernel_of):
    """(check, path, baseline benchmark, path benchmark, target or None)"""
    out = []
    for n in (4096, 65536):
        for p in paths:
            base = baseline(kernel_of[p])
            out.append((f"row {n} vs {base}", p, f"pair/{base}/path:{p}/len:{n}",
                        f"row/path:{p}/len:{n}", TARGETS[kernel_of[p]] if n == 4096 else None))
    for p in paths:  # the wide kernel's whole-vector loads off their boundary
        if kernel_of[p] in WIDE_KERNELS:
            out.append(("row 4096, sources 16 B off", p, "rowoff/plainAvx/len:4096",
                        f"rowoff/path:{p}/len:4096", None))
    for p in paths:
        out.append(("8192x4096 vs stream", p, "image/stream/8192x4096", f"image/path:{p}/8192x4096",
                    None))
    for n in (256, 4096):
        for p in paths:
            out.append((f"row {n} vs cv::divide", p, f"row/cvDivide/len:{n}",
                        f"row/path:{p}/len:{n}", None))
    for p in paths:
        out.append(("direct division vs 1x1 call", p, "call1x1/direct", f"call1x1/path:{p}", None))
    # The replay against the path it replays, right before it on the same row.
    for n in (4096, 65536):
        for p in paths:
            out.append((f"replay {n} vs the path", p, f"replaypair/path:{p}/len:{n}",
                        f"replay/path:{p}/len:{n}", REPLAY_TARGET if n == 4096 else None))
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: report.py rep1.json [rep2.json ...]")
    reps, ctx = load(sys.argv[1:])
    kernel_of = kernels(sys.argv[1:])
    print(f"# {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; "
          f"{len(reps)} repetitions, each path paired with its baseline of the same repetition")
    print(f"# ratio = baseline time / path time (above 1: the path is faster); busy = baseline "
          f"over {BUSY:g} x its best")
    print(f"{'check':<30} {'path':>4} {'quiet':>6} {'q1':>6} {'q3':>6} {'all':>6} {'best':>6} "
          f"{'quiet/n':>7} {'target':>7}  met  note")
    for check, p, base, mine, target in checks(measured_paths(reps), kernel_of):
        ratios, quiet = paired(reps, base, mine)
        if not ratios:
            note = "no OpenCV" if "cvDivide" in base else "not measured"
            print(f"{check:<30} {p:>4} {'-':>6}{'':>29} {'':>7} {'':>7}       {note}")
            continue
        q1, med, q3 = quartiles(quiet)
        note = ""
        if base.startswith("call1x1"):
            note = (f"{statistics.median(r[mine] for r in reps if mine in r):.1f} ns per call, "
                    f"direct {statistics.median(r[base] for r in reps if base in r):.1f} ns")
        met = "" if target is None else ("yes" if med >= target else "NO")
        ts = "" if target is None else f">={target:.3g}"
        print(f"{check:<30} {p:>4} {med:6.3f} {q1:6.3f} {q3:6.3f} {statistics.median(ratios):6.3f} "
              f"{best(reps, base, mine):6.3f} {len(quiet):>3}/{len(ratios):<3} {ts:>7}  {met:<4} {note}")


if __name__ == "__main__":
    main()
