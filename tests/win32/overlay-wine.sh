#!/usr/bin/env bash
# quillcast.exe under Wine with --overlay, following a Kodi whose TCP interface listens on the
# Linux side's 127.0.0.1:9090 (the Linux build's fake-xbmc --kodi-tcp, which names a picture
# file that Wine's Z: drive reaches). Read from the Linux side with curl, as a browser source on
# another program's side would: the JSON, the events across a song change, and the cover. One
# process at a time can hold port 9090: run this under flock /tmp/quillcast-9090.lock.
#
# Usage: overlay-wine.sh WINE_RUN WINE_STATE QUILLCAST_EXE FAKE_XBMC
# Every process it starts is ended on the way out; every wait has a deadline.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

wine_run=$1
wine_state=$2
quillcast_exe=$3
fake_xbmc=$4

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh" quillcast-wine-overlay "wine overlay"

failure_report() {
    if [ -s "$work/quillcast.log" ]; then
        echo "--- quillcast.exe's output:"
        cat "$work/quillcast.log"
    fi
    if [ -e "$work/now-playing.json" ]; then
        echo "--- the JSON read last ($(stat -c %s "$work/now-playing.json") bytes):"
        cat "$work/now-playing.json"
        echo
    fi
    if [ -s "$work/events" ]; then
        echo "--- the events followed:"
        cat "$work/events"
    fi
}

# overlay_json_has, events_hold and write_kodi_reply, as the Linux program's cases use them.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/overlay.sh"

"$wine_run" "$wine_state" --start
WINEPREFIX=$(cat "$wine_state/prefix")
shared_wine_prefix=$WINEPREFIX
DISPLAY=$(cat "$wine_state/display")
export WINEPREFIX DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

quillcast_runs() { kill -0 "$quillcast_pid" 2>/dev/null; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_closed() { ! port_open "$1"; }

[ -x "$fake_xbmc" ] || fail "no fake-xbmc at $fake_xbmc: build the Linux build's fake-xbmc"
port_closed 9090 || fail "something else listens on 127.0.0.1:9090"

# A port free on the Linux side, which Wine's Winsock shares.
overlay_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
overlay_url=http://127.0.0.1:$overlay_port

# The picture, and the name Wine's programs know it by.
printf '\x89PNG\r\n\x1a\nnot really a picture, but bytes to serve as they are' >"$work/cover.png"
cover_for_windows="Z:${work//\//\\}\\cover.png"
write_kodi_reply Song Band Album "$cover_for_windows"
: >"$work/commands"
"$fake_xbmc" --kodi-tcp --no-window --port 9090 --commands "$work/commands" \
    --reply "$work/reply.json" >"$work/fake-xbmc.log" 2>&1 &
started+=($!)
wait_for 10000 "fake-xbmc listens on 9090" port_open 9090
tell_fake() { printf '%s\n' "$1" >>"$work/commands"; }

# As on a first run: no settings in the registry, so it looks for Kodi on 9090.
"$wine" reg delete 'HKCU\Software\quillcast' /f >/dev/null 2>&1 || true
"$wine" "$quillcast_exe" "--overlay=127.0.0.1:$overlay_port" >"$work/quillcast.log" 2>&1 \
    </dev/null &
quillcast_pid=$!
started+=("$quillcast_pid")

wait_for 20000 "the JSON names the song and its cover" overlay_json_has \
    '.state == "playing" and .text == "Band - Song" and .title == "Song" and
     .artists == ["Band"] and .album == "Album" and .source == "kodi" and
     (.cover | test("^/cover/[0-9]+$"))'
cover=$(jq -r .cover "$work/now-playing.json")
curl -sf --max-time 2 "$overlay_url$cover" >"$work/served-cover" || fail "no picture at $cover"
cmp -s "$work/served-cover" "$work/cover.png" || fail "the picture at $cover is not the file's"

curl -sN --max-time 30 "$overlay_url/events" >"$work/events" 2>"$work/events.err" &
follower=$!
started+=("$follower")
wait_for 5000 "the event at connect" events_hold 1
write_kodi_reply "Next Song" Band "Other Album"
tell_fake play
wait_for 5000 "the event of the next song" events_hold 2
[ "$(grep '^data: ' "$work/events" | sed -n 2p | cut -c7- | jq -r '[.text, .cover] | @tsv')" = \
    $'Band - Next Song\t' ] || fail "the second event is not the next song without a picture"
write_kodi_reply "" "" ""
tell_fake stop
wait_for 5000 "the event of the stop" events_hold 3
[ "$(grep '^data: ' "$work/events" | sed -n 3p | cut -c7- | jq -r .state)" = stopped ] ||
    fail "the third event is not the stop"
overlay_json_has '.state == "stopped"' || fail "the JSON does not say stopped"
kill "$follower"

# Closed as its close box closes it (WM_CLOSE), quillcast.exe ends with status 0 and frees the
# port.
quillcast_runs || fail "quillcast.exe ended before it was closed"
"$wine" taskkill /im quillcast.exe >/dev/null 2>&1 || fail "taskkill found no quillcast.exe"
wait_for 10000 "quillcast.exe ends when its window is closed" eval '! quillcast_runs'
status=0
wait "$quillcast_pid" || status=$?
[ "$status" -eq 0 ] || fail "quillcast.exe ended with status $status"
port_closed "$overlay_port" || fail "the overlay's port is still open after quillcast.exe ended"
