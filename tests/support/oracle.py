"""Shared by the oracle tests written in Python, which their shell script
runs as `python3 - "$work" "$IEPROBE" <<'PY'` after sourcing oracle.bash:
the scratch folder and ieprobe, checks that count a failure and go on, and
running the tools."""
import os
import subprocess
import sys

work, probe = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(*args, ok=True):
    """The finished process; a failure ends the test unless ok is False."""
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if ok and r.returncode != 0:
        raise SystemExit(f"{args} failed: {r.stderr}")
    return r


def output(*args):
    """What a command that must succeed printed."""
    return run(*args).stdout


def path(name):
    return os.path.join(work, name)


def finish(what="all checks passed"):
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print(what)
