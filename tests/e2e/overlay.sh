# The overlay's web server (--overlay), read with curl as a browser source would: the JSON, and
# the events across a song change. run-e2e.sh runs it in a network of its own, where the
# default port is free.

overlay_url=http://127.0.0.1:4771

# overlay_json_has JQ_FILTER: the JSON answers, and the filter holds for it.
overlay_json_has() {
    curl -sf --max-time 2 "$overlay_url/now-playing.json" >"$work/now-playing.json" &&
        jq -e "$1" "$work/now-playing.json" >/dev/null
}

# events_hold COUNT: the events followed so far hold at least COUNT objects.
events_hold() { [ "$(grep -c '^data: {' "$work/events")" -ge "$1" ]; }

# event_is N JQ_FILTER: the Nth event followed holds, and the filter holds for it, with $now
# the time in Unix milliseconds.
event_is() {
    grep '^data: ' "$work/events" | sed -n "$1p" | cut -c7- |
        jq -e --argjson now "$(now_ms)" "$2" >/dev/null
}

# first_event_is SELECTOR JQ_FILTER: of the events followed, the first for which SELECTOR holds
# is there, and the filter holds for it, with $now the time in Unix milliseconds.
first_event_is() {
    grep '^data: ' "$work/events" | cut -c7- | jq -sc "map(select($1)) | .[0] // empty" |
        jq -e --argjson now "$(now_ms)" "$2" >/dev/null
}
has_event() { grep '^data: ' "$work/events" | cut -c7- | jq -e "select($1)" >/dev/null; }

# The JSON, and an event for each change of XBMC's page with every key: a song with its place,
# the next song, its pause, and the stop. XBMC tells the place in whole seconds; the fake's page
# keeps it still, so a song that plays on past its place, as a slow machine may see it before the
# page changes, is told again with its place set right: the items follow each other all the same,
# once each.
case_overlay() {
    start_x_server
    serve '<html>\n<li>Filename:smb://mediabox/music/Song.mp3\n<li>PlayStatus:Playing\n<li>Title:Song\n<li>Artist:Band\n<li>Album:Album\n<li>Time:01:05\n<li>Duration:04:00\n</html>\n'
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast hide --overlay

    wait_for 10000 "the JSON names the song" overlay_json_has \
        '.state == "playing" and .text == "Band - Song" and .title == "Song" and
         .artists == ["Band"] and .album == "Album" and .cover == null and .source == "xbmc" and
         .position_ms == 65000 and .duration_ms == 240000 and .rate == 1 and
         (.at_ms | type == "number")'
    jq -e --argjson now "$(now_ms)" '.at_ms <= $now and .at_ms > $now - 5000' \
        "$work/now-playing.json" >/dev/null || fail "the JSON's moment: $(cat "$work/now-playing.json")"

    curl -sN --max-time 30 "$overlay_url/events" >"$work/events" 2>"$work/events.err" &
    local follower=$!
    started+=("$follower")
    wait_for 5000 "the event at connect" events_hold 1
    event_is 1 '.title == "Song" and .position_ms == 65000' || fail "the first event: $(cat "$work/events")"
    serve '<html>\n<li>Filename:smb://mediabox/music/Next.mp3\n<li>PlayStatus:Playing\n<li>Title:Next Song\n<li>Artist:Band\n<li>Time:00:10\n<li>Duration:03:00\n</html>\n'
    wait_for 10000 "the event of the next song" has_event '.title == "Next Song"'
    first_event_is '.title == "Next Song"' '. == {state: "playing", text: "Band - Next Song",
        artists: ["Band"], title: "Next Song", album: "", source: "xbmc", position_ms: 10000,
        duration_ms: 180000, rate: 1, at_ms: .at_ms, cover: null} and
        .at_ms <= $now and .at_ms > $now - 5000' ||
        fail "the first event of the next song is not the song: $(cat "$work/events")"
    serve '<html>\n<li>Filename:smb://mediabox/music/Next.mp3\n<li>PlayStatus:Paused\n<li>Title:Next Song\n<li>Artist:Band\n<li>Time:00:12\n<li>Duration:03:00\n</html>\n'
    wait_for 10000 "the event of the pause" has_event '.state == "paused"'
    first_event_is '.state == "paused"' '.title == "Next Song" and .position_ms == 12000 and
        .rate == 0 and .source == "xbmc"' || fail "the pause's event: $(cat "$work/events")"
    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    wait_for 10000 "the event of the stop" has_event '.state == "stopped"'
    first_event_is '.state == "stopped"' '. == {state: "stopped", text: "Quillcast", artists: [],
        title: "", album: "", source: null, position_ms: null, duration_ms: null, rate: 0,
        at_ms: null, cover: null}' || fail "the stop's event: $(cat "$work/events")"
    # Each item once, in their order; the same item again only with its place set right.
    [ "$(grep '^data: ' "$work/events" | cut -c7- | jq -r '"\(.state) \(.text)"' | uniq)" = \
        "$(printf '%s\n' "playing Band - Song" "playing Band - Next Song" "paused Band - Next Song" \
            "stopped Quillcast")" ] || fail "the events do not follow the page: $(cat "$work/events")"
    grep '^data: ' "$work/events" | cut -c7- | jq -se 'map(select(.state == "paused")) | length == 1' \
        >/dev/null || fail "the paused song, which keeps its place, was told more than once"
    kill "$follower"

    # The page itself, and a request that names another host.
    # Through a file: grep -q stops reading at the first match, and curl, cut short, would fail.
    curl -sf --max-time 2 "$overlay_url/" >"$work/page.html" || fail "no overlay page at /"
    grep -q 'new EventSource("/events")' "$work/page.html" || fail "/ is not the overlay page"
    local status
    status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 -H 'Host: example.com' \
        "$overlay_url/now-playing.json")
    [ "$status" = 403 ] || fail "a request for another host got $status, not 403"

    end_quillcast TERM
    [ ! -s "$work/quillcast.log" ] || fail "Quillcast wrote on standard error"
}

# The port taken by another program: one line, and the title goes on.
case_overlay_port_taken() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 4771)); s.listen(); print("ready", flush=True)
time.sleep(60)' >"$work/holder" &
    started+=($!)
    wait_for 5000 "another program holds the port" grep -qs ready "$work/holder"
    start_quillcast hide --overlay
    wait_for 10000 "the line about the port" grep -qs \
        '^quillcast: --overlay: cannot listen on 127.0.0.1:4771 (' "$work/quillcast.log"
    quillcast_window
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    [ "$(wc -l <"$work/quillcast.log")" -eq 1 ] || fail "more than one line on standard error"
    end_quillcast TERM
}

# --- The page in a real browser: headless Chromium, driven over DevTools --------------------

browser="$(dirname "${BASH_SOURCE[0]}")/overlay-browser.py"
readonly devtools_port=9222

# browser STEP ARGUMENT...: one step of overlay-browser.py on Chromium's page.
browser() { "$browser" "$devtools_port" "$@"; }

# write_kodi_reply TITLE ARTIST ALBUM [COVER_FILE]: what the fake Kodi answers from now on, the
# cover named as Kodi names a picture file; all labels empty (nothing plays) without a title.
write_kodi_reply() {
    jq -nc --arg title "$1" --arg artist "$2" --arg album "$3" --arg cover "${4:-}" '
        def shown(text): if $title == "" then "" else text end;
        [{id: 1, jsonrpc: "2.0", result: {
            "MusicPlayer.Album": shown($album), "MusicPlayer.Artist": shown($artist),
            "MusicPlayer.Cover": shown(if $cover == "" then "DefaultAlbumCover.png"
                                       else "image://\($cover | @uri)/" end),
            "MusicPlayer.Title": shown($title),
            "Player.Filename": shown("\($title).flac"),
            "Player.Filenameandpath": shown("/music/\($title).flac"),
            "VideoPlayer.Artist": "", "VideoPlayer.Episode": "", "VideoPlayer.Season": "",
            "VideoPlayer.TVShowTitle": "", "VideoPlayer.Title": ""}},
         {id: 2, jsonrpc: "2.0", result: {"Player.IsInternetStream": false,
                                          "Player.Paused": false}}]' >"$work/reply.new"
    mv "$work/reply.new" "$work/reply.json"
}

# What the page shows, as one line: the body's classes, its opacity once any fade has ended,
# the texts, and the cover's size once it has loaded (0 without one).
readonly page_shows='JSON.stringify([document.body.className,
    getComputedStyle(document.body).opacity,
    ...["title", "artists", "album"].map(id => document.getElementById(id).textContent),
    (cover => cover.hasAttribute("src") && cover.complete ? cover.naturalWidth : 0)(
        document.getElementById("cover"))])'

# page_is LINE: the page shows that (see page_shows).
page_is() {
    browser eval "$page_shows" >"$work/page" || fail "could not read the page"
    [ "$(jq -r . "$work/page")" = "$1" ]
}

# pixel_is FILE X Y "R G B A" [TOLERANCE]: each channel within TOLERANCE (0 unless given).
pixel_is() {
    local line got want i
    line=$("$browser" - pixel "$1" "$2" "$3") || fail "could not read $1"
    read -ra got <<<"$line"
    read -ra want <<<"$4"
    for i in 0 1 2 3; do
        local difference=$((got[i] - want[i]))
        ((${difference#-} <= ${5:-0})) || fail "the pixel at $2,$3 is ${got[*]}, not $4"
    done
}

# process_gone PID: that child has ended (gone, or waiting to be waited for).
process_gone() {
    local state
    process_state "$1"
    [ -z "$state" ] || [ "$state" = Z ]
}

devtools_answers() { curl -sf --max-time 2 "http://127.0.0.1:$devtools_port/json/list" >/dev/null; }

# open_overlay_in_chromium: a headless Chromium, its page on the overlay. Sets chromium_pid.
open_overlay_in_chromium() {
    chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
        --remote-debugging-port="$devtools_port" --user-data-dir="$work/chromium" about:blank \
        >"$work/chromium.log" 2>&1 &
    chromium_pid=$!
    started+=("$chromium_pid")
    wait_for 30000 "Chromium's DevTools answer" devtools_answers
    browser open "$overlay_url/" || fail "Chromium could not open the overlay"
}

end_chromium() {
    kill -TERM "$chromium_pid"
    wait_for 10000 "Chromium ends" process_gone "$chromium_pid"
    wait "$chromium_pid" || true
    ! devtools_answers || fail "Chromium's DevTools still answer after it ended"
}

# watch_for_title TITLE: the page notes the moment (Unix ms) it shows TITLE (once the old song
# has faded out; the new one then fades in), and watch_set_at the moment before the watch was
# set, so that a change made after this call is never measured shorter than it took. It marks
# the document too, which a reload would lose.
watch_for_title() {
    watch_set_at=$(now_ms)
    browser eval "window.__marker = 1;
        window.__shown = new Promise(resolve => {
            const look = () => document.getElementById('title').textContent === $(jq -n --arg t "$1" '$t')
                ? resolve(Date.now()) : setTimeout(look, 10);
            look();
        }); 0" >/dev/null || fail "could not set the watch"
}

# title_shown_within_a_second WHAT [FROM]: the title that watch_for_title waits for showed
# within a second of FROM (Unix ms), or of the watch, in the same document.
title_shown_within_a_second() {
    local shown took
    shown=$(browser eval 'Promise.race([window.__shown,
        new Promise(r => setTimeout(() => r(-1), 5000))])') || fail "could not read the watch"
    ((shown >= 0)) || fail "$1 did not reach the page in five seconds"
    took=$((shown - ${2:-$watch_set_at}))
    echo "$1 showed on the page after $took ms"
    ((took <= 1000)) || fail "$1 took $took ms to show, more than a second"
    [ "$(browser eval 'window.__marker')" = 1 ] || fail "the page was loaded again"
}

# The page in Chromium as OBS's browser source shows it: the song, its cover, the rest clear;
# the next song through the events in the same document within a second; "stopped" at the end.
case_overlay_in_browser() {
    start_x_server
    "$browser" - solid-png "$work/cover.png" 64 200 40 20 || fail "could not write the cover"
    write_kodi_reply Song Band Album "$work/cover.png"
    start_fake_kodi_tcp --reply "$work/reply.json"
    start_quillcast hide --overlay
    wait_for 10000 "the JSON names the song and its cover" overlay_json_has \
        '.text == "Band - Song" and (.cover | test("^/cover/[0-9]+$"))'

    open_overlay_in_chromium
    wait_for 5000 "the page shows the song and its cover" \
        page_is '["playing","1","Song","Band","Album",64]'

    # A wide strip, as a browser source at the bottom of a scene: the cover fills the height
    # but for the gap around it, 16 px at this size.
    browser screenshot "$work/overlay.png" 800 200 || fail "no screenshot"
    pixel_is "$work/overlay.png" 0 0 "0 0 0 0"
    pixel_is "$work/overlay.png" 799 199 "0 0 0 0"
    pixel_is "$work/overlay.png" 100 100 "200 40 20 255" 3
    pixel_is "$work/overlay.png" 20 180 "200 40 20 255" 3

    # The next song, from the same document (a reload would lose the marker).
    watch_for_title "Next Song"
    write_kodi_reply "Next Song" Band "Other Album"
    kodi_command play
    title_shown_within_a_second "the next song"
    wait_for 2000 "the next song fades in" page_is '["playing","1","Next Song","Band","Other Album",0]'

    write_kodi_reply "" "" ""
    kodi_command stop
    wait_for 5000 "the page fades out once nothing plays" \
        page_is '["stopped","0","Next Song","Band","Other Album",0]'
    [ "$(browser eval 'window.__marker')" = 1 ] || fail "the page was loaded again"

    end_chromium
    end_quillcast TERM
    [ "$(cat "$work/quillcast.log")" = "$following_line" ] ||
        fail "Quillcast wrote more than that it follows Kodi: $(cat "$work/quillcast.log")"
}

# --- The real Kodi, playing at the pace of the clock: the page, the JSON, the events, Discord --

# bar_basis_points: how far the page draws its bar, in hundredths of a percent of the track
# (an hour's song moves it by one each 360 ms); -1 while the bar is hidden for want of a length.
bar_basis_points() {
    browser eval '(bar => bar.classList.contains("unknown") ? -1
        : Math.round(parseFloat(document.getElementById("bar-done").style.width) * 100))(
        document.getElementById("bar"))'
}

# bar_near_kodi: the page's bar stands within 1.1 s of where Kodi's player is in its hour. The
# two are read one after the other, so Kodi's reading may come later by as long as both took.
bar_near_kodi() {
    local began bar kodi took
    began=$(now_ms)
    bar=$(bar_basis_points) && kodi=$(kodi_time_ms) || return 1
    took=$(($(now_ms) - began))
    ((bar >= 0)) && ((bar * 360 - kodi <= 1100 && kodi - bar * 360 <= 1100 + took))
}

# overlay_json_near_kodi STATE TITLE COVER_FILTER: the JSON tells that song from Kodi in that
# state, an hour long, at the rate of its state, and where Kodi's player is within a second. The
# JSON's position is taken to the moment after Kodi was read, so it may be ahead by as long as
# that reading took.
overlay_json_near_kodi() {
    local began kodi now
    began=$(now_ms)
    kodi=$(kodi_time_ms) && now=$(now_ms) || return 1
    overlay_json_has true || return 1
    echo "Kodi's player at $kodi ms at $now; the JSON: $(cat "$work/now-playing.json")" \
        >"$work/last-look"
    jq -e "
        .state == \"$1\" and .title == \"$2\" and .artists == [\"Band\"] and
        .album == \"Album\" and .text == \"Band - $2\" and .source == \"kodi\" and
        .duration_ms == 3600000 and .rate == (if .state == \"playing\" then 1 else 0 end) and
        (.rate as \$rate | .position_ms + ($now - .at_ms) * \$rate - $kodi |
            . <= 1000 + ($now - $began) * \$rate and . >= -1000) and
        (.cover | $3)" "$work/now-playing.json" >/dev/null
}

# discord_bar_near_kodi TITLE: the last activity is that song, type Listening, whose bar
# starts and ends where Kodi's player is in its hour, within 2 s. The start is worked out from
# the moment after Kodi was read, so it may be early by as long as that reading took.
discord_bar_near_kodi() {
    local last began kodi now
    last=$(discord_frames | tail -n1)
    began=$(now_ms)
    [ -n "$last" ] && kodi=$(kodi_time_ms) && now=$(now_ms) || return 1
    jq -e --arg title "$1" --argjson kodi "$kodi" --argjson now "$now" \
        --argjson took $((now - began)) '.args.activity |
        .type == 2 and .details == $title and .state == "Band" and .timestamps != null and
        .timestamps.end - .timestamps.start == 3600000 and
        (.timestamps.start - ($now - $kodi) | . <= 2000 and . >= -2000 - $took)' \
        <<<"$last" >/dev/null
}

lines_but_discords() { quillcast_lines | grep -v -- --discord || true; }

# note_kodi_notifications: a client of Kodi's TCP interface of the test's own writes each
# notification it reads to kodi-notifications, as "UNIX_MS METHOD", from now on.
note_kodi_notifications() {
    : >"$work/kodi-notifications"
    python3 -c 'import codecs, json, socket, sys, time
kodi = socket.create_connection(("127.0.0.1", 9090))
text = codecs.getincrementaldecoder("utf-8")("replace")
decoder, pending = json.JSONDecoder(), ""
with open(sys.argv[1], "a") as out:
    print(time.time_ns() // 1000000, "connected", file=out, flush=True)
    while chunk := kodi.recv(65536):
        at = time.time_ns() // 1000000
        pending += text.decode(chunk)
        while pending := pending.lstrip():
            try:
                value, end = decoder.raw_decode(pending)
            except ValueError:
                break
            pending = pending[end:]
            if isinstance(value, dict) and "method" in value:
                print(at, value["method"], file=out, flush=True)' "$work/kodi-notifications" &
    started+=($!)
    wait_for 5000 "the test's own client reaches Kodi" grep -q connected "$work/kodi-notifications"
}

# kodi_told_since METHOD SINCE: prints when Kodi first told METHOD at SINCE (Unix ms) or later.
kodi_told_since() {
    awk -v method="$1" -v since="$2" '$2 == method && $1 >= since { print $1; found = 1; exit }
        END { exit !found }' "$work/kodi-notifications"
}

# title_shown_within_a_second_of_kodi WHAT: the title that watch_for_title waits for showed
# within a second of Kodi's Player.OnPlay after the watch was set, as note_kodi_notifications
# read it.
title_shown_within_a_second_of_kodi() {
    wait_for 5000 "Kodi tells that it plays $1" \
        eval 'kodi_told_since Player.OnPlay "$watch_set_at" >/dev/null'
    title_shown_within_a_second "$1" "$(kodi_told_since Player.OnPlay "$watch_set_at")"
}

# Quillcast with no settings follows the real Kodi, which plays at the pace of the clock: a
# song with its picture, a seek to its middle, the next song, a pause and a stop. The page in
# Chromium, the JSON, the events and Discord's activity follow each, and tell where Kodi is.
case_real_kodi_overlay_and_discord() {
    start_x_server
    "$browser" - solid-png "$work/cover.png" 64 40 160 220 || fail "could not write the cover"
    make_song "$work/Lang.flac" Band Lang Album
    metaflac "--import-picture-from=3||||$work/cover.png" "$work/Lang.flac"
    make_song "$work/Zwei.flac" Band Zwei Album
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast hide --overlay "--discord=$discord_id"
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(lines_but_discords)" = "$following_line" ]'
    curl -sN --max-time 200 "$overlay_url/events" >"$work/events" 2>"$work/events.err" &
    started+=($!)
    # Followed from before the first song, whose event the order below starts with.
    wait_for 5000 "the event at connect" events_hold 1
    open_overlay_in_chromium
    wait_for 5000 "the page is faded out while nothing plays" page_is '["stopped","0","","","",0]'

    # The page's part is timed from Kodi's notification: Kodi itself may take a while to start
    # a song on a loaded machine.
    note_kodi_notifications
    watch_for_title Lang
    play_song_again_and_again "$work/Lang.flac"
    title_shown_within_a_second_of_kodi "the song"
    wait_for 5000 "the page shows the song and its cover" \
        page_is '["playing","1","Lang","Band","Album",64]'
    # With its bar: the first activity waits the moment Kodi takes to tell the song's course.
    wait_for 5000 "Discord is shown the song" eval '[ "$(discord_frame_count)" -ge 1 ]'
    discord_frames | head -n1 | jq -e '.args.activity |
        .type == 2 and .details == "Lang" and .state == "Band" and .timestamps.end != null' \
        >/dev/null ||
        fail "the first activity: $(discord_frames)"
    # Kodi's time starts to move some 2 s after the start.
    wait_for 10000 "Kodi's position moves" eval '(($(kodi_time_ms) > 1000))'
    wait_for 2000 "the JSON tells the song where Kodi is" \
        overlay_json_near_kodi playing Lang 'test("^/cover/[0-9]+$")'
    holds_for 2000 "the page's bar moves with Kodi" bar_near_kodi
    browser screenshot "$work/overlay.png" 800 200 || fail "no screenshot"
    pixel_is "$work/overlay.png" 0 0 "0 0 0 0"
    pixel_is "$work/overlay.png" 100 100 "40 160 220 255" 3

    kodi_rpc Player.Seek '{"playerid":0,"value":{"percentage":50}}' | grep -q '"result"' ||
        fail "Kodi did not seek"
    wait_for 3000 "the page's bar jumps to the middle" eval '(($(bar_basis_points) >= 4950))'
    # Kodi may tell the old place right after a seek; a question half a second later mends it.
    wait_for 2000 "the page's bar stands where Kodi is after the seek" bar_near_kodi
    holds_for 2000 "the page's bar moves on from the middle with Kodi" bar_near_kodi
    overlay_json_near_kodi playing Lang 'test("^/cover/[0-9]+$")' ||
        fail "the JSON after the seek: $(cat "$work/now-playing.json")"
    # Within Discord's 15 s of the first update.
    wait_for 20000 "Discord's bar shows the middle" discord_bar_near_kodi Lang

    watch_for_title Zwei
    play_song_again_and_again "$work/Zwei.flac"
    title_shown_within_a_second_of_kodi "the next song"
    wait_for 5000 "the page shows the next song, without a cover" \
        page_is '["playing","1","Zwei","Band","Album",0]'
    wait_for 3000 "the JSON tells the next song where Kodi is" \
        overlay_json_near_kodi playing Zwei '. == null'
    wait_for 20000 "Discord is shown the next song" discord_bar_near_kodi Zwei

    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    wait_for 3000 "the page shows the pause" page_is '["paused","1","Zwei","Band","Album",0]'
    local paused_at
    paused_at=$(bar_basis_points)
    holds_for 2000 "the page's bar stands while paused" eval '[ "$(bar_basis_points)" = "$paused_at" ]'
    overlay_json_near_kodi paused Zwei '. == null' ||
        fail "the JSON while paused: $(cat "$work/now-playing.json")"
    wait_for 20000 "a pause clears Discord's activity" last_activity_is null

    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    wait_for 5000 "the page fades out once Kodi stops" \
        page_is '["stopped","0","Zwei","Band","Album",0]'
    overlay_json_has '.state == "stopped" and .text == "Quillcast" and .source == null and
        .position_ms == null and .cover == null' ||
        fail "the JSON once stopped: $(cat "$work/now-playing.json")"

    # Every change came as an event, in order; the seek as one of the song at its middle. Kodi,
    # stopping a paused song, may tell it playing for a moment on its way to the stop.
    grep '^data: ' "$work/events" | cut -c7- | jq -c '[.state, .title, .source]' | uniq \
        >"$work/event-states" || fail "the events are not JSON: $(cat "$work/events")"
    [ "$(head -n4 "$work/event-states" && tail -n1 "$work/event-states")" = \
        '["stopped","",null]
["playing","Lang","kodi"]
["playing","Zwei","kodi"]
["paused","Zwei","kodi"]
["stopped","",null]' ] || fail "the events went otherwise: $(cat "$work/events")"
    grep '^data: ' "$work/events" | cut -c7- |
        jq -se 'any(.[]; .title == "Lang" and .position_ms > 1790000)' >/dev/null ||
        fail "no event tells the seek to the middle: $(cat "$work/events")"

    end_chromium
    check_handshake
    discord_lines_are "$discord_reached" || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    [ "$(lines_but_discords)" = "$following_line" ] ||
        fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    still_alive_then_end
}
