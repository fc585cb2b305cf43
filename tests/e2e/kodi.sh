# Cases against the real Kodi (Debian's kodi package). run-e2e.sh runs them with its helpers.

# A TCP port of 127.0.0.1 that nothing listens on now.
free_port() {
    local port
    while true; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done
    echo "$port"
}

# kodi_rpc METHOD PARAMS: one JSON-RPC call to the Kodi that start_real_kodi started.
kodi_rpc() {
    curl -s -m 10 -X POST -H 'Content-Type: application/json' \
        -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"$1\",\"params\":$2}" \
        "http://127.0.0.1:$kodi_port/jsonrpc"
}
kodi_answers() { kodi_rpc JSONRPC.Ping '{}' | grep -q pong; }

# start_real_kodi: Kodi with a throwaway profile whose web server answers on kodi_port without
# a password, on an X server of its own, so that Quillcast's desktop never holds its window.
# Sound goes to ALSA's null device. Core dumps are off: Kodi may leave a large one when it quits.
start_real_kodi() {
    local home="$work/kodi"
    mkdir -p "$home/userdata"
    kodi_port=$(free_port)
    cat >"$home/userdata/guisettings.xml" <<SETTINGS
<settings version="2">
    <setting id="services.webserver">true</setting>
    <setting id="services.webserverport">$kodi_port</setting>
    <setting id="services.webserverauthentication">false</setting>
</settings>
SETTINGS
    printf 'pcm.!default { type null }\n' >"$home/asound-null.conf"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 3>"$work/kodi-display" \
        >"$work/kodi-xvfb.log" 2>&1 &
    started+=($!)
    wait_for 20000 "Kodi's X server announces its display" grep -qs '^[0-9][0-9]*$' \
        "$work/kodi-display"
    (
        ulimit -c 0
        cd "$home"
        DISPLAY=":$(head -n1 "$work/kodi-display")" HOME="$home" KODI_DATA="$home" \
            KODI_AE_SINK=ALSA ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$home/asound-null.conf" \
            exec kodi --windowing=x11
    ) >"$work/kodi.log" 2>&1 &
    started+=($!)
    wait_for 60000 "Kodi's JSON-RPC answers" kodi_answers
}

# Kodi on another desktop, asked directly as kodi://127.0.0.1: the title follows play and stop,
# although Quillcast never sees Kodi's window.
case_kodi_direct() {
    start_x_server
    start_real_kodi
    sox -n -r 44100 -c 2 --comment "TITLE=Ça ira" --add-comment "ARTIST=Édith Piaf" \
        "$work/song.ogg" synth 300 sine 440 vol 0.1
    write_settings "Host=kodi://127.0.0.1" "Port=$kodi_port"
    start_quillcast

    wait_for 10000 "the window is mapped" window_mapped
    [ -z "$(xdotool search --class '^Kodi$' 2>/dev/null || true)" ] ||
        fail "Kodi's window is on Quillcast's desktop"
    kodi_rpc Player.Open "{\"item\":{\"file\":\"$work/song.ogg\"}}" | grep -q '"OK"' ||
        fail "Kodi did not open the song"
    wait_for 10000 "the title shows the song" title_is "Édith Piaf - Ça ira"

    kodi_rpc Player.Stop '{"playerid":0}' | grep -q '"OK"' || fail "Kodi did not stop"
    wait_for 10000 "the title returns to the product name" title_is "Quillcast"
}
