"""A multi-node board in a scratch directory, doors on ptys, and the checks
of the shared data files. Used by stress.py and crash.py (standard library only).

Every node N has its own drop directory nodeN/ (DOOR.SYS, USERINFO.DAT) and
node file verdaxN.cfg; all doors run in the one board directory and share
filebase.dat, forced.dat, userlog.txt and the screens."""

import errno
import hashlib
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import time
import tty

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROMPT = b"Mark the files you want to download or choose from below :>"
CONFIRM = b"Hit Return to Begin Transfer."
GOOD = b"Good Transfer..... Complete.!"
RECORD = 115
FORCED_RECORD = 190
# Entries the callers mark (level <= 20, not forced); entry 1 is the forced one.
ORDINARY = list(range(2, 14))
SCREEN_FILES = ["mx010.001", "mx020.002", "mx030.003", "mx040.004",
                "secsorry.ans", "secsorry.rip", "forced.ans", "forced.rip"]
USERINFO = ["SMITH", "14400", "N", "Y", "Y", "Y", "Y", "17", "12-01-26", "Springfield",
            "555-1234", "20", "x", "y", "z"]


class Failure(Exception):
    pass


def binaries(build):
    found = {}
    for name in ("verdax", "vxsetup", "verdax-sz"):
        path = os.path.join(build, name)
        if not os.access(path, os.X_OK):
            raise Failure(f"{path} is not built")
        found[name] = path
    return found


def caller_name(node):
    return f"CALLER NUMBER {node}"


def door_sys(node):
    with open(os.path.join(SOURCE, "examples/board/DOOR.SYS"), "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[0] = b"COM1:"
    lines[9] = caller_name(node).encode()
    return b"\r\n".join(lines)


def make_board(root, build, nodes, wildcat=()):
    """The sample catalogue on a multi-node board. Without `wildcat` the
    node number comes on the door's command line; with it the board is a
    Wildcat one (node number from WCNODEID) whose nodes in `wildcat` run as
    Wildcat nodes, with a USERINFO.DAT that is rewritten when the caller
    quits, and the others as generic nodes."""
    tools = binaries(build)
    board = os.path.join(root, "board")
    shutil.copytree(os.path.join(SOURCE, "examples/board"), board)
    open(os.path.join(board, "filebase.dat"), "wb").close()
    for line in open(os.path.join(board, "catalogue.txt")):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        name, level, forced, desc = [p.strip() for p in line.split("|")]
        argv = [tools["vxsetup"], "--dir", board, "files", "add", name, "--desc", desc,
                "--level", level or "0"] + (["--forced"] if forced == "Y" else [])
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([tools["vxsetup"], "--dir", board, "screens", "build",
                    os.path.join(SOURCE, "screens")], check=True, stdout=subprocess.DEVNULL)
    # A protocol program that takes a moment and succeeds; the door only
    # trusts its exit status. With STRESS_PROTOCOL=stubborn it ignores the
    # hang-up and SIGTERM and never ends by itself (its pid goes to
    # STRESS_PIDS, for stray_programs).
    with open(os.path.join(board, "goodsz"), "w") as f:
        f.write("#!/bin/sh\n"
                "if [ \"$STRESS_PROTOCOL\" = stubborn ]; then\n"
                "  trap '' HUP TERM\n"
                "  echo $$ >> \"$STRESS_PIDS\"\n"
                "  while :; do sleep 1; done\n"
                "fi\n"
                "sleep 0.$(( $$ % 3 ))\nexit 0\n")
    os.chmod(os.path.join(board, "goodsz"), 0o755)
    kind = "WILDCAT" if wildcat else "GENERIC"
    config = [kind, ".", "Y", "0", "0", "0", "goodsz", "Pat Sysop", "Stress Board", "."]
    write_lines(os.path.join(board, "VERDAX.CFG"), config)
    for node in range(1, nodes + 1):
        drop = os.path.join(board, f"node{node}")
        os.mkdir(drop)
        with open(os.path.join(drop, "DOOR.SYS"), "wb") as f:
            f.write(door_sys(node))
        if wildcat:
            # verdax<WCNODEID>.cfg; the node number is added to its drop
            # directory: "node" + "7".
            node_kind = "WILDCAT" if node in wildcat else "GENERIC"
            write_lines(os.path.join(board, f"verdax{node}.cfg"), [node_kind, "node"])
            write_lines(os.path.join(drop, "USERINFO.DAT"), USERINFO)
        else:
            write_lines(os.path.join(board, f"verdax{node}.cfg"), ["GENERIC", f"node{node}"])
    return board


def wildcat_board(board):
    return open(os.path.join(board, "VERDAX.CFG"), "rb").read().startswith(b"WILDCAT")


def write_lines(path, lines):
    with open(path, "wb") as f:
        f.write(b"".join(line.encode() + b"\r\n" for line in lines))


def screen_hashes(board):
    return {name: hashlib.sha256(open(os.path.join(board, name), "rb").read()).hexdigest()
            for name in SCREEN_FILES}


class Door:
    """One door on a pty; the driver is the caller on the master side."""

    def __init__(self, build, board, node, tmpdir, protocol="", stderr=subprocess.DEVNULL):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.dump = os.path.join(os.path.dirname(tmpdir), f"screen{node}.txt")
        env = {"PATH": f"{board}:/usr/bin:/bin", "HOME": board, "TMPDIR": tmpdir,
               "VERDAX_CONSOLE": "none", "VERDAX_COM1": os.ttyname(self.slave),
               "VERDAX_SCREEN_DUMP": self.dump, "STRESS_PROTOCOL": protocol,
               "STRESS_PIDS": pids_file(tmpdir)}
        args = [os.path.join(build, "verdax")]
        if wildcat_board(board):
            env["WCNODEID"] = str(node)
        else:
            args.append(str(node))
        self.proc = subprocess.Popen(args, cwd=board, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=stderr,
                                     start_new_session=True)
        self.received = b""
        self.mark = 0
        self.node = node
        self.protocol = protocol

    def pump(self, wait):
        """Reads what the door sent, waiting up to `wait` seconds for some."""
        if self.master < 0:
            return False
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as error:
            if error.errno in (errno.EIO, errno.EAGAIN):
                return False
            raise
        self.received += data
        return bool(data)

    def expect(self, needle, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            at = self.received.find(needle, self.mark)
            if at >= 0:
                self.mark = at + len(needle)
                return
            if self.proc.poll() is not None:
                self.pump(0)
                if self.received.find(needle, self.mark) >= 0:
                    continue
                raise Failure(f"node {self.node}: door ended (status {self.proc.returncode}) "
                              f"before {needle!r}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"node {self.node}: no {needle!r} within {timeout} s; last bytes "
                              f"{self.received[-200:]!r}")
            self.pump(min(left, 0.5))

    def send(self, data):
        os.write(self.master, data)

    def settle(self, quiet=0.15, timeout=10.0):
        """Waits until the door has been silent for `quiet` seconds: it then
        sits in its input wait, which throws away anything typed earlier."""
        deadline = time.monotonic() + timeout
        while self.pump(quiet) and time.monotonic() < deadline:
            pass

    def start_transfer(self):
        """Return at the confirmation list. A stubborn program sends nothing,
        so the key is typed once the door waits, not until it answers."""
        if self.protocol == "stubborn":
            self.settle()
            self.send(b"\r")
        else:
            self.answer(b"\r", None)

    def answer(self, keys, needle, timeout=30.0):
        """Types keys once the door is waiting, then expects needle. Keys the
        door never saw (it had not reached its wait) are typed again: a door
        that read them always answers with some output."""
        for _ in range(5):
            self.settle()
            before = len(self.received)
            self.send(keys)
            deadline = time.monotonic() + 3.0
            while len(self.received) == before and time.monotonic() < deadline:
                if self.proc.poll() is not None:
                    break
                self.pump(0.1)
            if len(self.received) > before or self.proc.poll() is not None:
                if needle is not None:
                    self.expect(needle, timeout)
                return
        raise Failure(f"node {self.node}: the door never took {keys!r}")

    def hang_up(self):
        """Carrier drop: the caller's end goes away."""
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def kill(self, sig=signal.SIGKILL):
        try:
            self.proc.send_signal(sig)
        except ProcessLookupError:
            pass

    def wait(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.proc.kill()
                self.proc.wait()
                self.close()
                raise Failure(f"the door did not end within {timeout} s; its screen:\n"
                              + self.screen())
            self.pump(0.05)
        self.close()
        return self.proc.returncode

    def screen(self):
        """The door's local screen as it last wrote it, blank lines left out."""
        try:
            text = open(self.dump, encoding="utf-8", errors="replace").read()
        except OSError:
            return "(none)"
        return "\n".join(line.rstrip() for line in text.splitlines() if line.strip())

    def close(self):
        self.hang_up()
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1


# --- the shared files, decoded and checked ---

def counts(board, data=None):
    if data is None:
        data = open(os.path.join(board, "filebase.dat"), "rb").read()
    if len(data) % RECORD != 0:
        raise Failure(f"filebase.dat is {len(data)} bytes, not whole records")
    result = {}
    for r in range(len(data) // RECORD):
        record = data[r * RECORD:(r + 1) * RECORD]
        result[r + 1] = struct.unpack_from("<h", record, 111)[0]
        if struct.unpack_from("<h", record, 113)[0] not in (0, 1, 2):
            raise Failure(f"filebase.dat record {r + 1} has a bad mark field")
    return result


def catalogue_texts(board):
    """The records without their count and mark fields: what no node changes."""
    data = open(os.path.join(board, "filebase.dat"), "rb").read()
    return [data[r:r + 111] for r in range(0, len(data) - len(data) % RECORD, RECORD)]


def forced_records(board):
    path = os.path.join(board, "forced.dat")
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    if len(data) % FORCED_RECORD != 0:
        raise Failure(f"forced.dat is {len(data)} bytes, not whole records")
    records = []
    for at in range(0, len(data), FORCED_RECORD):
        name = data[at:at + 30].strip(b" \0").decode("latin-1")
        items = data[at + 30:at + FORCED_RECORD].strip(b" \0").decode("latin-1")
        if not re.fullmatch(r"(\d\d-)*", items):
            raise Failure(f"forced.dat record of {name!r} has a bad list {items!r}")
        records.append((name, items))
    return records


USERLOG_ENTRY = re.compile(rb"([^\r\n]+)\r\nD/Led:([^\r\n]+)  on:\d\d-\d\d-\d{4}\r\n\r\n")


def userlog_entries(board):
    """(caller, file) for every entry; fails on anything that is not a whole entry."""
    path = os.path.join(board, "userlog.txt")
    if not os.path.exists(path):
        return []
    data = open(path, "rb").read()
    entries, at = [], 0
    while at < len(data):
        match = USERLOG_ENTRY.match(data, at)
        if not match:
            raise Failure(f"userlog.txt: no whole entry at byte {at}: {data[at:at + 80]!r}")
        entries.append((match.group(1).decode("latin-1"), match.group(2).decode("latin-1")))
        at = match.end()
    return entries


def counts_by_name(board):
    """File name -> count, from one reading of filebase.dat (the sysop may be
    moving entries about meanwhile)."""
    data = open(os.path.join(board, "filebase.dat"), "rb").read()
    names = file_names(board, data)
    return {names[n]: count for n, count in counts(board, data).items()}


def file_names(board, data=None):
    """Entry number -> the name the logs show (the catalogue name's last part)."""
    if data is None:
        data = open(os.path.join(board, "filebase.dat"), "rb").read()
    names = {}
    for r in range(len(data) // RECORD):
        name = data[r * RECORD:r * RECORD + 50].strip(b" \0").decode("latin-1")
        names[r + 1] = re.split(r"[\\/]", name)[-1]
    return names


def leftovers(board, tmpdir):
    """tosend.lst files and private run directories left behind."""
    found = [os.path.join(tmpdir, name) for name in os.listdir(tmpdir)]
    for top, _, files in os.walk(board):
        found += [os.path.join(top, f) for f in files if f.lower() == "tosend.lst"
                  or f.startswith(".") and ".new-" in f]
    return found


def pids_file(tmpdir):
    return os.path.join(os.path.dirname(tmpdir), "protocol-pids")


def stray_programs(tmpdir):
    """Stubborn protocol programs still running after their door ended."""
    try:
        pids = [int(line) for line in open(pids_file(tmpdir)) if line.strip()]
    except OSError:
        return []
    stray = []
    for pid in pids:
        try:
            if b"goodsz" in open(f"/proc/{pid}/cmdline", "rb").read():
                stray.append(pid)
        except OSError:
            pass
    return stray


def confirmed_batch(door, names):
    """The files of the batch as the confirmation list just named them (the
    sysop may have renumbered the entries since the caller marked them)."""
    end = door.received.rfind(CONFIRM)
    start = door.received.rfind(b"=" * 48, 0, end)
    shown = door.received[start:end]
    return sorted(name for name in set(names.values())
                  for _ in range(shown.count(b" " + name.encode() + b" " * 8)))


def toggle_keys(entry):
    # Two-digit numbers are taken at their second digit; one digit needs Return.
    return f"{entry:02d}".encode() if entry >= 10 else f"{entry}\r".encode()

