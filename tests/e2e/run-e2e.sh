#!/usr/bin/env bash
# Runs the real Quillcast against fake-xbmc in an X server of its own, and reads Quillcast's
# window title the way other programs do, with xdotool and xprop.
#
# Usage: run-e2e.sh QUILLCAST FAKE_XBMC CLOSE_WINDOW CASE [ARGUMENT]
# Every process it starts is ended on the way out; every wait has a deadline. Once a case has
# passed, every Quillcast it started must still run, end by SIGTERM as at a session's end, and
# have written no sanitizer report (see finish_case).
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

quillcast=$1
fake_xbmc=$2
close_window=$3
case_name=$4
shift 4

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh" quillcast-e2e "$case_name"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

failure_report() {
    if [ -s "$work/quillcast.log" ]; then
        echo "--- quillcast's output:"
        cat "$work/quillcast.log"
    fi
    if [ -e "$work/np.txt" ]; then
        echo "--- the now-playing file: $(cat "$work/np.txt")"
    fi
    # What a check that compares two sides saw at its last look, when it keeps that.
    if [ -s "$work/last-look" ]; then
        echo "--- the last look: $(cat "$work/last-look")"
    fi
    # Where a Quillcast that did not do in time what it should was: each thread's stack, and
    # every connection of the case's network.
    if [ -n "${quillcast_pid:-}" ] && kill -0 "$quillcast_pid" 2>/dev/null; then
        echo "--- quillcast's threads:"
        timeout 20 gdb -batch -p "$quillcast_pid" -ex 'thread apply all bt' 2>&1 |
            grep -E '^(Thread|#)' || echo "(gdb could not read them)"
        echo "--- the connections:"
        ss -tanp 2>&1 || true
    fi
    # The real Kodi's own account, when a case started it.
    if [ -s "$work/kodi/temp/kodi.log" ]; then
        echo "--- the end of Kodi's log:"
        grep -v 'GL_EXTENSIONS' "$work/kodi/temp/kodi.log" | tail -n 40
    fi
}

# file_lacks FILE GREP_ARGUMENT...: grep read FILE and found nothing; a FILE that is missing or
# cannot be read fails the case.
file_lacks() {
    local file=$1 status=0
    shift
    grep -q "$@" -- "$file" 2>"$work/look.err" || status=$?
    case $status in
    0) return 1 ;;
    1) return 0 ;;
    *) fail "could not read $file: $(cat "$work/look.err")" ;;
    esac
}

# start_x_server [XVFB_ARGUMENT...]: sets and exports DISPLAY.
start_x_server() {
    # The server picks a free display number and writes it to fd 3 once it takes clients.
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 "$@" 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    started+=($!)
    wait_for 20000 "Xvfb announces its display" grep -qs '^[0-9][0-9]*$' "$work/display"
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
}

# start_fake_xbmc [OPTION...]: sets fake_port and fake_pid.
fakes=0
start_fake_xbmc() {
    local out="$work/fake-xbmc.$((++fakes))"
    "$fake_xbmc" --port 0 "$@" >"$out" 2>"$out.err" &
    fake_pid=$!
    started+=("$fake_pid")
    wait_for 10000 "fake-xbmc prints its port" grep -qs '^[0-9][0-9]*$' "$out"
    fake_port=$(head -n1 "$out")
}

# write_settings LINE...: Quillcast's settings file, one line each, after the group header.
write_settings() {
    mkdir -p "$work/config"
    printf '[General]\n' >"$work/config/quillcast.conf"
    printf '%s\n' "$@" >>"$work/config/quillcast.conf"
}

settings_file() { cat "$work/config/quillcast.conf"; }

# Every Quillcast that the case started: its output, and its exit status once it has ended and
# been waited for.
declare -A quillcast_logs quillcast_statuses

# start_quillcast_logging_to LOG [ARGUMENT...]: sets quillcast_pid. XDG_CONFIG_HOME and the
# rest of the environment are the caller's.
start_quillcast_logging_to() {
    local log=$1
    shift
    "$quillcast" "$@" >"$log" 2>&1 &
    quillcast_pid=$!
    started+=("$quillcast_pid")
    quillcast_logs[$quillcast_pid]=$log
}

# start_quillcast [ARGUMENT...]: with the settings of write_settings; sets quillcast_pid.
start_quillcast() {
    XDG_CONFIG_HOME="$work/config" start_quillcast_logging_to "$work/quillcast.log" "$@"
}

# quillcast_runs [PID] and quillcast_ended [PID]: of that Quillcast, by default the last started.
quillcast_runs() {
    process_state "${1:-$quillcast_pid}"
    [ -n "$state" ] && [ "$state" != Z ]
}
quillcast_ended() { ! quillcast_runs "$@"; }

# wait_for_quillcast [PID]: waits for that Quillcast to end, and sets `status` to its exit
# status (128 + the number of the signal that ended it).
wait_for_quillcast() {
    local pid=${1:-$quillcast_pid}
    status=0
    wait "$pid" || status=$?
    quillcast_statuses[$pid]=$status
}

# end_quillcast SIGNAL [PID]: Quillcast still runs, and ends by that signal when sent it.
end_quillcast() {
    local pid=${2:-$quillcast_pid}
    quillcast_runs "$pid" || {
        wait_for_quillcast "$pid"
        fail "Quillcast ($pid) had already ended, with status $status, before SIG$1"
    }
    kill -"$1" "$pid"
    wait_for_quillcast "$pid"
    [ "$status" -eq $((128 + $(kill -l "$1"))) ] ||
        fail "after SIG$1 Quillcast ($pid) ended with status $status, not by the signal"
}

# no_sanitizer_report LOG: no address, leak or undefined-behaviour sanitizer wrote to LOG.
no_sanitizer_report() {
    file_lacks "$1" -E '[A-Za-z]+Sanitizer:|: runtime error: ' || {
        echo "--- $1:" >&2
        cat "$1" >&2
        fail "a sanitizer report in $1"
    }
}

# The end of every case that passed: a Quillcast left running must still run; SIGTERM then
# ends it as at a session's end, and no Quillcast wrote a sanitizer report. A program that died
# after the case's last check, or during a quiet period, fails the case here.
finish_case() {
    local pid
    for pid in "${!quillcast_logs[@]}"; do
        if [ -z "${quillcast_statuses[$pid]+ended}" ]; then
            quillcast_runs "$pid" || {
                wait_for_quillcast "$pid"
                no_sanitizer_report "${quillcast_logs[$pid]}"
                fail "Quillcast ($pid) ended with status $status before the end of the case"
            }
            end_quillcast TERM "$pid"
        fi
        no_sanitizer_report "${quillcast_logs[$pid]}"
    done
}

# quillcast_window: sets `window` to Quillcast's window as a window list finds it: by the
# instance part of WM_CLASS, mapped or not. While no error box is up, it is the main window.
quillcast_window() {
    find_windows --classname '^quillcast$'
    window=${windows%%$'\n'*}
}

# title_is TEXT: both of the main window's title properties hold TEXT.
title_is() {
    local window windows text
    quillcast_window
    [ -n "$window" ] || return 1
    window_text "$window" _NET_WM_NAME
    [ "$text" = "$1" ] || return 1
    window_text "$window" WM_NAME
    [ "$text" = "$1" ]
}

main_window_exists() {
    local window windows
    quillcast_window
    [ -n "$window" ]
}
window_mapped() {
    local windows
    find_windows --onlyvisible --classname '^quillcast$'
    [ -n "$windows" ]
}
no_window_mapped() { ! window_mapped; }
is_empty() { [ ! -s "$1" ]; }
not_empty() { [ -s "$1" ]; }

# serve PAGE: what fake-xbmc answers from now on, replaced in one step.
serve() {
    printf '%b' "$1" >"$work/reply.new"
    mv "$work/reply.new" "$work/reply.html"
}

# Clicks and typing where the main window has its controls.
click_start_stop() { xdotool mousemove --window "$1" 44 19 click 1; }
# replace_text WINDOW X Y TEXT: the text of the edit box at X,Y becomes TEXT.
replace_text() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    xdotool key ctrl+a type "$4"
}
replace_host() { replace_text "$1" 136 19 "$2"; }
replace_port() { replace_text "$1" 208 19 "$2"; }

# expected_request HOST_LINE [LINES_AFTER_HOST]: the bytes of one request.
expected_request() {
    printf 'GET /xbmcCmds/xbmcHttp?command=getcurrentlyplaying HTTP/1.0\r\n'
    printf 'Host: %s\r\n' "$1"
    printf '%s' "${2:-}"
    printf 'Keep-Alive: 300\r\nConnection: keep-alive\r\n'
    printf 'User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n\r\n'
}

# requests_all_equal EXPECTED RECORD: the record is one or more copies of EXPECTED, no more.
requests_all_equal() {
    local size total i
    size=$(stat -c %s "$1")
    total=$(stat -c %s "$2")
    ((total > 0 && total % size == 0)) || return 1
    for ((i = 0; i < total / size; i++)); do cat "$1"; done | cmp -s - "$2"
}

readonly song_page='<html>\n<li>Filename:smb://mediabox/music/Band - Song.mp3\n<li>PlayStatus:Playing\n<li>Title:Song\n<li>Artist:Band\n<li>Album:Album\n</html>\n'
# What fake-xbmc serves when given no reply file.
readonly built_in_title='Nina Simone - Sinnerman'

# --- The cases -----------------------------------------------------------------------------

case_title() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast

    wait_for 10000 "the title shows artist and title" title_is "Band - Song"
    window_mapped || fail "the window is not mapped"

    serve '<html>\n<li>Filename:smb://mediabox/music/Other Band - Other Song.mp3\n<li>PlayStatus:Playing\n</html>\n'
    wait_for 10000 "the title shows the bare file name" title_is "Other Band - Other Song"

    serve '<html>\n<li>Title:Only A Title  \n</html>\n'
    wait_for 10000 "the title shows the title alone, blanks kept" title_is "Only A Title  "

    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    wait_for 10000 "the title falls back to the product name" title_is "Quillcast"
}

# A reader that follows the title's changes sees one change per song, and none while one song
# plays, though the page is read line by line.
case_one_write_per_change() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast

    wait_for 10000 "the main window exists" main_window_exists
    local window windows
    quillcast_window
    # Both title properties: each is a write that a reader of it sees.
    xprop -spy -id "$window" -notype _NET_WM_NAME WM_NAME >"$work/titles" 2>&1 &
    started+=($!)
    wait_for 10000 "the title shows artist and title" title_is "Band - Song"
    local property
    for property in _NET_WM_NAME WM_NAME; do
        wait_for 10000 "the reader has seen $property" \
            grep -qx "$property = \"Band - Song\"" "$work/titles"
    done
    cp "$work/titles" "$work/titles.before"
    holds_for 4000 "no title change while one song plays" cmp -s "$work/titles" "$work/titles.before"

    serve '<html>\n<li>Filename:smb://mediabox/music/Band - Next.mp3\n<li>PlayStatus:Playing\n<li>Title:Next\n<li>Artist:Band\n</html>\n'
    wait_for 10000 "the title shows the next song" title_is "Band - Next"
    holds_for 3000 "one change for the next song" true
    diff <(tail -n +"$(($(wc -l <"$work/titles.before") + 1))" "$work/titles" | sort) \
        <(printf '%s\n' 'WM_NAME = "Band - Next"' '_NET_WM_NAME = "Band - Next"') >&2 ||
        fail "the reader saw other changes than one write of each title for the next song"
}

# check_request HOST_TEXT [LINES_AFTER_HOST]: the request for that host text, to the port of
# fake-xbmc, arrives byte for byte as expected.
check_request() {
    start_x_server
    start_fake_xbmc --record "$work/requests"
    write_settings "Host=$1" "Port=$fake_port"
    start_quillcast

    wait_for 10000 "the built-in song reaches the title" title_is "$built_in_title"
    end_quillcast TERM
    expected_request "localhost:$fake_port" "${2:-}" >"$work/expected"
    requests_all_equal "$work/expected" "$work/requests" || {
        echo "expected every request to be:" >&2
        cat -A "$work/expected" >&2
        echo "received:" >&2
        cat -A "$work/requests" >&2
        fail "the requests on the wire differ"
    }
}

case_request() { check_request localhost; }

case_request_with_credentials() {
    # "user:secret" in Base64.
    check_request user:secret@localhost $'Authorization: Basic dXNlcjpzZWNyZXQ=\r\n'
}

case_no_xbmc() {
    start_x_server
    start_fake_xbmc --no-window --record "$work/requests"
    local server_port=$fake_port
    write_settings "Host=localhost" "Port=$server_port"
    start_quillcast

    wait_for 10000 "the main window exists" main_window_exists
    # Three cycles and more, without XBMC's window: the product name, and not one request.
    holds_for 3500 "no request without XBMC's window" is_empty "$work/requests"
    title_is "Quillcast" || fail "the title is not the product name without XBMC"

    # The window appears: polling starts (so the quiet time above was real polling time).
    start_fake_xbmc
    local window_pid=$fake_pid
    wait_for 10000 "requests once XBMC's window exists" not_empty "$work/requests"
    wait_for 10000 "the title follows XBMC" title_is "$built_in_title"

    # The window goes away: back to the product name, and quiet again.
    kill -TERM "$window_pid"
    wait "$window_pid" || true
    wait_for 10000 "the title returns to the product name" title_is "Quillcast"
    cp "$work/requests" "$work/requests.before"
    holds_for 3000 "no request after XBMC's window is gone" cmp -s "$work/requests" "$work/requests.before"
}

case_hide() {
    start_x_server
    start_fake_xbmc
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast hide

    wait_for 10000 "the hidden window's title shows the song" title_is "$built_in_title"
    holds_for 2000 "no window of ours is mapped" no_window_mapped
    local window windows
    quillcast_window
    xwininfo -id "$window" | grep -q 'Map State: IsUnMapped' || fail "the main window is mapped"
}

# case_session_end SIGNAL: a first run saves the defaults when the session ends.
case_session_end() {
    start_x_server
    start_quillcast

    wait_for 10000 "the main window exists" main_window_exists
    [ ! -e "$work/config/quillcast.conf" ] || fail "settings written before the session ended"
    end_quillcast "$1"
    [ "$(settings_file)" = $'[General]\nHost=localhost\nPort=80' ] ||
        fail "settings after SIG$1: $(settings_file)"
    [ "$(stat -c %a "$work/config/quillcast.conf")" = 600 ] ||
        fail "the new settings file is readable by others"
}

case_edit_and_save() {
    start_x_server
    start_fake_xbmc
    # Nothing listens on port 1: every fetch fails until the port is corrected.
    write_settings "Host=localhost" "Port=1"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    local window windows
    quillcast_window
    holds_for 2000 "nothing reaches the title while the port is wrong" title_is "Quillcast"

    # Stop, correct the port, Start.
    xdotool windowfocus --sync "$window"
    click_start_stop "$window"
    replace_port "$window" "$fake_port"
    click_start_stop "$window"
    wait_for 10000 "the corrected port reaches XBMC" title_is "$built_in_title"

    end_quillcast TERM
    [ "$(settings_file)" = $'[General]\nHost=localhost\nPort='"$fake_port" ] ||
        fail "settings after the edit: $(settings_file)"
}

case_close_while_stopped() {
    start_x_server
    write_settings "Host=localhost" "Port=80"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    local window windows
    quillcast_window
    xdotool windowfocus --sync "$window"
    click_start_stop "$window"
    # Texts never used for a request, since polling is stopped.
    replace_host "$window" "user:p@ss@kodi.lan"
    replace_port "$window" "8080"
    "$close_window" "$window"
    wait_for 10000 "Quillcast ends once its window is closed" quillcast_ended
    wait_for_quillcast
    [ "$status" -eq 0 ] || fail "closing the window ended Quillcast with status $status"
    [ "$(settings_file)" = $'[General]\nHost=user:p@ss@kodi.lan\nPort=8080' ] ||
        fail "settings after closing: $(settings_file)"
}

# error_box: sets `box` to the error box shown, or to nothing.
error_box() {
    local window windows name
    for _ in 1 2 3; do
        box=""
        find_windows --onlyvisible --name '^quillcast$'
        for window in $windows; do
            # The search ignores letter case; the box carries the executable's name exactly.
            # A window gone since the search (the box, once answered) means looking again.
            name=$(xprop -id "$window" -notype WM_NAME 2>"$work/look.err") || continue 2
            [ "$name" != 'WM_NAME = "quillcast"' ] || box=$window
        done
        return 0
    done
    fail "could not read the names of Quillcast's windows: $(cat "$work/look.err")"
}
error_box_shown() {
    local box
    error_box
    [ -n "$box" ]
}
no_error_box() { ! error_box_shown; }
main_window_shown() { title_is "Quillcast" && window_mapped; }

case_bad_port() {
    start_x_server
    # A number, as QSettings writes one: not a string.
    write_settings 'Host=kodi.example' 'Port=@Variant(\0\0\0\x2\0\0\0P)'
    start_quillcast

    wait_for 10000 "the error box appears" error_box_shown
    local box
    error_box
    xdotool windowfocus --sync "$box"
    xdotool key Return
    wait_for 10000 "the box closes once answered" no_error_box
    wait_for 10000 "the main window runs after the box" main_window_shown

    end_quillcast TERM
    [ "$(settings_file)" = $'[General]\nHost=kodi.example\nPort=80' ] ||
        fail "settings after the error: $(settings_file)"
}

# exits_for_want_of_display REASON ENVIRONMENT...: Quillcast, started with the environment
# changed as `env ENVIRONMENT...` changes it, ends at once with status 1, having written one
# line on standard error that gives REASON, and nothing else.
no_displays=0
exits_for_want_of_display() {
    local reason=$1 log="$work/no-display.$((++no_displays))"
    local expected="Quillcast needs an X11 display (on Wayland, XWayland): $reason"$'\n'
    shift
    XDG_CONFIG_HOME="$work/config" env "$@" "$quillcast" >"$log.out" 2>"$log" &
    quillcast_pid=$!
    started+=("$quillcast_pid")
    quillcast_logs[$quillcast_pid]=$log
    wait_for 10000 "Quillcast without a display ($*) ends" quillcast_ended
    wait_for_quillcast
    [ "$status" -eq 1 ] && is_empty "$log.out" &&
        [ "$(cat "$log" && printf x)" = "${expected}x" ] || {
        echo "--- standard error:" >&2
        cat -A "$log" >&2
        fail "Quillcast without a display ($*) ended with status $status, not with the reason alone"
    }
}

# Without a display, or with one that will not take it, Quillcast says so and ends: Qt alone
# would abort with advice to reinstall.
case_no_display() {
    exits_for_want_of_display "DISPLAY is not set" -u DISPLAY
    exits_for_want_of_display "DISPLAY is not set" DISPLAY=
    exits_for_want_of_display "cannot connect to DISPLAY :nowhere" DISPLAY=:nowhere

    # A server that takes only clients that show its cookie: its reason comes along.
    : >"$work/cookie"
    xauth -q -f "$work/cookie" add :0 . "$(mcookie)"
    start_x_server -auth "$work/cookie"
    local refusal="Authorization required, but no authorization protocol specified"
    exits_for_want_of_display "cannot connect to DISPLAY $DISPLAY ($refusal)" \
        XAUTHORITY="$work/no-cookie"
    # With the cookie, the same server takes Quillcast.
    export XAUTHORITY="$work/cookie"
    start_quillcast
    wait_for 10000 "with the cookie, the window is mapped" window_mapped
}

# The cases of the outputs besides the title.
source "$(dirname "${BASH_SOURCE[0]}")/outputs.sh"
source "$(dirname "${BASH_SOURCE[0]}")/kodi.sh"
source "$(dirname "${BASH_SOURCE[0]}")/slowpeers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/kodi-tcp.sh"
source "$(dirname "${BASH_SOURCE[0]}")/covers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/overlay.sh"
source "$(dirname "${BASH_SOURCE[0]}")/discord.sh"
source "$(dirname "${BASH_SOURCE[0]}")/coverlookup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/controls.sh"
source "$(dirname "${BASH_SOURCE[0]}")/settings.sh"
source "$(dirname "${BASH_SOURCE[0]}")/tray.sh"

# case_window_answers_while_kodi_is_silent SILENT_PORT PING_WINDOW: Kodi asked directly on a
# machine that never answers the connect (a loopback port whose queue is full). Each cycle gives
# the connect up at its limit of 3 s, and meanwhile the window still answers the window manager's
# pings within that limit (and the moment it takes to see the ping once the cycle ends).
case_window_answers_while_kodi_is_silent() {
    local silent_port=$1 ping_window=$2 longest
    start_x_server
    "$silent_port" >"$work/silent-port" &
    started+=($!)
    wait_for 10000 "silent-port prints its port" grep -qs '^[0-9][0-9]*$' "$work/silent-port"
    write_settings "Host=kodi://127.0.0.1" "Port=$(head -n1 "$work/silent-port")"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    local window windows
    quillcast_window
    # Eight seconds take in two cycles and the pauses between them.
    longest=$("$ping_window" "$window" 8 3500) ||
        fail "the window left a ping unanswered for longer than the limit"
    echo "longest wait for the answer to a ping: $longest ms"
    title_is "Quillcast" || fail "the title is not the product name"
    # Two cycles and more with the same reason: it is written once.
    [ "$(grep -c 'did not take the connection in time' "$work/quillcast.log")" -eq 1 ] ||
        fail "the reason is not written exactly once"
}

declare -F "case_$case_name" >/dev/null || fail "no such case"
"case_$case_name" "$@"
finish_case
