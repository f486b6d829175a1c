#!/usr/bin/env python3
"""Lists every #include in src/ that goes against the house's walls, and fails on one.

The floors of src/ are layers, top first; each may include only its own folder
and the floors below it. The bottom floor, platform/, is the host layer: its
own folder holds the interfaces (headers only, including nothing but each
other), and each wing under it (platform/link/ and so on) implements some of
them. A wing includes the interfaces and its own files, never another wing's
or a floor's; a floor includes the interfaces, never a wing's files. A folder
or wing that is not in the lists fails too, so a new one gets its place
before it gets code.
"""
import pathlib
import re
import sys

LAYERS = ["door", "selection", "transfer", "session", "call", "catalogue", "terminal",
          "system", "platform"]
WINGS = ["link", "console", "host"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def place(parts):
    """('floor', name), ('interfaces', None) or ('wing', name) for a path below src/."""
    if parts[0] != "platform":
        return ("floor", parts[0])
    if len(parts) == 2:
        return ("interfaces", None)
    return ("wing", parts[1])


def judge(source, target):
    """Why source may not include target ("" when it may); both are places."""
    kind, name = source
    target_kind, target_name = target
    if target_kind == "floor":
        if target_name not in LAYERS:
            return ""  # not one of ours (a system header in quotes)
        if kind != "floor":
            return f"the host layer includes {target_name}/, a floor above it"
        if LAYERS.index(target_name) < LAYERS.index(name):
            return f"{name}/ includes {target_name}/, a layer above it"
        return ""
    if target_kind == "interfaces":
        return ""
    # A wing's file.
    if kind == "floor":
        return f"{name}/ includes platform/{target_name}/: floors use the interfaces only"
    if kind == "interfaces":
        return f"an interface includes platform/{target_name}/, a wing's file"
    if target_name != name:
        return f"platform/{name}/ includes platform/{target_name}/, another wing's file"
    return ""


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        if parts[0] not in LAYERS:
            problems.append(f"{path}: folder '{parts[0]}' is not a known layer")
            continue
        if parts[0] != "platform" and len(parts) != 2:
            problems.append(f"{path}: floors hold no folders of their own")
            continue
        if parts[0] == "platform" and len(parts) == 2 and path.suffix != ".h":
            problems.append(f"{path}: platform/ holds the interfaces only; code goes in a wing")
            continue
        if parts[0] == "platform" and len(parts) > 2 and (parts[1] not in WINGS or len(parts) != 3):
            problems.append(f"{path}: '{'/'.join(parts[:-1])}' is not a known wing")
            continue
        source = place(parts)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target_parts = tuple(match.group(1).split("/"))
            if len(target_parts) < 2:
                continue
            if target_parts[0] == "platform" and len(target_parts) > 2 and target_parts[1] not in WINGS:
                problems.append(f"{path}:{number}: includes an unknown wing, {match.group(1)}")
                continue
            why = judge(source, place(target_parts))
            if why:
                problems.append(f"{path}:{number}: {why}")
    for problem in problems:
        print(problem)
    walls = " -> ".join(LAYERS) + " (interfaces; wings " + ", ".join(WINGS) + ")"
    if problems:
        print(f"{len(problems)} include(s) against the walls: {walls}")
        return 1
    print("layers: every include keeps to the walls: " + walls)
    return 0


if __name__ == "__main__":
    sys.exit(main())
