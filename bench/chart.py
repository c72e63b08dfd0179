#!/usr/bin/env python3
"""SVG chart of qvx_bench JSON: throughput against row length per path with
the baselines, and the two image sizes beside it. Written by hand so that it
needs nothing beyond Python itself.

    chart.py qvx_bench.json out.svg
"""
import math
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from report import medians  # noqa: E402

LENGTHS = [1, 16, 256, 4096, 65536]
IMAGES = [(1920, 1080), (8192, 4096)]
SERIES = [  # (who, label, colour, dashed)
    ("path:0", "path 0 = path 1 (SSE)", "#1f77b4", False),
    ("path:4", "path 4 (SSE4.1)", "#aec7e8", False),
    ("path:2", "path 2 (SSSE3)", "#2ca02c", False),
    ("path:3", "path 3 (SSSE3+MOVBE)", "#98df8a", False),
    ("path:5", "path 5 (AVX)", "#d62728", False),
    ("plainSse", "plain divps loop (SSE)", "#555555", True),
    ("plainAvx", "plain vdivps loop (AVX)", "#000000", True),
    ("stream", "streaming loop (memory bound)", "#9467bd", True),
    ("cvDivide", "cv::divide", "#ff7f0e", True),
]


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: chart.py qvx_bench.json out.svg")
    import json
    with open(sys.argv[1]) as f:
        med, _ = medians(json.load(f))

    def gels(name, elements):  # giga-elements per second
        return elements / med[name] if name in med else None

    W, H = 1060, 545
    L, T, PW, PH = 70, 50, 560, 380  # line panel
    BL, BW = 720, 300  # bar panel
    ymax = 0.0
    for who, *_ in SERIES:
        for n in LENGTHS:
            v = gels(f"row/{who}/len:{n}", n)
            ymax = max(ymax, v or 0)
    # Log scale: a one-element call and a 65536-element row differ a
    # thousandfold.
    ymin = 0.001
    ymax = 10 ** math.ceil(math.log10(max(ymax, 1.0)))
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{W}" height="{H}" fill="white"/>',
           f'<text x="{L}" y="25" font-size="15">qvxiDiv throughput, one row of n elements '
           f'(Gelem/s, median, log scale)</text>']

    def x_of(n):
        return L + PW * math.log2(n) / 16.0

    def y_of(v, top=ymax):  # linear, for the bar panel
        return T + PH - PH * v / top

    def ylog(v):
        v = max(v, ymin)
        return T + PH - PH * math.log10(v / ymin) / math.log10(ymax / ymin)

    decade = ymin
    while decade <= ymax * 1.001:
        for m in range(1, 10):
            v = decade * m
            if v > ymax * 1.001:
                break
            y = ylog(v)
            colour = "#c8c8c8" if m == 1 else "#efefef"
            out.append(f'<line x1="{L}" y1="{y:.1f}" x2="{L + PW}" y2="{y:.1f}" stroke="{colour}"/>')
            if m == 1:
                out.append(f'<text x="{L - 8}" y="{y + 4:.1f}" text-anchor="end">{v:g}</text>')
        decade *= 10
    for n in LENGTHS:
        x = x_of(n)
        out.append(f'<line x1="{x:.1f}" y1="{T}" x2="{x:.1f}" y2="{T + PH}" stroke="#e0e0e0"/>')
        out.append(f'<text x="{x:.1f}" y="{T + PH + 18}" text-anchor="middle">{n}</text>')
    out.append(f'<rect x="{L}" y="{T}" width="{PW}" height="{PH}" fill="none" stroke="black"/>')
    out.append(f'<text x="{L + PW / 2}" y="{T + PH + 38}" text-anchor="middle">row length n '
               f'(elements, log scale)</text>')
    for who, label, colour, dashed in SERIES:
        pts = [(x_of(n), ylog(v)) for n in LENGTHS
               if (v := gels(f"row/{who}/len:{n}", n)) is not None]
        if not pts:
            continue
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        out.append(f'<polyline fill="none" stroke="{colour}" stroke-width="2"{dash} points="'
                   + " ".join(f"{x:.1f},{y:.1f}" for x, y in pts) + '"/>')
        for x, y in pts:
            out.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>')

    # Image panel: grouped bars.
    out.append(f'<text x="{BL}" y="25" font-size="15">whole images (Gelem/s)</text>')
    present = [s for s in SERIES if any(f"image/{s[0]}/{w}x{h}" in med for w, h in IMAGES)]
    bmax = max([gels(f"image/{s[0]}/{w}x{h}", w * h) or 0 for s in present for w, h in IMAGES]
               + [1e-9])
    bmax = math.ceil(bmax * 2) / 2
    gw = BW / len(IMAGES)
    bw = (gw - 20) / max(1, len(present))
    for k in range(0, int(bmax * 2) + 1):
        v = k / 2
        y = y_of(v, bmax)
        out.append(f'<line x1="{BL}" y1="{y:.1f}" x2="{BL + BW}" y2="{y:.1f}" stroke="#e0e0e0"/>')
        out.append(f'<text x="{BL - 6}" y="{y + 4:.1f}" text-anchor="end">{v:g}</text>')
    for g, (w, h) in enumerate(IMAGES):
        x0 = BL + g * gw + 10
        for i, (who, label, colour, dashed) in enumerate(present):
            v = gels(f"image/{who}/{w}x{h}", w * h)
            if v is None:
                continue
            y = y_of(v, bmax)
            out.append(f'<rect x="{x0 + i * bw:.1f}" y="{y:.1f}" width="{bw - 2:.1f}" '
                       f'height="{T + PH - y:.1f}" fill="{colour}"/>')
        out.append(f'<text x="{x0 + (gw - 20) / 2:.1f}" y="{T + PH + 18}" '
                   f'text-anchor="middle">{w}×{h}</text>')
    out.append(f'<rect x="{BL}" y="{T}" width="{BW}" height="{PH}" fill="none" stroke="black"/>')

    # Legend under both panels.
    for i, (who, label, colour, dashed) in enumerate(SERIES):
        x = L + (i % 3) * 330
        y = T + PH + 62 + (i // 3) * 18
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        out.append(f'<line x1="{x}" y1="{y - 4}" x2="{x + 28}" y2="{y - 4}" stroke="{colour}" '
                   f'stroke-width="3"{dash}/>')
        out.append(f'<text x="{x + 34}" y="{y}">{esc(label)}</text>')
    out.append("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
