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

# A refused id, twenty times over, side by side: Discord writes its close frame and ends the
# connection in one go, so the program reads both at once. Each Quillcast makes one handshake,
# writes one line, and then nothing more for 30 s.
case_discord_refused_twenty() {
    start_x_server
    local run runtime bus refused_line pids=()
    refused_line="quillcast: --discord: Discord refused the application id $discord_id (Invalid Client ID): copy the Application ID of your application from Discord's developer portal, https://discord.com/developers/applications; nothing more is sent to Discord"
    for run in {1..20}; do
        runtime="$work/runtime-$run"
        mkdir -m 700 "$runtime"
        "$1" "$runtime/discord-ipc-0" "$work/discord-$run.record" --refuse 4000 \
            >"$work/fake-discord-$run.out" 2>&1 &
        started+=($!)
    done
    for run in {1..20}; do
        wait_for 10000 "fake-discord $run listens" grep -qs '^listening$' "$work/fake-discord-$run.out"
        # A bus of its own, so that the twenty are strangers to each other.
        bus=$(dbus-daemon "--config-file=$session_bus_config" --fork --print-address=1 --print-pid=1) ||
            fail "no session bus for run $run"
        started+=("$(sed -n 2p <<<"$bus")")
        XDG_RUNTIME_DIR="$work/runtime-$run" XDG_CONFIG_HOME="$work/config-$run" \
            DBUS_SESSION_BUS_ADDRESS=$(head -n1 <<<"$bus") \
            start_quillcast_logging_to "$work/quillcast-$run.log" hide "--discord=$discord_id"
        pids+=("$quillcast_pid")
    done
    for run in {1..20}; do
        wait_for 10000 "Quillcast $run tells of the refusal" \
            grep -qF -- "--discord" "$work/quillcast-$run.log"
    done
    # told_once RUN: one connect, one handshake and one line, and nothing else, for that run.
    told_once() {
        [ "$(grep -c '^CONNECT$' "$work/discord-$1.record")" = 1 ] &&
            [ "$(grep -c '^HANDSHAKE ' "$work/discord-$1.record")" = 1 ] &&
            [ "$(grep -F -- '--discord' "$work/quillcast-$1.log")" = "$refused_line" ]
    }
    all_told_once() {
        for run in {1..20}; do
            told_once "$run" || {
                echo "run $run: $(cat "$work/discord-$run.record" "$work/quillcast-$run.log")" \
                    >"$work/last-look"
                return 1
            }
        done
    }
    holds_for 30000 "each run tried once and told once" all_told_once
}

# --discord-status chooses what follows "Listening to": the title of a song, here.
case_discord_status_chosen() {
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast_on_song_page hide "--discord=$discord_id" --discord-status=title
    wait_for 10000 "Discord is shown the song, by its title" last_activity_is \
        '{"details":"Song","state":"Band","status_display_type":2,"type":2}'
    check_handshake
}

# first_activity_of TITLE: prints the first activity sent for that song.
first_activity_of() {
    discord_frames | jq -c --arg title "$1" 'select(.args.activity.details == $title) |
        .args.activity' | head -n1
}

# first_activity_near_kodi TITLE IMAGE: the first activity of that song names IMAGE as its
# picture ("null" for none), shows the artists after "Listening to", and has a bar that spans
# the hour's song within 2 s of where Kodi's player is.
first_activity_near_kodi() {
    local first began kodi now
    first=$(first_activity_of "$1")
    began=$(now_ms)
    [ -n "$first" ] && kodi=$(kodi_time_ms) && now=$(now_ms) || return 1
    printf '%s\n' "$first" >"$work/last-look"
    jq -e --argjson image "$2" --argjson kodi "$kodi" --argjson now "$now" \
        --argjson took $((now - began)) \
        '.status_display_type == 1 and .state == "Band" and .assets.large_image == $image and
        .timestamps.end - .timestamps.start == 3600000 and
        (.timestamps.start - ($now - $kodi) | . <= 2000 and . >= -2000 - $took)' \
        <<<"$first" >/dev/null
}

# The real Kodi at the pace of the clock, with songs tagged with MusicBrainz ids: played by its
# path, its ids come with the song; from Kodi's library, with its album. Each first activity has
# the Cover Art Archive's picture of its release and its bar from the start; a song without ids
# has no picture.
case_real_kodi_discord_covers() {
    local release=1e0eee38-a9f6-49bf-84d0-45d0647799af group=a6a4f0e2-8b44-3d8e-a7a1-6f3fbe9c8d21
    local kept_release=7c2f4b1e-6d3a-4f8e-9b0c-2e5d8a1f3c47
    local kept_group=3b9d5e2a-1c4f-4a7b-8e6d-9f0a2b3c4d5e
    start_x_server
    mkdir -p "$work/loose" "$work/library"
    make_song "$work/loose/Tagged.flac" Band Tagged Album
    metaflac "--set-tag=MUSICBRAINZ_ALBUMID=$release" \
        "--set-tag=MUSICBRAINZ_RELEASEGROUPID=$group" "$work/loose/Tagged.flac"
    make_song "$work/library/Kept.flac" Band Kept "Kept Album"
    metaflac "--set-tag=MUSICBRAINZ_ALBUMID=$kept_release" \
        "--set-tag=MUSICBRAINZ_RELEASEGROUPID=$kept_group" "$work/library/Kept.flac"
    make_song "$work/loose/Plain.flac" Band Plain Album
    start_real_kodi --tcp-interface --music-source "$work/library"
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    kodi_rpc AudioLibrary.Scan "{\"directory\":\"$work/library/\"}" | grep -q '"OK"' ||
        fail "Kodi would not scan its library"
    local songs
    library_holds_kept() {
        songs=$(kodi_rpc AudioLibrary.GetSongs '{}') && printf '%s\n' "$songs" >"$work/last-look" &&
            jq -e '.result.songs | any(.label == "Kept")' <<<"$songs" >/dev/null
    }
    wait_for 20000 "Kodi's library holds the song" library_holds_kept

    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast hide "--discord=$discord_id"
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(lines_but_discords)" = "$following_line" ]'

    play_song_again_and_again "$work/loose/Tagged.flac"
    wait_for 8000 "Discord is shown the song played by its path" \
        eval '[ -n "$(first_activity_of Tagged)" ]'
    first_activity_near_kodi Tagged "\"https://coverartarchive.org/release/$release/front-500\"" ||
        fail "the first activity of the song played by its path: $(discord_frames)"
    [ "$(first_activity_of Tagged | jq -c .buttons)" = \
        "[{\"label\":\"MusicBrainz\",\"url\":\"https://musicbrainz.org/release/$release\"}]" ] ||
        fail "the button of the song played by its path: $(first_activity_of Tagged)"

    local kept_id
    kept_id=$(jq '.result.songs[] | select(.label == "Kept") | .songid' <<<"$songs")
    kodi_rpc Player.Open "{\"item\":{\"songid\":$kept_id}}" | grep -q '"OK"' ||
        fail "Kodi did not open the library's song"
    # Within Discord's 15 s of the first update, and its wait for the course.
    wait_for 22000 "Discord is shown the library's song" eval '[ -n "$(first_activity_of Kept)" ]'
    first_activity_near_kodi Kept "\"https://coverartarchive.org/release/$kept_release/front-500\"" ||
        fail "the first activity of the library's song: $(discord_frames)"

    play_song_again_and_again "$work/loose/Plain.flac"
    wait_for 22000 "Discord is shown the song without ids" eval '[ -n "$(first_activity_of Plain)" ]'
    first_activity_near_kodi Plain null ||
        fail "the first activity of the song without ids: $(discord_frames)"

    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    [ "$(lines_but_discords)" = "$following_line" ] ||
        fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}

# sleep_until UNIX_MS: returns at that moment, or at once when it has passed.
sleep_until() {
    local left=$(($1 - $(now_ms)))
    ((left <= 0)) || sleep "$((left / 1000)).$(printf %03d $((left % 1000)))"
}

# The first line of each frame, "null" for one that clears the activity.
frame_details() { discord_frames | jq -r '.args.activity.details // "null"'; }

# The real Kodi at the pace of the clock changes song by Player.Open, ten times, each after
# 16 s of quiet, when Discord takes an update at once: the first frame after each open names the
# new song within 3 s of it, and no frame names a song after the next one has started, nor
# clears the activity between them.
case_real_kodi_discord_change() {
    start_x_server
    local run
    for run in {0..10}; do make_song "$work/Song$run.flac" Band "Song $run" Album; done
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast hide "--discord=$discord_id"
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(lines_but_discords)" = "$following_line" ]'
    play_song_again_and_again "$work/Song0.flac"
    wait_for 8000 "Discord is shown the first song" eval '[ "$(frame_details | tail -n1)" = "Song 0" ]'

    local opened count delay
    for run in {1..10}; do
        sleep_until $(($(frame_moment "$(discord_frame_count)") + 16000))
        count=$(discord_frame_count)
        opened=$(now_ms)
        kodi_rpc Player.Open "{\"item\":{\"file\":\"$work/Song$run.flac\"}}" | grep -q '"OK"' ||
            fail "Kodi did not open song $run"
        # Long enough to see how late a frame came that missed its limit.
        wait_for 20000 "a frame after the change to song $run" \
            eval '(($(discord_frame_count) > count))'
        delay=$(($(frame_moment $((count + 1))) - opened))
        echo "change $run: the next frame came $delay ms after the open," \
            "naming \"$(frame_details | sed -n "$((count + 1))p")\""
        [ "$(frame_details | sed -n "$((count + 1))p")" = "Song $run" ] ||
            fail "the first frame after the change to song $run: $(discord_frames | tail -n +$((count + 1)))"
        ((delay <= 3000)) || fail "the first frame after the change to song $run came after $delay ms"
    done
    holds_for 3000 "no frame names an old song" true
    [ "$(frame_details | uniq)" = "$(printf 'Song %s\n' {0..10})" ] ||
        fail "the frames went otherwise: $(frame_details)"
    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    still_alive_then_end
}

# make_video FILE: 90 s of a small test pattern with its sound, as Kodi plays it under Xvfb.
make_video() {
    ffmpeg -loglevel error -nostdin -f lavfi -i testsrc=size=64x48:rate=5 -f lavfi \
        -i sine=frequency=440:sample_rate=44100 -t 90 -c:v mpeg4 -c:a aac "$1" ||
        fail "ffmpeg could not make $1"
}
# last_activity_has JQ_FILTER: the last frame, for this Quillcast, sets an activity for which
# the filter holds.
last_activity_has() {
    local last
    last=$(discord_frames | tail -n1)
    printf '%s\n' "$last" >"$work/last-look"
    [ -n "$last" ] && [ "$(jq -r '.args.pid' <<<"$last")" = "$quillcast_pid" ] &&
        jq -e ".args.activity | . != null and ($1)" <<<"$last" >/dev/null
}

# no_activity_after COUNT: every frame after the first COUNT clears the activity.
no_activity_after() {
    [ -z "$(discord_frames | tail -n +$(($1 + 1)) | jq -c 'select(.args.activity != null)')" ]
}

# The real Kodi at the pace of the clock, and the choices of what Discord shows: a video played
# by its path stays off Discord by default, and shows with --discord-other-video=on; the lines
# are the store's templates; a pause with keep leaves the activity without its bar; the settings
# window previews both lines; and songs turned off there clear the activity while the song plays.
case_real_kodi_discord_choices() {
    local video="$work/Test Pattern Reel.mkv"
    start_x_server
    make_video "$video"
    make_song "$work/Lang.flac" Band Lang Album
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_accessibility_bus

    start_quillcast hide "--discord=$discord_id"
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(lines_but_discords)" = "$following_line" ]'
    wait_for 5000 "Discord is reached" discord_lines_are "$discord_reached"
    play_video_again_and_again "$video"
    wait_for 10000 "the title shows the video" title_is "Test Pattern Reel"
    holds_for 5000 "by default, nothing on Discord for the video" frames_are 0
    end_quillcast TERM

    write_settings "DiscordDetails=Now: {text}" "DiscordState={album}"
    start_quillcast "--discord=$discord_id" --discord-other-video=on --discord-paused=keep
    wait_for 10000 "Discord is shown the video, in the store's words" last_activity_has \
        '.type == 3 and .details == "Now: Test Pattern Reel" and (has("state") | not)'

    play_song_again_and_again "$work/Lang.flac"
    wait_for 20000 "Discord is shown the song, in the store's words" last_activity_has \
        '.type == 2 and .details == "Now: Band - Lang" and .state == "Album" and
        .timestamps.end - .timestamps.start == 3600000'
    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    wait_for 20000 "the pause is kept, without the bar" last_activity_has \
        '.details == "Now: Band - Lang" and .state == "Paused \u00b7 Album" and
        (has("timestamps") | not)'
    kodi_rpc Player.PlayPause '{"playerid":0,"play":true}' | grep -q '"speed":1' ||
        fail "Kodi did not play on"
    wait_for 20000 "the song plays on, with its bar" last_activity_has \
        '.state == "Album" and .timestamps.end != null'

    local frames closed turned_off
    open_settings_by_menu
    # The preview of both lines, from the store's templates, and as one is typed.
    settings_window says "Now: Band - Lang" || fail "the first line's preview is not the song"
    settings_window says "Album" || fail "the second line's preview is not the album"
    settings_window type "First line" "{artist}: {title}"
    settings_window says "Band: Lang" || fail "the preview does not follow the template typed"
    settings_window click Songs
    frames=$(discord_frame_count)
    closed=$(record_count CLOSED)
    settings_window press OK
    turned_off=$(now_ms)
    settings_window gone || fail "OK left the window open"
    # The connection that showed the song goes, and with it what Discord showed.
    wait_for 15000 "songs turned off clear the activity" \
        eval '(($(record_count CLOSED) > closed)) && no_activity_after "$frames"'
    echo "cleared $(($(now_ms) - turned_off)) ms after OK"
    holds_for 5000 "nothing more for the song" no_activity_after "$frames"
    stored DiscordMusic false && stored DiscordDetails "{artist}: {title}" ||
        fail "songs are not kept off: $(settings_file)"
    check_handshake
    still_alive_then_end
}
