#!/usr/bin/env python3
"""Checks that the documentation says what the build does.

  examples      every C and C++ block of README.md and docs/*.md, compiled
                against the library and run
  status-table  the README's status table against <qvx/status.h> and
                qvxGetStatusString
  links         relative links of README.md and docs/*.md lead to files, and
                docs/index.md has a line for every page of docs/
  man PAGE      a manual page renders without warnings; for a program that
                has --help, the options the page lists are those --help lists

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


def check_status_table(args, tc):
    codes = status_codes(os.path.join(args.src, "include", "qvx", "status.h"))
    rows = readme_status_table(os.path.join(args.src, "README.md"))
    if not rows:
        fail("README.md has no status table (a header row | code | name | ...)")
        return 1
    failures = 0
    seen = set()
    for line, code, name, _ in rows:
        if codes.get(name) != code:
            fail("README.md:%d: %s is %s in <qvx/status.h>, not %d" %
                 (line, name, codes.get(name, "not defined"), code))
            failures += 1
        seen.add(name)
    for name in sorted(set(codes) - seen, key=codes.get):
        fail("README.md: the status table lacks %s (%d)" % (name, codes[name]))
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
            fail("README.md:%d: %s's text differs from qvxGetStatusString:\n  README:  %s\n"
                 "  library: %s" % (line, name, text, lib))
            failures += 1
    if not failures:
        print("README status table: %d codes, names and texts as the library has them" %
              len(rows))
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
        if not failures:
            print("%s: renders cleanly%s and shows the program's output lines" % (shown, done))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("what", choices=["examples", "status-table", "links", "man"])
    p.add_argument("page", nargs="?", help="man: the page")
    p.add_argument("--src", help="the source tree")
    p.add_argument("--cc")
    p.add_argument("--cxx")
    p.add_argument("--lib", help="the library file to link")
    p.add_argument("--include", action="append", default=[])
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
                   help="man: compare the page's OPTIONS with the program's --help")
    args = p.parse_args()
    EMULATOR.extend(args.emulator)
    if args.what == "man":
        return check_man(args)
    if args.what == "links":
        return check_links(args)
    tc = Toolchain(args)
    return check_examples(args, tc) if args.what == "examples" else check_status_table(args, tc)


if __name__ == "__main__":
    sys.exit(main())
