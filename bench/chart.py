#!/usr/bin/env python3
"""PNG chart of repeated qvx_bench runs (one JSON per repetition).

    chart.py out.png rep1.json rep2.json ...

Left: throughput against row length for every path and baseline, the
median of the repetitions with the quartiles as error bars. Right: each
path's paired ratio to plain division of its width (same repetition), at
rows of 4096 and 65536, median and quartiles of the quiet repetitions.
Needs matplotlib (Debian: python3-matplotlib).
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import TARGETS, baseline, kernels, load, measured_paths, paired, quartiles  # noqa: E402

LENGTHS = [1, 16, 256, 4096, 65536]
# Paths in strong, distinct colours and markers, by index; each is labelled
# with the kernel it runs (from paths.json), so paths that share one show it.
PATH_STYLE = [("#1f77b4", "o"), ("#9edae5", "<"), ("#2ca02c", "^"), ("#bcbd22", "v"),
              ("#17becf", "s"), ("#d62728", "D")]
# (who, label, colour, marker, line style): baselines grey or black and dashed.
BASELINES = [
    ("plainSse", "plain divps loop", "#555555", "x", "--"),
    ("plainAvx", "plain vdivps loop", "#000000", "+", "--"),
    ("stream", "streaming loop (memory bound)", "#9467bd", ".", ":"),
    ("cvDivide", "cv::divide", "#ff7f0e", "*", ":"),
]


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: chart.py out.png rep1.json [rep2.json ...]")
    reps, _ = load(sys.argv[2:])
    kernel_of = kernels(sys.argv[2:])
    SERIES = [(f"path:{p}", f"path {p} ({kernel_of[p]})",
               *PATH_STYLE[p % len(PATH_STYLE)], "-") for p in measured_paths(reps)] + BASELINES
    fig, (ax, bx) = plt.subplots(1, 2, figsize=(13, 5.8), gridspec_kw={"width_ratios": [3, 2]})

    handles = []
    for who, label, colour, marker, style in SERIES:
        xs, med, lo, hi = [], [], [], []
        for n in LENGTHS:
            ts = [r[f"row/{who}/len:{n}"] for r in reps if f"row/{who}/len:{n}" in r]
            if not ts:
                continue
            g = sorted(n / t for t in ts)  # giga-elements per second
            q1, m, q3 = quartiles(g)
            xs.append(n), med.append(m), lo.append(m - q1), hi.append(q3 - m)
        if xs:
            h = ax.errorbar(xs, med, yerr=[lo, hi], color=colour, marker=marker, linestyle=style,
                            capsize=3, linewidth=1.6, markersize=5, label=label)
            handles.append(h)
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    ax.set_xticks(LENGTHS, [str(n) for n in LENGTHS])
    ax.set_xlabel("row length n (elements)")
    ax.set_ylabel("Gelem/s (median, quartile bars)")
    ax.set_title("qvxiDiv throughput, one row of n elements")
    ax.grid(True, which="both", alpha=0.3)

    paths = [s for s in SERIES if s[0].startswith("path:")]
    width = 0.38
    for k, n in enumerate((4096, 65536)):
        for i, (who, label, colour, _, _) in enumerate(paths):
            base = baseline(kernel_of[int(who.split(":")[1])])
            _, quiet = paired(reps, f"pair/{base}/{who}/len:{n}", f"row/{who}/len:{n}")
            if not quiet:
                continue
            q1, m, q3 = quartiles(quiet)
            bx.bar(i + (k - 0.5) * width, m, width * 0.95, yerr=[[m - q1], [q3 - m]], capsize=3,
                   color=colour, alpha=1.0 if k == 0 else 0.55, edgecolor="black", linewidth=0.5)
    for i, (who, *_) in enumerate(paths):  # the target at 4096, over its bar
        t = TARGETS[kernel_of[int(who.split(":")[1])]]
        bx.plot([i - width, i], [t, t], color="black", linewidth=2, linestyle=(0, (2, 1)))
    bx.axhline(1.0, color="black", linewidth=1)
    bx.set_xticks(range(len(paths)), [w.replace("path:", "path ") for w, *_ in paths])
    bx.set_ylabel("plain division time / path time")
    bx.set_title("paired ratio to plain division of the same width\n"
                 "quiet repetitions; solid: 4096, pale: 65536, dashes: target")
    bx.set_ylim(0, 1.2)
    bx.grid(True, axis="y", alpha=0.3)

    fig.legend(handles=handles, loc="lower center", ncol=5, frameon=False, fontsize=9)
    fig.tight_layout(rect=(0, 0.09, 1, 1))
    fig.savefig(sys.argv[1], dpi=110)


if __name__ == "__main__":
    main()
