#!/usr/bin/env python3
"""Paired table (and chart) of repeated qvx_bench_parallel runs.

    parallel_report.py rep1.json rep2.json ...
    parallel_report.py --chart out.png rep1.json rep2.json ...

Within each repetition: the parallel division's time over the streaming
loop's on the same number of threads (1.00: at the memory bound; the
streaming loop ran right before it), and qvxiDiv's single-thread time over
the parallel division's (the speed-up). The table gives the medians over
the repetitions and the median times, and where measured the parallel
replay's time over the parallel division's (run right after it; 1.00:
as fast); the small images give qvxiDiv's time
over the banded one's, so above 1 threads pay. Timings are never asserted.
The chart needs matplotlib (Debian: python3-matplotlib).
"""
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import load  # noqa: E402

PAR = re.compile(r"^par/(\d+x\d+)/(qvx|stream|replay)/t:(\d+)")
SMALL = re.compile(r"^small/(\d+)/qvx/t:(\d+)")
COST = re.compile(r"^cost/(pool|create)/t:(\d+)")


def clean(name):
    return name.split("/real_time")[0]


def collect(reps):
    """Per repetition, {(kind, key...): ms} with clean names."""
    return [{clean(k): v / 1e6 for k, v in r.items()} for r in reps]


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def tables(reps):
    shapes, small = {}, {}
    for r in reps:
        for name in r:
            m = PAR.match(name)
            if m:
                shapes.setdefault(m.group(1), set()).add(int(m.group(3)))
            m = SMALL.match(name)
            if m:
                small.setdefault(int(m.group(1)), set()).add(int(m.group(2)))
    rows = {}
    for shape, counts in shapes.items():
        one = "par/%s/qvxiDiv" % shape
        for t in sorted(counts):
            q, s = "par/%s/qvx/t:%d" % (shape, t), "par/%s/stream/t:%d" % (shape, t)
            both = [r for r in reps if q in r and s in r and one in r]
            rp = "par/%s/replay/t:%d" % (shape, t)
            paired = [r for r in both if rp in r]
            rows[(shape, t)] = {
                "replay": med([r[rp] for r in paired]),
                "vs_qvx": med([r[rp] / r[q] for r in paired]),
                "qvx": med([r[q] for r in both]),
                "stream": med([r[s] for r in both]),
                "one": med([r[one] for r in both]),
                "vs_stream": med([r[q] / r[s] for r in both]),
                "speedup": med([r[one] / r[q] for r in both]),
            }
    pays = {}
    for n, counts in small.items():
        one = "small/%d/qvxiDiv" % n
        for t in sorted(counts):
            q = "small/%d/qvx/t:%d" % (n, t)
            both = [r for r in reps if q in r and one in r]
            pays[(n, t)] = (med([r[one] / r[q] for r in both]), med([r[one] for r in both]) * 1e3)
    costs = {}
    for r in reps:
        for name, ms in r.items():
            m = COST.match(name)
            if m:
                costs.setdefault((int(m.group(2)), m.group(1)), []).append(ms * 1e3)
    return rows, pays, {k: med(v) for k, v in costs.items()}


def print_costs(costs):
    print()
    print("cost of a call's threads, us (medians): the pool woken for one element a")
    print("thread, against creating and joining the threads per call")
    print("%7s %9s %9s" % ("threads", "pool", "create"))
    for t in sorted({t for t, _ in costs}):
        print("%7d %9.1f %9.1f" % (t, costs.get((t, "pool"), float("nan")),
                                  costs.get((t, "create"), float("nan"))))


def print_tables(rows, pays, n):
    print("%d repetitions; times in ms (medians), ratios paired within a repetition" % n)
    print("%-10s %7s %9s %9s %9s %10s %9s %9s %9s" %
          ("image", "threads", "qvx", "stream", "qvxiDiv", "qvx/strm", "speed-up", "replay",
           "rpl/qvx"))
    for (shape, t), v in sorted(rows.items(), key=lambda kv: (int(kv[0][0].split("x")[0]), kv[0][1])):
        print("%-10s %7d %9.3f %9.3f %9.3f %10.2f %9.2f %9.3f %9.2f" %
              (shape, t, v["qvx"], v["stream"], v["one"], v["vs_stream"], v["speedup"],
               v["replay"], v["vs_qvx"]))
    print()
    print("small images (width 1024), banded whatever their size:")
    print("qvxiDiv time / banded time, above 1: the threads pay")
    counts = sorted({t for _, t in pays})
    print("%9s %12s " % ("elements", "qvxiDiv us") + " ".join("%7s" % ("t:%d" % t) for t in counts))
    for size in sorted({s for s, _ in pays}):
        one = next(pays[(size, t)][1] for t in counts if (size, t) in pays)
        print("%9d %12.1f " % (size, one) +
              " ".join("%7.2f" % pays[(size, t)][0] if (size, t) in pays else "      -" for t in counts))


def chart(out, rows, pays):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shapes = sorted({s for s, _ in rows}, key=lambda s: int(s.split("x")[0]))
    fig, axes = plt.subplots(1, len(shapes) + 1, figsize=(5 * (len(shapes) + 1), 4.2))
    for ax, shape in zip(axes, shapes):
        ts = sorted(t for s, t in rows if s == shape)
        ax.plot(ts, [rows[(shape, t)]["qvx"] for t in ts], "o-", color="#d62728",
                label="qvxiDivParallel")
        ax.plot(ts, [rows[(shape, t)]["stream"] for t in ts], "s:", color="#9467bd",
                label="streaming loop, same threads")
        ax.axhline(rows[(shape, ts[0])]["one"], color="#555555", ls="--", label="qvxiDiv, one thread")
        ax.set_xscale("log", base=2)
        ax.set_xticks(ts)
        ax.set_xticklabels([str(t) for t in ts])
        ax.set_ylim(bottom=0)
        ax.set_xlabel("threads")
        ax.set_ylabel("ms per image (median)")
        ax.set_title(shape)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    ax = axes[-1]
    sizes = sorted({s for s, _ in pays})
    for t, colour in zip(sorted({t for _, t in pays}), ["#1f77b4", "#2ca02c", "#ff7f0e", "#8c564b"]):
        xs = [s for s in sizes if (s, t) in pays]
        ax.plot(xs, [pays[(s, t)][0] for s in xs], "o-", color=colour, label="%d threads" % t)
    ax.axhline(1.0, color="#555555", ls="--")
    ax.set_xscale("log", base=2)
    ax.set_xlabel("elements (width 1024)")
    ax.set_ylabel("qvxiDiv time / banded time")
    ax.set_title("small images: where threads pay")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def main():
    args = sys.argv[1:]
    out = None
    if args[:1] == ["--chart"]:
        out, args = args[1], args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    reps, _ = load(args)
    reps = collect(reps)
    rows, pays, costs = tables(reps)
    if out:
        chart(out, rows, pays)
    else:
        print_tables(rows, pays, len(reps))
        print_costs(costs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
