#!/usr/bin/env python3
"""Runs a command, sends it SIGTERM once a moment of its run has come, and
prints the milliseconds from the signal to the command's end.

    stopwatch.py OUT MOMENT -- COMMAND...

OUT is the file the command's stdout goes to (its stderr to OUT.err).
MOMENT is one of
    pdf:DIR:BYTES   the part files in DIR hold a PDF's head and BYTES or more
                    together (0: as soon as one holds a head)
    line:TEXT       a line of the command's stdout begins with TEXT
    rss:MB          the command holds MB megabytes of memory or more
    bytes:DIRS:BYTES the files under the folders DIRS (comma-separated; part
                    and work files too, and those the command holds open
                    there with no name) hold BYTES or more
The moment is watched every 2 ms by reading the files: a shell loop that
starts a process a look let a fast write end between two looks.

Prints "EXIT_MS SEEN" (SEEN: the part files' MB, or the memory's MB). Exits
2 when the command's status is not a stopped run's (1): it ended before the
moment came.
"""
import os
import signal
import subprocess
import sys
import time


def part_files(folder):
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return [os.path.join(folder, n) for n in names if n.startswith(".folio-")]


def pdf_bytes(folder):
    """The bytes the part files hold, or -1 while none holds a PDF's head."""
    total, begun = 0, False
    for f in part_files(folder):
        try:
            with open(f, "rb") as h:
                begun = begun or h.read(5) == b"%PDF-"
            total += os.stat(f).st_size
        except OSError:
            pass
    return total if begun else -1


def dir_bytes(folders, pid):
    """The files under the folders, and those the command holds open there
    with no name (unlinked work files, files made unnamed and named once
    whole), each file once."""
    seen = {}
    roots = [os.path.abspath(f) for f in folders.split(",")]
    for folder in roots:
        for top, _, names in os.walk(folder):
            for n in names:
                try:
                    st = os.stat(os.path.join(top, n))
                    seen[(st.st_dev, st.st_ino)] = st.st_size
                except OSError:
                    pass
    fds = f"/proc/{pid}/fd"
    try:
        held = os.listdir(fds)
    except OSError:
        held = []
    for fd in held:
        try:
            target = os.readlink(os.path.join(fds, fd))
            if not any(target.startswith(r + "/") for r in roots):
                continue
            st = os.stat(os.path.join(fds, fd))
            seen[(st.st_dev, st.st_ino)] = st.st_size
        except OSError:
            pass
    return sum(seen.values())


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as s:
            for line in s:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) >> 10
    except OSError:
        pass
    return 0


def main():
    out, moment = sys.argv[1], sys.argv[2]
    if sys.argv[3] != "--":
        sys.exit("usage: stopwatch.py OUT MOMENT -- COMMAND...")
    kind, _, arg = moment.partition(":")
    with open(out, "wb") as o, open(out + ".err", "wb") as e:
        p = subprocess.Popen(sys.argv[4:], stdout=o, stderr=e)
    seen = 0
    while p.poll() is None:
        if kind in ("pdf", "bytes"):
            folder, _, need = arg.rpartition(":")
            got = pdf_bytes(folder) if kind == "pdf" else dir_bytes(folder, p.pid)
            if got >= int(need):
                seen = got >> 20
                break
        elif kind == "line":
            with open(out, "rb") as o:
                if any(l.startswith(arg.encode()) for l in o.read().splitlines()):
                    break
        elif kind == "rss":
            got = rss_mb(p.pid)
            if got >= int(arg):
                seen = got
                break
        time.sleep(0.002)
    t0 = time.monotonic()
    try:
        os.kill(p.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    rc = p.wait()
    t1 = time.monotonic()
    if rc != 1:
        # Ended on its own before the signal, or not as a stopped run ends.
        print(f"the run's status {rc} at the moment {moment}", file=sys.stderr)
        sys.exit(2)
    print(f"{round((t1 - t0) * 1000)} {seen}")


main()
