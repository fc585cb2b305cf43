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
         .artists == ["Band"] and .album == "Album" and .cover == null and .source == null'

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
    curl -sf --max-time 2 "$overlay_url/" | grep -q 'new EventSource("/events")' ||
        fail "no overlay page at /"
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
