#!/usr/bin/env python3
"""Draws what each code path gives, from qvxinfo's own output.

  docs/img/ulp-histogram.png   the accuracy histograms per path
                               (qvxinfo --accuracy --all-exponents --csv)
  docs/img/special-values.png  the special-value matrices as colour grids
                               (qvxinfo --special --json)

Usage:
  /usr/bin/python3 scripts/make-pictures.py build/tools/qvxinfo     run the built tool
  /usr/bin/python3 scripts/make-pictures.py --csv FILE --json FILE  read saved output

Run by hand after a change to a kernel or to qvxinfo's reports; nothing in
the tests runs it. Needs an interpreter with matplotlib and NumPy: Debian's
/usr/bin/python3 with python3-matplotlib (the first python3 on the path, a
venv's or pyenv's, may have neither).
"""

import argparse
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Departure kinds in qvxinfo's order: the legend's label, the short code of
# qvxinfo's text and Markdown reports, and the histogram's axis label.
KINDS = [
    ("nan_for_number", "a NaN for a number", "NaN", "NaN for\na number"),
    ("number_for_nan", "a number for a NaN", "num", "number\nfor a NaN"),
    ("other_nan", "another NaN", "NaN'", "another\nNaN"),
    ("zero_for_nonzero", "0 for a non-zero quotient", "0", "0 for\nnon-zero"),
    ("nonzero_for_zero", "non-zero for a zero quotient", "!0", "non-zero\nfor 0"),
    ("inf_for_finite", "an infinity for a finite quotient", "inf", "\u221e for\nfinite"),
    ("finite_for_inf", "finite for an infinite quotient", "fin", "finite\nfor \u221e"),
    ("other_sign", "the other sign", "sign", "other\nsign"),
]
KIND_CODE = {k[0]: k[2] for k in KINDS}
KIND_AXIS = {k[0]: k[3] for k in KINDS}

# Okabe-Ito colours, told apart with the common colour-vision deficiencies;
# "same" stays pale so that departures stand out.
COLOUR = {
    "same": "#EDEDED",
    "ulps": "#56B4E9",
    "nan_for_number": "#D55E00",
    "number_for_nan": "#CC79A7",
    "other_nan": "#E69F00",
    "zero_for_nonzero": "#0072B2",
    "nonzero_for_zero": "#F0E442",
    "inf_for_finite": "#000000",
    "finite_for_inf": "#8C8C8C",
    "other_sign": "#009E73",
}
DARK = {"nan_for_number", "zero_for_nonzero", "inf_for_finite", "other_sign", "number_for_nan"}


def run_qvxinfo(tool, work):
    """Runs the tool for both reports; returns the CSV and JSON file names."""
    csv_file, json_file = os.path.join(work, "accuracy.csv"), os.path.join(work, "special.json")
    subprocess.run([tool, "--accuracy", "--all-exponents", "--csv", csv_file], check=True,
                   stdout=subprocess.DEVNULL)
    with open(json_file, "w", encoding="utf-8") as out:
        subprocess.run([tool, "--special", "--json"], check=True, stdout=out)
    return csv_file, json_file


# --- ulp histograms --------------------------------------------------------

def bucket_key(label):
    """Sort key of a histogram bucket: "+1", "-2", "<-16", ">+16"."""
    m = re.fullmatch(r"([<>]?)([+-]?\d+)", label)
    if not m:
        return None
    value = int(m.group(2))
    return value + (-0.5 if m.group(1) == "<" else 0.5 if m.group(1) == ">" else 0)


def read_histograms(path):
    """{(index, name): {"all"|"every-exponent": {bucket or kind: count}}}"""
    paths = {}
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            if row["dividend"] not in ("all", "every-exponent"):
                continue
            series = paths.setdefault((int(row["path"]), row["name"]), {})
            series.setdefault(row["dividend"], {})[row["ulps"]] = int(row["count"])
    if not paths:
        sys.exit("make-pictures: %s holds no histogram rows" % path)
    return dict(sorted(paths.items()))


def bucket_label(b):
    return "0" if b in ("+0", "-0") else b.replace("-", "\u2212")


def draw_histograms(paths, out, dpi):
    buckets, kinds = set(), set()
    for series in paths.values():
        for counts in series.values():
            for key in counts:
                (buckets if bucket_key(key) is not None else kinds).add(key)
    buckets = sorted(buckets, key=bucket_key)
    kinds = [k[0] for k in KINDS if k[0] in kinds]
    labels = [bucket_label(b) for b in buckets] + [KIND_AXIS[k] for k in kinds]
    keys = buckets + kinds
    x = np.arange(len(keys), dtype=float)
    x[len(buckets):] += 0.6  # a gap between the ulps and the departures

    sets = [("all", "divisors with every significand in [1, 2), 8 dividends", "#0072B2"),
            ("every-exponent", "divisors over every exponent, 8 dividends", "#E69F00")]
    sets = [s for s in sets if any(s[0] in series for series in paths.values())]
    width = 0.8 / len(sets)

    cols = 2 if len(paths) > 1 else 1
    rows = math.ceil(len(paths) / cols)
    height = 2.9 * rows + 0.9
    fig, axes = plt.subplots(rows, cols, figsize=(5.6 * cols, height), sharey=True,
                             squeeze=False)
    top = max(c for series in paths.values() for counts in series.values()
              for c in counts.values())
    for ax, ((index, name), series) in zip(axes.flat, paths.items()):
        notes = []
        for i, (key, _, colour) in enumerate(sets):
            counts = series.get(key, {})
            heights = [counts.get(k, 0) for k in keys]
            bars = ax.bar(x + (i - (len(sets) - 1) / 2) * width, heights, width, color=colour,
                          edgecolor="none")
            # Departures are few and matter: their counts are written out.
            for bar, k, h in zip(bars, keys, heights):
                if h and k in kinds:
                    ax.text(bar.get_x() + bar.get_width() / 2, h * 1.5, "{:,}".format(h),
                            ha="center", va="bottom", fontsize=7)
            total = sum(counts.values())
            if total and key == "all":
                exact = 100.0 * counts.get("+0", 0) / total
                notes.append("significands in [1, 2): %.2f%% exact" % exact)
            elif total:
                near = sum(c for k, c in counts.items()
                           if bucket_key(k) is not None and abs(bucket_key(k)) <= 2)
                notes.append("every exponent: %.2f%% within 2 ulps" % (100.0 * near / total))
        ax.set_title("path %d %s\n%s" % (index, name, "; ".join(notes)), fontsize=9.5)
        ax.set_yscale("log")
        ax.set_ylim(0.6, top * 4)
        ax.set_xticks(x, labels, fontsize=8)
        if kinds:
            ax.axvline((x[len(buckets) - 1] + x[len(buckets)]) / 2, color="#999999",
                       linewidth=0.8, linestyle=":")
        ax.grid(axis="y", color="#DDDDDD", linewidth=0.6)
        ax.set_axisbelow(True)
        ax.tick_params(axis="y", labelsize=8)
    for ax in axes.flat[len(paths):]:
        ax.set_visible(False)
    for ax in axes[:, 0]:
        ax.set_ylabel("quotients (log scale)", fontsize=9)
    for ax in axes[-1, :]:
        ax.set_xlabel("qvxiDiv minus the correctly rounded quotient, in ulps" +
                      ("  |  departures" if kinds else ""), fontsize=8.5)
    fig.legend(handles=[Patch(color=c, label=label) for _, label, c in sets],
               loc="lower center", ncol=len(sets), fontsize=9, frameon=False)
    fig.suptitle("Accuracy of qvxiDiv on each code path (qvxinfo --accuracy --all-exponents)",
                 fontsize=11)
    fig.tight_layout(rect=(0, 0.45 / height, 1, 1 - 0.45 / height), h_pad=1.2)
    save(fig, out, dpi)


# --- special-value grids ---------------------------------------------------

def class_label(name):
    """Class names as qvxinfo writes them ("2^126+", "-inf"), set for reading."""
    m = re.fullmatch(r"2\^(\d+)([+-]?)", name)
    if m:
        return "$2^{%s}$%s" % (m.group(1), {"+": "\u207a", "-": "\u207b"}.get(m.group(2), ""))
    name = name.replace("inf", "\u221e")
    return name.replace("-", "\u2212") if name.startswith("-") else name


def read_special(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    special = doc.get("special")
    if special is None:
        sys.exit("make-pictures: %s is no qvxinfo --special --json document" % path)
    names = [c["name"] for c in special["classes"]]
    where = {n: i for i, n in enumerate(names)}
    paths = []
    for p in special["paths"]:
        if not p.get("runs"):
            continue
        grid = [[None] * len(names) for _ in names]
        for cell in p["cells"]:
            grid[where[cell["divisor"]]][where[cell["dividend"]]] = cell
        paths.append((p["index"], p["name"], p["same"], grid))
    if not paths:
        sys.exit("make-pictures: %s holds no path that ran" % path)
    return special, names, paths


def cell_face(cell):
    """(colour key, text) of one cell."""
    kind = cell["compare"]
    if kind == "same":
        text = ""
    elif kind == "ulps":
        text = ("%+d" % cell["ulps"]).replace("-", "\u2212")
    else:
        text = KIND_CODE.get(kind, "?")
    return kind, text


def group_paths(paths):
    """Paths whose every cell has the same pattern and status share one grid."""
    groups = []
    for index, name, same, grid in paths:
        sig = [(c["pattern"], c["status"]) for row in grid for c in row]
        for g in groups:
            if g["sig"] == sig:
                g["members"].append((index, name))
                break
        else:
            groups.append({"sig": sig, "members": [(index, name)], "same": same, "grid": grid})
    return groups


def draw_special(special, names, paths, out, dpi, merge):
    groups = group_paths(paths) if merge else [
        {"members": [(i, n)], "same": s, "grid": g} for i, n, s, g in paths]
    kinds_seen = set()
    zero_status = False
    for g in groups:
        for row in g["grid"]:
            for cell in row:
                kinds_seen.add(cell["compare"])
                zero_status |= cell["status_name"] == "qvxStsZeroDivisor"

    n = len(names)
    cols = 2
    rows = math.ceil((len(groups) + 1) / cols)
    size = 0.3 * n + 1.4
    height = rows * (size + 0.35)
    fig, axes = plt.subplots(rows, cols, figsize=(cols * size, height), squeeze=False)
    labels = [class_label(c) for c in names]
    for ax, g in zip(axes.flat, groups):
        grid = g["grid"]
        for r in range(n):
            for c in range(n):
                kind, text = cell_face(grid[r][c])
                ax.add_patch(plt.Rectangle((c, r), 1, 1, facecolor=COLOUR.get(kind, "#FF00FF"),
                                           edgecolor="white", linewidth=0.8))
                if grid[r][c]["status_name"] == "qvxStsZeroDivisor":
                    text += "*"
                if text:
                    ax.text(c + 0.5, r + 0.53, text, ha="center", va="center", fontsize=6.3,
                            color="white" if kind in DARK else "black")
        ax.set_xlim(0, n)
        ax.set_ylim(n, 0)
        ax.set_aspect("equal")
        ax.set_xticks(np.arange(n) + 0.5, labels, fontsize=7)
        ax.set_yticks(np.arange(n) + 0.5, labels, fontsize=7.5)
        ax.xaxis.tick_top()
        ax.xaxis.set_label_position("top")
        ax.tick_params(length=0, pad=2)
        for spine in ax.spines.values():
            spine.set_visible(False)
        ax.set_xlabel("dividend", fontsize=8.5)
        ax.set_ylabel("divisor", fontsize=8.5)
        members = ", ".join("%d %s" % m for m in g["members"])
        ax.set_title("path%s %s: %d of %d as plain division" %
                     ("s" if len(g["members"]) > 1 else "", members, g["same"], n * n),
                     fontsize=10)

    spare = list(axes.flat[len(groups):])
    for ax in spare:
        ax.axis("off")
    handles = [Patch(facecolor=COLOUR["same"], edgecolor="#BBBBBB",
                     label="the same bits as plain division")]
    if "ulps" in kinds_seen:
        handles.append(Patch(color=COLOUR["ulps"], label="+n, \u2212n: that many ulps apart"))
    for k, label, code, _ in KINDS:
        if k in kinds_seen:
            handles.append(Patch(color=COLOUR[k], label="%s: %s" % (code, label)))
    if zero_status:
        handles.append(Patch(facecolor="white", edgecolor="white",
                             label="*: the call returned qvxStsZeroDivisor"))
    layout = special.get("layout", {})
    about = ("Each cell: element %s of a row of %s equal divisions,\n"
             "compared with plain (IEEE) division.\n\n"
             "dmin, dmax: the smallest, largest denormal\n"
             "nmin: the smallest normal\n"
             "$2^{126}$\u207a: just above $2^{126}$; $2^{127}$\u207b: just below $2^{127}$\n"
             "max: the largest finite value\n"
             "qNaN: the default quiet NaN; sNaN: a signalling NaN" %
             (layout.get("element", "?"), layout.get("row_length", "?")))
    host = spare[0] if spare else None
    if host is not None:
        legend = host.legend(handles=handles, loc="upper left", fontsize=8.5, frameon=False,
                             title="compared with plain division", title_fontsize=9.5,
                             alignment="left", borderaxespad=0)
        fig.canvas.draw()
        below = host.transAxes.inverted().transform(legend.get_window_extent())[0][1]
        host.text(0.0, below - 0.05, about, transform=host.transAxes, fontsize=8.5, va="top",
                  linespacing=1.5)
    fig.suptitle("Special values on each code path (qvxinfo --special)", fontsize=11)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.3 / height), h_pad=3)
    if host is None:
        fig.legend(handles=handles, loc="lower center", ncol=3, fontsize=8.5, frameon=False)
    save(fig, out, dpi)


def save(fig, out, dpi):
    # No software tag or date: the same data gives the same file.
    fig.savefig(out, dpi=dpi, metadata={"Software": None})
    plt.close(fig)
    print("make-pictures: wrote %s" % os.path.relpath(out, ROOT))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("qvxinfo", nargs="?", help="the built qvxinfo to run")
    ap.add_argument("--csv", help="saved qvxinfo --accuracy --all-exponents --csv output")
    ap.add_argument("--json", help="saved qvxinfo --special --json output")
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "img"),
                    help="directory for the pictures (default docs/img)")
    ap.add_argument("--dpi", type=int, default=100)
    ap.add_argument("--each-path", action="store_true",
                    help="one grid per path, also where paths give the same bits")
    args = ap.parse_args()
    if bool(args.qvxinfo) == bool(args.csv and args.json) or bool(args.csv) != bool(args.json):
        ap.error("give the qvxinfo to run, or both --csv and --json")
    os.makedirs(args.out, exist_ok=True)
    plt.rcdefaults()
    with tempfile.TemporaryDirectory() as work:
        csv_file, json_file = (run_qvxinfo(args.qvxinfo, work) if args.qvxinfo
                               else (args.csv, args.json))
        draw_histograms(read_histograms(csv_file), os.path.join(args.out, "ulp-histogram.png"),
                        args.dpi)
        special, names, paths = read_special(json_file)
        draw_special(special, names, paths, os.path.join(args.out, "special-values.png"),
                     args.dpi, not args.each_path)


if __name__ == "__main__":
    main()
