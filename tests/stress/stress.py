#!/usr/bin/env python3
"""Many nodes at once: N doors on one board directory, each node's caller on
its own pty running a few sessions (good downloads, a refused quit while the
forced file is pending, help screens, clears, quits and carrier drops, also
during a transfer whose program ignores the hang-up), while the sysop edits
the catalogue with vxsetup: descriptions, entries moved (the others
renumbered) and removed, and forced lists cleared, also of callers who are
on-line. Afterwards every shared file is checked against what the callers
did: counts and log entries by the file each batch sent.

    tests/stress/stress.py [--build DIR] [--nodes 50] [--sessions 3] [--seed N]
"""

import argparse
import collections
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import vxboard  # noqa: E402
from vxboard import CONFIRM, GOOD, PROMPT, Failure

FORCED_NOTICE = b"Press Enter to go on."
SYSOP_ENTRY = 14  # level 90: no caller takes it, the sysop keeps editing it
SYSOP_FILE = "FILES\\SYSOP.TXT"
OLD_CALLER = "AN OLD CALLER"  # has a forced.dat record before the run; never calls
# The entries the sysop moves about; entry 1 (forced: forced.dat lists keep
# numbers) and the sysop's own entry stay where they are.
MOVABLE = vxboard.ORDINARY


class Ledger:
    """What the callers did, as the shared files must show it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = collections.Counter()  # by file name
        self.logged = collections.Counter()
        self.forced = {}  # caller -> the list forced.dat must hold (no key: no record)
        self.sessions = self.transfers = self.quits = self.drops = self.refusals = 0
        self.stubborn = 0  # drops while a program that ignores the hang-up ran
        self.clears = 0

    def good_transfer(self, caller, sent):
        with self.lock:
            self.transfers += 1
            for name in sent:
                self.counts[name] += 1
                self.logged[(caller, name)] += 1


def run_node(args, board, tmpdir, node, ledger, names, errors):
    rng = random.Random(args.seed * 1000 + node)
    caller = vxboard.caller_name(node)
    try:
        for _ in range(args.sessions):
            run_session(args, board, tmpdir, node, rng, caller, ledger, names)
    except Exception as error:  # reported with the node, the run goes on
        errors.append(str(error))


def run_session(args, board, tmpdir, node, rng, caller, ledger, names):
    with ledger.lock:
        record = ledger.forced.get(caller)
    pending = record != "01-"
    ending = rng.choice(["quit", "quit", "drop at prompt", "drop at list", "drop at start",
                         "drop in transfer"])
    downloads = 1 if ending == "drop in transfer" else rng.randint(1, 3)
    protocol = "stubborn" if ending == "drop in transfer" else ""
    # The sysop clears this caller's list while the call goes on.
    clear = record is not None and rng.random() < 0.4
    door = vxboard.Door(args.build, board, node, tmpdir, protocol)
    with ledger.lock:
        ledger.sessions += 1
    try:
        took, quit, cleared = play(args, board, door, rng, ending, downloads, pending, clear,
                                   caller, ledger, names)
    except Failure as failure:
        raise Failure(f"session ending by {ending!r}: {failure}") from None
    finally:
        door.close()
        if door.proc.poll() is None:
            door.proc.kill()
            door.proc.wait()
    # At a good transfer of the forced file, and at the quit, the record is
    # what forced.dat held then plus what this call took (the sysop's clear
    # comes before the call's first transfer).
    with ledger.lock:
        if cleared:
            ledger.clears += 1
            ledger.forced[caller] = ""
        if quit or took:
            ledger.forced[caller] = "01-" if took else ledger.forced.get(caller, "")


def clear_forced(args, board, caller):
    subprocess.run([os.path.join(args.build, "vxsetup"), "--dir", board, "forced", "clear",
                    caller], check=True, stdout=subprocess.DEVNULL)


def play(args, board, door, rng, ending, downloads, pending, clear, caller, ledger, names):
    """Plays one call: (took the forced file, quit, cleared meanwhile)."""
    if ending == "drop at start":
        # Once the door has the port (its first bytes come): a pty that is
        # gone before the door opens it is a port that cannot be opened,
        # which never loses its carrier.
        door.expect(b"\x1b")
        time.sleep(rng.uniform(0, 4))
        door.hang_up()
        with ledger.lock:
            ledger.drops += 1
        status = door.wait()
        if status != 0:
            raise Failure(f"door ended with status {status} after an early drop")
        return False, False, False
    door.expect(PROMPT)
    if clear:
        clear_forced(args, board, caller)
    if pending and ending == "quit":
        # Q with the forced file pending: the notice, and the caller stays.
        door.answer(b"Q\r", FORCED_NOTICE)
        door.answer(b"\r", PROMPT)
        with ledger.lock:
            ledger.refusals += 1
    marked = set()
    took = False
    # The forced entry goes with every batch while pending; once sent it
    # is an ordinary mark, which C clears.
    forced = "pending" if pending else "none"
    for d in range(downloads):
        if rng.random() < 0.2:
            door.answer(b"H\r", None)
            door.answer(b"\r", PROMPT)
        if rng.random() < 0.15:
            door.answer(b"C\r", PROMPT)
            marked.clear()
            if forced == "sent":
                forced = "none"
        for entry in rng.sample(vxboard.ORDINARY, rng.randint(1, 3)):
            door.answer(vxboard.toggle_keys(entry), PROMPT)
            marked ^= {entry}
        door.answer(b"D\r", CONFIRM)
        if ending == "drop at list" and d == downloads - 1:
            break
        if ending == "drop in transfer":
            # The program runs and will not end by itself: the door ends it
            # after the hang-up (SIGHUP, SIGTERM, SIGKILL) and counts nothing.
            door.start_transfer()
            time.sleep(rng.uniform(0.2, 1.0))
            with ledger.lock:
                ledger.stubborn += 1
            break
        sent = vxboard.confirmed_batch(door, names)
        expected = len(marked) + (forced != "none")
        if len(sent) != expected:
            raise Failure(f"the confirmation list named {sent}, not {expected} files")
        door.answer(b"\r", GOOD)
        if forced == "pending":
            forced = "sent"
            took = True
        ledger.good_transfer(caller, sent)
        door.expect(PROMPT)
    quit = ending == "quit"
    if quit:
        door.answer(b"Q\r", None)
        with ledger.lock:
            ledger.quits += 1
    else:
        door.settle()
        door.hang_up()
        with ledger.lock:
            ledger.drops += 1
    status = door.wait()
    if status != 0:
        raise Failure(f"door ended with status {status}")
    return took, quit, clear


def sysop_edits(args, board, stop, done):
    """The sysop, again and again: retypes one description, clears one old
    caller's forced list, moves an entry (the ones between are renumbered)
    and removes the last entry and adds it back. Each change is a new
    filebase.dat or forced.dat renamed over the one the doors lock and write in."""
    vxsetup = os.path.join(args.build, "vxsetup")
    rng = random.Random(args.seed)

    def run(*words):
        subprocess.run([vxsetup, "--dir", board] + list(words), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    while not stop.is_set():
        done[0] += 1
        step = done[0] % 4
        if step == 1:
            run("files", "set", str(SYSOP_ENTRY), "--desc", f"Sysop notes, rev {done[0]}")
        elif step == 2:
            run("forced", "clear", OLD_CALLER)
        elif step == 3:
            a, b = rng.sample(MOVABLE, 2)
            run("files", "move", str(a), str(b))
        else:
            run("files", "remove", str(SYSOP_ENTRY))
            run("files", "add", SYSOP_FILE, "--desc", f"Sysop notes, rev {done[0]}",
                "--level", "90")
        stop.wait(0.01)


def check(board, tmpdir, ledger, screens_before, texts_before):
    problems = []
    for name, count in vxboard.counts_by_name(board).items():
        if count != ledger.counts[name]:
            problems.append(f"{name}: count {count}, good transfers {ledger.counts[name]}")
    records = vxboard.forced_records(board)
    held = collections.Counter(name for name, _ in records)
    for name, items in records:
        if name == OLD_CALLER:
            if held[name] != 1 or items not in ("", "01-"):
                problems.append(f"forced.dat: {name!r} has {held[name]} records, list {items!r}")
        elif name not in ledger.forced:
            problems.append(f"forced.dat has a record for {name!r}, who never quit")
        elif items != ledger.forced[name]:
            problems.append(f"forced.dat: {name!r} has the list {items!r}, "
                            f"not {ledger.forced[name]!r}")
    for name in ledger.forced:
        if held[name] != 1:
            problems.append(f"forced.dat: {name!r} quit and has {held[name]} records")
    logged = collections.Counter(vxboard.userlog_entries(board))
    if logged != ledger.logged:
        missing = ledger.logged - logged
        extra = logged - ledger.logged
        problems.append(f"userlog.txt: missing {dict(missing)}, not sent {dict(extra)}")
    if vxboard.screen_hashes(board) != screens_before:
        problems.append("a screen file changed")
    # Moved about, but each entry's name, description and level as they were.
    texts = vxboard.catalogue_texts(board)
    if len(texts) != len(texts_before):
        problems.append("filebase.dat changed its number of records")
    if texts[0] != texts_before[0] or texts[SYSOP_ENTRY - 1][:50] != texts_before[SYSOP_ENTRY - 1][:50]:
        problems.append("the forced entry or the sysop's entry is not where it was")
    if sorted(texts[1:SYSOP_ENTRY - 1]) != sorted(texts_before[1:SYSOP_ENTRY - 1]):
        problems.append("an entry's name, description or level changed")
    problems += [f"left behind: {path}" for path in vxboard.leftovers(board, tmpdir)]
    problems += [f"protocol program {pid} outlived its door"
                 for pid in vxboard.stray_programs(tmpdir)]
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(vxboard.SOURCE, "build"))
    parser.add_argument("--nodes", type=int, default=int(os.environ.get("NODES", 50)))
    parser.add_argument("--sessions", type=int, default=int(os.environ.get("SESSIONS", 3)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SEED", 1)))
    parser.add_argument("--limit", type=float, default=170.0, help="seconds for the whole run")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    with tempfile.TemporaryDirectory(prefix="verdax-stress-") as root:
        board = vxboard.make_board(root, args.build, args.nodes)
        tmpdir = os.path.join(root, "tmp")
        os.mkdir(tmpdir)
        names = vxboard.file_names(board)
        with open(os.path.join(board, "forced.dat"), "wb") as f:
            f.write(OLD_CALLER.ljust(30).encode() + b"01-".ljust(160))
        screens_before = vxboard.screen_hashes(board)
        texts_before = vxboard.catalogue_texts(board)
        ledger, errors = Ledger(), []
        stop, edits = threading.Event(), [0]
        started = time.monotonic()
        sysop = threading.Thread(target=sysop_edits, args=(args, board, stop, edits))
        sysop.start()
        threads = [threading.Thread(target=run_node,
                                    args=(args, board, tmpdir, node, ledger, names, errors))
                   for node in range(1, args.nodes + 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(max(1.0, args.limit - (time.monotonic() - started)))
        stop.set()
        sysop.join()
        elapsed = time.monotonic() - started
        if any(thread.is_alive() for thread in threads):
            errors.append(f"the run did not finish within {args.limit:.0f} s")
            for thread in threads:
                thread.join(60)  # every wait in a node has its own limit
        problems = errors or check(board, tmpdir, ledger, screens_before, texts_before)

    print(f"stress: {args.nodes} nodes, {ledger.sessions} sessions, {ledger.transfers} good "
          f"transfers, {ledger.quits} quits, {ledger.refusals} refused quits, {ledger.drops} "
          f"carrier drops ({ledger.stubborn} in a stubborn transfer), {edits[0]} catalogue "
          f"and forced-list edits by the sysop (a quarter of them moves), {ledger.clears} "
          f"forced lists cleared during calls, {elapsed:.1f} s")
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        return 1
    print("stress: every count, forced record, log entry and screen file is as it must be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
