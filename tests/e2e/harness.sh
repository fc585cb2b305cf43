# shellcheck shell=bash
# The frame of an end-to-end script, sourced first: a work folder, the processes the script
# starts, ended on the way out, waits with deadlines, and reads of the X server and the process
# table that tell "found nothing" from "could not look".
#
# Usage: source harness.sh FOLDER_PREFIX CASE_LABEL
# The script adds each process it starts to `started` (as -PID a process group that PID leads,
# for a program that leaves children behind when only it is told to end); `fail` names
# CASE_LABEL, then calls `failure_report`, should the script define one, to show what the
# failure needs besides. On the way out, no process that the script started, however deep
# among their children, may outlive it: one that does fails the case (see no_process_left).
# What the script must end otherwise (a Wine prefix's programs) goes in `case_teardown`, should
# it define one, which runs once `started` are ended. A script that runs programs in the test
# run's shared Wine prefix names it in `shared_wine_prefix`: Wine's own programs of that prefix
# (its desktop, its services), which such a program may start, belong to the run.

work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
# The configuration of a session bus of a test's own: one that starts no service on demand.
session_bus_config=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/session-bus.conf
case_label=$2
started=()
# Every process that the case starts inherits this mark in its environment, whoever starts it
# and however it leaves its parent (a daemon that forks, a child of a program that was killed).
QUILLCAST_TEST_CASE="$case_label.$$.$(basename "$work")"
export QUILLCAST_TEST_CASE
leftovers_py=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/leftovers.py

# no_process_left: once `started` are ended, none of the case's processes is left, after a grace
# of 30 s to end (Kodi, told to end on a busy machine, was seen to take more than 10 s). Those
# left are named, killed, and fail the case.
no_process_left() {
    local deadline=$(($(now_ms) + 30000)) left status
    while :; do
        status=0
        left=$(/usr/bin/python3 "$leftovers_py" QUILLCAST_TEST_CASE "$QUILLCAST_TEST_CASE" \
            ${shared_wine_prefix:+"$shared_wine_prefix"}) || status=$?
        if ((status != 0)); then
            echo "FAIL ($case_label): the processes that the case left cannot be listed" >&2
            return 1
        fi
        [ -n "$left" ] || return 0
        (($(now_ms) < deadline)) || break
        sleep 0.1
    done
    echo "FAIL ($case_label): processes that the case started outlived it (pid, parent, command):" >&2
    echo "$left" >&2
    kill -KILL $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
    return 1
}

cleanup() {
    local status=$? i
    # Newest first, so that an X server goes last. An entry -PID is the process group that PID
    # leads, ended whole.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill -TERM -- "${started[i]}" 2>/dev/null || true
        wait "${started[i]#-}" 2>/dev/null || true
    done
    if declare -F case_teardown >/dev/null; then case_teardown || status=1; fi
    no_process_left || status=1
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
# Stopped from outside (a test timeout, Ctrl+C): clean up all the same.
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL ($case_label): $*" >&2
    # Once: a report that fails on its way ends there.
    if declare -F failure_report >/dev/null && [ -z "${reporting:-}" ]; then
        reporting=1
        failure_report >&2
    fi
    exit 1
}

# report_logs: the end of each log in the work folder, for a failure_report.
report_logs() {
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && echo "--- $(basename "$log"):" && tail -n 40 "$log"
    done
    return 0
}

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# wait_for MILLISECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds.
wait_for() {
    local deadline=$(($(now_ms) + $1)) what=$2
    shift 2
    until "$@"; do
        (($(now_ms) < deadline)) || fail "$what: not so in time"
        sleep 0.1
    done
}

# holds_for MILLISECONDS WHAT COMMAND...: COMMAND keeps succeeding for that long.
holds_for() {
    local deadline=$(($(now_ms) + $1)) what=$2
    shift 2
    while (($(now_ms) < deadline)); do
        "$@" || fail "$what: no longer so"
        sleep 0.1
    done
}

# look VARIABLE COMMAND...: runs a tool that reads the X server or the process table (xdotool
# search, xprop, ps) and keeps what it printed in VARIABLE, empty when it found nothing. Such
# a tool exits 1 in silence when it finds nothing, and says why on standard error when it
# cannot look (no X server, a window gone while it was read, a bad option). That is asked
# again, then fails the case: a check that something is absent never passes because the tool
# that looked for it failed.
look() {
    local -n looked=$1
    local status
    shift
    for _ in 1 2 3; do
        status=0
        looked=$("$@" 2>"$work/look.err") || status=$?
        if [ ! -s "$work/look.err" ] &&
            { [ "$status" -eq 0 ] || { [ "$status" -eq 1 ] && [ -z "$looked" ]; }; }; then
            return 0
        fi
        sleep 0.1
    done
    fail "could not look ($* exited with $status): $(head -c 1000 "$work/look.err")"
}

# find_windows XDOTOOL_SEARCH_ARGUMENT...: sets `windows` to the windows found, one a line.
find_windows() { look windows xdotool search "$@"; }

# window_text WINDOW PROPERTY: sets `text` to a text property as xprop shows it, without the
# quotes; empty when the window does not have it.
# shellcheck disable=SC2034 # `text` is the caller's
window_text() {
    local line
    look line xprop -id "$1" -notype "$2"
    text=$(sed -n "s/^$2 = \"\(.*\)\"\$/\1/p" <<<"$line")
}

# process_state PID: sets `state` to the state letter of that process (Z once it has ended but
# has not been waited for), or to nothing once it is gone.
process_state() {
    look state ps -o stat= -p "$1"
    state=${state//[[:space:]]/}
    state=${state:0:1}
}
