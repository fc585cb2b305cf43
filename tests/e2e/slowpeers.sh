# Cases of peers that take their time: the window answers throughout, and Stop and closing end a
# cycle at once. run-e2e.sh runs them with its helpers; they take the paths of the helper
# programs as arguments.

# Kodi's answer to Quillcast's request for a song, as its web server sends it.
readonly kodi_song_reply='HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n[{"id":1,"jsonrpc":"2.0","result":{"MusicPlayer.Artist":"Band","MusicPlayer.Title":"Song","Player.Filenameandpath":"/music/song.flac"}},{"id":2,"jsonrpc":"2.0","result":{"Player.Paused":false}}]'

# start_drip_peer DRIP_PEER INTERVAL_MS: a Kodi that sends its answer to every request one byte
# at a time. Sets drip_port.
start_drip_peer() {
    printf '%b' "$kodi_song_reply" >"$work/drip-reply"
    "$1" --interval "$2" "$work/drip-reply" >"$work/drip-peer" &
    started+=($!)
    wait_for 10000 "drip-peer prints its port" grep -qs '^[0-9][0-9]*$' "$work/drip-peer"
    drip_port=$(head -n1 "$work/drip-peer")
}

# case_window_answers_while_peer_is_slow SITUATION PING_WINDOW HELPER: for 6 s, a time that takes
# in several cycles, the window answers every _NET_WM_PING within 100 ms while Kodi, asked
# directly, drips its reply (HELPER is drip-peer), never takes the connection (silent-port), or
# has a name whose lookup never ends (the hanging-resolver library, preloaded).
case_window_answers_while_peer_is_slow() {
    local situation=$1 ping_window=$2 helper=$3 longest window
    start_x_server
    case $situation in
    drip)
        start_drip_peer "$helper" 2000
        write_settings "Host=kodi://127.0.0.1" "Port=$drip_port"
        start_quillcast
        ;;
    silent)
        "$helper" >"$work/silent-port" &
        started+=($!)
        wait_for 10000 "silent-port prints its port" grep -qs '^[0-9][0-9]*$' "$work/silent-port"
        write_settings "Host=kodi://127.0.0.1" "Port=$(head -n1 "$work/silent-port")"
        start_quillcast
        ;;
    lookup)
        write_settings "Host=kodi://media.hang.invalid" "Port=8080"
        # A sanitized build's runtime must come first unless told that it need not.
        LD_PRELOAD=$helper HANGING_RESOLVER_LOG="$work/lookups" \
            HANGING_RESOLVER_RELEASE="$work/name-server-answers" \
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" start_quillcast
        ;;
    *) fail "no such situation: $situation" ;;
    esac

    wait_for 10000 "the window is mapped" window_mapped
    quillcast_window
    longest=$("$ping_window" "$window" 6 100) ||
        fail "the window left a ping unanswered for longer than 100 ms"
    echo "longest wait for the answer to a ping: $longest ms"
    title_is "Quillcast" || fail "the title is not the product name"
    case $situation in
    drip)
        # Past Kodi's 10 s for a whole exchange, the dripping reply is given up, and why is told.
        wait_for 15000 "the overrun is reported" grep -q 'did not finish its reply in time' \
            "$work/quillcast.log"
        ;;
    lookup)
        # Every cycle gave up at its limit, and each one after the first waited for the same
        # lookup instead of starting another.
        wait_for 10000 "the cycles' limit is reported" grep -q 'did not take the connection in time' \
            "$work/quillcast.log"
        [ "$(cat "$work/lookups")" = media.hang.invalid ] ||
            fail "lookups started: $(tr '\n' ' ' <"$work/lookups")"
        # The cycles go on after a give-up. A reason that stands is written once, so the name
        # server answers for a while, that there is no such host, which a later cycle tells;
        # silent again, it lets a cycle after that give up at its limit, told a second time.
        touch "$work/name-server-answers"
        wait_for 5000 "a cycle after the give-up tells that the name server found no such host" \
            grep -q 'no host of that name was found' "$work/quillcast.log"
        rm "$work/name-server-answers"
        wait_for 10000 "a later cycle gives up at its limit too" \
            eval '(($(grep -c "did not take the connection in time" "$work/quillcast.log") == 2))'
        ;;
    esac
    quillcast_ended && fail "Quillcast ended while its peer was slow"
    end_quillcast TERM
}

# Stop while Kodi drips its reply: nothing of that cycle reaches the title, MPRIS or the
# now-playing file, though the reply would be complete within the wait. Start again, and the
# same reply, let through to its end, does reach them all: so the wait was long enough to see.
case_stop_drops_the_cycle() {
    local drip_peer=$1 window
    start_x_server
    # 227 bytes, 15 ms apart: a reply complete in about 3.5 s.
    start_drip_peer "$drip_peer" 15
    write_settings "Host=kodi://127.0.0.1" "Port=$drip_port"
    start_quillcast --now-playing-file="$work/now-playing.txt"

    wait_for 10000 "the window is mapped" window_mapped
    quillcast_window
    xdotool windowfocus --sync "$window"
    wait_for 10000 "a cycle has begun to read the reply" peer_has_sent "$drip_port"
    click_start_stop "$window"
    holds_for 5000 "nothing from the stopped cycle is published" nothing_published
    click_start_stop "$window"
    wait_for 10000 "the reply, let through, reaches the title" title_is "Band - Song"
    wait_for 2000 "... and the now-playing file" grep -qx 'Band - Song' "$work/now-playing.txt"
    wait_for 2000 "... and MPRIS" mpris_text_is "Band - Song"
    end_quillcast TERM
}
nothing_published() {
    title_is "Quillcast" && grep -qx Quillcast "$work/now-playing.txt" &&
        [ "$(playerctl -p quillcast status 2>&1)" = Stopped ]
}

# Closing the window while Kodi drips its reply ends Quillcast within 1 s, and the settings
# file holds what the boxes held.
case_close_during_a_cycle() {
    local drip_peer=$1 window closed
    start_x_server
    start_drip_peer "$drip_peer" 2000
    write_settings "Host=kodi://127.0.0.1" "Port=$drip_port"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    quillcast_window
    # A cycle is under way once the peer has a connection.
    wait_for 10000 "a cycle has connected" ss_has_connection "$drip_port"
    # Gone, the file can only come back from the save on the way out.
    rm "$work/config/quillcast.conf"
    closed=$(now_ms)
    "$close_window" "$window"
    wait_for 1000 "Quillcast ends within 1 s of its window's closing" quillcast_ended
    echo "ended $(($(now_ms) - closed)) ms after the close"
    wait_for_quillcast
    [ "$status" -eq 0 ] || fail "closing the window ended Quillcast with status $status"
    [ "$(settings_file)" = $'[General]\nHost=kodi://127.0.0.1\nPort='"$drip_port" ] ||
        fail "settings after closing: $(settings_file)"
}
ss_has_connection() { ss -Htn state established "( sport = :$1 )" | grep -q .; }
# peer_has_sent PORT: the peer on PORT has had bytes of its answer taken in.
peer_has_sent() {
    ss -Htni state established "( sport = :$1 )" | grep -q 'bytes_acked:[1-9]'
}
