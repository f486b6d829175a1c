#!/usr/bin/env python3
"""Runs the README's set-up commands as written, in order, as a new sysop would.

Usage: tests/readme/readme_test.py SOURCE_DIR BUILD_DIR [--list] [--installed ROOT]

Every indented code block of README.md is a block of shell commands. They run
one after the other in one bash (a cd or a variable carries over, as in a
terminal), from SOURCE_DIR, with a scratch HOME and TMPDIR, the PATH of a fresh
machine, no root and no network. BUILD is set to BUILD_DIR, so `make install`
installs the binaries this build made instead of building them again.

Marking blocks in README.md (HTML comments, invisible on the rendered page):
  <!-- readme-test: skip (REASON) -->   on a line of its own before a block:
        that block is not run (it needs root or the network, it is
        interactive, or it is a BBS's configuration rather than a command).
  <!-- readme-test: end of set-up -->   no block after this line is run.
--list prints the blocks that would run, and those skipped, and exits.
--installed ROOT follows the set-up with a package installed under ROOT
(dpkg --root): the block that runs `make install` sets PREFIX=ROOT/usr and
PATH instead, so every later block uses the package's paths.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = re.compile(r"^<!--\s*readme-test:\s*skip\b.*-->\s*$")
END = re.compile(r"^<!--\s*readme-test:\s*end of set-up\s*-->\s*$")
FRESH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def blocks(readme_text):
    """(first line number, text, skipped) for each indented code block."""
    found = []
    lines = readme_text.split("\n")
    skip_next = False
    previous_blank = True
    i = 0
    while i < len(lines):
        line = lines[i]
        if END.match(line):
            break
        if SKIP.match(line):
            skip_next = True
        elif previous_blank and line.startswith("    ") and line.strip():
            start = i
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            found.append((start + 1, "\n".join(body) + "\n", skip_next))
            skip_next = False
            previous_blank = True
            continue
        previous_blank = not line.strip()
        i += 1
    return found


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as readme:
        found = blocks(readme.read())
    if "--list" in sys.argv[3:]:
        for number, text, skipped in found:
            print(f"--- README line {number}{' (skipped)' if skipped else ''}\n{text}")
        return 0
    runnable = [(number, text) for number, text, skipped in found if not skipped]
    if "--installed" in sys.argv[3:]:
        at = sys.argv.index("--installed")
        if at + 1 >= len(sys.argv):
            print("readme-test: --installed needs the package's root", file=sys.stderr)
            return 2
        prefix = os.path.join(os.path.abspath(sys.argv[at + 1]), "usr")
        installs = [i for i, (_, text) in enumerate(runnable) if "make install" in text]
        if len(installs) != 1:
            print("readme-test: no single block runs make install to stand in for",
                  file=sys.stderr)
            return 1
        number, _ = runnable[installs[0]]
        runnable[installs[0]] = (number, f"PREFIX='{prefix}'\nexport PATH=$PREFIX/bin:$PATH\n")
    if not runnable:
        print("readme-test: no block to run in README.md", file=sys.stderr)
        return 1

    scratch = tempfile.mkdtemp(prefix="verdax-readme-")
    try:
        home, tmp = os.path.join(scratch, "home"), os.path.join(scratch, "tmp")
        os.mkdir(home)
        os.mkdir(tmp)
        script = ["set -e -o pipefail"]
        for number, text in runnable:
            script.append(f"echo '+++ README line {number}' >&2")
            script.append(text)
        script.append("echo '+++ every block ran' >&2")
        environment = {
            "HOME": home, "TMPDIR": tmp, "PATH": FRESH_PATH, "BUILD": build,
            "LANG": "C.UTF-8", "TERM": "dumb", "USER": os.environ.get("USER", "sysop"),
            "JOBS": "2",
        }
        # Sanitizer settings go through, so a sanitized build's report still fails.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        run = subprocess.run(["bash", "--noprofile", "--norc", "-v", "-c", "\n".join(script)],
                             cwd=source, env=environment, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        output = run.stdout.decode("utf-8", "replace")
        if run.returncode != 0:
            print(output)
            last = re.findall(r"\+\+\+ README line (\d+)", output)
            where = f"the block at README line {last[-1]}" if last else "the first block"
            print(f"readme-test: {where} failed (exit code {run.returncode})", file=sys.stderr)
            return 1
        print(output)
        print(f"readme-test: {len(runnable)} blocks ran, {len(found) - len(runnable)} skipped")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
