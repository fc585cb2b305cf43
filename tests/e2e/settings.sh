# shellcheck shell=bash
# The settings window, driven through the accessibility bus as a user would
# (e2e/settings-window.py): each output turned on and off, applied at once on OK and kept in
# quillcast.conf, and each bad value named beside its field. run-e2e.sh runs them with its
# helpers, in a network of its own, where the overlay's port is free.

settings_window() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/settings-window.py" "$@"; }

# The accessibility bus of the test's session bus, before Quillcast starts: Qt looks for it once.
# Its launcher is this case's own, with the case's XDG_RUNTIME_DIR for its socket: it is waited
# for by a question that starts nothing, since the session bus would start one of its own on
# request, with the environment of the bus, and so with a socket that cases side by side share.
start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
    started+=($!)
    wait_for 10000 "the accessibility bus runs" accessibility_bus_runs
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}
accessibility_bus_runs() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}

# stored NAME VALUE: quillcast.conf holds NAME=VALUE in its [General] group.
stored() { grep -qxF -- "$1=$2" "$work/config/quillcast.conf"; }
# not_stored NAME: quillcast.conf, which exists, holds no NAME.
not_stored() { file_lacks "$work/config/quillcast.conf" -q "^$1="; }

port_is_free() { [ -z "$(ss -Hltn "sport = :$1")" ]; }

settings_start() {
    start_accessibility_bus
    start_quillcast_on_song_page "$@"
    wait_for 10000 "the title shows the song" title_is "Band - Song"
}

# Right click on the window, then "Settings…" from its menu, by the keys: Qt does not put a
# window's popup menu on the accessibility bus.
open_settings_by_menu() {
    local window
    window=$(quillcast_window)
    xdotool mousemove --window "$window" 200 55 click 3
    wait_for 5000 "the window's menu opens" eval '[ -n "$(xdotool search --onlyvisible --classname "^quillcast$" | grep -vx "$window")" ]'
    xdotool key Down Return
    settings_window shown || fail "Settings… opened no settings window"
}

case_settings_overlay() {
    settings_start --settings
    settings_window shown || fail "--settings opened no settings window"
    port_is_free 4771 || fail "the overlay's port is taken before it is turned on"
    settings_window toggle "Browser overlay (for OBS)" on
    [ "$(settings_window text Port)" = 4771 ] || fail "the port field does not show 4771"
    settings_window says "http://127.0.0.1:4771/" || fail "the page's address is not shown"
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 2000 "the overlay answers with the song" overlay_json_has '.text == "Band - Song"'
    stored Overlay true && stored OverlayAddress 127.0.0.1:4771 ||
        fail "the overlay is not kept: $(settings_file)"

    open_settings_by_menu
    settings_window toggle "Browser overlay (for OBS)" off
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 2000 "the port is free" port_is_free 4771
    stored Overlay false && stored OverlayAddress 127.0.0.1:4771 ||
        fail "the overlay is not kept off: $(settings_file)"
    [ ! -s "$work/quillcast.log" ] || fail "Quillcast wrote: $(cat "$work/quillcast.log")"
    end_quillcast TERM
}

# A file path, a template and a cover turned on; then a start with no option brings them back.
case_settings_files_and_restart() {
    settings_start --settings
    mkdir "$work/out"
    settings_window toggle "Now-playing file" on
    settings_window type File "$work/out/np.txt"
    settings_window type Template '{title} by {artist}'
    settings_window says "Song by Band" || fail "the preview does not show the song"
    settings_window toggle "Browser overlay (for OBS)" on
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 2000 "the file holds the song" file_holds "$work/out/np.txt" "Song by Band"
    stored NowPlayingFile true && stored NowPlayingFilePath "$work/out/np.txt" &&
        stored NowPlayingFormat '{title} by {artist}' || fail "the file is not kept: $(settings_file)"
    end_quillcast TERM

    rm "$work/out/np.txt"
    start_quillcast
    wait_for 10000 "the file holds the song again" file_holds "$work/out/np.txt" "Song by Band"
    wait_for 5000 "the overlay answers again" overlay_json_has '.text == "Band - Song"'
    open_settings_by_menu
    [ "$(settings_window text Template)" = '{title} by {artist}' ] ||
        fail "the window does not show the stored template"
    settings_window press Cancel
    settings_window gone || fail "Cancel left the window open"
    end_quillcast TERM
}

case_settings_discord() {
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    settings_start --settings
    settings_window toggle Discord on
    settings_window type "Application ID" "$discord_id"
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 10000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    check_handshake
    stored Discord true && stored DiscordApplicationId "$discord_id" ||
        fail "Discord is not kept: $(settings_file)"

    open_settings_by_menu
    settings_window toggle Discord off
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 5000 "Discord's connection is closed" grep -q '^CLOSED' "$(discord_record)"
    end_quillcast TERM
}

# Each bad value is named beside its field, OK keeps the window open, and nothing is kept.
case_settings_bad_values() {
    settings_start --settings
    mkdir -p "$work/config"
    local group field value message
    while IFS='|' read -r group field value message; do
        settings_window toggle "$group" on
        settings_window type "$field" "$value"
        settings_window press OK
        settings_window says "$message" || fail "$field=$value: not told \"$message\""
        settings_window shown || fail "$field=$value: OK closed the window"
        [ ! -e "$work/config/quillcast.conf" ] || not_stored Overlay ||
            fail "$field=$value: something was kept: $(settings_file)"
        settings_window toggle "$group" off
    done <<ROWS
Discord|Application ID|12ab|the application id is the digits that Discord's developer portal shows as the Application ID
Browser overlay (for OBS)|Address|localhost|not an IPv4 or IPv6 address, as in 127.0.0.1:4771 or [::1]:4771
Browser overlay (for OBS)|Port|70000|the port is a number from 1 to 65535, as in 127.0.0.1:4771 or [::1]:4771
Now-playing file|File|$work/missing/np.txt|the folder $work/missing does not exist
Now-playing file|File||a path is needed
Cover file|Picture file|/proc/cover.jpg|the folder cannot be written
ROWS
    settings_window toggle "Now-playing file" on
    settings_window type File "$work/np.txt"
    settings_window type Template "{year}"
    settings_window press OK
    settings_window says "{year} is not a placeholder" || fail "the template's fault is not told"
    settings_window shown || fail "the template's fault closed the window"
    [ ! -e "$work/missing" ] || fail "the missing folder was made"
    [ ! -e "$work/np.txt" ] || fail "the file was written"
    end_quillcast TERM
}

# The overlay's port taken: told after OK, the window stays open with the overlay on, and it is
# mended by another port.
case_settings_port_taken() {
    /usr/bin/python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 4771)); s.listen(); time.sleep(120)' &
    started+=($!)
    wait_for 5000 "the port is taken" eval '! port_is_free 4771'
    settings_start --settings
    settings_window toggle "Browser overlay (for OBS)" on
    settings_window press OK
    settings_window says "quillcast: --overlay: cannot listen on 127.0.0.1:4771 (Address already in use); there is no overlay" ||
        fail "the taken port is not told"
    settings_window shown || fail "OK closed the window"
    stored Overlay true || fail "the overlay is not kept on: $(settings_file)"
    settings_window type Port 4772
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    overlay_url=http://127.0.0.1:4772 wait_for 2000 "the overlay answers on the next port" \
        overlay_json_has '.text == "Band - Song"'
    end_quillcast TERM
}

# What the command line sets is shown, cannot be edited, and is never stored.
case_settings_command_line_wins() {
    settings_start --settings --overlay=127.0.0.1:4780
    [ "$(settings_window text Port)" = 4780 ] || fail "the window does not show the option's port"
    ! settings_window editable Port 2>/dev/null || fail "the option's port can be edited"
    settings_window toggle "Cover file" on
    settings_window type "Picture file" "$work/cover.jpg"
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    stored CoverFile true || fail "the cover file is not kept: $(settings_file)"
    stored Overlay false && stored OverlayAddress 127.0.0.1:4771 ||
        fail "the command line's overlay was stored: $(settings_file)"
    overlay_url=http://127.0.0.1:4780 overlay_json_has '.text == "Band - Song"' ||
        fail "the option's overlay does not answer"
    end_quillcast TERM
}

# The real Kodi plays; the overlay turned on in the window shows its song at once.
case_settings_real_kodi_overlay() {
    start_x_server
    make_song "$work/Lang.flac" Band Lang Album
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_accessibility_bus
    start_quillcast --settings
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(cat "$work/quillcast.log")" = "$following_line" ]'
    play_song_again_and_again "$work/Lang.flac"
    wait_for 20000 "the title shows Kodi's song" title_is "Band - Lang"
    settings_window toggle "Browser overlay (for OBS)" on
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    wait_for 2000 "the overlay shows Kodi's song at once" \
        overlay_json_has '.title == "Lang" and .artists == ["Band"] and .source == "kodi"'
    end_quillcast TERM
}

# A store that cannot be written (its folder takes no file, not even root's): the window says
# so, and what was applied runs.
case_settings_store_unwritable() {
    start_accessibility_bus
    start_x_server
    XDG_CONFIG_HOME=/proc start_quillcast_logging_to "$work/quillcast.log" --settings
    settings_window toggle "Browser overlay (for OBS)" on
    settings_window press OK
    settings_window alert "they could not be kept for the next start" ||
        fail "the window does not say that the settings cannot be kept"
    wait_for 2000 "the overlay answers all the same" overlay_json_has '.text == "Quillcast"'
    xdotool key Return
    settings_window gone || fail "the window stays open once told"
    [ ! -e /proc/quillcast.conf ] || fail "a file was made in /proc"
    end_quillcast TERM
}

# Start at login: the box shows the autostart entry that is there, turned on it writes one that
# starts this program hidden, turned off it removes exactly that file; and an entry written by
# someone else is shown as it is, and kept.
case_settings_start_at_login() {
    local entry="$work/config/autostart/quillcast.desktop"
    mkdir -p "$work/config/autostart"
    printf 'keep me\n' >"$work/config/autostart/other.desktop"
    settings_start --settings
    [ "$(settings_window checked "Start at login")" = off ] || fail "the box is on with no entry"
    settings_window says "Nothing starts Quillcast at login." || fail "no entry is not told"
    settings_window toggle "Start at login" on
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    [ -f "$entry" ] || fail "no entry was written"
    desktop-file-validate "$entry" || fail "the entry is not a valid desktop entry"
    grep -qxF "Exec=\"$quillcast\" hide" "$entry" || fail "the entry: $(cat "$entry")"

    open_settings_by_menu
    [ "$(settings_window checked "Start at login")" = on ] || fail "the box does not show the entry"
    settings_window says "Starts: \"$quillcast\" hide" || fail "the entry's command is not shown"
    settings_window toggle "Start at login" off
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    [ ! -e "$entry" ] || fail "the entry is still there"
    [ "$(cat "$work/config/autostart/other.desktop")" = "keep me" ] || fail "another entry changed"

    printf '[Desktop Entry]\nType=Application\nName=Q\nExec=/opt/elsewhere/quillcast hide --print\n' >"$entry"
    cp "$entry" "$work/entry.before"
    open_settings_by_menu
    [ "$(settings_window checked "Start at login")" = on ] || fail "someone else's entry is not shown"
    settings_window says "Starts: /opt/elsewhere/quillcast hide --print" ||
        fail "someone else's command is not shown as it is"
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    cmp -s "$entry" "$work/entry.before" || fail "someone else's entry was changed: $(cat "$entry")"
    end_quillcast TERM
}
