# shellcheck shell=bash
# The cases of --discord-cover-lookup: the real Quillcast, fake-discord, and a fake of Apple's
# iTunes Search over real HTTPS (e2e/fake-catalogue.py) that answers as itunes.apple.com with a
# certificate of a test CA. The case runs in a network and a mount namespace of its own
# (with-own-network), where /etc/hosts and the system's CA bundle are bind-mounted over with the
# case's own: nothing changes outside, and Quillcast verifies the certificate as it always does.
# The last argument of each case is fake-discord.

catalogue_record() { printf '%s' "$work/catalogue.record"; }
# The fake makes its record as it starts: a record that is missing fails the count.
catalogue_requests() { grep -c '^REQUEST ' "$(catalogue_record)" || true; }
requests_are() { [ "$(catalogue_requests)" = "$1" ]; }
catalogue_script="$(dirname "${BASH_SOURCE[0]}")/fake-catalogue.py"
readonly catalogue_script
readonly large_cover=https://is1-ssl.mzstatic.com/image/thumb/Music/v4/ab/cd/Band/512x512bb.jpg

# make_ca NAME: a test CA and a certificate it signs for itunes.apple.com, as $work/NAME-ca.pem,
# $work/NAME-server.pem and $work/NAME-server.key.
make_ca() {
    local ca="$work/$1"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=Quillcast test CA $1" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign -keyout "$ca-ca.key" -out "$ca-ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=itunes.apple.com \
        -keyout "$ca-server.key" -out "$ca-server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:itunes.apple.com\nextendedKeyUsage=serverAuth\n' >"$ca-server.ext"
    openssl x509 -req -in "$ca-server.csr" -CA "$ca-ca.pem" -CAkey "$ca-ca.key" -CAcreateserial \
        -days 2 -extfile "$ca-server.ext" -out "$ca-server.pem" 2>/dev/null ||
        fail "could not make the certificates of $1"
}

# Here alone: itunes.apple.com is 127.0.0.1, and the system trusts the test CA and nothing else.
trust_test_ca() {
    make_ca test
    printf '127.0.0.1 localhost itunes.apple.com\n' >"$work/hosts"
    mount --bind "$work/hosts" /etc/hosts || fail "could not bind /etc/hosts"
    mount --bind "$work/test-ca.pem" /etc/ssl/certs/ca-certificates.crt ||
        fail "could not bind the CA bundle"
}

# start_catalogue ANSWER [CA]: the fake iTunes Search answering so, with the certificate of that
# CA (by default the trusted one).
start_catalogue() {
    local ca="$work/${2:-test}"
    python3 "$catalogue_script" "$ca-server.pem" "$ca-server.key" "$(catalogue_record)" "$1" \
        >"$work/catalogue.out" 2>&1 &
    started+=($!)
    wait_for 10000 "the fake catalogue listens" grep -qs '^listening$' "$work/catalogue.out"
}

# album_page TITLE ALBUM: XBMC's page of a song by Band.
album_page() {
    printf '<html>\\n<li>PlayStatus:Playing\\n<li>Title:%s\\n<li>Artist:Band\\n<li>Album:%s\\n</html>\\n' \
        "$1" "$2"
}

lookup_lines() { grep -F -- '--discord-cover-lookup' "$work/quillcast.log" || true; }

# last_assets_are JSON: the last activity's picture ("null" for none) for the song TITLE.
last_assets_are() {
    local last
    last=$(discord_frames | tail -n1)
    [ -n "$last" ] && printf '%s\n' "$last" >"$work/last-look" &&
        [ "$(jq -c --arg title "$1" 'select(.args.activity.details == $title) |
            .args.activity.assets' <<<"$last")" = "$2" ]
}

# A match: the activity goes out at once with no picture, and again with the 512-pixel cover
# within Discord's 15 s; the catalogue is asked once, by Quillcast and its version, and is told
# the artist and the album alone. The setting comes from the store.
case_cover_lookup_match() {
    trust_test_ca
    start_catalogue match
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_x_server
    serve "$(album_page Song Album)"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port" "Discord=true" \
        "DiscordApplicationId=$discord_id" "DiscordCoverLookup=true"
    start_quillcast hide

    wait_for 10000 "Discord is shown the song" last_assets_are Song null
    wait_for 20000 "Discord is shown the cover" last_assets_are Song \
        "{\"large_image\":\"$large_cover\",\"large_text\":\"Album\"}"
    local gap=$(($(frame_moment 2) - $(frame_moment 1)))
    echo "the cover came ${gap} ms after the first activity"
    ((gap >= 14900 && gap < 17000)) || fail "the cover came $gap ms after the first activity"
    [ "$(grep -E '^(REQUEST|NO-REQUEST)' "$(catalogue_record)" | sed -E 's/[0-9]+\.[0-9]+\.[0-9]+$/V/')" = \
        'REQUEST /search?term=Band+Album&media=music&entity=album&limit=10 Quillcast/V' ] ||
        fail "the catalogue was asked: $(cat "$(catalogue_record)")"
    [ "$(lookup_lines)" = "" ] || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}

# case_cover_lookup_gives_none ANSWER FAKE_DISCORD: the catalogue answers so; the song gets no
# picture, the one line of that kind of failure (if any) is written, and Quillcast goes on: the
# next song, of another album, is shown, and asked for unless the catalogue asked to wait.
case_cover_lookup_gives_none() {
    local answer=$1 ca=test line="" asked=1 asked_after=2
    local prefix="quillcast: --discord-cover-lookup:"
    case $answer in
    nomatch | nearmiss) ;;
    malformed) line="$prefix iTunes Search's answer is not its JSON; no cover from it" ;;
    huge) line="$prefix iTunes Search answered with more than 1 MiB; the answer is dropped" ;;
    silent) line="$prefix iTunes Search did not answer within 10 s; songs without a cover stay so" ;;
    429)
        line="$prefix iTunes Search asks to wait (403, 429 or 5xx); nothing is asked for 5 minutes"
        asked_after=1
        ;;
    redirect) line="$prefix iTunes Search sent the request on to an address that is not https; it is not followed" ;;
    other-ca)
        line="$prefix the certificate of itunes.apple.com does not verify; nothing is taken from it"
        ca=other asked=0 asked_after=0
        make_ca other
        ;;
    *) fail "no such answer: $answer" ;;
    esac
    trust_test_ca
    start_catalogue "$answer" "$ca"
    start_fake_discord "$2" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_x_server
    serve "$(album_page Song Album)"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    local started_at
    started_at=$(now_ms)
    start_quillcast hide "--discord=$discord_id" --discord-cover-lookup=on

    wait_for 10000 "Discord is shown the song" last_assets_are Song null
    if [ -n "$line" ]; then
        wait_for 15000 "Quillcast tells why" eval '[ -n "$(lookup_lines)" ]'
        echo "told $(($(now_ms) - started_at)) ms after the start"
    else
        wait_for 10000 "the catalogue is asked" requests_are 1
    fi
    [ "$(lookup_lines)" = "$line" ] || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    requests_are "$asked" || fail "the catalogue was asked: $(cat "$(catalogue_record)")"
    [ "$answer" != other-ca ] || grep -q '^NO-REQUEST$' "$(catalogue_record)" ||
        fail "Quillcast never reached the catalogue of the other CA"

    serve "$(album_page "Next Song" "Second Album")"
    wait_for 10000 "the title follows" title_is "Band - Next Song"
    wait_for 20000 "Discord is shown the next song, with no picture" last_assets_are "Next Song" null
    wait_for 15000 "the catalogue is asked as it should" requests_are "$asked_after"
    holds_for 1000 "nothing more is asked" requests_are "$asked_after"
    discord_frames | jq -e 'select(.args.activity.assets != null)' >/dev/null &&
        fail "a picture went to Discord: $(discord_frames)"
    [ "$(lookup_lines)" = "$line" ] || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
    file_lacks "$(catalogue_record)" '^PLAIN-REQUEST' ||
        fail "the http:// address was asked: $(cat "$(catalogue_record)")"
}

# Off unless turned on: not one request, though the catalogue answers (the case asks it itself
# at the end, and that request is the only one it saw).
case_cover_lookup_off() {
    trust_test_ca
    start_catalogue match
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_quillcast_on_song_page hide "--discord=$discord_id"
    wait_for 10000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    holds_for 3000 "the catalogue is not asked" requests_are 0
    curl -sS --max-time 10 -o /dev/null "https://itunes.apple.com/search?term=probe" ||
        fail "the fake catalogue could not be asked"
    [ "$(grep -c . "$(catalogue_record)")" = 1 ] && requests_are 1 ||
        fail "the catalogue saw: $(cat "$(catalogue_record)")"
}

# A new album every second or so, each asked for at once: the first 20 are asked, and the next
# two wait for the minute to pass.
case_cover_lookup_twenty_a_minute() {
    trust_test_ca
    start_catalogue nomatch
    start_x_server
    serve "$(album_page "Song 1" "Album 1")"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast hide "--discord=$discord_id" --discord-cover-lookup=on
    local album first_at
    for album in {1..22}; do
        serve "$(album_page "Song $album" "Album $album")"
        wait_for 10000 "the title shows song $album" title_is "Band - Song $album"
        if ((album <= 20)); then
            wait_for 5000 "album $album is asked for" requests_are "$album"
        fi
        ((album == 1)) && first_at=$(now_ms)
    done
    holds_for 3000 "no more than 20 requests" requests_are 20
    echo "22 albums in $(($(now_ms) - first_at)) ms: 20 requests"
    (($(now_ms) - first_at < 60000)) || fail "the albums took longer than a minute"
}

# A catalogue that never answers holds no one up: SIGTERM ends Quillcast at once while its
# request waits.
case_cover_lookup_ends_while_asking() {
    trust_test_ca
    start_catalogue silent
    start_quillcast_on_song_page hide "--discord=$discord_id" --discord-cover-lookup=on
    wait_for 10000 "the catalogue is asked" requests_are 1
    sleep 1
    local asked_at took
    asked_at=$(now_ms)
    end_quillcast TERM
    took=$(($(now_ms) - asked_at))
    echo "ended ${took} ms after SIGTERM, with the request under way"
    ((took < 1500)) || fail "Quillcast took $took ms to end while its request waited"
    [ "$(lookup_lines)" = "" ] || fail "Quillcast's lines: $(cat "$work/quillcast.log")"
}
