#!/usr/bin/env python3
"""Ratio table from one run of qvx_bench (JSON with repetitions).

Every ratio is baseline time / path time, both medians of the same run, so
a ratio above 1 means the path is faster than its baseline. The spread
column is the larger coefficient of variation of the two sets of
repetitions: on a busy machine it says how far a ratio can be trusted.
Timings are never asserted; the table only says which targets this run met.
"""
import json
import sys

PATHS = [0, 2, 3, 4, 5]  # path 1 runs path 0's implementation


def medians(doc):
    """(name -> median real time in ns, name -> coefficient of variation)."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    med, cv, runs = {}, {}, {}
    for b in doc["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                med[name] = b["real_time"] * scale[b.get("time_unit", "ns")]
            elif b.get("aggregate_name") == "cv":
                cv[name] = b["real_time"]
        else:
            runs.setdefault(name, []).append(b["real_time"] * scale[b.get("time_unit", "ns")])
    for name, ts in runs.items():
        if name not in med:
            med[name] = sorted(ts)[len(ts) // 2]
    return med, cv


def checks():
    """(check, path, baseline benchmark, path benchmark, target or None)"""
    out = []
    for p in PATHS:
        base = "plainAvx" if p == 5 else "plainSse"
        for n in (4096, 65536):
            out.append((f"len {n} vs {base}", p, f"row/{base}/len:{n}", f"row/path:{p}/len:{n}", 0.9))
    for p in PATHS:
        out.append(("8192x4096 vs stream", p, "image/stream/8192x4096", f"image/path:{p}/8192x4096", 0.95))
    for p in PATHS:
        for n in (256, 4096):
            out.append((f"len {n} vs cv::divide", p, f"row/cvDivide/len:{n}", f"row/path:{p}/len:{n}", 1.5))
    for p in PATHS:  # context, no targets
        out.append(("1920x1080 vs stream", p, "image/stream/1920x1080", f"image/path:{p}/1920x1080", None))
        for n in (4096, 65536):
            out.append((f"len {n} no zeros vs rare zeros", p, f"row/path:{p}/len:{n}",
                        f"rowzeros/path:{p}/len:{n}", None))
        out.append(("direct division vs 1x1 call", p, "call1x1/direct", f"call1x1/path:{p}", None))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py qvx_bench.json")
    with open(sys.argv[1]) as f:
        doc = json.load(f)
    med, cv = medians(doc)
    ctx = doc.get("context", {})
    reps = max((b.get("repetitions", 1) for b in doc["benchmarks"]), default=1)
    print(f"# {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
          f"load average {' '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}; "
          f"medians of {reps} repetitions")
    print("# ratio = baseline time / path time (above 1: the path is faster); "
          "path 1 runs path 0's implementation")
    print(f"{'check':<32} {'path':>4} {'ratio':>7} {'target':>7}  {'met':<4} {'spread':>6}  note")
    for check, p, base, mine, target in checks():
        note = ""
        if base in med and mine in med:
            r = med[base] / med[mine]
            rs, spread = f"{r:7.3f}", f"{max(cv.get(base, 0), cv.get(mine, 0)) * 100:5.1f}%"
            met = "" if target is None else ("yes" if r >= target else "NO")
            if base.startswith("call1x1"):
                note = f"{med[mine]:.1f} ns per call, direct {med[base]:.1f} ns"
        else:
            rs, spread, met = "-", "", ""
            note = "no OpenCV" if "cvDivide" in base else "not measured (path or baseline skipped)"
        ts = "" if target is None else f">={target:g}"
        print(f"{check:<32} {p:>4} {rs:>7} {ts:>7}  {met:<4} {spread:>6}  {note}")


if __name__ == "__main__":
    main()
