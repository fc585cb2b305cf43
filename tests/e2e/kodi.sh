# Cases against the real Kodi (Debian's kodi package). run-e2e.sh runs them with its helpers.

# free_port VARIABLE: sets VARIABLE to a TCP port of 127.0.0.1 that nothing listens on now, and
# keeps it for this case until release_port: a lock that every case on the machine sees, whatever
# its network, keeps a case running beside this one from taking the same port before it is used.
# The port lies below those that the system hands out to outgoing connections, which any test
# beside this one may take at any moment.
free_port() {
    local -n chosen=$1
    local folder=/tmp/quillcast-ports first_outgoing
    read -r first_outgoing _ </proc/sys/net/ipv4/ip_local_port_range
    ((first_outgoing > 11000)) || fail "outgoing connections take ports from $first_outgoing on"
    mkdir -m 1777 "$folder" 2>/dev/null || [ -d "$folder" ] || fail "cannot make $folder"
    while true; do
        chosen=$((10000 + RANDOM % (first_outgoing - 10000)))
        exec {port_lock}>>"$folder/$chosen"
        if flock -n "$port_lock" && ! (exec 3<>"/dev/tcp/127.0.0.1/$chosen") 2>/dev/null; then
            return
        fi
        exec {port_lock}>&-
    done
}
# release_port: the port of free_port is in use now.
release_port() { exec {port_lock}>&-; }

# kodi_rpc METHOD PARAMS: one JSON-RPC call to the Kodi that start_real_kodi started.
kodi_rpc() {
    curl -s -m 10 -X POST -H 'Content-Type: application/json' ${kodi_credentials:+-u "$kodi_credentials"} \
        -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"$1\",\"params\":$2}" \
        "http://127.0.0.1:$kodi_port/jsonrpc"
}
kodi_answers() { kodi_rpc JSONRPC.Ping '{}' | grep -q pong; }
kodi_player_runs() { kodi_rpc Player.GetActivePlayers '{}' | grep -q "\"playerid\":$1"; }
# kodi_plays_position N: the music player plays its playlist's item N (from 0).
kodi_plays_position() {
    kodi_rpc Player.GetProperties '{"playerid":0,"properties":["position"]}' |
        grep -q "\"position\":$1[,}]"
}

# start_real_kodi [--on-this-desktop] [--credentials USER:PASSWORD]: Kodi with a throwaway
# profile whose web server answers on kodi_port, without a password unless one is given. Kodi
# runs on an X server of its own, so that Quillcast's desktop never holds its window, unless
# --on-this-desktop puts it on DISPLAY, where Quillcast finds it by its window. Its other
# services, which would take fixed ports, are off, so that two can run at once. Sound goes to a
# PulseAudio null sink of its own, where Kodi plays at the pace of the clock, so that the
# position it tells means something; on ALSA's null device it would play some 35 times faster,
# and keep a third of a core busy doing so (a twentieth here). Core dumps are off: Kodi may leave
# a large one when it quits. Sets kodi_pid.
# --tcp-interface leaves Kodi's TCP interface on, as in a new profile: it takes 127.0.0.1:9090,
# which one Kodi at a time can hold in a network: the Linux cases have a network each, and the
# Windows cases, which share one, run under flock /tmp/quillcast-9090.lock.
# --music-source FOLDER makes FOLDER one of Kodi's media sources, whose pictures its web server
# serves.
# --fast plays on ALSA's null device instead, some 35 times faster than the clock: for a case
# that needs a song to end, or whose limits were measured so (Kodi's quit).
start_real_kodi() {
    local home="$work/kodi" display="" authentication=false tcp_interface=false music_source=""
    local fast=false
    kodi_credentials=""
    while (($#)); do
        case $1 in
        --on-this-desktop) display=$DISPLAY ;;
        --credentials) kodi_credentials=$2 authentication=true && shift ;;
        --tcp-interface) tcp_interface=true ;;
        --music-source) music_source=$2 && shift ;;
        --fast) fast=true ;;
        *) fail "start_real_kodi: unknown option $1" ;;
        esac
        shift
    done
    mkdir -p "$home/userdata"
    free_port kodi_port
    cat >"$home/userdata/guisettings.xml" <<SETTINGS
<settings version="2">
    <setting id="services.webserver">true</setting>
    <setting id="services.webserverport">$kodi_port</setting>
    <setting id="services.webserverauthentication">$authentication</setting>
    <setting id="services.webserverusername">${kodi_credentials%%:*}</setting>
    <setting id="services.webserverpassword">${kodi_credentials#*:}</setting>
    <setting id="services.esenabled">$tcp_interface</setting>
    <setting id="services.zeroconf">false</setting>
</settings>
SETTINGS
    if [ -n "$music_source" ]; then
        cat >"$home/userdata/sources.xml" <<SOURCES
<sources>
    <music>
        <default pathversion="1"></default>
        <source>
            <name>Music</name>
            <path pathversion="1">$music_source/</path>
            <allowsharing>true</allowsharing>
        </source>
    </music>
</sources>
SOURCES
    fi
    local sound
    if $fast; then
        printf 'pcm.!default { type null }\n' >"$home/asound-null.conf"
        sound=(KODI_AE_SINK=ALSA "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$home/asound-null.conf")
    else
        mkdir -p "$home/pulse"
        HOME="$home" XDG_RUNTIME_DIR="$home/pulse" pulseaudio -n --daemonize=no \
            --exit-idle-time=-1 --disallow-exit \
            "--load=module-native-protocol-unix auth-anonymous=1 socket=$home/pulse/pulse.sock" \
            "--load=module-null-sink sink_name=null" --load=module-always-sink \
            >"$work/pulseaudio.log" 2>&1 &
        started+=($!)
        wait_for 10000 "PulseAudio takes clients" test -S "$home/pulse/pulse.sock"
        sound=(KODI_AE_SINK=PULSE "PULSE_SERVER=unix:$home/pulse/pulse.sock")
    fi
    if [ -z "$display" ]; then
        Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3>"$work/kodi-display" \
            >"$work/kodi-xvfb.log" 2>&1 &
        started+=($!)
        wait_for 20000 "Kodi's X server announces its display" grep -qs '^[0-9][0-9]*$' \
            "$work/kodi-display"
        display=":$(head -n1 "$work/kodi-display")"
    fi
    # Debian's kodi is a script that runs kodi.bin as its child, which a signal to the script
    # alone leaves running: Kodi leads a process group of its own, which the case ends whole.
    (
        ulimit -c 0
        cd "$home"
        exec setsid env DISPLAY="$display" HOME="$home" KODI_DATA="$home" "${sound[@]}" \
            kodi --windowing=x11
    ) >"$work/kodi.log" 2>&1 {port_lock}>&- &
    kodi_pid=$!
    started+=("-$kodi_pid")
    wait_for 60000 "Kodi's JSON-RPC answers" kodi_answers
    release_port
}

# make_song FILE ARTIST TITLE [ALBUM]: a tagged FLAC song of an hour's silence. Kodi without a
# sound card plays some 35 times faster than time goes: a 30 s song ended within a second and
# started again, with a notification or a stop each time, while a case looked at it.
make_song() {
    [ -s "$work/silence.flac" ] || sox -n -r 8000 -c 1 "$work/silence.flac" trim 0 3600
    cp "$work/silence.flac" "$1"
    metaflac "--set-tag=ARTIST=$2" "--set-tag=TITLE=$3" ${4:+"--set-tag=ALBUM=$4"} "$1"
}

# play_again_and_again FILE PLAYER_ID WHAT: Kodi plays FILE by its path on that player (0 for
# music, 1 for video) and, should it end, plays it again.
play_again_and_again() {
    kodi_rpc Player.Open "{\"item\":{\"file\":\"$1\"}}" | grep -q '"OK"' ||
        fail "Kodi did not open $1"
    wait_for 10000 "Kodi's player $2 plays the $3" kodi_player_runs "$2"
    kodi_rpc Player.SetRepeat "{\"playerid\":$2,\"repeat\":\"one\"}" | grep -q '"OK"' ||
        fail "Kodi would not repeat the $3"
}
play_song_again_and_again() { play_again_and_again "$1" 0 song; }
play_video_again_and_again() { play_again_and_again "$1" 1 video; }

# Kodi on another desktop, asked directly as kodi://127.0.0.1: the title follows play and stop,
# although Quillcast never sees Kodi's window.
case_kodi_direct() {
    start_x_server
    start_real_kodi
    make_song "$work/song.flac" "Édith Piaf" "Ça ira"
    write_settings "Host=kodi://127.0.0.1" "Port=$kodi_port"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    kodi_window_gone || fail "Kodi's window is on Quillcast's desktop"
    play_song_again_and_again "$work/song.flac"
    wait_for 10000 "the title shows the song" title_is "Édith Piaf - Ça ira"

    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    wait_for 10000 "the title returns to the product name" title_is "Quillcast"
}

# Quillcasts of their own beside the one of start_quillcast, each known by its process.
# start_quillcast_as NAME HOST PORT: sets quillcast_pids[NAME]; its output goes to NAME.log.
declare -A quillcast_pids
# Each on a session bus of its own, since one Quillcast runs per session.
start_quillcast_as() {
    mkdir -p "$work/$1"
    printf '[General]\nHost=%s\nPort=%s\n' "$2" "$3" >"$work/$1/quillcast.conf"
    dbus-daemon "--config-file=$session_bus_config" --fork --print-address=1 --print-pid=1 >"$work/$1.bus"
    started+=("$(sed -n 2p "$work/$1.bus")")
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/$1.bus") XDG_CONFIG_HOME="$work/$1" \
        start_quillcast_logging_to "$work/$1.log"
    quillcast_pids[$1]=$quillcast_pid
}
# title_of_is NAME TEXT: the main window of that Quillcast has TEXT as its title.
title_of_is() {
    local windows text
    find_windows --all --pid "${quillcast_pids[$1]}" --classname '^quillcast$'
    [ -n "$windows" ] || return 1
    window_text "${windows%%$'\n'*}" _NET_WM_NAME
    [ "$text" = "$2" ]
}
kodi_window_gone() {
    local windows
    find_windows --class '^Kodi$'
    [ -z "$windows" ]
}
# Refused, as opposed to a connect that fails for another reason.
kodi_port_closed() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$kodi_port") 2>"$work/connect.err" &&
        grep -q 'Connection refused' "$work/connect.err"
}
# nothing_recorded RECORD PORT: fake-xbmc on PORT, recording to RECORD, received nothing so far;
# a request of our own then shows that it does record what it receives.
nothing_recorded() {
    is_empty "$1" || return 1
    curl -s -m 10 -o /dev/null -X POST -d '{}' "http://127.0.0.1:$2/jsonrpc" ||
        fail "fake-xbmc on port $2 does not answer"
    wait_for 10000 "fake-xbmc records a request" grep -qs '^POST /jsonrpc ' "$1"
}

# Kodi on Quillcast's desktop, found by its window: one Quillcast with the right password and
# one with a wrong one. The title follows play and stop; the wrong password shows the product
# name and says why once; once Kodi has quit, nothing more is asked.
case_kodi() {
    start_x_server
    start_real_kodi --on-this-desktop --credentials kodi:s3cret-pass
    make_song "$work/song.flac" "Sigur Rós" Hoppípolla
    start_quillcast_as right "kodi:s3cret-pass@127.0.0.1" "$kodi_port"
    start_quillcast_as wrong "kodi:wrong-pass@127.0.0.1" "$kodi_port"

    wait_for 10000 "nothing plays yet" title_of_is right Quillcast
    play_song_again_and_again "$work/song.flac"
    wait_for 10000 "the title shows the song" title_of_is right "Sigur Rós - Hoppípolla"

    # Three cycles and more with the wrong password: the product name, and the reason once.
    holds_for 3500 "the wrong password shows the product name" title_of_is wrong Quillcast
    quillcast_runs "${quillcast_pids[wrong]}" || fail "Quillcast with the wrong password ended"
    [ "$(grep -c '^quillcast: ' "$work/wrong.log")" -eq 1 ] &&
        grep -qx "quillcast: Kodi at 127.0.0.1:$kodi_port did not accept the user name and password typed before the host (user:password@host)" \
            "$work/wrong.log" || {
        cat "$work/wrong.log" >&2
        fail "the reason for the wrong password is not written exactly once"
    }

    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    wait_for 10000 "the title returns to the product name" title_of_is right Quillcast

    file_lacks "$work/right.log" '^quillcast: ' || {
        cat "$work/right.log" >&2
        fail "Quillcast with the right password wrote a reason"
    }

    # Kodi quits; something else then listens on its port and hears nothing from Quillcast.
    # (While Kodi shuts down, its window outlives its answers: the reasons written then are
    # true.)
    kodi_rpc Application.Quit '{}' >/dev/null || true
    wait_for 20000 "Kodi's window goes" kodi_window_gone
    wait_for 20000 "Kodi's web server closes" kodi_port_closed
    start_fake_xbmc --kodi --no-window --port "$kodi_port" --record "$work/after-kodi"
    holds_for 3500 "nothing is asked once Kodi has quit" is_empty "$work/after-kodi"
    title_of_is right Quillcast || fail "the title is not the product name once Kodi has quit"
    nothing_recorded "$work/after-kodi" "$kodi_port" ||
        fail "something was asked once Kodi had quit"

    local log
    for log in "$work/right.log" "$work/wrong.log"; do
        file_lacks "$log" -e s3cret -e wrong-pass || fail "a password was written in $log"
    done
}

# Against fake-xbmc --kodi: every request of the real program is Kodi's POST, byte for byte.
case_kodi_request() {
    start_x_server
    start_fake_xbmc --kodi --credentials user:secret --record "$work/requests"
    write_settings "Host=user:secret@localhost" "Port=$fake_port"
    start_quillcast

    wait_for 10000 "the built-in song reaches the title" title_is "$built_in_title"
    end_quillcast TERM
    local body='[{"jsonrpc":"2.0","id":1,"method":"XBMC.GetInfoLabels","params":{"labels":["MusicPlayer.Title","MusicPlayer.Artist","VideoPlayer.Title","VideoPlayer.TVShowTitle","VideoPlayer.Season","VideoPlayer.Episode","VideoPlayer.Artist","Player.Filename","Player.Filenameandpath","MusicPlayer.Album","MusicPlayer.Cover"]}},{"jsonrpc":"2.0","id":2,"method":"XBMC.GetInfoBooleans","params":{"booleans":["Player.Paused","Player.IsInternetStream"]}},{"jsonrpc":"2.0","id":3,"method":"Player.GetProperties","params":{"playerid":0,"properties":["time","totaltime","speed"]}},{"jsonrpc":"2.0","id":4,"method":"Player.GetProperties","params":{"playerid":1,"properties":["time","totaltime","speed"]}},{"jsonrpc":"2.0","id":5,"method":"Player.GetItem","params":{"playerid":0,"properties":["albumid","musicbrainzalbumid","musicbrainzreleasegroupid","year"]}},{"jsonrpc":"2.0","id":7,"method":"Player.GetItem","params":{"playerid":1,"properties":["uniqueid","year"]}},{"jsonrpc":"2.0","id":8,"method":"Application.GetProperties","params":{"properties":["volume"]}}]'
    # "user:secret" in Base64.
    printf 'POST /jsonrpc HTTP/1.0\r\nHost: localhost:%s\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\nContent-Type: application/json\r\nContent-Length: %s\r\n\r\n%s' \
        "$fake_port" "${#body}" "$body" >"$work/expected"
    requests_all_equal "$work/expected" "$work/requests" || {
        echo "expected every request to be:" >&2
        cat -A "$work/expected" >&2
        echo "received:" >&2
        cat -A "$work/requests" >&2
        fail "the requests on the wire differ"
    }
}

# serve_kodi_answer NAME: fake-xbmc --kodi answers from now on with Kodi's own answer NAME
# from the core's test fixtures, replaced in one step.
serve_kodi_answer() {
    cp "$(dirname "${BASH_SOURCE[0]}")/../core/fixtures/kodi/$1.json" "$work/answer.new"
    mv "$work/answer.new" "$work/answer.json"
}

# Against fake-xbmc --kodi, with Kodi's own answers: a song, then nothing playing, which shows
# the product name and is no reason to write; and a refused password, which is, once.
case_kodi_stopped_and_refused() {
    start_x_server
    serve_kodi_answer song
    start_fake_xbmc --kodi --reply "$work/answer.json"
    local answering_port=$fake_port
    start_fake_xbmc --kodi --credentials user:secret
    start_quillcast_as answering localhost "$answering_port"
    start_quillcast_as refused localhost "$fake_port"

    wait_for 10000 "the title shows the song" title_of_is answering "Ane Brun - Größer als die Nacht"
    serve_kodi_answer nothing-playing
    wait_for 10000 "nothing playing shows the product name" title_of_is answering Quillcast
    file_lacks "$work/answering.log" '^quillcast: ' || fail "nothing playing wrote a reason"

    # Cycles enough to write the reason more than once, were it written each time.
    holds_for 2500 "a refusal shows the product name" title_of_is refused Quillcast
    [ "$(grep -c '^quillcast: ' "$work/refused.log")" -eq 1 ] &&
        grep -qx "quillcast: Kodi at localhost:$fake_port asks for a user name and password: type them before the host, as user:password@localhost" \
            "$work/refused.log" || {
        cat "$work/refused.log" >&2
        fail "the reason for the missing password is not written exactly once"
    }
}
