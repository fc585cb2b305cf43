# shellcheck shell=bash
# The cases of --discord: the real Quillcast against fake-discord, a Discord of the tests' own
# that checks the handshake and keeps every frame with the moment it came (e2e/fake-discord.cpp).
# run-e2e.sh runs them with its helpers; the last argument is fake-discord.

readonly discord_id=1234567890
discord_record() { printf '%s' "$work/discord.record"; }

# start_fake_discord FAKE_DISCORD SOCKET [--refuse CODE]: sets discord_pid.
start_fake_discord() {
    local fake=$1 socket=$2
    shift 2
    mkdir -p "$(dirname "$socket")"
    "$fake" "$socket" "$(discord_record)" "$@" >"$work/fake-discord.out" 2>&1 &
    discord_pid=$!
    started+=("$discord_pid")
    wait_for 10000 "fake-discord listens" grep -qs '^listening$' "$work/fake-discord.out"
}

stop_fake_discord() {
    kill -TERM "$discord_pid"
    wait "$discord_pid" || fail "fake-discord ended with status $?"
}

# The JSON of each SET_ACTIVITY, and the moment it came.
discord_frames() { grep '^FRAME ' "$(discord_record)" | cut -d' ' -f3- || true; }
discord_frame_count() { discord_frames | grep -c . || true; }
frame_moment() { grep '^FRAME ' "$(discord_record)" | sed -n "$1p" | cut -d' ' -f2; }
record_count() { grep -c "^$1" "$(discord_record)" || true; }
connects_are() { [ "$(record_count CONNECT)" = "$1" ]; }
frames_are() { [ "$(discord_frame_count)" = "$1" ]; }

# last_activity_is JSON: the last frame sets that activity, for this Quillcast's process, with
# a nonce it has not used before; "null" for a frame that clears it.
last_activity_is() {
    local last
    last=$(discord_frames | tail -n1)
    [ -n "$last" ] || return 1
    [ "$(jq -c '.args.activity' <<<"$last")" = "$1" ] &&
        [ "$(jq -r '.cmd, .args.pid' <<<"$last")" = $'SET_ACTIVITY\n'"$quillcast_pid" ] &&
        [ "$(discord_frames | jq -r .nonce | sort | uniq -d)" = "" ]
}

song_activity() { printf '{"details":"%s","state":"Band","status_display_type":1,"type":2}' "$1"; }

# discord_lines_are LINE...: Quillcast's lines about Discord, in order.
discord_lines_are() {
    [ "$(grep -F -- '--discord' "$work/quillcast.log" || true)" = "$(printf '%s\n' "$@")" ]
}
readonly discord_reached='quillcast: --discord: Discord reached; it shows what plays'
readonly discord_gone='quillcast: --discord: Discord closed the connection; looking for it again every 10 s'

# The handshake names the id; the ping of the fake was answered with the same bytes.
check_handshake() {
    [ "$(grep '^HANDSHAKE ' "$(discord_record)" | sort -u)" = \
        "HANDSHAKE {\"client_id\":\"$discord_id\",\"v\":1}" ] ||
        fail "the handshakes: $(grep '^HANDSHAKE ' "$(discord_record)")"
    file_lacks "$(discord_record)" -E '^(BAD|PONG bad)' || fail "fake-discord found a fault"
    wait_for 5000 "the ping is answered" grep -q '^PONG ok$' "$(discord_record)"
}

# Play, a song change within Discord's 15 s, a pause, a stop, and the next song: each update at
# least 15 s after the last, the latest state only, and nothing for a change that Discord shows.
case_discord_follows() {
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast_on_song_page hide "--discord=$discord_id"

    wait_for 10000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"

    serve "$(song_page_of "Next Song")"
    sleep 2
    serve "$(song_page_of "Last Song")"
    wait_for 20000 "Discord is shown the latest song" last_activity_is "$(song_activity "Last Song")"
    serve "$(song_page_of "Last Song" Paused)"
    wait_for 20000 "a pause clears the activity" last_activity_is null
    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    sleep 2
    serve "$(song_page_of "Third Song")"
    wait_for 20000 "Discord is shown the next song" last_activity_is "$(song_activity "Third Song")"

    [ "$(discord_frame_count)" = 4 ] || fail "frames sent: $(discord_frames)"
    local index gap
    for index in 2 3 4; do
        gap=$(($(frame_moment "$index") - $(frame_moment $((index - 1)))))
        echo "update $index came ${gap} ms after the one before"
        ((gap >= 14900 && gap < 17000)) || fail "update $index came $gap ms after the last"
    done
    [ "$(record_count CONNECT)" = 1 ] || fail "Quillcast connected more than once"
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}

# Discord starts after Quillcast, quits, and starts again: found each time within 10 s, one line
# each way, and shown what plays again.
case_discord_started_later() {
    start_quillcast_on_song_page hide "--discord=$discord_id"
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    holds_for 2000 "nothing said while Discord is absent" is_empty "$work/quillcast.log"

    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    wait_for 11000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"

    stop_fake_discord
    wait_for 5000 "Quillcast tells that Discord went" \
        discord_lines_are "$discord_reached" "$discord_gone"
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    wait_for 11000 "Discord is found again" connects_are 2
    wait_for 2000 "Discord is shown the song again" frames_are 2
    last_activity_is "$(song_activity Song)" || fail "frames: $(discord_frames)"
    discord_lines_are "$discord_reached" "$discord_gone" "$discord_reached" ||
        fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}

# discord_found_at FAKE_DISCORD SOCKET: Quillcast finds Discord at SOCKET.
discord_found_at() {
    start_fake_discord "$1" "$2"
    start_quillcast_on_song_page hide "--discord=$discord_id"
    wait_for 10000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}

case_discord_no_runtime_dir() {
    unset XDG_RUNTIME_DIR
    export TMPDIR="$work/tmp"
    discord_found_at "$1" "$TMPDIR/discord-ipc-0"
}

case_discord_flatpak() {
    discord_found_at "$1" "$XDG_RUNTIME_DIR/app/com.discordapp.Discord/discord-ipc-0"
}

# A file that is no socket where Discord's would be is passed over.
case_discord_snap() {
    : >"$XDG_RUNTIME_DIR/discord-ipc-0"
    discord_found_at "$1" "$XDG_RUNTIME_DIR/snap.discord/discord-ipc-3"
}

# An id that Discord refuses: one line that names it, and never another try.
case_discord_refused() {
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0" --refuse 4000
    start_quillcast_on_song_page hide "--discord=$discord_id"
    wait_for 10000 "Quillcast tells of the refusal" grep -qF -- "--discord" "$work/quillcast.log"
    discord_lines_are "quillcast: --discord: Discord refused the application id $discord_id (Invalid Client ID): copy the Application ID of your application from Discord's developer portal, https://discord.com/developers/applications; nothing more is sent to Discord" ||
        fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    holds_for 12000 "no other try" connects_are 1
    [ "$(discord_frame_count)" = 0 ] || fail "an activity was sent: $(discord_frames)"
    title_is "Band - Song" || fail "the title does not show the song"
}
