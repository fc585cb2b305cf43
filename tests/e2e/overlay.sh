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

case_overlay() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast hide --overlay

    wait_for 10000 "the JSON names the song" overlay_json_has \
        '.state == "playing" and .text == "Band - Song" and .title == "Song" and
         .artists == ["Band"] and .album == "Album" and .cover == null and .source == "xbmc"'

    curl -sN --max-time 30 "$overlay_url/events" >"$work/events" 2>"$work/events.err" &
    local follower=$!
    started+=("$follower")
    wait_for 5000 "the event at connect" events_hold 1
    serve "$(song_page_of "Next Song")"
    wait_for 10000 "the event of the next song" events_hold 2
    [ "$(grep '^data: ' "$work/events" | sed -n 2p | cut -c7- | jq -r .text)" = "Band - Next Song" ] ||
        fail "the second event is not the next song: $(cat "$work/events")"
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

    chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
        --remote-debugging-port="$devtools_port" --user-data-dir="$work/chromium" about:blank \
        >"$work/chromium.log" 2>&1 &
    local chromium_pid=$!
    started+=("$chromium_pid")
    wait_for 30000 "Chromium's DevTools answer" devtools_answers
    browser open "$overlay_url/" || fail "Chromium could not open the overlay"
    wait_for 5000 "the page shows the song and its cover" \
        page_is '["playing","1","Song","Band","Album",64]'

    # A wide strip, as a browser source at the bottom of a scene: the cover fills the height
    # but for the gap around it, 16 px at this size.
    browser screenshot "$work/overlay.png" 800 200 || fail "no screenshot"
    pixel_is "$work/overlay.png" 0 0 "0 0 0 0"
    pixel_is "$work/overlay.png" 799 199 "0 0 0 0"
    pixel_is "$work/overlay.png" 100 100 "200 40 20 255" 3
    pixel_is "$work/overlay.png" 20 180 "200 40 20 255" 3

    # The next song, from the same document (a reload would lose the marker). The page notes
    # the time before the change is made and when the title shows, so the span measured is
    # never shorter than the real one.
    browser eval 'window.__marker = 1;
        window.__asked = performance.now();
        window.__shown = new Promise(resolve => {
            const look = () => document.getElementById("title").textContent === "Next Song" &&
                getComputedStyle(document.body).opacity === "1"
                ? resolve(Math.round(performance.now() - window.__asked)) : setTimeout(look, 10);
            look();
        }); 0' >/dev/null || fail "could not set the watch"
    write_kodi_reply "Next Song" Band "Other Album"
    kodi_command play
    local took
    took=$(browser eval 'Promise.race([window.__shown,
        new Promise(r => setTimeout(() => r(-1), 5000))])') || fail "could not read the watch"
    ((took >= 0)) || fail "the next song did not reach the page in five seconds"
    echo "the next song showed on the page after $took ms"
    (($took <= 1000)) || fail "the next song took $took ms to show, more than a second"
    page_is '["playing","1","Next Song","Band","Other Album",0]' ||
        fail "the page shows $(cat "$work/page") for the next song"
    [ "$(browser eval 'window.__marker')" = 1 ] || fail "the page was loaded again"

    write_kodi_reply "" "" ""
    kodi_command stop
    wait_for 5000 "the page fades out once nothing plays" \
        page_is '["stopped","0","Next Song","Band","Other Album",0]'
    [ "$(browser eval 'window.__marker')" = 1 ] || fail "the page was loaded again"

    kill -TERM "$chromium_pid"
    wait_for 10000 "Chromium ends" process_gone "$chromium_pid"
    wait "$chromium_pid" || true
    ! devtools_answers || fail "Chromium's DevTools still answer after it ended"
    end_quillcast TERM
    [ "$(cat "$work/quillcast.log")" = "$following_line" ] ||
        fail "Quillcast wrote more than that it follows Kodi: $(cat "$work/quillcast.log")"
}
