#!/usr/bin/env python3
"""Checks that the documentation says what the build does.

  examples      every C and C++ block of README.md and docs/*.md, compiled
                against the library and run
  status-table  the status table (the README's, or a page of docs/ where it
                moved) against <qvx/status.h> and qvxGetStatusString
  links         relative links of README.md and docs/*.md lead to files, and
                docs/index.md has a line for every page of docs/
  paths         the code-path and forced-code tables (README or docs/), every mention
                of a kernel with the paths that run it (docs, the kernels'
                comments) and of the paths' range and number (docs, headers,
                manual pages, the Python package, qvxinfo), against the
                library, both ways
  performance   the performance tables of README.md and docs/performance.md
                against bench/results
  layers        every folder's includes keep to its layer (LAYERS)
  facts         facts stated apart from their source against it (check_facts)
  man PAGE      a manual page renders without warnings; for a program that
                has --help, the options the page lists (and its SYNOPSIS shows)
                are those --help lists, the exit statuses are the same, and
                a document that shows --help (--help-doc) shows it verbatim

Marking code blocks (the fence's info string):
  ```c example / ```cpp example   a complete program: built (C99 or C++17,
                                  every warning an error) and run; a non-zero
                                  exit fails
  ```c fragment / ```cpp fragment  not a program: compiled as a translation
                                  unit after #include <qvx/qvx.h>, not run
A C or C++ block with neither mark fails the check, so that no code block
goes untested by accident. Other blocks (shell, output) are not read.
"""

import argparse
import decimal
import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

C_LANGS = {"c": "c", "cpp": "c++", "c++": "c++", "cxx": "c++"}
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*(.*)$")


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)


class Block:
    def __init__(self, path, line, info, text):
        self.path, self.line, self.text = path, line, text
        words = info.split()
        self.lang = C_LANGS.get(words[0].lower()) if words else None
        self.mark = next((w for w in words[1:] if w in ("example", "fragment")), None)

    def where(self):
        return "%s:%d" % (self.path, self.line)


def code_blocks(path, shown):
    """Fenced blocks of a Markdown file; line is that of the first content line."""
    blocks, lines = [], open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = len(m.group(1)), m.group(2), m.group(3)
        body, j = [], i + 1
        while j < len(lines):
            close = FENCE.match(lines[j])
            if close and close.group(2)[0] == fence[0] and len(close.group(2)) >= len(fence) \
                    and not close.group(3):
                break
            # Blocks inside list items: their fence's indentation is not code.
            body.append(lines[j][indent:] if lines[j][:indent].strip() == "" else lines[j])
            j += 1
        blocks.append(Block(shown, i + 2, info, "\n".join(body) + "\n"))
        i = j + 1
    return blocks


class Toolchain:
    """Builds programs the way this build tree builds its own against the library."""

    def __init__(self, args):
        self.cc, self.cxx, self.lib = args.cc, args.cxx, args.lib
        self.includes = ["-I" + d for d in args.include]
        self.cflags, self.cxxflags, self.ldflags = args.cflag, args.cxxflag, args.ldflag
        self.exe_suffix = args.exe_suffix

    def command(self, lang, src, out, link=True):
        if lang == "c":
            cmd = [self.cc, "-std=c99"] + self.cflags
        else:
            cmd = [self.cxx, "-std=c++17"] + self.cxxflags
        cmd += ["-Wall", "-Wextra", "-pedantic", "-Werror"] + self.includes
        if not link:
            # A fragment may declare what it does not use.
            return cmd + ["-Wno-unused", "-c", src, "-o", out]
        cmd += [src, self.lib] + self.ldflags + ["-lm", "-o", out]
        if ".so" in os.path.basename(self.lib):
            cmd.insert(-2, "-Wl,-rpath," + os.path.dirname(os.path.abspath(self.lib)))
        return cmd

    def build(self, lang, source, workdir, name, link=True):
        """Returns (executable or object, None) or (None, compiler output)."""
        src = os.path.join(workdir, name + (".c" if lang == "c" else ".cpp"))
        out = os.path.join(workdir, name + (self.exe_suffix if link else ".o"))
        with open(src, "w", encoding="utf-8") as f:
            f.write(source)
        r = run(self.command(lang, src, out, link), timeout=None)
        return (out, None) if r.returncode == 0 else (None, r.stdout)


# The command line that runs a built program (--emulator: wine for a
# Windows build), empty where it runs as it is.
EMULATOR = []


def run_program(cmd):
    return run(EMULATOR + cmd)


def run(cmd, timeout=60):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)


def check_examples(args, tc):
    pages = [os.path.join(args.src, "README.md")]
    pages += sorted(glob.glob(os.path.join(args.src, "docs", "*.md")))
    failures = count = 0
    with tempfile.TemporaryDirectory() as work:
        for page in pages:
            shown = os.path.relpath(page, args.src)
            for b in code_blocks(page, shown):
                if b.lang is None:
                    continue
                if b.mark is None:
                    fail("%s: a %s block marked neither 'example' (a complete program) nor "
                         "'fragment'" % (b.where(), b.lang))
                    failures += 1
                    continue
                count += 1
                name = "block%d" % count
                # Diagnostics point into the Markdown file.
                source = '#line %d "%s"\n%s' % (b.line, shown, b.text)
                if b.mark == "fragment":
                    source = '#include <qvx/qvx.h>\n' + source
                exe, log = tc.build(b.lang, source, work, name, link=b.mark == "example")
                if exe is None:
                    fail("%s: the %s %s does not compile:\n%s" % (b.where(), b.lang, b.mark, log))
                    failures += 1
                    continue
                if b.mark == "fragment":
                    print("%s: %s fragment compiles" % (b.where(), b.lang))
                    continue
                r = run_program([exe])
                if r.returncode != 0:
                    fail("%s: the %s example exits with %d:\n%s" %
                         (b.where(), b.lang, r.returncode, r.stdout))
                    failures += 1
                else:
                    print("%s: %s example runs" % (b.where(), b.lang))
                    print("".join("    " + l + "\n" for l in r.stdout.splitlines()), end="")
    if count == 0:
        fail("no examples found")
        return 1
    return 1 if failures else 0


LINK = re.compile(r"\]\(([^)\s]+)\)")


def prose_lines(path):
    """(line number, text) of a Markdown file outside its fenced blocks."""
    inside = None
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        m = FENCE.match(line.rstrip("\n"))
        if m and inside is None:
            inside = m.group(2)
        elif m and inside and m.group(2)[0] == inside[0] and not m.group(3):
            inside = None
        elif inside is None:
            yield n, line


def check_links(args):
    """Relative links lead to files, and docs/index.md lists every page of docs/."""
    docs = os.path.join(args.src, "docs")
    pages = [os.path.join(args.src, "README.md")] + sorted(glob.glob(os.path.join(docs, "*.md")))
    failures, indexed = 0, set()
    for page in pages:
        shown = os.path.relpath(page, args.src)
        for n, line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:|^#", target):
                    continue
                path = os.path.normpath(os.path.join(os.path.dirname(page), target.split("#")[0]))
                if not os.path.exists(path):
                    fail("%s:%d: the link %s leads nowhere" % (shown, n, target))
                    failures += 1
                elif os.path.basename(page) == "index.md" and os.path.dirname(page) == docs:
                    indexed.add(path)
    index = os.path.join(docs, "index.md")
    if not os.path.exists(index):
        fail("docs/index.md is missing")
        return 1
    for page in pages[1:]:
        if page != index and os.path.normpath(page) not in indexed:
            fail("docs/index.md has no line for %s" % os.path.relpath(page, args.src))
            failures += 1
    if not failures:
        print("links of %d pages lead to files; docs/index.md lists every page of docs/" %
              len(pages))
    return 1 if failures else 0


def status_codes(header):
    """name -> value of every qvxSts code in the header's enum."""
    text = open(header, encoding="utf-8").read()
    return {n: int(v) for n, v in re.findall(r"\b(qvxSts\w+)\s*=\s*(-?\d+)", text)}


def readme_status_table(readme):
    """Rows (line, code, name, text) of the table whose header starts | code | name |."""
    rows, inside = [], False
    for n, line in enumerate(open(readme, encoding="utf-8"), 1):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not inside:
            inside = line.startswith("|") and [c.lower() for c in cells[:2]] == ["code", "name"]
            continue
        if not line.startswith("|"):
            break
        if set(cells[0]) <= set("-: "):
            continue
        code = int(cells[0].replace("\u2212", "-"))
        rows.append((n, code, cells[1].strip("`"), cells[2]))
    return rows


def page_with_table(src, head):
    """The page that holds the table whose header row starts with head: the README,
    else the first page of docs/ (the README is a front page; tables may move)."""
    pages = [os.path.join(src, "README.md")] + sorted(glob.glob(os.path.join(src, "docs", "*.md")))
    for page in pages:
        if table(page, head):
            return page
    return pages[0]


def check_status_table(args, tc):
    codes = status_codes(os.path.join(args.src, "include", "qvx", "status.h"))
    page = page_with_table(args.src, ["code", "name"])
    shown = os.path.relpath(page, args.src)
    rows = readme_status_table(page)
    if not rows:
        fail("no page has a status table (a header row | code | name | ...)")
        return 1
    failures = 0
    seen = set()
    for line, code, name, _ in rows:
        if codes.get(name) != code:
            fail("%s:%d: %s is %s in <qvx/status.h>, not %d" %
                 (shown, line, name, codes.get(name, "not defined"), code))
            failures += 1
        seen.add(name)
    for name in sorted(set(codes) - seen, key=codes.get):
        fail("%s: the status table lacks %s (%d)" % (shown, name, codes[name]))
        failures += 1
    # The texts, as the library returns them.
    probe = "#include <stdio.h>\n#include <qvx/status.h>\nint main(void) {\n"
    for _, code, _, _ in rows:
        probe += '    printf("%%s\\n", qvxGetStatusString(%d));\n' % code
    probe += "    return 0;\n}\n"
    with tempfile.TemporaryDirectory() as work:
        exe, log = tc.build("c", probe, work, "status_probe")
        if exe is None:
            fail("the status probe does not compile:\n" + log)
            return 1
        texts = run_program([exe]).stdout.split("\n")
    for (line, code, name, text), lib in zip(rows, texts):
        if text != lib:
            fail("%s:%d: %s's text differs from qvxGetStatusString:\n  page:    %s\n"
                 "  library: %s" % (shown, line, name, text, lib))
            failures += 1
    if not failures:
        print("%s status table: %d codes, names and texts as the library has them" %
              (shown, len(rows)))
    return 1 if failures else 0


def table(path, head):
    """Rows (line, cells) of the first table whose header row starts with the cells head."""
    rows, inside = [], False
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not inside:
            inside = line.startswith("|") and [c.lower() for c in cells[:len(head)]] == head
            if inside:
                rows.append((n, cells))
            continue
        if not line.startswith("|"):
            break
        if not set("".join(cells)) <= set("-: "):
            rows.append((n, cells))
    return rows


def code_list(text):
    """The numbers of "0, 6 to 11, 17 and 32" (commas, "and", "to" for ranges)."""
    out = set()
    for part in re.split(r",\s*|\s+and\s+", text.strip()):
        m = re.fullmatch(r"(-?\d+)(?:\s+to\s+(-?\d+))?", part.strip())
        if not m:
            return None
        lo = int(m.group(1))
        out.update(range(lo, int(m.group(2) or lo) + 1))
    return out


FORCED_CODES = range(-2, 257)


def library_facts(tc):
    """({index: (name, kernel)}, {code: (status name, path, enabled)}) from the library."""
    probe = """#include <stdio.h>
#include <qvx/qvx.h>
int main(void) {
    for (int32_t i = 0; qvxGetCodePathName(i) != NULL; ++i)
        printf("path %d %s %s\\n", (int)i, qvxGetCodePathName(i), qvxGetCodePathKernel(i));
    for (int32_t code = FIRST; code <= LAST; ++code) {
        if (code == -1) continue; /* the automatic selection */
        qvxSelectCodePathByType(0);
        const qvxStatus s = qvxSelectCodePathByType(code);
        printf("code %d %s %d 0x%llX\\n", (int)code, qvxGetStatusName(s),
               (int)qvxGetCodePathIndex(), (unsigned long long)qvxGetEnabledFeatures());
    }
    return 0;
}
""".replace("FIRST", str(FORCED_CODES[0])).replace("LAST", str(FORCED_CODES[-1]))
    with tempfile.TemporaryDirectory() as work:
        exe, log = tc.build("c", probe, work, "paths_probe")
        if exe is None:
            fail("the path probe does not compile:\n" + log)
            return None, None
        out = run_program([exe]).stdout.split("\n")
    paths, codes = {}, {}
    for line in out:
        w = line.split()
        if w and w[0] == "path":
            paths[int(w[1])] = (w[2], w[3])
        elif w and w[0] == "code":
            codes[int(w[1])] = (w[2], int(w[3]), int(w[4], 16))
    return paths, codes


def paths_of_kernel(paths, kernel):
    return {i for i, (_, k) in paths.items() if k == kernel}


def path_numbers(text):
    """Path indices of "0, 1 and 4" or "paths 2 and 3"; names ("base, sse2 and sse41") too."""
    return code_list(re.sub(r"^paths?\s+", "", text.strip()))


# A kernel's name, then the paths that run it: "`divRowRcp` (paths 0, 1, 4)",
# "`divRowGuarded`, the kernel of paths 2 and 3", "`divRowGuarded` blocks (paths 2, 3)".
KERNEL_PATHS = re.compile(r"`(divRow\w+)`(?:,? the kernel of | \w*\s*\w*\s*\()paths? "
                          r"(\d+(?:(?:,\s*|\s+and\s+)\d+)*)")
# A kernel file's first comment: "divRowRcp, the row kernel of the base, sse2 and sse41 paths".
KERNEL_FILE = re.compile(r"^// (divRow\w+), the row kernel of the (.+?) paths?\.", re.S)


def check_paths(args, tc):
    paths, codes = library_facts(tc)
    if paths is None:
        return 1
    readme = os.path.join(args.src, "README.md")
    failures = 0

    def bad(msg):
        nonlocal failures
        fail(msg)
        failures += 1

    # The code-path table: one row per path, its name and kernel; "as path N"
    # only where path N runs the same kernel.
    rows = table(readme, ["path", "name", "kernel"])[1:]
    if not rows:
        bad("README.md has no code-path table (a header row | path | name | kernel | ...)")
    seen = set()
    for line, cells in rows:
        i, name = int(cells[0]), cells[1].strip("`")
        kernel = re.match(r"`(\w+)`", cells[2])
        want = paths.get(i)
        if want is None:
            bad("README.md:%d: path %d is not one of the library's paths" % (line, i))
            continue
        seen.add(i)
        if (name, kernel.group(1) if kernel else None) != want:
            bad("README.md:%d: path %d is %s running %s, not %s running %s" %
                (line, i, want[0], want[1], name, kernel.group(1) if kernel else cells[2]))
        for other in re.findall(r"\bas path (\d+)", cells[3]):
            if paths.get(int(other), (None, None))[1] != want[1]:
                bad("README.md:%d: path %d runs %s, not path %s's kernel" %
                    (line, i, want[1], other))
    for i in sorted(set(paths) - seen):
        bad("README.md: the code-path table lacks path %d (%s)" % (i, paths[i][0]))

    # The forced-code table: every probed code in exactly one row, with the
    # path, features and status the library gives it.
    forced = page_with_table(args.src, ["codes", "path", "enabled features", "status"])
    shown = os.path.relpath(forced, args.src)
    rows = table(forced, ["codes", "path", "enabled features", "status"])[1:]
    if not rows:
        bad("no page has a forced-code table (a header row | codes | path | ...)")
    listed, other = {}, None
    for line, cells in rows:
        status = cells[3].strip("`")
        if cells[1] == "unchanged":
            want = (status, 0, 0x7)  # what qvxSelectCodePathByType(0) left
        else:
            want = (status, int(cells[1].split()[0]), int(cells[2], 16))
            named = re.search(r"`([^`]+)`", cells[1])
            if not named or paths.get(want[1], ("",))[0] != named.group(1):
                bad("%s:%d: path %d is not called %s" % (shown, line, want[1], cells[1]))
        if cells[0] == "any other":
            other = (line, want)
            continue
        found = code_list(cells[0])
        if found is None:
            bad("%s:%d: cannot read the codes %r" % (shown, line, cells[0]))
            continue
        for c in found:
            if c in listed:
                bad("%s:%d: code %d is also in the row of line %d" % (shown, line, c, listed[c][0]))
            listed[c] = (line, want)
    for c in FORCED_CODES:
        if c not in codes:
            continue
        line, want = listed.get(c) or other or (None, None)
        if want is None:
            bad("%s: the forced-code table has no row for code %d" % (shown, c))
        elif codes[c] != want:
            bad("%s:%d: code %d gives %s, path %d, features 0x%X, not %s, path %d, 0x%X" %
                ((shown, line, c) + codes[c] + want))

    # A kernel named with the paths that run it, wherever the prose does so.
    pages = [readme] + sorted(glob.glob(os.path.join(args.src, "docs", "*.md"))) + \
        [os.path.join(args.src, "HACKING.md")]
    mentions = 0
    for page in pages:
        for n, line in enumerate(open(page, encoding="utf-8"), 1):
            for kernel, listed_paths in KERNEL_PATHS.findall(line):
                mentions += 1
                if path_numbers(listed_paths) != paths_of_kernel(paths, kernel):
                    bad("%s:%d: %s runs on paths %s, not %s" %
                        (os.path.relpath(page, args.src), n, kernel,
                         sorted(paths_of_kernel(paths, kernel)), listed_paths))
    by_name = {name: i for i, (name, _) in paths.items()}
    for src in sorted(glob.glob(os.path.join(args.src, "div", "div_row_*.cpp"))):
        m = KERNEL_FILE.match(open(src, encoding="utf-8").read())
        if not m:
            continue
        mentions += 1
        names = re.split(r",\s*|\s+and\s+", m.group(2).replace("\n// ", " "))
        if {by_name.get(x, -1) for x in names} != paths_of_kernel(paths, m.group(1)):
            bad("%s: the first comment says %s runs on the %s paths" %
                (os.path.relpath(src, args.src), m.group(1), m.group(2)))
    # The comments of div/row_kernels.h: "// SSE: paths base, sse2 and sse41."
    # above each kernel's declaration.
    header = os.path.join(args.src, "div", "row_kernels.h")
    for names, kernel in re.findall(r"^// [^:\n]+: paths? ([^.\n]+)\.\n\w+ (divRow\w+)\(",
                                    open(header, encoding="utf-8").read(), re.M):
        mentions += 1
        if {by_name.get(x, -1) for x in re.split(r",\s*|\s+and\s+", names)} != \
                paths_of_kernel(paths, kernel):
            bad("div/row_kernels.h: %s runs on the paths %s" % (kernel, names))

    # The range of path indices and their number, wherever a text gives them.
    last, count = max(paths), len(paths)
    words = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
    texts = pages + sorted(glob.glob(os.path.join(args.src, "man", "*.1"))) + \
        sorted(glob.glob(os.path.join(args.src, "include", "qvx", "*.h"))) + \
        sorted(glob.glob(os.path.join(args.src, "python", "qvx", "*.py"))) + \
        sorted(glob.glob(os.path.join(args.src, "tools", "qvxinfo", "*.cpp")))
    for page in texts:
        for n, line in enumerate(open(page, encoding="utf-8"), 1):
            if "path" not in line.lower():
                continue
            where = "%s:%d" % (os.path.relpath(page, args.src), n)
            for m in re.finditer(r"(?:\boutside |\(|\bpaths? |\bmust be )([01]) to (\d+)\b", line):
                mentions += 1
                if int(m.group(2)) != last:
                    bad("%s: paths run from 0 to %d, not to %s" % (where, last, m.group(2)))
            for m in re.finditer(r"\b(%s)(?:-entry| code)? (?:code )?paths?\b" % "|".join(words),
                                 line):
                if m.group(1) in ("one",) and "of" not in line[max(0, m.start() - 12):m.start()]:
                    continue  # "one path", "one code path": not a count
                mentions += 1
                if words.index(m.group(1)) != count:
                    bad("%s: there are %d paths, not %s" % (where, count, m.group(1)))
    if not failures:
        print("README code-path table: %d paths; forced-code table: codes %d to %d; "
              "%d mentions of a kernel's paths, the paths' range or number: as the library "
              "has them" % (len(paths), FORCED_CODES[0], FORCED_CODES[-1], mentions))
    return 1 if failures else 0


def results(src):
    """The measured numbers of bench/results: {(check, path): row} and {case: value}."""
    ratios = {}
    for line in open(os.path.join(src, "bench", "results", "ratios.txt"), encoding="utf-8"):
        m = re.match(r"^(\S.*?)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+"
                     r"([\d.]+)\s+\d+/\d+\s*(>=[\d.]+)?.*?(?:([\d.]+) ns per call, direct "
                     r"([\d.]+) ns)?\s*$", line)
        if m:
            ratios[(m.group(1), int(m.group(2)))] = {
                "quiet": m.group(3), "q1": m.group(4), "q3": m.group(5), "best": m.group(7),
                "target": m.group(8) and m.group(8)[2:], "ns": m.group(9),
                "direct": m.group(10)}
    counts = {}
    for line in open(os.path.join(src, "bench", "results", "instruction_counts.txt"),
                     encoding="utf-8"):
        m = re.match(r"^(\S.*?)\s{2,}([\d.]+)\s+(<=([\d.]+))?", line)
        if m:
            counts[re.sub(r" \(.*\)", "", m.group(1))] = (m.group(2), m.group(4))
    return ratios, counts


def rounded(text, places):
    """A measured number as the tables print it: half up, from its decimal text."""
    q = decimal.Decimal(1).scaleb(-places)
    return str(decimal.Decimal(text).quantize(q, rounding=decimal.ROUND_HALF_UP))


def check_performance(args):
    ratios, counts = results(args.src)
    failures, checked = 0, 0

    def ratio(check, p):
        return ratios.get((check, p)) or {}

    def targets(values, sign, fmt, groups):
        """The target cell: distinct targets in path order, with each one's paths if grouped."""
        got = []
        for p, t in values:
            if t is None:
                continue
            t = rounded(t, fmt)
            for g in got:
                if g[0] == t:
                    g[1].append(p)
                    break
            else:
                got.append((t, [p]))
        if not got:
            return "–"
        if not groups or len(got) == 1:
            return sign + " " + " / ".join(t for t, _ in got)
        return ", ".join("%s %s (%s)" % (sign, t, ", ".join(str(p) for p in ps)) for t, ps in got)

    def compare(page, line, what, cell, want):
        nonlocal failures, checked
        checked += 1
        if cell != want:
            fail("%s:%d: %s: %r, but bench/results gives %r" % (page, line, what, cell, want))
            failures += 1

    def ratio_row(check, style):
        """check: a name, or a prefix that the baseline's name completes per path."""
        def cell(p):
            r = ratio(check, p) or next((v for (k, q), v in ratios.items()
                                         if k.startswith(check) and q == p), {})
            if not r:
                return ""
            f = {k: rounded(v, 2) for k, v in r.items() if k in ("quiet", "q1", "q3", "best")}
            if style == "best":
                return f["best"]
            if style == "readme":
                return "%s (%s)" % (f["best"], f["quiet"])
            return "%s [%s–%s], %s" % (f["quiet"], f["q1"], f["q3"], f["best"])
        return cell

    def count_row(case, places):
        return lambda p: rounded(counts[case % p][0], places) if (case % p) in counts else ""

    for page, style in (("README.md", "readme"), ("docs/performance.md", "docs")):
        rows = table(os.path.join(args.src, page), ["check", "target"])
        if not rows:
            fail("%s has no performance table (a header row | check | target | ...)" % page)
            failures += 1
            continue
        cols = [int(re.match(r"path (\d+)", h).group(1)) for h in rows[0][1][2:]]
        for line, cells in rows[1:]:
            label = cells[0]
            for check, base in (("row 4096", "row 4096 vs "), ("row 65536", "row 65536 vs ")):
                if label.startswith(check) and "off" not in label:
                    cell = ratio_row(base, style)
                    ts = [(p, next((v["target"] for (k, q), v in ratios.items()
                                    if k.startswith(base) and q == p), None)) for p in cols]
                    break
            else:
                cell, ts = None, []
                if label.startswith("row 4096, sources 16 B off"):
                    cell = ratio_row("row 4096, sources 16 B off", style)
                elif label.startswith("8192×4096"):
                    cell = ratio_row("8192x4096 vs stream", "best")
                elif label.startswith("1×1 call, ns"):
                    cell = lambda p: ratio("direct division vs 1x1 call", p).get("ns") or ""
                    direct = ratio("direct division vs 1x1 call", cols[0]).get("direct")
                    compare(page, line, "the direct division's time",
                            re.search(r"([\d.]+)\)", label).group(1), direct)
            if cell is None:
                continue
            compare(page, line, label + ", target", cells[1], targets(ts, "≥", 2, False))
            for p, got in zip(cols, cells[2:]):
                compare(page, line, "%s, path %d" % (label, p), got, cell(p))

    # The instruction counts: the README's rows in its one table, the docs'
    # in a table of their own with a column per path.
    rows = table(os.path.join(args.src, "README.md"), ["check", "target"])
    cols = [int(re.match(r"path (\d+)", h).group(1)) for h in rows[0][1][2:]]
    doc_rows = table(os.path.join(args.src, "docs", "performance.md"), ["", "target", "path 0"])
    doc_cols = [int(h.split()[1]) for h in doc_rows[0][1][2:] if h.startswith("path ")]
    for page, rows_, cols_, groups in (("README.md", rows, cols, False),
                                       ("docs/performance.md", doc_rows, doc_cols, True)):
        for line, cells in rows_[1:]:
            if cells[0].startswith("instructions per element"):
                case, places = "path %d per element", 2
            elif cells[0].startswith("instructions per 1×1"):
                case, places = "1x1 qvxiDiv on path %d", 0
            else:
                continue
            ts = [(p, counts.get(case % p, (0, None))[1]) for p in cols_]
            compare(page, line, cells[0] + ", target", cells[1],
                    targets(ts, "≤", places, groups))
            for p, got in zip(cols_, cells[2:]):
                want = count_row(case, places)(p)
                if want or got:
                    compare(page, line, "%s, path %d" % (cells[0], p), got, want)
    # The README's summary: the ranges of the best ratios over the paths,
    # the 1×1 times and the direct division's.
    raw = open(os.path.join(args.src, "README.md"), encoding="utf-8").read()
    at = raw[:raw.find("kernels reach")].count("\n") + 1
    text = " ".join(raw.split())
    m = re.search(r"kernels reach ([\d.]+) to ([\d.]+) of a plain division loop's throughput on "
                  r"rows of 4096 elements and ([\d.]+) to ([\d.]+) on rows of 65536 .*? ([\d.]+) "
                  r"to ([\d.]+) of a streaming loop .*? takes ([\d.]+) to ([\d.]+) ns on paths "
                  r"([\d, and]+?) and about ([\d.]+) ns on paths ([\d, and]+?) against ([\d.]+) "
                  r"ns for one direct division", text)
    if not m:
        fail("README.md: the performance summary (\"the kernels reach ... of a plain division "
             "loop's throughput ...\") is not found")
        failures += 1
    else:
        def span(check):
            vals = [decimal.Decimal(rounded(v["best"], 2)) for (k, _), v in ratios.items()
                    if k.startswith(check)]
            return "%s to %s" % (min(vals), max(vals))

        def ns(ps):
            return [decimal.Decimal(ratio("direct division vs 1x1 call", p).get("ns") or "0")
                    for p in ps if p != 1]
        g = m.groups()
        compare("README.md", at, "the summary's range at 4096", "%s to %s" % g[0:2],
                span("row 4096 vs "))
        compare("README.md", at, "the summary's range at 65536", "%s to %s" % g[2:4],
                span("row 65536 vs "))
        compare("README.md", at, "the summary's range against the streaming loop",
                "%s to %s" % g[4:6], span("8192x4096 vs stream"))
        fast = ns(code_list(g[8]))
        compare("README.md", at, "the summary's 1×1 times", "%s to %s" % g[6:8],
                "%s to %s" % (min(fast), max(fast)))
        slow = ns(code_list(g[10]))
        checked += 1
        if not min(slow) <= decimal.Decimal(g[9]) <= max(slow):
            fail("README.md:%d: the summary's \"about %s ns\" is outside %s to %s" %
                 (at, g[9], min(slow), max(slow)))
            failures += 1
        compare("README.md", at, "the summary's direct division", g[11],
                ratio("direct division vs 1x1 call", 0).get("direct"))
    # Targets in prose: "≥ 0.82 for paths 0, 1 and 4, ≥ 0.78 for 2 and 3".
    for page in ("README.md", os.path.join("docs", "performance.md")):
        text = " ".join(open(os.path.join(args.src, page), encoding="utf-8").read().split())
        prose = r"≥ ([\d.]+) for (?:paths )?(\d+(?:(?:, | and )\d+)*)"
        for value, listed_paths in re.findall(prose, text):
            for p in code_list(listed_paths):
                got = next((v["target"] for (k, q), v in ratios.items()
                            if k.startswith("row 4096 vs ") and q == p), None)
                if got is None:
                    continue  # a path the suite does not measure
                checked += 1
                if rounded(got, 2) != value:
                    fail("%s: the target of path %d is %s, not %s" % (page, p, got, value))
                    failures += 1
    if not failures:
        print("performance tables and summary: %d values as bench/results has them" % checked)
    return 1 if failures else 0


# What each folder's files may include of the project, besides the public
# headers (<qvx/...>), which every folder may. The library's layers: core/
# and div/ at the bottom, replay/ on both, dispatch/ on all three; the
# programs and the Python module see the public headers and support/ alone;
# tests and benchmarks reach anything. A folder without a line fails.
# Files the build generates in its own tree, which sources include as if
# they were in the source tree.
GENERATED_INCLUDES = {"dispatch/built_in_reciprocal.inc"}

LAYERS = {
    "include": (),
    "support": (),
    "core": ("core",),
    "div": ("div",),
    "replay": ("replay", "core", "div"),
    "dispatch": ("dispatch", "core", "div", "replay"),
    "driver": ("support",),
    "tools": ("tools", "support"),
    "python": ("support",),
    "bench": None,
    "tests": None,
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".h.in")


def check_layers(args):
    """Every folder's includes against LAYERS."""
    failures = 0
    checked = 0
    folders = set(LAYERS) | {d for d in os.listdir(args.src)
                             if os.path.isdir(os.path.join(args.src, d))}
    for root, dirs, files in os.walk(args.src):
        rel = os.path.relpath(root, args.src)
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and
                         not (rel == "." and d.startswith("wt-")))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.normpath(os.path.join(rel, name))
            top = path.split(os.sep)[0]
            if top not in LAYERS:
                fail("%s: its folder %s/ has no line in check_docs.py's LAYERS" % (path, top))
                failures += 1
                continue
            allowed = LAYERS[top]
            checked += 1
            for n, line in enumerate(open(os.path.join(args.src, path), encoding="utf-8"), 1):
                m = re.match(r'\s*#\s*include\s*([<"])([^">]+)[">]', line)
                if not m:
                    continue
                kind, target = m.groups()
                first = target.split("/")[0]
                if kind == '"' and (first not in folders or first == "include"):
                    fail('%s:%d includes "%s": project headers are spelled from the root, '
                         "public ones as <qvx/...>" % (path, n, target))
                    failures += 1
                elif (kind == '"' and target not in GENERATED_INCLUDES and
                      not os.path.isfile(os.path.join(args.src, target))):
                    fail('%s:%d includes "%s", which is not in the tree' % (path, n, target))
                    failures += 1
                elif first in folders and allowed is not None and first not in allowed:
                    fail("%s:%d includes %s: %s/ may include %s" %
                         (path, n, target, top, ", ".join(a + "/" for a in allowed) or
                          "only the public headers"))
                    failures += 1
    if not failures:
        print("layers: the includes of %d files keep to their folders' rules" % checked)
    return 1 if failures else 0


# Where a path number may not stand: the library's sources, the benchmarks
# and the programs read the paths through the path API (or qvxinfo --json).
NO_PATH_NUMBERS = ("core", "div", "dispatch", "replay", "support", "tools", "driver", "bench")
ISA_NAMES = {"sse", "sse2", "sse3", "ssse3", "sse41", "sse42", "avx", "avx2", "avx512"}
PATH_NUMBER = re.compile(r"\b[Pp]aths? \d")
STOP_WORDS = {"about", "after", "against", "their", "these", "where", "which", "while", "with",
              "every", "other", "under", "between", "below", "above", "whose", "there"}


def check_facts(args):
    """Facts stated apart from their source, each held to it: no path number in the
    library's sources, benchmarks or programs; each kernel file's instruction set
    (CMakeLists.txt, given as --isa isa=file) in its name and first comment; the
    wide-vector type code of the public header and the docs against the registry;
    every topic docs/index.md promises for a page found in that page."""
    failures = []
    for top in NO_PATH_NUMBERS:
        for root, dirs, files in os.walk(os.path.join(args.src, top)):
            dirs[:] = [d for d in dirs if d != "results"]
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES + (".py", ".sh")):
                    continue
                path = os.path.join(root, name)
                for n, line in enumerate(open(path, encoding="utf-8"), 1):
                    m = PATH_NUMBER.search(line)
                    if m:
                        failures.append("%s:%d names a path by number (\"%s\"): read it from "
                                        "the library" % (os.path.relpath(path, args.src), n,
                                                         line.strip()))
    listed = {}
    for entry in args.isa:
        isa, _, file = entry.partition("=")
        listed[file] = isa
        base = os.path.basename(file)
        if not base.endswith("_%s.cpp" % isa):
            failures.append("%s is compiled for %s (CMakeLists.txt) but not named *_%s.cpp" %
                            (file, isa, isa))
        head = []
        for line in open(os.path.join(args.src, file), encoding="utf-8"):
            if not line.startswith("//"):
                break
            head.append(line[2:].strip())
        m = re.search(r"Compiled\s+for\s+(\w+(?:[.-]\w+)?)", " ".join(head))
        named = re.sub(r"[.-]", "", m.group(1).lower()) if m else None
        if named in ISA_NAMES and named != isa:
            failures.append("%s: its first comment says compiled for %s, CMakeLists.txt %s" %
                            (file, m.group(1), isa))
    for layer in ("div", "replay"):
        for path in sorted(glob.glob(os.path.join(args.src, layer, "*.cpp"))):
            rel = os.path.relpath(path, args.src)
            suffix = os.path.basename(path)[:-4].rsplit("_", 1)[-1]
            if suffix in ISA_NAMES and rel not in listed:
                failures.append("%s is named for %s but CMakeLists.txt does not compile it "
                                "for a set (qvx_isa_sources)" % (rel, suffix))
    registry = open(os.path.join(args.src, "dispatch", "path_registry.h"), encoding="utf-8").read()
    wide = re.search(r"kWideVectorCpuType = (\d+);", registry)
    if not wide:
        failures.append("dispatch/path_registry.h: no kWideVectorCpuType")
    else:
        for page in (os.path.join("include", "qvx", "codepath.h"), os.path.join("docs", "interface.md")):
            text = " ".join(open(os.path.join(args.src, page), encoding="utf-8").read().split())
            said = re.findall(r"[Tt]ype code (\d+) names the wide-vector processors", text)
            if said != [wide.group(1)]:
                failures.append("%s: the wide-vector type code is %s, not %s" %
                                (page, wide.group(1), ", ".join(said) or "stated"))
    index = os.path.join(args.src, "docs", "index.md")
    for n, line in enumerate(open(index, encoding="utf-8"), 1):
        m = re.match(r"- \[[^]]+\]\(([^)]+)\): (.*)", line.strip())
        if not m:
            continue
        page = open(os.path.join(args.src, "docs", m.group(1)), encoding="utf-8").read().lower()
        for topic in re.split(r", |; ", re.sub(r"\([^)]*\)", "", m.group(2))):
            words = [w for w in re.findall(r"[a-z][a-z-]{4,}", topic.lower()) if w not in STOP_WORDS]
            # A word's first six letters, so that "infinities" finds "infinity".
            if words and not any(w[:6] in page for w in words):
                failures.append("docs/index.md:%d promises \"%s\", which %s does not hold" %
                                (n, topic.strip(" ."), m.group(1)))
    for f in failures:
        fail(f)
    if not failures:
        print("facts: no path numbers outside the checked places; %d files' instruction sets as "
              "CMakeLists.txt has them; the wide-vector type code; docs/index.md's topics" %
              len(listed))
    return 1 if failures else 0


def render(page):
    """The page as plain text and the renderer's warnings; None when no renderer is found."""
    env = dict(os.environ, LC_ALL="C", MANWIDTH="80")
    if shutil.which("groff"):
        cmd = ["groff", "-man", "-Tascii", "-ww", "-P-c", "-P-b", "-P-o", "-P-u", page]
    elif shutil.which("man"):
        cmd = ["man", "--warnings", "-l", page]
    else:
        return None
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if r.returncode != 0:
        return "", "%s exits with %d\n%s" % (cmd[0], r.returncode, r.stderr)
    # man-db without a terminal may still overstrike; drop any backspace pairs.
    return re.sub(r".\x08", "", r.stdout), r.stderr.strip()


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def listed_options(text, section=None):
    """Options that begin a list entry: a line indented by 1 to 8 spaces that starts with
    an option, and the further options of its head ("-h, --help", "--csv FILE"): words up
    to the first that is neither an option nor a placeholder such as FILE. Within a man page
    only the given section is read."""
    lines = text.split("\n")
    if section:
        start = next((i for i, l in enumerate(lines) if l.strip() == section and
                      not l.startswith(" ")), None)
        if start is None:
            return None
        end = next((i for i in range(start + 1, len(lines))
                    if lines[i] and not lines[i].startswith(" ")), len(lines))
        lines = lines[start + 1:end]
    found = set()
    for line in lines:
        if not re.match(r"^ {1,8}-[A-Za-z-]", line):
            continue
        for word in line.split():
            m = re.fullmatch(r"(--?[A-Za-z][\w-]*)(=\S*)?,?", word)
            if m:
                found.add(m.group(1))
            elif not re.fullmatch(r"[A-Z][A-Z0-9_]*,?|<\w+>,?|\[\S*\],?", word):
                break
    return found


def section_text(text, section):
    """A rendered man page's section, from its heading to the next unindented line."""
    lines = text.split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == section and
                  not l.startswith(" ")), None)
    if start is None:
        return ""
    end = next((i for i in range(start + 1, len(lines))
                if lines[i] and not lines[i].startswith(" ")), len(lines))
    return "\n".join(lines[start + 1:end])


def check_help_copy(spec, helped, src):
    """spec is FILE:HEADING; the first plain code block under HEADING must be the --help text."""
    path, heading = spec.split(":", 1)
    full = os.path.join(src, path) if src else path
    lines = open(full, encoding="utf-8").read().split("\n")
    try:
        at = lines.index(heading)
        start = next(i for i in range(at + 1, len(lines)) if FENCE.match(lines[i]))
        end = next(i for i in range(start + 1, len(lines)) if FENCE.match(lines[i]))
    except (ValueError, StopIteration):
        fail("%s: no code block under '%s'" % (path, heading))
        return 1
    shown = "\n".join(lines[start + 1:end])
    if shown != helped.rstrip("\n"):
        diff = [l for l in difflib.unified_diff(shown.split("\n"), helped.rstrip("\n").split("\n"),
                                                path, "--help", lineterm="")]
        fail("%s: the block under '%s' is not the --help text:\n%s" %
             (path, heading, "\n".join(diff[:40])))
        return 1
    return 0


def check_man(args):
    page = args.page
    shown = os.path.relpath(page, args.src) if args.src else page
    out = render(page)
    if out is None:
        print("neither groff nor man is installed (scripts/install-test-deps.sh installs "
              "groff-base): %s not rendered, skipped" % shown)
        return 77
    text, warnings = out
    failures = 0
    if warnings:
        fail("%s renders with warnings:\n%s" % (shown, warnings))
        failures += 1
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"):
        if not re.search(r"^%s$" % section, text, re.M):
            fail("%s has no %s section" % (shown, section))
            failures += 1
    name = os.path.splitext(os.path.basename(page))[0]
    if not re.search(r"^\s+%s\s+-\s" % re.escape(name), text, re.M):
        fail("%s: the NAME section does not start with '%s - '" % (shown, name))
        failures += 1
    if args.cmake:
        # The install rules put the page where man looks for it.
        with tempfile.TemporaryDirectory() as prefix:
            r = run([args.cmake, "--install", args.build, "--prefix", prefix])
            installed = os.path.join(prefix, args.mandir, "man1", os.path.basename(page))
            if r.returncode != 0:
                fail("cmake --install exits with %d:\n%s" % (r.returncode, r.stdout))
                failures += 1
            elif not os.path.isfile(installed) or \
                    open(installed, "rb").read() != open(page, "rb").read():
                fail("%s is not installed as %s/man1/%s" %
                     (shown, args.mandir, os.path.basename(page)))
                failures += 1
    done = ", installs" if args.cmake else ""
    if args.program and args.help_options:
        r = run_program([args.program, "--help"])
        if r.returncode != 0:
            fail("%s --help exits with %d" % (args.program, r.returncode))
            return 1
        helped = listed_options(r.stdout)
        paged = listed_options(text, "OPTIONS") or set()
        ahead = set(args.ahead)
        if ahead and not ahead & helped:
            # The page already describes options that the program does not have yet.
            print("%s: documented ahead of the program, not checked while its --help lists "
                  "none of them: %s" % (shown, " ".join(sorted(ahead))))
            paged -= ahead
            text_options = set(OPTION.findall(text)) - ahead
        else:
            text_options = set(OPTION.findall(text))
        for o in sorted(helped - paged):
            fail("%s: --help lists %s, the OPTIONS section does not" % (shown, o))
            failures += 1
        for o in sorted(paged - helped):
            fail("%s: the OPTIONS section lists %s, --help does not" % (shown, o))
            failures += 1
        # Options the page names anywhere else must exist too.
        for o in sorted(text_options - helped - paged):
            if o.startswith("--"):
                fail("%s mentions %s, which --help does not list" % (shown, o))
                failures += 1
        # The SYNOPSIS shows every long option; --help's exit codes are the
        # EXIT STATUS section's.
        synopsis = section_text(text, "SYNOPSIS")
        for o in sorted(o for o in helped if o.startswith("--")):
            if o not in set(OPTION.findall(synopsis)):
                fail("%s: --help lists %s, the SYNOPSIS does not" % (shown, o))
                failures += 1
        helped_codes = set(re.findall(r"\b(\d+) (?:on|when|for)\b",
                                      r.stdout[r.stdout.find("Exit status"):]))
        paged_codes = set(re.findall(r"^ {1,8}(\d+)(?: |$)", section_text(text, "EXIT STATUS"),
                                     re.M))
        if helped_codes != paged_codes:
            fail("%s: --help gives exit statuses %s, EXIT STATUS lists %s" %
                 (shown, sorted(helped_codes), sorted(paged_codes)))
            failures += 1
        # A document that shows --help verbatim shows today's.
        for doc in args.help_doc:
            failures += check_help_copy(doc, r.stdout, args.src)
        if not failures:
            print("%s: renders cleanly%s; options as --help lists them: %s" %
                  (shown, done, " ".join(sorted(helped))))
    elif args.program:
        r = run_program([args.program])
        for out_line in r.stdout.rstrip("\n").split("\n"):
            # The fixed part of each output line (up to the value) must be on the page.
            fixed = (out_line.split("= ")[0] + "=" if "= " in out_line else out_line).strip()
            if fixed not in text:
                fail("%s does not show the output line '%s'" % (shown, fixed))
                failures += 1
        # Output that cannot be written: the page gives the exit status, and
        # says that a message goes to standard error if one does.
        # (Linux programs only: under wine the device is not the program's.)
        if os.path.exists("/dev/full") and not EMULATOR:
            with open("/dev/full", "w") as full:
                rf = subprocess.run([args.program], stdout=full, stderr=subprocess.PIPE,
                                    text=True, timeout=60)
            codes = set(re.findall(r"^ {1,8}(\d+)(?: |$)", section_text(text, "EXIT STATUS"),
                                   re.M))
            if str(rf.returncode) not in codes:
                fail("%s: with standard output on /dev/full the program exits with %d, which "
                     "EXIT STATUS does not list" % (shown, rf.returncode))
                failures += 1
            if rf.stderr.strip() and "standard error" not in " ".join(text.split()):
                fail("%s: with standard output on /dev/full the program writes '%s' on standard "
                     "error, which the page does not mention" % (shown, rf.stderr.strip()))
                failures += 1
        if not failures:
            print("%s: renders cleanly%s and shows the program's output lines" % (shown, done))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("what", choices=["examples", "status-table", "links", "man", "paths",
                                    "performance", "layers", "facts"])
    p.add_argument("page", nargs="?", help="man: the page")
    p.add_argument("--src", help="the source tree")
    p.add_argument("--cc")
    p.add_argument("--cxx")
    p.add_argument("--lib", help="the library file to link")
    p.add_argument("--include", action="append", default=[])
    p.add_argument("--isa", action="append", default=[], help="facts: isa=file, a kernel file's set")
    p.add_argument("--cflag", action="append", default=[])
    p.add_argument("--cxxflag", action="append", default=[])
    p.add_argument("--ldflag", action="append", default=[])
    p.add_argument("--exe-suffix", dest="exe_suffix", default="", help="of built programs (.exe)")
    p.add_argument("--emulator", action="append", default=[],
                   help="runs built programs: one word each, in order")
    p.add_argument("--cmake", help="man: check that cmake --install puts the page in place")
    p.add_argument("--build", help="man: the build tree to install from")
    p.add_argument("--mandir", default="share/man", help="man: where pages install")
    p.add_argument("--program", help="man: the program the page describes")
    p.add_argument("--ahead", action="append", default=[],
                   help="man: an option the page describes before the program has it; "
                   "tolerated while --help lists none of these")
    p.add_argument("--help-options", dest="help_options", action="store_true",
                   help="man: compare the page's OPTIONS, SYNOPSIS and EXIT STATUS with the "
                   "program's --help")
    p.add_argument("--help-doc", dest="help_doc", action="append", default=[],
                   help="man: FILE:HEADING, a document whose first code block under HEADING "
                   "is the --help text, compared verbatim")
    args = p.parse_args()
    EMULATOR.extend(args.emulator)
    if args.what == "man":
        return check_man(args)
    if args.what == "links":
        return check_links(args)
    if args.what == "performance":
        return check_performance(args)
    if args.what == "layers":
        return check_layers(args)
    if args.what == "facts":
        return check_facts(args)
    tc = Toolchain(args)
    if args.what == "paths":
        return check_paths(args, tc)
    return check_examples(args, tc) if args.what == "examples" else check_status_table(args, tc)


if __name__ == "__main__":
    sys.exit(main())
