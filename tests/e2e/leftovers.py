"""Lists the processes whose environment carries TOKEN (as NAME=TOKEN), but this one.

Usage: leftovers.py NAME TOKEN [WINE_PREFIX]
Prints "PID PPID COMMAND LINE" for each, one a line. With WINE_PREFIX, Wine's own programs of
that prefix (its desktop, its services: C:\windows\system32\...) are not listed: a case that
runs a program in the test run's shared prefix may start them, and they belong to the prefix,
which the run ends. Exits 2 when it cannot look: /proc cannot be read, or it does not find
itself, which carries the token too, by the same reads.
"""
import os
import sys

name, token = sys.argv[1], sys.argv[2]
wanted = f"{name}={token}".encode()
wine_prefix = f"WINEPREFIX={sys.argv[3]}".encode() if len(sys.argv) > 3 else None


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        return environ.read().split(b"\0")


def belongs_to_wine_prefix(pid, variables):
    if wine_prefix is None or wine_prefix not in variables:
        return False
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return cmdline.read().lower().startswith(b"c:\\windows\\system32\\")


def carries_token(pid):
    try:
        variables = environment(pid)
        return wanted in variables and not belongs_to_wine_prefix(pid, variables)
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
