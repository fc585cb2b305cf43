"""Lists the processes whose environment carries TOKEN (as NAME=TOKEN), but this one.

Usage: leftovers.py NAME TOKEN
Prints "PID PPID COMMAND LINE" for each, one a line. Exits 2 when it cannot look: /proc cannot
be read, or it does not find itself, which carries the token too, by the same reads.
"""
import os
import sys

name, token = sys.argv[1], sys.argv[2]
wanted = f"{name}={token}".encode()


def carries_token(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return wanted in environ.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return False  # gone meanwhile
    except PermissionError:
        # The system's own processes (the first one, the kernel's threads) may be closed even to
        # root; a case's never are.
        if pid == 1 or parent_of(pid) in (None, 0, 2):
            return False
        raise


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return int(stat.read().rsplit(b")", 1)[1].split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None


def describe(pid):
    parent = parent_of(pid)
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return f"{pid} {parent} {command}" if parent is not None else None


try:
    pids = [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]
    me = os.getpid()
    if not carries_token(me):
        raise OSError(f"{name} is not found in this process's own environment")
    found = [describe(pid) for pid in sorted(pids) if pid != me and carries_token(pid)]
except OSError as error:
    print(f"leftovers.py: cannot look: {error}", file=sys.stderr)
    sys.exit(2)
for line in found:
    if line:
        print(line)
