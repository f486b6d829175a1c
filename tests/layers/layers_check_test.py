#!/usr/bin/env python3
"""The layers check on small trees: each case is one file with one include, and
whether the check lets it stand."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("layers_check.py")

# (file below src/, what it includes, allowed)
CASES = [
    ("door/main.cpp", "platform/host_factories.h", True),
    ("session/screens.cpp", "call/door_session.h", True),
    ("terminal/output.h", "system/system_services.h", True),
    ("platform/link/host_link.cpp", "platform/link/stream_link.h", True),
    ("platform/console/screen_share.cpp", "platform/node_files.h", True),
    ("platform/files.h", "platform/clock.h", True),
    ("call/node_status.cpp", "<vector>", True),
    # Upwards between floors.
    ("call/call_log.cpp", "session/drop_files.h", False),
    ("system/system_services.cpp", "terminal/output.h", False),
    # Floors take the interfaces, not a wing's files.
    ("session/screens.cpp", "platform/console/host_console.h", False),
    # A wing keeps to itself and the interfaces.
    ("platform/host/signals.cpp", "platform/console/console_terminal.h", False),
    ("platform/link/stream_link.cpp", "terminal/output.h", False),
    # The interfaces include nothing but each other.
    ("platform/console.h", "platform/console/screen_dump.h", False),
    ("platform/host.h", "call/door_session.h", False),
    # Unknown places, and code among the interfaces.
    ("platform/host/x.cpp", "platform/spare/thing.h", False),
    ("platform/spare/thing.cpp", "platform/files.h", False),
    ("widgets/thing.cpp", "platform/files.h", False),
    ("session/deeper/thing.cpp", "platform/files.h", False),
    ("platform/whole_writes.cpp", "platform/files.h", False),
]


def passes(file: str, include: str) -> bool:
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch, "src", file)
        path.parent.mkdir(parents=True)
        line = f"#include {include}" if include.startswith("<") else f'#include "{include}"'
        path.write_text(line + "\n")
        result = subprocess.run([sys.executable, str(CHECK), str(pathlib.Path(scratch, "src"))],
                                capture_output=True, text=True)
        return result.returncode == 0


def main() -> int:
    wrong = [(f, i, allowed) for f, i, allowed in CASES if passes(f, i) != allowed]
    for file, include, allowed in wrong:
        print(f"{file} including {include}: check says {'no' if allowed else 'yes'}, "
              f"should say {'yes' if allowed else 'no'}")
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases judged right")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
