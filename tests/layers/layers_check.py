#!/usr/bin/env python3
"""Lists every #include in src/ that reaches a folder above its own, and fails on one.

The folders of src/ are layers, top first; each may include only the folders
below it (and itself). A folder that is not in the list fails too, so a new one
gets its place before it gets code.
"""
import pathlib
import re
import sys

LAYERS = ["door", "selection", "transfer", "session", "catalogue", "terminal", "platform"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LAYERS:
            problems.append(f"{path}: folder '{folder}' is not a known layer")
            continue
        level = LAYERS.index(folder)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target in LAYERS and LAYERS.index(target) < level:
                problems.append(f"{path}:{number}: {folder}/ includes {target}/, a layer above it")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers: " + " -> ".join(LAYERS))
        return 1
    print("layers: every include goes down (" + " -> ".join(LAYERS) + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main())
