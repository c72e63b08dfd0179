#!/usr/bin/env python3
"""Ratio table from one run of qvx_bench (JSON with repetitions).

Every ratio is baseline time / path time, both medians of the same run, so
a ratio above 1 means the path is faster than its baseline. Timings are
never asserted: the table only says which targets this run met.
"""
import json
import sys

PATHS = [0, 2, 3, 4, 5]  # path 1 runs path 0's implementation


def medians(doc):
    """name -> median real time in ns (falls back to the mean of plain runs)."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    med, runs = {}, {}
    for b in doc["benchmarks"]:
        t = b["real_time"] * scale[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                med[name] = t
        else:
            runs.setdefault(name, []).append(t)
    for name, ts in runs.items():
        if name not in med:
            ts = sorted(ts)
            med[name] = ts[len(ts) // 2]
    return med


def rows(med):
    """(check, path, measured ratio or None, target, note)"""
    out = []

    def ratio(base, mine):
        return med[base] / med[mine] if base in med and mine in med else None

    for p in PATHS:
        base = "plainAvx" if p == 5 else "plainSse"
        for n in (4096, 65536):
            out.append((f"len {n} vs {base}", p,
                        ratio(f"row/{base}/len:{n}", f"row/path:{p}/len:{n}"), 0.9, ""))
    for p in PATHS:
        out.append(("8192x4096 vs stream", p,
                    ratio("image/stream/8192x4096", f"image/path:{p}/8192x4096"), 0.95, ""))
    for p in PATHS:
        for n in (256, 4096):
            out.append((f"len {n} vs cv::divide", p,
                        ratio(f"row/cvDivide/len:{n}", f"row/path:{p}/len:{n}"), 1.5,
                        "" if f"row/cvDivide/len:{n}" in med else "no OpenCV"))
    # Context, no targets.
    for p in PATHS:
        out.append(("1920x1080 vs stream", p,
                    ratio("image/stream/1920x1080", f"image/path:{p}/1920x1080"), None, ""))
        for n in (4096, 65536):
            out.append((f"len {n} rare zeros vs none", p,
                        ratio(f"row/path:{p}/len:{n}", f"rowzeros/path:{p}/len:{n}"), None, ""))
        out.append(("1x1 call vs direct division", p,
                    ratio("call1x1/direct", f"call1x1/path:{p}"), None,
                    f"{med[f'call1x1/path:{p}']:.1f} ns vs {med['call1x1/direct']:.1f} ns"
                    if f"call1x1/path:{p}" in med and "call1x1/direct" in med else ""))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: report.py qvx_bench.json")
    with open(sys.argv[1]) as f:
        doc = json.load(f)
    med = medians(doc)
    ctx = doc.get("context", {})
    print(f"# {ctx.get('host_name', '?')}: {ctx.get('num_cpus', '?')} CPUs at "
          f"{ctx.get('mhz_per_cpu', '?')} MHz; medians of "
          f"{max((b.get('repetitions', 1) for b in doc['benchmarks']), default=1)} repetitions")
    print("# ratio = baseline time / path time; path 1 runs path 0's implementation")
    print(f"{'check':<30} {'path':>4} {'ratio':>7} {'target':>7}  {'met':<4} note")
    for check, p, r, target, note in rows(med):
        rs = "-" if r is None else f"{r:7.3f}"
        ts = "" if target is None else f">={target:g}"
        met = "" if target is None or r is None else ("yes" if r >= target else "NO")
        if r is None and not note:
            note = "not measured (path or baseline skipped)"
        print(f"{check:<30} {p:>4} {rs:>7} {ts:>7}  {met:<4} {note}")


if __name__ == "__main__":
    main()
