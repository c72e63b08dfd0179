#!/usr/bin/env python3
"""Estimated cycles per element of each kernel's main loop and of the plain
division loops on other processors, from llvm-mca.

    mca_estimates.py [build-dir] [--cpus sandybridge,haswell,skylake,znver3]

LLVM_MCA names the llvm-mca to use (llvm-mca-16 knows znver4).

The loops are taken from the object files the build produced, so the
estimate is of the code that ships, not of a recompilation. The kernel
sources carry no markers; instead each object is disassembled and every
backward conditional branch is taken as a loop (its body is the address
range from the branch target to the branch, which for the compilers' rotated
loops is exactly one iteration of the hot path: the rarely taken ways are
placed out of line and left through forward branches). Ranges that hold an
unconditional jump, a return or a call are not one straight iteration and
are dropped. The main loop of a
function is the one with the most approximate reciprocals, then the most
packed divisions, then the fewest instructions. Elements per iteration come
from the bytes the body stores, at four bytes per element (float); for the
double-precision, complex and integer kernels the column is per four-byte
word of output.
"""
import os
import re
import shutil
import subprocess
import sys

CPUS = ["sandybridge", "haswell", "skylake", "znver3"]
KERNEL_BASELINES = [("div_row_rcp_sse", "baseline_div_sse"),
                    ("div_row_guarded_ssse3", "baseline_div_sse"),
                    ("div_row_rcp_wide_avx", "baseline_div_avx")]
MCA = ["llvm-mca"]
JCC = re.compile(r"^j(?!mp)[a-z]+$")
LINE = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
FUNC = re.compile(r"^([0-9a-f]+) <(.*)>:$")


def listed(path):
    """The objects a build lists in one of its object files (CMake writes them)."""
    try:
        with open(path) as f:
            return sorted(line.strip() for line in f if line.strip())
    except OSError:
        sys.exit(f"no {path}: configure and build the project first")


def objects(build):
    objs = [("kernel", o) for o in listed(os.path.join(build, "qvx_objects.txt"))
            if os.path.basename(os.path.dirname(o)) == "div"]
    objs += [("baseline", o) for o in listed(os.path.join(build, "bench", "qvx_bench_objects.txt"))
             if os.path.basename(o).startswith("baseline_div_")]
    return objs


def disassemble(obj):
    """[(function, [(addr, text)])] per function, in order."""
    txt = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", "-M", "att", obj],
                         check=True, capture_output=True, text=True).stdout
    funcs, cur = [], None
    for line in txt.splitlines():
        m = FUNC.match(line)
        if m:
            cur = (m.group(2), [])
            funcs.append(cur)
            continue
        m = LINE.match(line)
        if m and cur is not None:
            text = m.group(2).split("#")[0].strip()
            if text:
                cur[1].append((int(m.group(1), 16), text))
    return funcs


def mnemonic(text):
    return text.split()[0]


def loops(insns):
    out = []
    for i, (addr, text) in enumerate(insns):
        parts = text.split()
        if len(parts) < 2 or not JCC.match(parts[0]):
            continue
        try:
            target = int(parts[1], 16)
        except ValueError:
            continue
        if target <= addr:
            body = [(a, t) for a, t in insns if target <= a <= addr]
            # One straight-line iteration: nothing in it may leave for good
            # or jump unconditionally, or it is not the hot path.
            if (body and body[0][0] == target
                    and not any(mnemonic(t) in ("jmp", "ret", "call", "ud2") for _, t in body)):
                out.append(body)
    return out


def key(body):
    ms = [mnemonic(t) for _, t in body]
    rcp = sum(1 for m in ms if m in ("rcpps", "vrcpps"))
    pdiv = sum(1 for m in ms if m in ("divps", "vdivps", "divpd", "vdivpd"))
    return (rcp, pdiv, -len(body))


def stored_bytes(body):
    total = 0
    for _, text in body:
        parts = text.split(None, 1)
        if len(parts) < 2:
            continue
        m, ops = parts
        ops = [o.strip() for o in re.split(r",(?![^(]*\))", ops)]
        if "(" not in ops[-1] or not (m.startswith("mov") or m.startswith("vmov")
                                      or m.startswith("vextract") or m.startswith("pextr")):
            continue
        src = ops[0]
        if m.startswith("vextractf128"):
            total += 16
        elif re.search(r"(ss|lps|hps|lpd|hpd|sd)$", m) and "xmm" in src:
            total += 8 if m.endswith(("lps", "hps", "lpd", "hpd", "sd")) else 4
        elif m.endswith("q") and "xmm" in src:
            total += 8
        elif "ymm" in src and not m.startswith("vextract"):
            total += 32
        elif "xmm" in src:
            total += 16
        elif src.startswith("%r"):
            total += 8
        elif src.startswith("%e"):
            total += 4
    return total


def to_asm(body):
    start = body[0][0]
    lines = [".Ltop:"]
    for addr, text in body:
        m = mnemonic(text)
        if m.startswith("nop") or m in ("data16", "cs", "xchg") and "nop" in text:
            continue
        parts = text.split()
        if (JCC.match(m) or m in ("jmp", "call")) and len(parts) >= 2:
            try:
                target = int(parts[1], 16)
                text = f"{m} {'.Ltop' if target == start else '.Lout'}"
            except ValueError:
                pass
        text = re.sub(r"\s*<[^>]*>", "", text)
        lines.append(text)
    lines.append(".Lout:")
    return "\n".join(lines) + "\n"


def mca(asm, cpu, iterations=400):
    r = subprocess.run([MCA[0], f"-mcpu={cpu}", f"-iterations={iterations}", "-"],
                       input=asm, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip().splitlines()[-1] if r.stderr.strip() else "llvm-mca failed"
    total = re.search(r"Total Cycles:\s+(\d+)", r.stdout)
    its = re.search(r"Iterations:\s+(\d+)", r.stdout)
    return int(total.group(1)) / int(its.group(1)), None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--cpus")]
    cpus = CPUS
    for a in sys.argv[1:]:
        if a.startswith("--cpus="):
            cpus = a.split("=", 1)[1].split(",")
    build = args[0] if args else "build"
    # The newest llvm-mca installed: Zen 4 needs version 16 or later.
    mca_bin = shutil.which(os.environ.get("LLVM_MCA", "")) or shutil.which("llvm-mca")
    if not mca_bin:
        sys.exit("llvm-mca is not installed")
    MCA[0] = mca_bin
    ver = subprocess.run([mca_bin, "--version"], capture_output=True, text=True).stdout
    ver = re.search(r"LLVM version ([\d.]+)", ver)
    print(f"# llvm-mca {ver.group(1) if ver else '?'}: estimated cycles per element of each main loop "
          f"(steady state, {', '.join(cpus)})")
    head = f"{'object / function':<52} {'el/it':>5} " + " ".join(f"{c:>11}" for c in cpus)
    print(head)
    listing = []
    per_elem = {}  # object name -> [cycles per element per cpu]
    objs = objects(build)
    if not objs:
        sys.exit(f"no object files under {build}: build the project first")
    for kind, obj in objs:
        name = os.path.basename(obj).replace(".cpp.o", "")
        funcs = disassemble(obj)
        chosen = []
        for fname, insns in funcs:
            ls = loops(insns)
            if not ls:
                continue
            chosen.append((fname, max(ls, key=key)))
        # A loop with neither a reciprocal nor a packed division is a rare
        # way's (special values, scratch copies), not a main loop.
        if any(key(b)[:2] != (0, 0) for _, b in chosen):
            chosen = [c for c in chosen if key(c[1])[:2] != (0, 0)]
        if not chosen:
            print(f"{name:<52} {'':>5} " + " ".join(f"{'no loop':>11}" for _ in cpus))
            continue
        # Every function's loop (the kernels keep their hot loops in local
        # helpers, one per load variant); the object's hot loop is the one
        # with the most reciprocals and goes into the ratio table.
        top = max(chosen, key=lambda c: key(c[1]))
        for fname, body in chosen:
            short = re.sub(r"\(.*", "", fname.replace("(anonymous namespace)::", ""))
            short = re.sub(r"^\S+ (?=qvx)", "", short)
            label = f"{name}: {short}"[:52]
            nbytes = stored_bytes(body)
            elems = nbytes / 4 if nbytes else 0
            cells = []
            asm = to_asm(body)
            for cpu in cpus:
                cyc, err = mca(asm, cpu)
                if cyc is None:
                    cells.append(f"{'error':>11}")
                    listing.append(f"{label} on {cpu}: {err}")
                elif elems:
                    cells.append(f"{cyc / elems:>11.3f}")
                else:
                    cells.append(f"{cyc:>9.2f}/i")
            print(f"{label:<52} {elems:>5g} " + " ".join(cells))
            if (fname, body) == top and elems:
                per_elem[name] = [(mca(asm, cpu)[0] or 0) / elems for cpu in cpus]
            listing.append(f"--- {label}: {len(body)} instructions, {nbytes} bytes stored per iteration\n{asm}")
    # Part of the ratio table: plain loop of the same vector width / kernel.
    print()
    print("# estimated ratio: plain division loop of the kernel's vector width / kernel "
          "(above 1: the kernel is faster)")
    print(f"{'kernel':<30} {'against':<14} " + " ".join(f"{c:>11}" for c in cpus))
    for kernel, base in KERNEL_BASELINES:
        if kernel not in per_elem or base not in per_elem:
            print(f"{kernel:<30} {base:<14} " + " ".join(f"{'-':>11}" for _ in cpus))
            continue
        print(f"{kernel:<30} {base:<14} " + " ".join(
            f"{b / k:>11.3f}" if k else f"{'-':>11}" for k, b in zip(per_elem[kernel], per_elem[base])))
    if os.environ.get("MCA_LISTING"):
        with open(os.environ["MCA_LISTING"], "w") as f:
            f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
