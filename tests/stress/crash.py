#!/usr/bin/env python3
"""Doors killed with SIGKILL at random moments of scripted sessions (start-up,
screens, the selection loop, a transfer (also one whose program ignores the
hang-up and would never end), the end), several nodes at once on a Wildcat
board whose odd nodes rewrite USERINFO.DAT at exit, while the sysop moves
entries about (renumbering the others). After every kill the counts may only
have gone up and the killed node's USERINFO.DAT must be whole; at the end
every data file is checked, counts by the file each batch sent.

    tests/stress/crash.py [--build DIR] [--kills 200] [--nodes 20] [--seed N]
"""

import argparse
import collections
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import vxboard  # noqa: E402
from vxboard import CONFIRM, GOOD, PROMPT, Failure

PHASES = ["start-up", "screens", "selection", "transfer", "end"]
ACTIVITY_LINE = re.compile(rb"      \* File \[[^\]\r\n]+\] downloaded from Verdax\+\(tm\)\r\n")


class Run:
    def __init__(self, args, board, names):
        self.args, self.board, self.names = args, board, names
        self.lock = threading.Lock()
        self.kills = collections.Counter()
        self.sessions = self.completed = 0
        self.lower = collections.Counter()  # counts a finished transfer had written
        self.upper = collections.Counter()  # counts any transfer could have written
        self.log_lower = collections.Counter()
        self.log_upper = collections.Counter()
        self.quitters = set()
        self.last_counts = vxboard.counts_by_name(board)
        self.minutes = {}
        self.problems = []
        self.moves = 0

    def enough(self):
        with self.lock:
            return sum(self.kills.values()) >= self.args.kills or len(self.problems) > 0

    def transfer(self, caller, batch, finished):
        """batch: the file names the confirmation list showed."""
        with self.lock:
            for name in batch:
                self.upper[name] += 1
                self.log_upper[(caller, name)] += 1
                if finished:
                    self.lower[name] += 1
                    self.log_lower[(caller, name)] += 1

    def after_kill(self, node, phase):
        """Counts never go down; the killed node's USERINFO.DAT is whole."""
        with self.lock:
            self.kills[phase] += 1
            counts = vxboard.counts_by_name(self.board)
            for name, count in counts.items():
                if count < self.last_counts.get(name, 0):
                    self.problems.append(f"{name}: count fell from "
                                         f"{self.last_counts[name]} to {count} ({phase})")
            self.last_counts = counts
        self.check_userinfo(node, phase)

    def check_userinfo(self, node, phase):
        if node % 2 == 0:
            return
        path = os.path.join(self.board, f"node{node}", "USERINFO.DAT")
        data = open(path, "rb").read()
        lines = data.split(b"\r\n")
        expected = [line.encode() for line in vxboard.USERINFO]
        whole = (len(lines) == len(expected) + 1 and lines[-1] == b"" and
                 all(lines[i] == expected[i] for i in range(len(expected)) if i != 7) and
                 lines[7].isdigit())
        with self.lock:
            if not whole:
                self.problems.append(f"node {node}: USERINFO.DAT is neither old nor new after a "
                                     f"kill at {phase}: {data!r}")
                return
            minutes = int(lines[7])
            if minutes < self.minutes.get(node, 17):
                self.problems.append(f"node {node}: USERINFO.DAT went back to {minutes} minutes")
            self.minutes[node] = minutes


def sysop_moves(run, stop):
    """The sysop moves an entry callers take to another place, again and
    again: a new filebase.dat renamed over the one the doors lock and count in."""
    rng = random.Random(run.args.seed)
    vxsetup = os.path.join(run.args.build, "vxsetup")
    while not stop.wait(0.05):
        a, b = rng.sample(vxboard.ORDINARY, 2)
        subprocess.run([vxsetup, "--dir", run.board, "files", "move", str(a), str(b)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with run.lock:
            run.moves += 1


def forced_pending(board, caller):
    return not any(name == caller and "01-" in items
                   for name, items in vxboard.forced_records(board))


def node_loop(run, node):
    rng = random.Random(run.args.seed * 1000 + node)
    caller = vxboard.caller_name(node)
    while not run.enough():
        phase = rng.choice(PHASES + ["none"])
        protocol = "stubborn" if phase == "transfer" and rng.random() < 0.3 else ""
        door = vxboard.Door(run.args.build, run.board, node, run.tmpdir, protocol)
        with run.lock:
            run.sessions += 1
        try:
            killed = session(run, door, rng, caller, phase)
        except Failure as failure:
            with run.lock:
                run.problems.append(f"node {node}, {phase}: {failure}")
            killed = False
        finally:
            door.kill()
            door.proc.wait()
            door.close()
        if killed:
            run.after_kill(node, phase)
        else:
            with run.lock:
                run.completed += 1


def session(run, door, rng, caller, phase):
    """Plays one call; True when the door was killed in it."""
    pending = forced_pending(run.board, caller)
    if phase == "start-up":
        time.sleep(rng.uniform(0, 7))
        return kill(door)
    door.expect(PROMPT)
    if phase == "screens":
        keys = b"Q\r" if pending and rng.random() < 0.5 else rng.choice([b"H\r", b"?\r"])
        door.settle()
        door.send(keys)
        time.sleep(rng.uniform(0, 0.4))
        return kill(door)
    if phase == "selection":
        for entry in rng.sample(vxboard.ORDINARY, rng.randint(0, 3)):
            door.answer(vxboard.toggle_keys(entry), PROMPT)
        door.settle()
        door.send(rng.choice([b"N\r", b"P\r", b"C\r", b"5\r", b"12"]))
        time.sleep(rng.uniform(0, 0.1))
        return kill(door)
    entries = rng.sample(vxboard.ORDINARY, rng.randint(1, 3))
    for entry in entries:
        door.answer(vxboard.toggle_keys(entry), PROMPT)
    door.answer(b"D\r", CONFIRM)
    batch = vxboard.confirmed_batch(door, run.names)
    if len(batch) != len(entries) + pending:
        raise Failure(f"the confirmation list named {batch}, marked {entries}, forced {pending}")
    door.start_transfer()
    if phase == "transfer":
        # The program, "Good Transfer", the pause, the logs and the counts.
        time.sleep(rng.uniform(0, 3.2))
        killed = kill(door)
        good = door.received.find(GOOD)
        finished = good >= 0 and door.received.find(PROMPT, good) >= 0
        run.transfer(caller, batch, finished)
        return killed
    door.expect(GOOD)
    door.expect(PROMPT)
    run.transfer(caller, batch, True)
    if phase == "end":
        # The forced record, the screens, USERINFO.DAT, the port: a few ms.
        door.settle()
        door.send(b"Q\r")
        time.sleep(rng.uniform(0, 0.006))
        if kill(door):
            return True
    else:
        door.answer(b"Q\r", None)
    if door.wait() != 0:
        raise Failure("the door did not end with status 0")
    with run.lock:
        run.quitters.add(caller)
    return False


def kill(door):
    """SIGKILL unless the door has already ended; what it sent is read first."""
    if door.proc.poll() is not None:
        return False
    door.kill()
    door.proc.wait()
    while door.pump(0):
        pass
    return True


def final_check(run):
    board, problems = run.board, []
    for name, count in vxboard.counts_by_name(board).items():
        if not run.lower[name] <= count <= run.upper[name]:
            problems.append(f"{name}: count {count}, finished transfers {run.lower[name]}, "
                            f"started {run.upper[name]}")
    records = vxboard.forced_records(board)
    names = collections.Counter(name for name, _ in records)
    for name, items in records:
        if names[name] != 1:
            problems.append(f"forced.dat: {name!r} has {names[name]} records")
        if items not in ("", "01-"):
            problems.append(f"forced.dat: {name!r} has the list {items!r}")
    for name in run.quitters:
        if names[name] != 1:
            problems.append(f"forced.dat: {name!r} quit and has no record")
    logged = collections.Counter(vxboard.userlog_entries(board))
    for key in set(logged) | set(run.log_upper):
        if not run.log_lower[key] <= logged[key] <= run.log_upper[key]:
            problems.append(f"userlog.txt: {key} logged {logged[key]} times, finished "
                            f"{run.log_lower[key]}, started {run.log_upper[key]}")
    for name in os.listdir(board):
        if name.upper().startswith("ACTIVITY."):
            data = open(os.path.join(board, name), "rb").read()
            at = 0
            while at < len(data):
                match = ACTIVITY_LINE.match(data, at)
                if not match:
                    problems.append(f"{name}: no whole line at byte {at}")
                    break
                at = match.end()
    if vxboard.screen_hashes(board) != run.screens:
        problems.append("a screen file changed")
    # Moved about, but each entry's name, description and level as they were.
    texts, fixed = vxboard.catalogue_texts(board), len(vxboard.ORDINARY) + 1
    if texts[0] != run.texts[0] or texts[fixed:] != run.texts[fixed:]:
        problems.append("an entry the sysop does not move is not where it was")
    if sorted(texts) != sorted(run.texts):
        problems.append("a catalogue name, description or level changed")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(vxboard.SOURCE, "build"))
    parser.add_argument("--kills", type=int, default=int(os.environ.get("KILLS", 200)))
    parser.add_argument("--nodes", type=int, default=int(os.environ.get("NODES", 20)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SEED", 1)))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    with tempfile.TemporaryDirectory(prefix="verdax-crash-") as root:
        odd = tuple(range(1, args.nodes + 1, 2))
        board = vxboard.make_board(root, args.build, args.nodes, wildcat=odd)
        run = Run(args, board, vxboard.file_names(board))
        run.tmpdir = os.path.join(root, "tmp")
        os.mkdir(run.tmpdir)
        run.screens = vxboard.screen_hashes(board)
        run.texts = vxboard.catalogue_texts(board)
        started = time.monotonic()
        threads = [threading.Thread(target=node_loop, args=(run, node))
                   for node in range(1, args.nodes + 1)]
        stop = threading.Event()
        sysop = threading.Thread(target=sysop_moves, args=(run, stop))
        sysop.start()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        stop.set()
        sysop.join()
        elapsed = time.monotonic() - started
        time.sleep(0.5)  # a killed door's protocol program finishes its short sleep
        problems = run.problems + final_check(run)
        # A program killed with its door (SIGKILL at the door's death) is gone.
        problems += [f"protocol program {pid} outlived its killed door"
                     for pid in vxboard.stray_programs(run.tmpdir)]
        stale = len(os.listdir(run.tmpdir))
        temporaries = sum(1 for top, _, files in os.walk(board) for f in files if ".new-" in f)

    kills = sum(run.kills.values())
    by_phase = ", ".join(f"{run.kills[p]} {p}" for p in PHASES)
    print(f"crash: {args.nodes} nodes, {run.sessions} sessions, {kills} kills ({by_phase}), "
          f"{run.completed} sessions ended normally, {sum(run.lower.values())} counts from "
          f"finished transfers, {run.moves} entries moved by the sysop meanwhile, {elapsed:.1f} s")
    print(f"crash: left by the kills: {stale} private directories, {temporaries} unfinished "
          f"new files beside replaced ones")
    for problem in problems:
        print("FAIL:", problem)
    if problems:
        return 1
    print("crash: every data file whole, no count lost, USERINFO.DAT old or new, screens as before")
    return 0


if __name__ == "__main__":
    sys.exit(main())
