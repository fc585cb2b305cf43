# Cases of Kodi's TCP interface, JSON-RPC on 127.0.0.1:9090. run-e2e.sh runs them with its
# helpers (and kodi.sh's), each case in a network of its own, where its Kodi alone holds that
# port.

# Quillcast's batch, as it sends it on the TCP interface.
kodi_batch='[{"jsonrpc":"2.0","id":1,"method":"XBMC.GetInfoLabels","params":{"labels":["MusicPlayer.Title","MusicPlayer.Artist","VideoPlayer.Title","VideoPlayer.TVShowTitle","VideoPlayer.Season","VideoPlayer.Episode","VideoPlayer.Artist","Player.Filename","Player.Filenameandpath","MusicPlayer.Album","MusicPlayer.Cover"]}},{"jsonrpc":"2.0","id":2,"method":"XBMC.GetInfoBooleans","params":{"booleans":["Player.Paused","Player.IsInternetStream"]}},{"jsonrpc":"2.0","id":3,"method":"Player.GetProperties","params":{"playerid":0,"properties":["time","totaltime","speed"]}},{"jsonrpc":"2.0","id":4,"method":"Player.GetProperties","params":{"playerid":1,"properties":["time","totaltime","speed"]}},{"jsonrpc":"2.0","id":5,"method":"Player.GetItem","params":{"playerid":0,"properties":["albumid","musicbrainzalbumid","musicbrainzreleasegroupid","year"]}},{"jsonrpc":"2.0","id":7,"method":"Player.GetItem","params":{"playerid":1,"properties":["uniqueid","year"]}},{"jsonrpc":"2.0","id":8,"method":"Application.GetProperties","params":{"properties":["volume"]}}]'

tcp_port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Ended, though not yet reaped by us. A process table that could not be read fails the case
# (process_state) instead of passing for an ended process.
process_ended() {
    local state
    process_state "$1"
    [ -z "$state" ] || [ "$state" = Z ]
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
    # Its playlist's first song ends, on the fast null device.
    start_real_kodi --tcp-interface --fast
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    sox -n -r 44100 -c 2 --comment "TITLE=Song" --add-comment "ARTIST=Band" "$work/song.ogg" \
        synth 30 sine 440 vol 0.1
    make_song "$work/next.flac" Band "Next Song"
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
    # another, as in a playlist. Then it ends for good, and a long song, the playlist's second,
    # plays on through the pause, the resume and the stop, which a song starting again raced.
    play_song_again_and_again "$work/song.ogg"
    collect 5 1500 "$work/kodi-stream"
    kodi_rpc Playlist.Add "{\"playlistid\":0,\"item\":{\"file\":\"$work/next.flac\"}}" |
        grep -q '"OK"' || fail "Kodi did not add the long song to its playlist"
    kodi_rpc Player.SetRepeat '{"playerid":0,"repeat":"off"}' | grep -q '"OK"' ||
        fail "Kodi would not stop repeating the song"
    wait_for 10000 "Kodi plays the playlist's second song" kodi_plays_position 1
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
        found=$(tail -n +$((line + 1)) "$work/kodi-values" | grep -nxF -m1 -- "$value" | cut -d: -f1) ||
            true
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

# --- Quillcast with its defaults against fake-xbmc --kodi-tcp on port 9090 -------------------

# start_fake_kodi_tcp [OPTION...]: fake-xbmc as Kodi's TCP interface on port 9090, without a
# window, taking commands appended to $work/commands (see kodi_command).
start_fake_kodi_tcp() {
    touch "$work/commands"
    start_fake_xbmc --kodi-tcp --no-window --port 9090 --commands "$work/commands" "$@"
    [ "$fake_port" = 9090 ] || fail "fake-xbmc listens on $fake_port, not 9090"
}

# kodi_command LINE: the fake Kodi does it (within the 20 ms it takes to read its commands).
kodi_command() { printf '%s\n' "$1" >>"$work/commands"; }

# measure_until MILLISECONDS WHAT COMMAND...: like wait_for, but looks every 20 ms and sets
# measured_ms to the time it took. A try that succeeds past the limit (a look can take long)
# fails too.
measure_until() {
    local start limit=$1 what=$2
    start=$(now_ms)
    shift 2
    until "$@"; do
        (($(now_ms) - start < limit)) || fail "$what: not so within $limit ms"
        sleep 0.02
    done
    measured_ms=$(($(now_ms) - start))
    ((measured_ms <= limit)) || fail "$what: so only after $measured_ms ms, past $limit ms"
}

# Every output at once: the title, MPRIS's text and status, and the now-playing file.
outputs_are() {
    local text=$1 status=$2
    title_is "$text" && file_holds "$work/np.txt" "$text" && mpris_status_is "$status" &&
        { [ "$status" = Stopped ] || mpris_text_is "$text"; }
}

# quillcast_lines: Quillcast's lines on standard error (sanitizer reports left aside).
quillcast_lines() { grep '^quillcast: ' "$work/quillcast.log" || true; }

following_line="quillcast: following Kodi at 127.0.0.1:9090 on its TCP interface"

# still_alive_then_end: the case ends with Quillcast running, and ending cleanly on SIGTERM.
still_alive_then_end() {
    ! quillcast_ended || fail "Quillcast ended on its own"
    end_quillcast TERM
}

# kodi_tcp_follows ADDRESS: with no settings at all, Quillcast finds a Kodi listening only on
# ADDRESS (127.0.0.1, or ::1 as some setups have it) and its outputs follow each command of the
# fake Kodi within a second of it (the shell, X and D-Bus add to the program's own delay).
case_kodi_tcp_follows() {
    local address=$1
    start_x_server
    start_fake_kodi_tcp --address "$address"
    start_quillcast "--now-playing-file=$work/np.txt"

    measure_until 5000 "the song on the TCP interface reaches every output" \
        outputs_are "$built_in_title" Playing
    echo "found and followed after $measured_ms ms"
    local command text status
    while IFS=';' read -r command text status; do
        kodi_command "$command"
        measure_until 1000 "after '$command', every output shows '$text' ($status)" \
            outputs_are "$text" "$status"
        echo "'$command': every output followed within $measured_ms ms"
    done <<'ROWS'
play Ane Brun|Größer als die Nacht;Ane Brun - Größer als die Nacht;Playing
pause;Ane Brun - Größer als die Nacht;Paused
resume;Ane Brun - Größer als die Nacht;Playing
stop;Quillcast;Stopped
play Band|Again;Band - Again;Playing
ROWS
    local shown_address=$address
    [[ $address == *:* ]] && shown_address="[$address]"
    [ "$(quillcast_lines)" = "quillcast: following Kodi at $shown_address:9090 on its TCP interface" ] ||
        fail "Quillcast's lines are not the one that it follows Kodi"
    # Looked at before the end, since SIGTERM itself saves.
    [ ! -e "$work/config" ] || fail "settings were written while Quillcast ran with none"
    still_alive_then_end
}

# The position that Kodi tells reaches MPRIS: the song's length, a position that moves while it
# plays and stands while it is paused, and a seek that MPRIS readers learn of by Seeked.
case_kodi_tcp_position() {
    start_x_server
    start_fake_kodi_tcp
    watch_seeked
    start_quillcast

    wait_for 5000 "the song reaches MPRIS" mpris_status_is Playing
    mpris_length_is 619000000 || fail "the length is not 10:19: $(playerctl -p quillcast metadata mpris:length)"
    local before after
    before=$(mpris_position_ms) || fail "playerctl tells no position"
    sleep 1.5
    after=$(mpris_position_ms) || fail "playerctl tells no position"
    ((after - before >= 1200 && after - before <= 3000)) ||
        fail "in 1.5 s of play the position went from $before to $after ms"

    kodi_command "seek 300"
    wait_for 5000 "Seeked tells 5:00" seeked_last_near 300
    after=$(mpris_position_ms)
    ((after >= 300000 && after < 303000)) || fail "after the seek the position is $after ms"

    kodi_command pause
    wait_for 5000 "the song is paused" mpris_status_is Paused
    before=$(mpris_position_ms)
    sleep 1
    after=$(mpris_position_ms)
    ((before == after)) || fail "while paused the position went from $before to $after ms"
    # The confirming question after each change told the same course: one Seeked in all.
    seeked_count_is 1 || fail "not one Seeked: $(cat "$work/seeked")"
    still_alive_then_end
}

# kodi_time_ms: where Kodi's music player is, as Kodi itself tells it, in milliseconds.
kodi_time_ms() {
    kodi_rpc Player.GetProperties '{"playerid":0,"properties":["time"]}' |
        jq -e '.result.time | ((.hours * 60 + .minutes) * 60 + .seconds) * 1000 + .milliseconds'
}

# mpris_near_kodi [RATE]: MPRIS tells within a second of where Kodi says its player is, the
# position moving at RATE times the clock (1 unless given). The two are read one after the other,
# so MPRIS's reading may come later by as long as the two readings took.
mpris_near_kodi() {
    local rate=${1:-1} began kodi mpris took
    began=$(now_ms)
    kodi=$(kodi_time_ms) && mpris=$(mpris_position_ms) || return 1
    took=$(($(now_ms) - began))
    ((mpris - kodi <= 1000 + rate * took && kodi - mpris <= 1000)) || {
        echo "MPRIS tells $mpris ms where Kodi tells $kodi ms, both read within $took ms" >&2
        return 1
    }
}

# The real Kodi, playing at the pace of the clock: MPRIS tells its length and its position as
# it moves, a seek to the middle is told by Seeked, and the position stands while it is paused.
case_kodi_tcp_real_kodi_position() {
    start_x_server
    make_song "$work/Long.flac" Band Lang
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    watch_seeked
    start_quillcast
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(quillcast_lines)" = "$following_line" ]'

    play_song_again_and_again "$work/Long.flac"
    wait_for 10000 "MPRIS shows the song playing" mpris_status_is Playing
    wait_for 5000 "MPRIS shows the length, an hour" mpris_length_is 3600000000
    # Kodi's time starts to move some 2 s after the start.
    wait_for 10000 "Kodi's position moves" eval '(($(kodi_time_ms) > 1000))'
    holds_for 3000 "MPRIS follows Kodi's position while it plays" mpris_near_kodi

    kodi_rpc Player.Seek '{"playerid":0,"value":{"percentage":50}}' | grep -q '"result"' ||
        fail "Kodi did not seek"
    # Kodi 20.1 lands a little before the middle: 29:58.877 was seen, and 29:59.962.
    wait_for 5000 "Seeked tells the middle of the song" seeked_last_near 1798
    holds_for 2000 "MPRIS follows Kodi's position after the seek" mpris_near_kodi

    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    wait_for 5000 "MPRIS shows the song paused" mpris_status_is Paused
    local paused_at
    paused_at=$(mpris_position_ms)
    holds_for 2000 "the position stands while paused" mpris_position_is "$paused_at"
    mpris_near_kodi 0 || fail "MPRIS tells $paused_at ms, Kodi $(kodi_time_ms) ms"
    still_alive_then_end
}

# record_is_batches COUNT: the fake's record holds exactly COUNT of Quillcast's batch, byte for
# byte, and nothing else.
record_is_batches() {
    local i
    [ -f "$work/requests" ] || fail "fake-xbmc keeps no record"
    [ "$(for ((i = 0; i < $1; i++)); do printf '%s' "$kodi_batch"; done)" = "$(cat "$work/requests")" ]
}

# While nothing changes, nothing is asked; a notification that may change what plays is asked
# about with one batch at once and one a moment later.
case_kodi_tcp_quiet() {
    start_x_server
    start_fake_kodi_tcp --record "$work/requests"
    start_quillcast
    wait_for 5000 "the title shows the song" title_is "$built_in_title"
    record_is_batches 1 || fail "the first question is not one batch: $(cat -A "$work/requests")"

    holds_for 3500 "nothing is asked while nothing changes" record_is_batches 1
    # Notifications that change nothing Quillcast shows are not asked about either.
    kodi_command "notify Playlist.OnAdd"
    holds_for 1000 "nothing is asked after Playlist.OnAdd" record_is_batches 1
    kodi_command "notify Player.OnPlay"
    wait_for 1000 "Player.OnPlay is asked about" record_is_batches 2
    local asked
    asked=$(now_ms)
    # Once more a moment later, since Kodi's labels may lag behind its notification.
    wait_for 2000 "Player.OnPlay is asked about once more" record_is_batches 3
    local again=$(($(now_ms) - asked))
    echo "asked once more $again ms after the first question"
    ((again >= 300)) || fail "asked once more after $again ms, not a moment later"
    holds_for 2000 "two batches for one notification" record_is_batches 3
    still_alive_then_end
}

# Kodi quits: the title is the product name at once, on its notification and not on the close
# that follows, one line says Kodi went, and none while it is away; Kodi starts again: it is
# followed within 2 s of listening, and one line says so.
case_kodi_tcp_quit_and_restart() {
    start_x_server
    start_fake_kodi_tcp
    local first=$fake_pid
    start_quillcast
    wait_for 5000 "the title shows the song" title_is "$built_in_title"
    [ "$(quillcast_lines)" = "$following_line" ] || fail "Quillcast does not say that it follows Kodi"

    # From System.OnQuit itself, well before the fake closes the connection a second later.
    kodi_command quit
    measure_until 500 "the title is the product name after quit" title_is Quillcast
    echo "the title was the product name $measured_ms ms after quit"
    wait_for 5000 "fake-xbmc ends after quit" process_ended "$first"
    local status=0
    wait "$first" || status=$?
    [ "$status" -eq 0 ] || fail "fake-xbmc ended with status $status"
    ! tcp_port_open 9090 || fail "something else listens on port 9090"
    # Attempts enough to write a line for each, were one written.
    sleep 3.5
    local gone
    gone=$(quillcast_lines | tail -n +2)
    [ "$gone" = "quillcast: Kodi at 127.0.0.1:9090 closed the connection of its TCP interface" ] || {
        quillcast_lines >&2
        fail "Kodi's going is not written in exactly one line"
    }
    title_is Quillcast || fail "the title is not the product name while Kodi is away"

    : >"$work/commands"
    # Timed from before the start, so the fake's own start counts against the limit too.
    local before_start
    before_start=$(now_ms)
    start_fake_kodi_tcp
    measure_until 2000 "Kodi started again is followed" title_is "$built_in_title"
    measured_ms=$(($(now_ms) - before_start))
    ((measured_ms <= 2000)) || fail "Kodi started again was followed only after $measured_ms ms"
    echo "Kodi started again was followed $measured_ms ms after its start"
    wait_for 1000 "Quillcast says it follows Kodi again" eval \
        '[ "$(quillcast_lines | tail -n +3)" = "$following_line" ]'
    holds_for 1500 "no more lines" eval '[ "$(quillcast_lines | wc -l)" = 3 ]'
    still_alive_then_end
}

# lines_matching PATTERN: how many of Quillcast's lines hold PATTERN (a fixed string).
lines_matching() { quillcast_lines | grep -cF -- "$1" || true; }
reason_written() { [ "$(lines_matching "$1")" -ge 1 ]; }
# followed_once_then REASON [COUNT]: Quillcast's lines are the one that it follows Kodi, then
# COUNT (1 unless given) lines that hold REASON, each different from the others, and no more.
followed_once_then() {
    local lines line count=${2:-1}
    mapfile -t lines < <(quillcast_lines)
    [ "${#lines[@]}" -eq $((count + 1)) ] && [ "${lines[0]}" = "$following_line" ] || return 1
    for line in "${lines[@]:1}"; do
        [[ $line == *"$1"* ]] || return 1
    done
    [ "$(printf '%s\n' "${lines[@]:1}" | sort -u | wc -l)" -eq "$count" ]
}
record_size() { stat -c %s "$work/requests" 2>/dev/null || echo 0; }
record_grew_past() { (($(record_size) > $1)); }

# ask_after_the_song: the title shows the song of the fake's first answer, given as Kodi gives
# it; then a notification makes Quillcast ask again, to be answered as the case's Kodi
# misbehaves. Sets asked_before to the size of the record before that question.
ask_after_the_song() {
    wait_for 5000 "the title shows the song" title_is "$built_in_title"
    asked_before=$(record_size)
    ((asked_before > 0)) || fail "the first question is not in the record"
    kodi_command "notify Player.OnPlay"
    wait_for 1000 "the notification is asked about" record_grew_past "$asked_before"
}

# case_kodi_tcp_hostile BEHAVIOUR: a Kodi that answers as the real one never does (fake-xbmc
# --hostile). What comes split or paired is read all the same. Once a song has been shown, an
# answer too large or not JSON ends the connection with its reason, a silent one ends it after
# the 5 s given to an answer; either way the title is the product name again, and Quillcast
# connects again at the poll timer's next tick.
case_kodi_tcp_hostile() {
    local behaviour=$1 asked_before
    start_x_server
    case $behaviour in
    split | pair) start_fake_kodi_tcp --hostile "$behaviour" --record "$work/requests" ;;
    *) start_fake_kodi_tcp --hostile "$behaviour" --hostile-after 1 --record "$work/requests" ;;
    esac
    start_quillcast
    case $behaviour in
    split | pair)
        wait_for 5000 "the title shows the song" title_is "$built_in_title"
        # Playlist.OnAdd, paired with each answer, is no reason to ask again.
        holds_for 2000 "one question for the one answer" record_is_batches 1
        [ "$(quillcast_lines)" = "$following_line" ] || fail "Quillcast wrote a reason"
        ;;
    huge | garbage)
        local reason="sent a value longer than 1048576 bytes"
        [ "$behaviour" = garbage ] && reason="sent bytes that are not JSON"
        ask_after_the_song
        wait_for 5000 "the reason is written" reason_written "$reason"
        wait_for 1000 "the title is the product name" title_is Quillcast
        asked_before=$(record_size)
        wait_for 3000 "Quillcast connects again and asks" record_grew_past "$asked_before"
        # The second connection ends as the first did: its reason stands, and is not written
        # again, nor is the Kodi that misbehaves announced again. Bytes that are not JSON are
        # told with where they start in the stream, after the first connection's answer and at
        # its start on every later one: two reasons, each written once.
        local reasons=1
        [ "$behaviour" = garbage ] && reasons=2
        wait_for 2000 "the second connection's reason is written" \
            followed_once_then "$reason" "$reasons"
        # It connects again at each tick of the poll timer, never in a loop: each connection
        # asks once and is ended by the answer.
        local began asked span
        asked_before=$(record_size)
        began=$(now_ms)
        holds_for 3000 "one connection's line and one reason, however often it comes" \
            followed_once_then "$reason" "$reasons"
        asked=$((($(record_size) - asked_before) / ${#kodi_batch}))
        span=$(($(now_ms) - began))
        echo "asked $asked times over $span ms of a Kodi that misbehaves"
        ((asked >= 2 && asked <= span / 1000 + 1)) ||
            fail "asked $asked times over $span ms, not once a second"
        ;;
    silent)
        ask_after_the_song
        local asked
        asked=$(now_ms)
        wait_for 8000 "the silence is given up" \
            reason_written "did not answer within 5 s"
        local waited=$(($(now_ms) - asked))
        echo "the silence was given up after $waited ms"
        ((waited >= 4500)) || fail "the silence was given up after only $waited ms"
        wait_for 1000 "the title is the product name" title_is Quillcast
        ;;
    *) fail "no such behaviour: $behaviour" ;;
    esac
    still_alive_then_end
}

# request_times: when each of the fake's requests came, in milliseconds, one a line, from the
# fake's --record-times file.
request_times() { cut -d' ' -f1 "$work/request-times"; }

# storm_asked COUNT [COMMAND]: a storm of COUNT notifications in a second, with COMMAND told to
# the fake Kodi 300 ms into it. Waits until the questions stop, the storm taken in: the record
# has not grown for a second. Sets asked to the questions that the storm brought. By the fake's
# own times of them, the storm's questions, all but the last, keep the pace of one per 20 ms over
# the span from the first to the last of them; the last one confirms the change, half a second
# after the storm's last notification.
storm_asked() {
    local asked_before times_before started_at size now quiet_since
    [ -f "$work/request-times" ] || fail "fake-xbmc keeps no times of the requests"
    asked_before=$(record_size)
    times_before=$(request_times | wc -l)
    ((times_before == asked_before / ${#kodi_batch})) ||
        fail "the fake's times tell $times_before requests, its record $asked_before bytes"
    started_at=$(now_ms)
    kodi_command "storm $1"
    if [ -n "${2:-}" ]; then
        sleep 0.3
        kodi_command "$2"
    fi
    size=$(record_size)
    quiet_since=$(now_ms)
    # The size is read after the clock, so that a look delayed past the quiet second still
    # sees a question that came meanwhile.
    while now=$(now_ms); do
        if [ "$size" != "$(record_size)" ]; then
            size=$(record_size)
            quiet_since=$now
        elif ((now - quiet_since >= 1000)); then
            break
        fi
        ((now - started_at < 8000)) || fail "the questions did not stop within 8 s of the storm"
        sleep 0.02
    done
    asked=$((($(record_size) - asked_before) / ${#kodi_batch}))
    local times
    mapfile -t times < <(request_times | tail -n +$((times_before + 1)))
    ((${#times[@]} == asked)) ||
        fail "the fake's times tell ${#times[@]} questions in the storm, its record $asked"
    ((asked >= 2)) || fail "the storm brought $asked questions"
    local in_storm=$((asked - 1)) gaps="" i
    local span=$((times[in_storm - 1] - times[0]))
    local confirmed_after=$((times[asked - 1] - times[in_storm - 1]))
    for ((i = 1; i < asked; i++)); do gaps+=" $((times[i] - times[i - 1]))"; done
    echo "a storm of $1: $in_storm questions over the $span ms from the first to the last of" \
        "them, and one that confirms $confirmed_after ms later"
    ((confirmed_after >= 400)) || fail "the last question came $confirmed_after ms after the" \
        "one before it, too soon to confirm the change; gaps in ms:$gaps"
    # One question per 20 ms and the first, and one more: the fake may read the first question
    # late, by as much as the gap after it, since the second is sent only once the first is
    # answered; from the second on, the program's gaps of at least 20 ms lie within the span.
    ((in_storm <= span / 20 + 2)) ||
        fail "$in_storm questions over the storm's $span ms; gaps in ms:$gaps"
}

# A storm of 10,000 notifications in a second, with one song change inside it: the title is
# written once, for the change, and the questions stay within the session's pace of one per
# 20 ms.
case_kodi_tcp_storm() {
    start_x_server
    start_fake_kodi_tcp --record "$work/requests" --record-times "$work/request-times"
    start_quillcast
    wait_for 5000 "the title shows the song" title_is "$built_in_title"
    local window property
    quillcast_window
    for property in _NET_WM_NAME WM_NAME; do
        xprop -spy -id "$window" -notype "$property" >"$work/spy.$property" 2>&1 &
        started+=($!)
        wait_for 5000 "xprop follows $property" grep -qF "\"$built_in_title\"" "$work/spy.$property"
    done
    local asked
    storm_asked 10000 "play Band|Storm Song"
    title_is "Band - Storm Song" || fail "the title does not show the song of the storm"
    for property in _NET_WM_NAME WM_NAME; do
        diff <(tail -n +2 "$work/spy.$property") <(echo "$property = \"Band - Storm Song\"") >&2 ||
            fail "$property changed otherwise than once, for the song of the storm"
    done
    still_alive_then_end
}

# The real Kodi 20.1 with its TCP interface on, as a new profile has it, on Quillcast's desktop,
# and Quillcast with no settings: play, a second song, pause, stop, quit, and Kodi started again.
# Kodi's window stands for a while before its TCP interface answers and after it closed: no
# line then sends anyone to turn on Kodi's web server.
case_kodi_tcp_real_kodi() {
    start_x_server
    make_song "$work/One.flac" Band Första
    make_song "$work/Two.flac" Band Zweite
    start_real_kodi --tcp-interface --on-this-desktop --fast
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_quillcast "--now-playing-file=$work/np.txt"
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(quillcast_lines)" = "$following_line" ]'
    outputs_are Quillcast Stopped || fail "the outputs do not show that nothing plays"

    play_song_again_and_again "$work/One.flac"
    wait_for 5000 "every output shows the first song" outputs_are "Band - Första" Playing
    play_song_again_and_again "$work/Two.flac"
    wait_for 5000 "every output shows the second song" outputs_are "Band - Zweite" Playing
    kodi_rpc Player.PlayPause '{"playerid":0,"play":false}' | grep -q '"speed":0' ||
        fail "Kodi did not pause"
    wait_for 5000 "every output shows the song paused" outputs_are "Band - Zweite" Paused
    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    wait_for 5000 "every output shows that nothing plays" outputs_are Quillcast Stopped

    play_song_again_and_again "$work/One.flac"
    wait_for 5000 "every output shows the song before quitting" outputs_are "Band - Första" Playing
    kodi_rpc Application.Quit '{}' >/dev/null || true
    measure_until 1000 "the title is the product name once Kodi quits" title_is Quillcast
    echo "the title was the product name $measured_ms ms after Application.Quit was answered"
    wait_for 30000 "Kodi ends" process_ended "$kodi_pid"
    wait "$kodi_pid" || true
    sleep 3
    [ "$(quillcast_lines | tail -n +2)" = "quillcast: Kodi at 127.0.0.1:9090 closed the connection of its TCP interface" ] || {
        quillcast_lines >&2
        fail "Kodi's going is not written in exactly one line"
    }

    start_real_kodi --tcp-interface --on-this-desktop
    local listening
    wait_for 60000 "Kodi's TCP interface takes connections again" tcp_port_open 9090
    listening=$(now_ms)
    # Waited for longer than the limit, so that a failure tells a late Quillcast from one that
    # never follows.
    wait_for 15000 "Quillcast follows Kodi again" eval \
        '[ "$(quillcast_lines | tail -n +3)" = "$following_line" ]'
    local followed=$(($(now_ms) - listening))
    echo "Kodi started again was followed $followed ms after its interface answered"
    ((followed <= 2000)) || fail "Kodi started again was followed after $followed ms"
    play_song_again_and_again "$work/Two.flac"
    wait_for 5000 "every output shows the song after the restart" outputs_are "Band - Zweite" Playing
    local windows
    find_windows --class '^Kodi$'
    [ -n "$windows" ] || fail "Kodi's window is not on Quillcast's desktop"
    [ -r "$work/quillcast.log" ] || fail "Quillcast's log cannot be read"
    [ "$(lines_matching "refused the connection")" = 0 ] && [ "$(quillcast_lines | wc -l)" = 3 ] || {
        quillcast_lines >&2
        fail "Kodi's two starts and its quit cost more lines than following, closed, following"
    }
    still_alive_then_end
}
