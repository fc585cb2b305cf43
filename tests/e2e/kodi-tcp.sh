# Cases of Kodi's TCP interface, JSON-RPC on 127.0.0.1:9090. run-e2e.sh runs them with its
# helpers (and kodi.sh's); a case that starts the real Kodi runs under
# flock /tmp/quillcast-9090.lock, since one process at a time can hold that port.

# Quillcast's batch, as it sends it on the TCP interface.
kodi_batch='[{"jsonrpc":"2.0","id":1,"method":"XBMC.GetInfoLabels","params":{"labels":["MusicPlayer.Title","MusicPlayer.Artist","VideoPlayer.Title","VideoPlayer.TVShowTitle","VideoPlayer.Season","VideoPlayer.Episode","VideoPlayer.Artist","Player.Filename","Player.Filenameandpath","MusicPlayer.Album","MusicPlayer.Cover"]}},{"jsonrpc":"2.0","id":2,"method":"XBMC.GetInfoBooleans","params":{"booleans":["Player.Paused","Player.IsInternetStream"]}}]'

tcp_port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Ended, though not yet reaped by us.
process_ended() {
    local state
    state=$(ps -o stat= -p "$1" || true)
    [ -z "$state" ] || [[ $state == Z* ]]
}

# collect FD MILLISECONDS FILE: appends to FILE what arrives on FD for that long, or until the
# peer closes the connection.
collect() {
    local status=0
    timeout "$(($2 / 1000)).$(printf '%03d' $(($2 % 1000)))" cat <&"$1" >>"$3" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || fail "cannot read from descriptor $1"
}

# values FILE: the JSON values of a stream written back to back, one per line.
values() { jq -c . "$1"; }

# fake-xbmc --kodi-tcp writes what Kodi 20.1 writes on its TCP interface: the same answer to the
# batch while nothing plays, byte for byte, and, for play, pause, resume, stop and quit, only
# notifications that Kodi wrote too, in the order Kodi wrote them.
case_fake_kodi_tcp_writes_as_kodi() {
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    sox -n -r 44100 -c 2 --comment "TITLE=Song" --add-comment "ARTIST=Band" "$work/song.ogg" \
        synth 30 sine 440 vol 0.1
    : >"$work/commands"
    start_fake_xbmc --kodi-tcp --no-window --stopped --commands "$work/commands"
    local fake=$fake_pid
    exec 5<>/dev/tcp/127.0.0.1/9090 6<>"/dev/tcp/127.0.0.1/$fake_port"

    printf '%s' "$kodi_batch" >&5
    printf '%s' "$kodi_batch" >&6
    collect 5 1000 "$work/kodi-answer"
    collect 6 1000 "$work/fake-answer"
    [ -s "$work/kodi-answer" ] || fail "Kodi did not answer the batch"
    cmp -s "$work/kodi-answer" "$work/fake-answer" || {
        printf 'Kodi:\n%s\nfake-xbmc:\n%s\n' "$(cat "$work/kodi-answer")" \
            "$(cat "$work/fake-answer")" >&2
        fail "the answers while nothing plays differ"
    }

    # Without a sound card the song ends within a second, and starts again: a song that follows
    # another, as in a playlist.
    play_song_again_and_again "$work/song.ogg"
    collect 5 1500 "$work/kodi-stream"
    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    collect 5 500 "$work/kodi-stream"
    kodi_rpc Player.PlayPause '{"playerid":0,"play":true}' | grep -q '"speed":1' ||
        fail "Kodi did not resume"
    collect 5 500 "$work/kodi-stream"
    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    collect 5 1000 "$work/kodi-stream"
    kodi_rpc Application.Quit '{}' >/dev/null || true
    collect 5 5000 "$work/kodi-stream"

    printf 'play\npause\nresume\nstop\nquit\n' >>"$work/commands"
    collect 6 3000 "$work/fake-stream"
    values "$work/kodi-stream" >"$work/kodi-values" || fail "Kodi wrote something that is not JSON"
    values "$work/fake-stream" >"$work/fake-values" ||
        fail "fake-xbmc wrote something that is not JSON"
    local expected="Player.OnAVStart Player.OnPlay Player.OnPause Player.OnSpeedChanged Player.OnResume Player.OnSpeedChanged Player.OnStop System.OnQuit"
    [ "$(jq -r .method "$work/fake-values" | xargs)" = "$expected" ] ||
        fail "fake-xbmc wrote $(jq -r .method "$work/fake-values" | xargs)"
    # Each of the fake's values is a line of Kodi's, in the same order.
    local line=0 value found
    while IFS= read -r value; do
        found=$(tail -n +$((line + 1)) "$work/kodi-values" | grep -nxF -m1 -- "$value" | cut -d: -f1)
        [ -n "$found" ] || {
            cat "$work/kodi-values" >&2
            fail "Kodi never wrote, at that point, $value"
        }
        line=$((line + found))
    done <"$work/fake-values"

    # fake-xbmc ended of itself after quit, and cleanly; Kodi closed its connection.
    local status=0
    wait_for 5000 "fake-xbmc ends after quit" process_ended "$fake"
    wait "$fake" || status=$?
    [ "$status" -eq 0 ] || fail "fake-xbmc ended with status $status"
    grep -q '"System.OnQuit"' "$work/kodi-values" || fail "Kodi did not say that it quits"
}
