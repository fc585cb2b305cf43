#!/usr/bin/env bash
# quillcast.exe under Wine, with its default settings, following a Kodi whose TCP interface
# listens on the Linux side's 127.0.0.1:9090: fake-xbmc --kodi-tcp (case "fake") or the real
# Kodi (case "real"). The title is read as X clients see it, from the window that Wine mirrors
# while it is shown. One process at a time can hold port 9090: run this under
# flock /tmp/quillcast-9090.lock.
#
# Usage: kodi-tcp-wine.sh WINE_RUN WINE_STATE QUILLCAST_EXE FAKE_XBMC fake|real
# Every process it starts is ended on the way out; every wait has a deadline.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

wine_run=$1
wine_state=$2
quillcast_exe=$3
fake_xbmc=$4
case_name=$5

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh" quillcast-wine-kodi "wine $case_name"

failure_report() {
    if [ -n "${last_title:-}" ]; then
        echo "--- the title at the last look: $last_title"
        title_is "" || true
        echo "--- the title now: $last_title"
    fi
    if [ -s "$work/quillcast.log" ]; then
        echo "--- quillcast.exe's output:"
        cat "$work/quillcast.log"
    fi
    # The real Kodi's own account, when the case started it.
    if [ -s "$work/kodi/temp/kodi.log" ]; then
        echo "--- the end of Kodi's log:"
        grep -v 'GL_EXTENSIONS' "$work/kodi/temp/kodi.log" | tail -n 40
    fi
}

# start_real_kodi, kodi_rpc, play_song_again_and_again, as the Linux program's cases use them.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/kodi.sh"
# kodi_batch, the batch that asks Kodi what plays, and process_ended.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/kodi-tcp.sh"

# The prefix and X server of this build's Windows tests.
"$wine_run" "$wine_state" --start
WINEPREFIX=$(cat "$wine_state/prefix")
shared_wine_prefix=$WINEPREFIX
DISPLAY=$(cat "$wine_state/display")
export WINEPREFIX DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

# title_is TEXT: the title of quillcast.exe's shown window, as X clients read it, is TEXT. Wine
# names the X window's class after the program. What was read stays in last_title for a
# failure's report.
title_is() {
    local windows text
    find_windows --onlyvisible --classname '^quillcast\.exe$'
    if [ -z "$windows" ]; then
        last_title="no window of quillcast.exe shown"
        return 1
    fi
    window_text "${windows%%$'\n'*}" _NET_WM_NAME
    last_title="\"$text\""
    [ "$text" = "$1" ]
}

quillcast_runs() { kill -0 "$quillcast_pid" 2>/dev/null; }
port_9090_open() {
    (exec 3<>/dev/tcp/127.0.0.1/9090) 2>/dev/null || (exec 3<>/dev/tcp/::1/9090) 2>/dev/null
}
port_9090_closed() { ! port_9090_open; }

# quillcast.exe as on a first run: no settings in the registry.
start_quillcast() {
    "$wine" reg delete 'HKCU\Software\quillcast' /f >/dev/null 2>&1 || true
    local status=0
    "$wine" reg query 'HKCU\Software\quillcast' >"$work/reg-query" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "settings are left in the registry (reg query: $status)"
    "$wine" "$quillcast_exe" >"$work/quillcast.log" 2>&1 </dev/null &
    quillcast_pid=$!
    started+=("$quillcast_pid")
    wait_for 20000 "quillcast.exe's window is shown" title_is Quillcast
}

# mark, then title_within MILLISECONDS TEXT WHAT: waits for TEXT, and says how long it took
# since the mark.
mark() { marked=$(now_ms); }
title_within() {
    wait_for "$1" "$3" title_is "$2"
    echo "$3: $(($(now_ms) - marked)) ms"
}

# Closed as its close box closes it (WM_CLOSE), quillcast.exe ends with status 0.
close_quillcast() {
    quillcast_runs || fail "quillcast.exe ended before it was closed"
    "$wine" taskkill /im quillcast.exe >/dev/null 2>&1 || fail "taskkill found no quillcast.exe"
    local deadline=$(($(now_ms) + 10000))
    while quillcast_runs && (($(now_ms) < deadline)); do sleep 0.1; done
    ! quillcast_runs || fail "quillcast.exe does not end when its window is closed"
    local status=0
    wait "$quillcast_pid" || status=$?
    [ "$status" -eq 0 ] || fail "quillcast.exe ended with status $status"
}

# log_says COUNT TEXT: that many lines of quillcast.exe's output hold TEXT.
log_says() { [ "$(grep -cF -- "$2" "$work/quillcast.log" || true)" -eq "$1" ]; }

# start_fake_kodi [OPTION...]: fake-xbmc plays Kodi's TCP interface on 127.0.0.1:9090, driven by
# the lines appended to $work/commands.
start_fake_kodi() {
    : >"$work/commands"
    fakes=$((fakes + 1))
    "$fake_xbmc" --kodi-tcp --no-window --port 9090 --commands "$work/commands" "$@" \
        >"$work/fake-xbmc.$fakes" 2>&1 &
    fake_pid=$!
    started+=("$fake_pid")
    wait_for 10000 "fake-xbmc listens on 9090" port_9090_open
}
fakes=0
tell_fake() { printf '%s\n' "$1" >>"$work/commands"; }

# batches: how many batches quillcast.exe has sent on its connection to port 9090, from the
# kernel's count of the bytes sent on that socket; fails while it holds no such connection, or
# when the bytes are not whole batches. Every Quillcast on this machine that finds no XBMC
# connects to whatever holds the port, so what the fake receives would count theirs too.
batches() {
    local info sent
    info=$(ss -Htnpi state established '( dport = :9090 )' | grep -A1 "pid=$quillcast_pid,") ||
        return 1
    sent=$(grep -o 'bytes_sent:[0-9]*' <<<"$info" | cut -d: -f2 || true)
    sent=${sent:-0}
    ((sent % ${#kodi_batch} == 0)) || return 1
    echo $((sent / ${#kodi_batch}))
}
asked() {
    local count
    count=$(batches) && ((count == $1))
}
asked_more_than() {
    local count
    count=$(batches) && ((count > $1))
}
# asking_settles QUIET LIMIT WHAT: waits until the count of batches has not grown for QUIET ms,
# for at most LIMIT ms. The count is read after the clock, so that a look delayed past the quiet
# time still sees a batch that came meanwhile.
asking_settles() {
    local quiet=$1 limit=$2 what=$3 start now since count sent
    start=$(now_ms)
    since=$start
    count=$(batches) || fail "$what: quillcast.exe holds no connection to Kodi"
    while now=$(now_ms); do
        sent=$(batches) || fail "$what: quillcast.exe holds no connection to Kodi"
        if ((sent != count)); then
            count=$sent
            since=$now
        elif ((now - since >= quiet)); then
            break
        fi
        ((now - start < limit)) || fail "$what: not so within $limit ms"
        sleep 0.05
    done
    echo "$what: after $((now - start)) ms"
}

case_fake() {
    [ -x "$fake_xbmc" ] || fail "no fake-xbmc at $fake_xbmc: build the Linux build's fake-xbmc"
    port_9090_closed || fail "something else listens on 127.0.0.1:9090"
    start_quillcast
    # Two attempts and more with no Kodi at all.
    holds_for 2500 "the title is the product name while no Kodi runs" title_is Quillcast

    start_fake_kodi --stopped
    wait_for 3000 "quillcast.exe asks once on connecting" asked 1
    holds_for 2500 "nothing is asked while nothing changes" asked 1
    title_is Quillcast || fail "the title is not the product name while nothing plays"
    mark
    tell_fake "play Band|Song"
    title_within 2000 "Band - Song" "play to the title"
    mark
    tell_fake "play Other Band|Other Song"
    title_within 2000 "Other Band - Other Song" "a track change to the title"
    local before
    before=$(batches) || fail "quillcast.exe holds no connection to Kodi"
    tell_fake pause
    wait_for 2000 "quillcast.exe asks after the pause" asked_more_than "$before"
    holds_for 1500 "a paused song keeps its text" title_is "Other Band - Other Song"
    # Resumed, and its answer in, so that only the stop's own notification can clear the title.
    before=$(batches) || fail "quillcast.exe holds no connection to Kodi"
    tell_fake resume
    wait_for 2000 "quillcast.exe asks after the resume" asked_more_than "$before"
    holds_for 1000 "a resumed song keeps its text" title_is "Other Band - Other Song"
    # Kodi follows Player.OnResume with Player.OnSpeedChanged, which alone would bring the
    # question above: Player.OnResume on its own is asked about too.
    before=$(batches) || fail "quillcast.exe holds no connection to Kodi"
    tell_fake "notify Player.OnResume"
    wait_for 2000 "quillcast.exe asks after Player.OnResume alone" asked_more_than "$before"
    holds_for 1000 "the song keeps its text after Player.OnResume alone" \
        title_is "Other Band - Other Song"
    mark
    tell_fake stop
    title_within 2000 Quillcast "stop to the title"

    mark
    tell_fake "play Band|Song"
    title_within 2000 "Band - Song" "play again to the title"

    # A storm of 10,000 notifications in a second: the song stays, quillcast.exe asks at most
    # once per 20 ms while it lasts, and not at all once it is over: nothing for 1.5 s, within
    # 15 s. On a busy machine quillcast.exe takes in the storm long after the fake wrote it, and
    # each answer waits behind the notifications before it, so the questions may pause meanwhile.
    before=$(batches) || fail "quillcast.exe holds no connection to Kodi"
    local count=$before last_ask=0 now sent
    mark
    tell_fake storm
    while now=$(now_ms) && ((now - marked < 1000 || now - marked - last_ask < 1500)); do
        ((now - marked < 15000)) || fail "the questions went on for 15 s after the storm began"
        title_is "Band - Song" || fail "the song did not stay through a storm of notifications"
        sent=$(batches) || fail "quillcast.exe's connection to Kodi broke in the storm"
        ((sent == count)) || { count=$sent && last_ask=$((now - marked)); }
        sleep 0.05
    done
    local during=$((count - before))
    echo "a storm of 10,000 notifications: $during batches over $last_ask ms"
    ((during >= 1)) || fail "nothing was asked during the storm"
    ((during <= 2 + last_ask / 20)) || fail "$during batches over $last_ask ms of a storm"
    quillcast_runs || fail "quillcast.exe ended in the storm"

    mark
    # From System.OnQuit itself: the connection closes only a second later.
    tell_fake quit
    title_within 700 Quillcast "quit to the title"
    wait_for 5000 "fake-xbmc ends after quit" port_9090_closed
    holds_for 2500 "the title is the product name while Kodi is away" title_is Quillcast

    # Kodi comes back, playing: its song within 2 s of the interface answering.
    start_fake_kodi
    mark
    title_within 2000 "Nina Simone - Sinnerman" "the interface answering to the title"

    # A Kodi that listens on ::1 alone, as some setups do, is found there through Wine's Winsock.
    mark
    tell_fake quit
    title_within 2000 Quillcast "quit to the title"
    wait_for 5000 "fake-xbmc ends after quit" port_9090_closed
    start_fake_kodi --address ::1 --stopped
    (exec 3<>/dev/tcp/127.0.0.1/9090) 2>/dev/null && fail "fake-xbmc listens on 127.0.0.1 too"
    wait_for 4000 "quillcast.exe follows the Kodi on ::1" log_says 1 \
        "following Kodi at [::1]:9090 on its TCP interface"
    mark
    tell_fake "play Band|Song"
    title_within 2000 "Band - Song" "play on ::1 to the title"

    close_quillcast
    # Its coming and its going are each said once, not once per attempt while away.
    log_says 2 "following Kodi at 127.0.0.1:9090 on its TCP interface" ||
        fail "Kodi's coming is not said exactly once each time"
    log_says 2 "Kodi at 127.0.0.1:9090 closed the connection of its TCP interface" ||
        fail "Kodi's going is not said exactly once each time"
}

case_real() {
    port_9090_closed || fail "something else listens on 127.0.0.1:9090"
    make_song "$work/first.flac" "Sigur Rós" Hoppípolla
    make_song "$work/second.flac" "Édith Piaf" "Ça ira"
    start_quillcast
    holds_for 2500 "the title is the product name while no Kodi runs" title_is Quillcast

    local began
    began=$(now_ms)
    start_real_kodi --tcp-interface
    echo "Kodi's start to its JSON-RPC answering: $(($(now_ms) - began)) ms"
    wait_for 20000 "Kodi's TCP interface takes connections" port_9090_open
    holds_for 1500 "the title is the product name while nothing plays" title_is Quillcast

    mark
    play_song_again_and_again "$work/first.flac"
    title_within 5000 "Sigur Rós - Hoppípolla" "play to the title"
    mark
    play_song_again_and_again "$work/second.flac"
    title_within 5000 "Édith Piaf - Ça ira" "a track change to the title"
    # Past the question that confirms a change, half a second after Kodi's last notification of
    # it (more such questions follow while Kodi tells the song's time as not yet moving, for 5 s
    # at most), nothing is asked while the song plays. Quiet for the confirming delay and a
    # quarter more, for the lateness of the program's timer under Wine.
    asking_settles 625 8000 "the questions about the track change stop"
    local before
    before=$(batches) || fail "quillcast.exe holds no connection to Kodi"
    holds_for 1500 "nothing is asked while the song plays" asked "$before"
    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    wait_for 2000 "quillcast.exe asks after the pause" asked_more_than "$before"
    holds_for 1500 "a paused song keeps its text" title_is "Édith Piaf - Ça ira"
    mark
    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    title_within 5000 Quillcast "stop to the title"

    mark
    play_song_again_and_again "$work/first.flac"
    title_within 5000 "Sigur Rós - Hoppípolla" "play again to the title"
    mark
    kodi_rpc Application.Quit '{}' >/dev/null || true
    title_within 5000 Quillcast "quit to the title"
    local kodi=$kodi_pid
    wait_for 30000 "Kodi ends" process_ended "$kodi"
    wait_for 10000 "Kodi's TCP interface closes" port_9090_closed

    # Kodi again: followed within 2 s of its interface answering (and a moment for the reader).
    began=$(now_ms)
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections again" port_9090_open
    echo "Kodi's restart to its TCP interface: $(($(now_ms) - began)) ms"
    mark
    wait_for 2000 "quillcast.exe follows the restarted Kodi" log_says 2 \
        "following Kodi at 127.0.0.1:9090 on its TCP interface"
    echo "the interface answering to following it: $(($(now_ms) - marked)) ms"
    mark
    play_song_again_and_again "$work/second.flac"
    title_within 5000 "Édith Piaf - Ça ira" "play after the restart to the title"

    close_quillcast
    log_says 2 "following Kodi at 127.0.0.1:9090 on its TCP interface" ||
        fail "Kodi's coming is not said exactly once each time"
    log_says 1 "Kodi at 127.0.0.1:9090 closed the connection of its TCP interface" ||
        fail "Kodi's going is not said exactly once"
    echo "--- quillcast.exe's output:"
    cat "$work/quillcast.log"
}

declare -F "case_$case_name" >/dev/null || fail "no such case"
"case_$case_name"
