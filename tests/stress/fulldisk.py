#!/usr/bin/env python3
"""A full disk under the board: the board directory on a small tmpfs, filled
up to a page or two (or nothing) of room, while the doors of several nodes log
downloads and write forced records; now and then room again. Afterwards no log
or record file may hold a partial entry, every entry a door could not write is
on its standard error (and counted in the run's summary line there), and with
room nothing is missing. Needs the right to mount a tmpfs (root); without it
the run says so and passes.

    tests/stress/fulldisk.py [--build DIR] [--nodes 4] [--rounds 8] [--seed N]
"""

import argparse
import collections
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import vxboard  # noqa: E402
from vxboard import CONFIRM, GOOD, PROMPT, Failure

PAGE = 4096
DISK = "2m"
ERROR_LINE = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d verdax: cannot write [^\r\n]+: [^\r\n]+\r\n")
SUMMARY = re.compile(rb"verdax: (\d+) write\(s\) failed in this run")


def mount_disk(path):
    os.mkdir(path)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK},mode=0755", "tmpfs",
                             path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode == 0, result.stdout.decode(errors="replace").strip()


def fill(board, room_pages):
    """Leaves room_pages pages free on the disk (None: all the filler goes)."""
    filler = os.path.join(board, "filler")
    if room_pages is None:
        if os.path.exists(filler):
            os.unlink(filler)
        return
    fd = os.open(filler, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * PAGE) == PAGE:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)
    size = os.path.getsize(filler) // PAGE * PAGE
    os.truncate(filler, max(0, size - room_pages * PAGE))


def top_up(path, entry, leave):
    """Whole entries of an earlier caller at the end of a log or record file
    until `leave` bytes or fewer are left in its last page: the next entry a
    door writes there then needs a page the full disk does not have."""
    if not os.path.exists(path) or os.path.getsize(path) % PAGE == 0:
        return
    size = os.path.getsize(path)
    boundary = (size // PAGE + 1) * PAGE
    with open(path, "ab", buffering=0) as f:
        while size + len(entry) <= boundary - leave:
            f.write(entry)
            size += len(entry)


def new_callers(board, nodes, round_number):
    """A new caller on every node each round, so forced records are added."""
    for node in range(1, nodes + 1):
        caller = f"CALLER {node:02d} ROUND {round_number:02d}"
        data = vxboard.door_sys(node).replace(vxboard.caller_name(node).encode(), caller.encode())
        with open(os.path.join(board, f"node{node}", "DOOR.SYS"), "wb") as f:
            f.write(data)


def call(args, board, tmpdir, node, rng, names, errors_dir, round_number):
    """One call: a batch or two, then Q. Returns what the driver saw."""
    caller = f"CALLER {node:02d} ROUND {round_number:02d}"
    pending = not any(name == caller and "01-" in items
                      for name, items in vxboard.forced_records(board))
    stderr_path = os.path.join(errors_dir, f"node{node}-round{round_number}.txt")
    with open(stderr_path, "wb") as stderr:
        door = vxboard.Door(args.build, board, node, tmpdir, stderr=stderr)
    sent = []
    try:
        door.expect(PROMPT)
        for _ in range(rng.randint(1, 2)):
            for entry in rng.sample(vxboard.ORDINARY, rng.randint(1, 3)):
                door.answer(vxboard.toggle_keys(entry), PROMPT)
            door.answer(b"D\r", CONFIRM)
            sent += vxboard.confirmed_batch(door, names)
            door.answer(b"\r", GOOD)
            door.expect(PROMPT)
        door.answer(b"Q\r", None)
        if door.wait() != 0:
            raise Failure(f"node {node}: the door did not end with status 0")
    finally:
        door.close()
        if door.proc.poll() is None:
            door.proc.kill()
            door.proc.wait()
    return caller, pending, sent, open(stderr_path, "rb").read()


def check_round(board, room, results, logged_before, counts, problems):
    names = vxboard.file_names(board)
    logged = collections.Counter(vxboard.userlog_entries(board))  # fails on a torn entry
    records = dict(vxboard.forced_records(board))  # fails on a torn record
    # Counts are written in place, in space the file already has: never refused.
    for n, count in vxboard.counts(board).items():
        if count != counts[names[n]]:
            problems.append(f"{room}: {names[n]} counted {count}, sent {counts[names[n]]}")
    path = os.path.join(board, "verdax-errors.log")
    if os.path.exists(path):
        data, at = open(path, "rb").read(), 0
        while at < len(data):
            match = ERROR_LINE.match(data, at)
            if not match:
                problems.append(f"verdax-errors.log: no whole line at byte {at}")
                break
            at = match.end()
    for caller, pending, sent, stderr in results:
        missing = sum((collections.Counter((caller, n) for n in sent) -
                       (logged - logged_before)).values())
        # The file is named by its host path: the board's userlog.txt.
        failed_logs = len(re.findall(rb"cannot write (?:[^\r\n:]*/)?userlog\.txt: ", stderr))
        summary = SUMMARY.search(stderr)
        if missing != failed_logs:
            problems.append(f"{room}: {caller}: {missing} entries missing from userlog.txt, "
                            f"{failed_logs} failures on standard error")
        if room == "room" and missing:
            problems.append(f"{room}: {caller}: entries missing with room on the disk")
        failures = len(re.findall(rb"verdax: cannot write ", stderr))
        if failures and (not summary or int(summary.group(1)) != failures):
            problems.append(f"{room}: {caller}: {failures} failures but the summary says "
                            f"{summary.group(0) if summary else 'nothing'}")
        record_failed = b"forced.dat: " in stderr
        if pending and not record_failed and records.get(caller) != "01-":
            problems.append(f"{room}: {caller}: took the forced file and has the list "
                            f"{records.get(caller)!r}")
    return logged


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(vxboard.SOURCE, "build"))
    parser.add_argument("--nodes", type=int, default=int(os.environ.get("NODES", 4)))
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", 8)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SEED", 1)))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    rng = random.Random(args.seed)
    # A run stopped from outside (timeout) still unmounts its disk.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    with tempfile.TemporaryDirectory(prefix="verdax-fulldisk-") as root:
        disk = os.path.join(root, "disk")
        mounted, why = mount_disk(disk)
        if not mounted:
            print(f"fulldisk: skipped, a tmpfs cannot be mounted here ({why})")
            return 0
        problems, tally = [], collections.Counter()
        try:
            board = vxboard.make_board(disk, args.build, args.nodes)
            tmpdir, errors_dir = os.path.join(root, "tmp"), os.path.join(root, "stderr")
            os.mkdir(tmpdir)
            os.mkdir(errors_dir)
            names = vxboard.file_names(board)
            counts, logged = collections.Counter(), collections.Counter()
            # Room, then full while the logs end part-way into a page, then
            # whatever comes, and room at the end.
            plan = ([None, 0] + [rng.choice([0, 0, 1, 2, None]) for _ in range(args.rounds - 3)] +
                    [None])
            for number, room_pages in enumerate(plan, start=1):
                room = "room" if room_pages is None else f"{room_pages} page(s) free"
                new_callers(board, args.nodes, number)
                fill(board, room_pages)
                if room_pages == 0:
                    top_up(os.path.join(board, "userlog.txt"),
                           b"AN EARLIER CALLER\r\nD/Led:RULES.TXT  on:01-01-2026\r\n\r\n",
                           rng.randint(1, 40))
                    top_up(os.path.join(board, "forced.dat"),
                           b"AN EARLIER CALLER".ljust(30) + b"01-".ljust(160), rng.randint(1, 189))
                results, errors = [None] * args.nodes, []

                def node_call(i):
                    try:
                        node_rng = random.Random(args.seed * 1000 + number * 100 + i)
                        results[i] = call(args, board, tmpdir, i + 1, node_rng, names,
                                          errors_dir, number)
                    except Exception as error:  # reported with the round
                        errors.append(f"{room}: {error}")

                threads = [threading.Thread(target=node_call, args=(i,))
                           for i in range(args.nodes)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                problems += errors
                done = [r for r in results if r is not None]
                for _, _, sent, stderr in done:
                    counts.update(sent)
                    tally["sent"] += len(sent)
                    tally["failed"] += len(re.findall(rb"verdax: cannot write ", stderr))
                try:
                    logged = check_round(board, room, done, logged, counts, problems)
                except Failure as failure:
                    problems.append(f"{room}: {failure}")
                if problems:
                    break
                tally["rounds"] += 1
            tally["logged"] = sum(logged.values())
        finally:
            if subprocess.run(["umount", disk]).returncode != 0:
                subprocess.run(["umount", "-l", disk])

    print(f"fulldisk: {args.nodes} nodes, {tally['rounds']} rounds on a {DISK} tmpfs, "
          f"{tally['sent']} files sent, {tally['logged']} in userlog.txt, "
          f"{tally['failed']} writes refused by the full disk and reported")
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        return 1
    print("fulldisk: no partial entry anywhere, every failed write reported, nothing lost with room")
    return 0


if __name__ == "__main__":
    sys.exit(main())
