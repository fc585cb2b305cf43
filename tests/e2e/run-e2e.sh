#!/usr/bin/env bash
# Runs the real Quillcast against fake-xbmc in an X server of its own, and reads Quillcast's
# window title the way other programs do, with xdotool and xprop.
#
# Usage: run-e2e.sh QUILLCAST FAKE_XBMC CLOSE_WINDOW CASE [ARGUMENT]
# Every process it starts is ended on the way out; every wait has a deadline.
set -euo pipefail

quillcast=$1
fake_xbmc=$2
close_window=$3
case_name=$4
shift 4

work=$(mktemp -d "${TMPDIR:-/tmp}/quillcast-e2e.XXXXXX")
started=()
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

cleanup() {
    local i
    # Newest first, so that the X server goes last.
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
    echo "FAIL ($case_name): $*" >&2
    if [ -s "$work/quillcast.log" ]; then
        echo "--- quillcast's output:" >&2
        cat "$work/quillcast.log" >&2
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

start_x_server() {
    # The server picks a free display number and writes it to fd 3 once it takes clients.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    started+=($!)
    wait_for 20000 "Xvfb announces its display" grep -qs '^[0-9][0-9]*$' "$work/display"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# start_fake_xbmc [OPTION...]: sets fake_port and fake_pid.
fakes=0
start_fake_xbmc() {
    local out="$work/fake-xbmc.$((++fakes))"
    "$fake_xbmc" --port 0 "$@" >"$out" 2>"$out.err" &
    fake_pid=$!
    started+=($fake_pid)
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

# start_quillcast [ARGUMENT...]: sets quillcast_pid.
start_quillcast() {
    XDG_CONFIG_HOME="$work/config" "$quillcast" "$@" >"$work/quillcast.log" 2>&1 &
    quillcast_pid=$!
    started+=($quillcast_pid)
}

# end_quillcast SIGNAL: sends it and checks that Quillcast ended by it.
end_quillcast() {
    local status=0
    kill -"$1" "$quillcast_pid"
    wait "$quillcast_pid" || status=$?
    [ "$status" -eq $((128 + $(kill -l "$1"))) ] ||
        fail "after SIG$1 Quillcast ended with status $status, not by the signal"
}

# Quillcast's windows as a window list finds them: by the instance part of WM_CLASS, mapped or
# not. While no error box is up, the one found is the main window.
quillcast_window() { xdotool search --classname '^quillcast$' 2>/dev/null | head -n1 || true; }
visible_quillcast_windows() { xdotool search --onlyvisible --classname '^quillcast$' 2>/dev/null || true; }

# window_text WINDOW PROPERTY: a text property as xprop shows it, without the quotes.
window_text() { xprop -id "$1" -notype "$2" 2>/dev/null | sed -n "s/^$2 = \"\(.*\)\"\$/\1/p"; }

# title_is TEXT: both of the main window's title properties hold TEXT.
title_is() {
    local window
    window=$(quillcast_window)
    [ -n "$window" ] && [ "$(window_text "$window" _NET_WM_NAME)" = "$1" ] &&
        [ "$(window_text "$window" WM_NAME)" = "$1" ]
}

# Ended, though not yet reaped by us.
quillcast_ended() {
    local state
    state=$(ps -o stat= -p "$quillcast_pid" || true)
    [ -z "$state" ] || [[ $state == Z* ]]
}
main_window_exists() { [ -n "$(quillcast_window)" ]; }
window_mapped() { [ -n "$(visible_quillcast_windows)" ]; }
no_window_mapped() { [ -z "$(visible_quillcast_windows)" ]; }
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
    xprop -spy -id "$(quillcast_window)" -notype _NET_WM_NAME >"$work/titles" 2>&1 &
    started+=($!)
    wait_for 10000 "the title shows artist and title" title_is "Band - Song"
    wait_for 10000 "the reader has seen the title" grep -q '"Band - Song"' "$work/titles"
    cp "$work/titles" "$work/titles.before"
    holds_for 4000 "no title change while one song plays" cmp -s "$work/titles" "$work/titles.before"

    serve '<html>\n<li>Filename:smb://mediabox/music/Band - Next.mp3\n<li>PlayStatus:Playing\n<li>Title:Next\n<li>Artist:Band\n</html>\n'
    wait_for 10000 "the title shows the next song" title_is "Band - Next"
    holds_for 3000 "one change for the next song" true
    diff <(tail -n +"$(($(wc -l <"$work/titles.before") + 1))" "$work/titles") \
        <(echo '_NET_WM_NAME = "Band - Next"') >&2 ||
        fail "the reader saw other changes than the next song's text"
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
    xwininfo -id "$(quillcast_window)" | grep -q 'Map State: IsUnMapped' ||
        fail "the main window is mapped"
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
    local window
    window=$(quillcast_window)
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
    local window status=0
    window=$(quillcast_window)
    xdotool windowfocus --sync "$window"
    click_start_stop "$window"
    # Texts never used for a request, since polling is stopped.
    replace_host "$window" "user:p@ss@kodi.lan"
    replace_port "$window" "8080"
    "$close_window" "$window"
    wait_for 10000 "Quillcast ends once its window is closed" quillcast_ended
    wait "$quillcast_pid" || status=$?
    [ "$status" -eq 0 ] || fail "closing the window ended Quillcast with status $status"
    [ "$(settings_file)" = $'[General]\nHost=user:p@ss@kodi.lan\nPort=8080' ] ||
        fail "settings after closing: $(settings_file)"
}

error_box() {
    local window
    for window in $(xdotool search --onlyvisible --name '^quillcast$' 2>/dev/null || true); do
        # The search ignores letter case; the box carries the executable's name exactly.
        if [ "$(window_text "$window" WM_NAME)" = quillcast ]; then
            echo "$window"
        fi
    done
}
error_box_shown() { [ -n "$(error_box)" ]; }
no_error_box() { [ -z "$(error_box)" ]; }
main_window_shown() { title_is "Quillcast" && window_mapped; }

case_bad_port() {
    start_x_server
    # A number, as QSettings writes one: not a string.
    write_settings 'Host=kodi.example' 'Port=@Variant(\0\0\0\x2\0\0\0P)'
    start_quillcast

    wait_for 10000 "the error box appears" error_box_shown
    local box
    box=$(error_box)
    xdotool windowfocus --sync "$box"
    xdotool key Return
    wait_for 10000 "the box closes once answered" no_error_box
    wait_for 10000 "the main window runs after the box" main_window_shown

    end_quillcast TERM
    [ "$(settings_file)" = $'[General]\nHost=kodi.example\nPort=80' ] ||
        fail "settings after the error: $(settings_file)"
}

# The cases of the outputs besides the title.
source "$(dirname "${BASH_SOURCE[0]}")/outputs.sh"
source "$(dirname "${BASH_SOURCE[0]}")/kodi.sh"
source "$(dirname "${BASH_SOURCE[0]}")/slowpeers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/kodi-tcp.sh"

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
    # Eight seconds take in two cycles and the pauses between them.
    longest=$("$ping_window" "$(quillcast_window)" 8 3500) ||
        fail "the window left a ping unanswered for longer than the limit"
    echo "longest wait for the answer to a ping: $longest ms"
    title_is "Quillcast" || fail "the title is not the product name"
    # Two cycles and more with the same reason: it is written once.
    [ "$(grep -c 'did not take the connection in time' "$work/quillcast.log")" -eq 1 ] ||
        fail "the reason is not written exactly once"
}

declare -F "case_$case_name" >/dev/null || fail "no such case"
"case_$case_name" "$@"
