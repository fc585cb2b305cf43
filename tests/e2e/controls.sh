# The desktop's media controls: playerctl, as the desktop's widgets do, drives XBMC (fake-xbmc)
# and the real Kodi through MPRIS. run-e2e.sh runs them with its helpers, each on a private
# session bus (dbus-run-session).

# player_property NAME: a property of the MPRIS player as D-Bus hands it out ("boolean true").
player_property() {
    dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.quillcast \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player "string:$1" | sed 's/^ *variant *//'
}

# call_player METHOD: calls the method of the MPRIS player; its error, if any, goes to
# $work/call.err.
call_player() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quillcast \
        /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.Player.$1" >/dev/null 2>"$work/call.err"
}

# xbmc_commands_are COMMAND...: the commands that fake-xbmc received, in order.
xbmc_commands_are() {
    [ "$(sed -n 's|^GET /xbmcCmds/xbmcHttp?command=\([^ ]*\) HTTP/1.0\r$|\1|p' "$work/requests" |
        grep -v '^getcurrentlyplaying$')" = "$(printf '%s\n' "$@")" ]
}

# Each control of playerctl is the command of XBMC's HTTP interface that does it, sent to the
# host and port of the window; XBMC's page alone says what plays, so nothing shows as changed.
case_media_controls_xbmc() {
    start_x_server
    serve '<html>\n<li>PlayStatus:Paused\n<li>Title:Song\n<li>Artist:Band\n<li>Time:01:00\n<li>Duration:05:00\n</html>\n'
    start_fake_xbmc --reply "$work/reply.html" --record "$work/requests"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast
    wait_for 10000 "playerctl shows the song paused" mpris_status_is Paused
    [ "$(player_property CanGoNext)" = "boolean true" ] || fail "CanGoNext is not true"

    local control expected=()
    for control in play-pause play pause next previous stop "volume 0.5" "position 30" \
        "position 10+"; do
        # shellcheck disable=SC2086 # the control's words are playerctl's arguments
        playerctl -p quillcast $control 2>"$work/playerctl.err" ||
            fail "playerctl $control failed: $(cat "$work/playerctl.err")"
    done
    # Paused: play toggles XBMC's pause, and pause has nothing to do. 30 s and 1:10 of 5:00.
    expected=(Pause Pause PlayNext PlayPrev Stop "SetVolume(50)" "SeekPercentage(10)"
        "SeekPercentage(23.33)")
    xbmc_commands_are "${expected[@]}" ||
        fail "XBMC received other commands: $(grep -a 'command=' "$work/requests" | grep -v getcurrentlyplaying | tr -d '\r')"
    mpris_status_is Paused || fail "a command changed what is shown"
    title_is "Band - Song" || fail "a command changed the title"
}

# --- The real Kodi, at the pace of the clock -------------------------------------------------

# kodi_volume_is PERCENT, kodi_stopped: as Kodi itself tells it.
kodi_volume_is() {
    kodi_rpc Application.GetProperties '{"properties":["volume"]}' | jq -e ".result.volume == $1" \
        >/dev/null
}
# mpris_volume_is VOLUME: MPRIS tells this volume, to two decimals.
mpris_volume_is() {
    [ "$(playerctl -p quillcast volume 2>/dev/null | awk '{ printf "%.2f", $1 }')" = "$1" ]
}
kodi_stopped() { kodi_rpc Player.GetActivePlayers '{}' | jq -e '.result == []' >/dev/null; }
# kodi_time_near MILLISECONDS SINCE: Kodi's music player is within a second of MILLISECONDS as
# of SINCE (from now_ms), moving on at the pace of the clock since. Kodi 20.1 tells the time
# before a seek for a moment after it answered.
kodi_time_near() {
    local time moved=$(($(now_ms) - $2))
    time=$(kodi_time_ms) && ((time >= $1 - 1000 && time <= $1 + 1000 + moved))
}
# kodi_clock_stands and kodi_clock_moves: Kodi's time over a second and a half. A pause lets the
# sound already handed to PulseAudio play out: some 100 ms more were seen.
kodi_clock_stands() {
    local before after
    before=$(kodi_time_ms) && sleep 1.5 && after=$(kodi_time_ms) || return 1
    echo "Kodi's time went from $before to $after ms in 1.5 s" >&2
    ((after - before <= 300))
}
kodi_clock_moves() {
    local before after
    before=$(kodi_time_ms) && sleep 1.5 && after=$(kodi_time_ms) || return 1
    echo "Kodi's time went from $before to $after ms in 1.5 s" >&2
    ((after - before >= 1000))
}

# control CONTROL...: playerctl sends it, and Kodi took it (playerctl exits 0 only then).
control() {
    playerctl -p quillcast "$@" 2>"$work/playerctl.err" ||
        fail "playerctl $* failed: $(cat "$work/playerctl.err")"
}

# case_media_controls_real_kodi PING_WINDOW: a playlist of three songs on the real Kodi, followed
# on its TCP interface, driven by playerctl; then commands once Kodi plays nothing and once it
# has gone, each refused with a D-Bus error that says why, while the window answers every ping
# within 100 ms and shows nothing as changed.
case_media_controls_real_kodi() {
    local ping_window=$1 song playlist="" before after window windows
    start_x_server
    for song in One Two Three; do
        make_song "$work/$song.flac" Band "$song"
        playlist+="${playlist:+,}{\"file\":\"$work/$song.flac\"}"
    done
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_quillcast
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(quillcast_lines)" = "$following_line" ]'

    kodi_rpc Playlist.Clear '{"playlistid":0}' | grep -q '"OK"' || fail "Kodi kept its playlist"
    kodi_rpc Playlist.Add "{\"playlistid\":0,\"item\":[$playlist]}" | grep -q '"OK"' ||
        fail "Kodi did not take the playlist"
    kodi_rpc Player.Open '{"item":{"playlistid":0,"position":0}}' | grep -q '"OK"' ||
        fail "Kodi did not play the playlist"
    wait_for 10000 "the title shows the first song" title_is "Band - One"
    wait_for 10000 "Kodi's position moves" eval '(($(kodi_time_ms) > 1000))'
    [ "$(player_property CanGoNext)" = "boolean true" ] || fail "CanGoNext is not true"

    control play-pause
    kodi_clock_stands || fail "Kodi's clock goes on after play-pause"
    wait_for 5000 "MPRIS shows the song paused" mpris_status_is Paused
    control play-pause
    kodi_clock_moves || fail "Kodi's clock stands after the second play-pause"
    wait_for 5000 "MPRIS shows the song playing" mpris_status_is Playing

    control next
    wait_for 10000 "the title follows to the second song" title_is "Band - Two"
    # Kodi tells a new song's length a moment after its name; it can be sought in before that.
    [ "$(player_property CanSeek)" = "boolean true" ] ||
        fail "CanSeek is not true as the second song starts"
    # Kodi starts a song again when asked for the one before more than 3 s into it.
    wait_for 10000 "Kodi's position moves" eval '(($(kodi_time_ms) > 0))'
    control position 0
    control previous
    wait_for 10000 "the title follows back to the first song" title_is "Band - One"

    wait_for 10000 "Kodi's position moves" eval '(($(kodi_time_ms) > 1000))'
    local asked
    asked=$(now_ms)
    control position 30
    wait_for 3000 "Kodi's time within a second of 30 s" kodi_time_near 30000 "$asked"
    wait_for 5000 "MPRIS follows Kodi after the seek" mpris_near_kodi
    before=$(mpris_position_ms)
    asked=$(now_ms)
    control position 10+
    wait_for 3000 "Kodi's time within a second of 10 s on" kodi_time_near $((before + 10000)) "$asked"

    # A property's write is answered at once: the command goes out after it. MPRIS shows the
    # volume Kodi tells, so a step down goes from there.
    control volume 0.5
    wait_for 3000 "Kodi's volume is 50" kodi_volume_is 50
    wait_for 3000 "MPRIS shows Kodi's volume" mpris_volume_is 0.50
    control volume 0.1-
    wait_for 3000 "Kodi's volume is 40" kodi_volume_is 40
    wait_for 3000 "MPRIS shows Kodi's new volume" mpris_volume_is 0.40

    control stop
    wait_for 5000 "Kodi stops" kodi_stopped
    wait_for 5000 "MPRIS shows that nothing plays" mpris_status_is Stopped
    wait_for 5000 "the title shows that nothing plays" title_is "Quillcast"

    # Kodi plays nothing, then is gone: each command is refused with why, at once.
    wait_for 10000 "the window is mapped" window_mapped
    quillcast_window
    "$ping_window" "$window" 6 100 >"$work/ping" 2>&1 &
    local pinging=$!
    call_player Next && fail "Next succeeded while Kodi plays nothing"
    grep -q 'Kodi at 127.0.0.1:9090 plays nothing, so Player.GoTo has nothing to act on' \
        "$work/call.err" || fail "the error does not say why: $(cat "$work/call.err")"
    kodi_rpc Application.Quit '{}' >/dev/null || true
    wait_for 10000 "Kodi's TCP interface is gone" eval '! tcp_port_open 9090'
    wait_for 5000 "Quillcast sees Kodi gone" eval '[ "$(player_property CanControl)" = "boolean false" ]'
    call_player PlayPause && fail "PlayPause succeeded while Kodi is gone"
    grep -q 'no media center is followed now' "$work/call.err" ||
        fail "the error does not say why: $(cat "$work/call.err")"
    wait "$pinging" || fail "the window left a ping unanswered for longer than 100 ms: $(cat "$work/ping")"
    echo "longest wait for the answer to a ping: $(cat "$work/ping") ms"
    title_is "Quillcast" || fail "a refused command changed the title"
    mpris_status_is Stopped || fail "a refused command changed what MPRIS shows"
    # Each refusal is written once.
    [ "$(quillcast_lines | grep -c 'plays nothing, so Player.GoTo')" = 1 ] ||
        fail "the refusal is not written once: $(quillcast_lines)"
}
