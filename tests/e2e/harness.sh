# shellcheck shell=bash
# The frame of an end-to-end script, sourced first: a work folder, the processes the script
# starts, ended on the way out, and waits with deadlines.
#
# Usage: source harness.sh FOLDER_PREFIX CASE_LABEL
# The script adds each process it starts to `started`; `fail` names CASE_LABEL, then calls
# `failure_report`, should the script define one, to show what the failure needs besides.

work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
case_label=$2
started=()

cleanup() {
    local i
    # Newest first, so that an X server goes last.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill -TERM "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a test timeout, Ctrl+C): clean up all the same.
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL ($case_label): $*" >&2
    if declare -F failure_report >/dev/null; then
        failure_report >&2
    fi
    exit 1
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
