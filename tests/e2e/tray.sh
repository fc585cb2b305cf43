# shellcheck shell=bash
# The icon in the notification area, on a host of the test's own (e2e/tray-host.py plays
# org.kde.StatusNotifierWatcher, the host of KDE Plasma, Xfce and GNOME's AppIndicator), and on
# Debian's trayer, an X11 tray; none at all; and a second start of Quillcast, which hands over to
# the one that runs. run-e2e.sh runs them with its helpers.

tray_host_py=$(dirname "${BASH_SOURCE[0]}")/tray-host.py
tray_host() { /usr/bin/python3 "$tray_host_py" "$@"; }

# start_tray_host: the watcher, before Quillcast: Qt looks for it once, at its start.
start_tray_host() {
    : >"$work/tray-items"
    # Python itself in the background, not a shell around it: `started` ends that pid.
    /usr/bin/python3 "$tray_host_py" watch "$work/tray-items" >"$work/tray-host.log" 2>&1 &
    started+=($!)
    wait_for 10000 "the tray's watcher is on the bus" name_has_owner org.kde.StatusNotifierWatcher
}

name_has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" >"$work/name-owner" ||
        fail "the bus cannot be asked of $1"
    grep -q 'boolean true' "$work/name-owner"
}

item_registered() { [ -s "$work/tray-items" ]; }
tray_item() { head -n1 "$work/tray-items"; }
tooltip_is() {
    tray_host tooltip "$(tray_item)" >"$work/last-look" 2>&1
    [ "$(cat "$work/last-look")" = "$1" ]
}
menu_is() {
    tray_host menu "$(tray_item)" >"$work/last-look" 2>&1
    [ "$(cat "$work/last-look")" = "$1" ]
}
tray_click() { tray_host click "$(tray_item)" "$1" || fail "the menu's $1 cannot be clicked"; }

# menu_of WHAT_PLAYS SHOW_OR_HIDE STOP_OR_START: the menu's lines as tray-host.py prints them.
menu_of() {
    printf '%s|disabled\n--\n%s Quillcast|enabled\n%s|enabled\nSettings…|enabled\n--\nQuit|enabled' \
        "$1" "$2" "$3"
}

# What plays on the tooltip, the menu read over dbusmenu, and each of its items clicked.
case_tray_menu() {
    start_tray_host
    start_accessibility_bus
    start_quillcast_on_song_page hide
    wait_for 10000 "Quillcast registers its icon" item_registered
    wait_for 10000 "the tooltip shows the song" tooltip_is "Band - Song"
    wait_for 5000 "the menu has its items" menu_is "$(menu_of "Band - Song" Show Stop)"
    no_window_mapped || fail "hide showed the window"

    tray_click "Show Quillcast"
    wait_for 5000 "Show maps the window" window_mapped
    wait_for 5000 "the menu offers Hide" menu_is "$(menu_of "Band - Song" Hide Stop)"

    tray_click Stop
    settings_window main Start yes || fail "Stop did not flip the button and the boxes"
    wait_for 5000 "the menu offers Start" menu_is "$(menu_of "Band - Song" Hide Start)"
    tray_click Start
    settings_window main Stop no || fail "Start did not flip the button and the boxes"

    tray_click "Settings…"
    settings_window shown || fail "Settings… opened no settings window"
    settings_window press Cancel
    settings_window gone || fail "Cancel left the settings window open"

    tray_click "Hide Quillcast"
    wait_for 5000 "Hide unmaps the window" no_window_mapped
    quillcast_runs || fail "Quillcast ended with the settings window or the hidden window"

    serve '<html>\n<li>Title:Next & Last\n<li>Artist:Band\n</html>\n'
    wait_for 10000 "the tooltip follows the song" tooltip_is "Band - Next & Last"
    # Qt hands the menu's "&&" (an ampersand, not a shortcut) to dbusmenu as "_&", which a host
    # shows as "&".
    wait_for 5000 "the menu's first line follows the song" \
        menu_is "$(menu_of "Band - Next _& Last" Show Stop)"
}

# A left click on the icon shows the hidden window.
case_tray_activate() {
    start_tray_host
    start_quillcast_on_song_page hide
    wait_for 10000 "Quillcast registers its icon" item_registered
    holds_for 1000 "the window stays hidden" no_window_mapped
    tray_host activate "$(tray_item)" || fail "the icon cannot be clicked"
    wait_for 5000 "a click on the icon maps the window" window_mapped
}

# Quit ends Quillcast as closing its window does: status 0, the settings saved, Discord's
# connection closed, the overlay's port and MPRIS's name let go.
case_tray_quit() {
    start_fake_discord "$1" "$XDG_RUNTIME_DIR/discord-ipc-0"
    start_tray_host
    # It ends as a program does, which the leak checker of a sanitized build then follows: with
    # whole stacks, so that what Qt keeps for its life is told from a leak of ours
    # (tests/sanitizers/lsan.supp).
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0 \
        start_quillcast_on_song_page hide --overlay "--discord=$discord_id"
    wait_for 10000 "Quillcast registers its icon" item_registered
    wait_for 10000 "Discord is shown the song" last_activity_is "$(song_activity Song)"
    wait_for 5000 "the overlay answers" overlay_json_has '.text == "Band - Song"'
    name_has_owner org.mpris.MediaPlayer2.quillcast || fail "MPRIS's name is not held"
    # Read at the start: what is there after Quit, Quit wrote.
    rm "$work/config/quillcast.conf"

    tray_click Quit
    wait_for 10000 "Quit ends Quillcast" quillcast_ended
    wait_for_quillcast
    [ "$status" -eq 0 ] || fail "Quit ended Quillcast with status $status"
    stored Host localhost && stored Port "$fake_port" ||
        fail "the settings are not saved at Quit: $(settings_file)"
    wait_for 5000 "Discord's connection is closed" grep -q '^CLOSED' "$(discord_record)"
    port_is_free 4771 || fail "the overlay's port is still taken"
    ! name_has_owner org.mpris.MediaPlayer2.quillcast || fail "MPRIS's name is still held"
    [ "$(cat "$work/quillcast.log")" = "$discord_reached" ] ||
        fail "Quillcast wrote: $(cat "$work/quillcast.log")"
}

# Quillcast's own connection to the bus exports no item: asked, it lists its objects, and no
# StatusNotifierItem among them.
exports_no_item() {
    local owner
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:io.github.quillcast.quillcast) ||
        fail "Quillcast holds no name on the bus"
    dbus-send --session --print-reply --dest="${owner// /}" / \
        org.freedesktop.DBus.Introspectable.Introspect >"$work/objects" ||
        fail "Quillcast's objects cannot be listed"
    grep -q '<node name="org"' "$work/objects" || fail "the listing lacks Quillcast's own objects"
    file_lacks "$work/objects" -q StatusNotifierItem
}

# No tray on the desktop: no icon, no line about it, and the window as before.
case_no_tray() {
    start_quillcast_on_song_page
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    window_mapped || fail "the window is not mapped"
    holds_for 2000 "Quillcast says nothing" is_empty "$work/quillcast.log"
    exports_no_item || fail "an icon with no tray to show it"
}

# Debian's trayer, an X11 tray: the icon docks in its panel, and a right click on it opens the
# menu, whose Show maps the window.
case_tray_trayer() {
    start_x_server
    trayer --edge top --align right --widthtype pixel --width 120 --height 28 --SetDockType true \
        --transparent false >"$work/trayer.log" 2>&1 &
    started+=($!)
    trayer_runs() {
        local windows
        find_windows --classname '^trayer$'
        [ -n "$windows" ]
    }
    wait_for 10000 "trayer's panel exists" trayer_runs
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast hide
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    local icon root
    root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    # The main window is hidden: the one of ours that is shown is the icon, inside trayer.
    icon_docked() {
        local windows
        find_windows --onlyvisible --classname '^quillcast$'
        icon=${windows%%$'\n'*}
        [ -n "$icon" ] && ! xwininfo -tree -id "$icon" | grep -q "Parent window id: $root"
    }
    wait_for 10000 "the icon docks in trayer" icon_docked
    xdotool mousemove --window "$icon" 11 13 click 3
    wait_for 5000 "a right click opens the menu" eval \
        '[ -n "$(xdotool search --onlyvisible --classname "^quillcast$" | grep -vx "$icon")" ]'
    xdotool key Down Return
    main_shown() {
        local window windows
        quillcast_window
        xwininfo -id "$window" | grep -q 'Map State: IsViewable'
    }
    wait_for 5000 "Show maps the window" main_shown
}

# A second start hands over to the one that runs, says so in a line, and ends; each row: its
# arguments, its status, its line, and what the running one then shows.
case_second_start() {
    start_accessibility_bus
    start_quillcast_on_song_page hide
    local first=$quillcast_pid
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    local arguments expected_status line shows log second=0
    while IFS='|' read -r arguments expected_status line shows; do
        log="$work/second.$((++second))"
        # shellcheck disable=SC2086 # the row's arguments, split on blanks
        XDG_CONFIG_HOME="$work/config" start_quillcast_logging_to "$log" $arguments
        wait_for 10000 "a second start with '$arguments' ends" quillcast_ended
        wait_for_quillcast
        [ "$status" -eq "$expected_status" ] && [ "$(cat "$log")" = "$line" ] ||
            fail "a second start with '$arguments': status $status, $(cat "$log")"
        case $shows in
        nothing) holds_for 1000 "the window stays hidden" no_window_mapped ;;
        window) wait_for 5000 "the running one's window is mapped" window_mapped ;;
        settings) settings_window shown || fail "no settings window" ;;
        esac
        quillcast_runs "$first" || fail "the first Quillcast ended"
    done <<ROWS
hide|0|quillcast: Quillcast already runs|nothing
--print|1|quillcast: Quillcast already runs, and --print acts only when it starts: quit it first (Quit in its menu), or set the outputs in its settings window|nothing
--settings|0|quillcast: Quillcast already runs; its settings window is shown|settings
|0|quillcast: Quillcast already runs; its window is shown|window
ROWS
    quillcast_pid=$first
}

# A Quillcast killed never keeps the next from starting, and that one is then the one that runs.
case_second_start_after_kill() {
    start_quillcast_on_song_page hide
    local first=$quillcast_pid
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    kill -KILL "$first"
    wait_for_quillcast "$first"

    start_quillcast
    local next=$quillcast_pid
    wait_for 10000 "the next start shows its window" window_mapped
    wait_for 10000 "its title shows the song" title_is "Band - Song"
    start_quillcast_logging_to "$work/third.log"
    wait_for 10000 "a third start ends" quillcast_ended
    wait_for_quillcast
    [ "$status" -eq 0 ] && [ "$(cat "$work/third.log")" = \
        "quillcast: Quillcast already runs; its window is shown" ] ||
        fail "the third start: status $status, $(cat "$work/third.log")"
    quillcast_pid=$next
}

# Its box in the settings window: turned off, the icon goes at once and stays away at the next
# start, where a second start is the way back; turned on again, it comes back at once.
case_tray_icon_setting() {
    start_tray_host
    start_accessibility_bus
    start_quillcast_on_song_page --settings
    wait_for 10000 "Quillcast registers its icon" item_registered
    [ "$(settings_window checked "Show an icon in the notification area")" = on ] ||
        fail "the icon's box is off by default"
    settings_window toggle "Show an icon in the notification area" off
    settings_window press OK
    settings_window gone || fail "OK left the window open"
    stored TrayIcon false || fail "the icon's setting is not kept: $(settings_file)"
    wait_for 5000 "the icon goes at once" exports_no_item
    end_quillcast TERM

    : >"$work/tray-items"
    start_quillcast hide
    local first=$quillcast_pid
    wait_for 10000 "the title shows the song" title_is "Band - Song"
    holds_for 2000 "no icon at the next start" eval '! item_registered'
    exports_no_item || fail "an icon at the next start"
    XDG_CONFIG_HOME="$work/config" start_quillcast_logging_to "$work/second.log"
    wait_for 10000 "a second start ends" quillcast_ended
    wait_for_quillcast
    [ "$status" -eq 0 ] || fail "the second start ended with status $status"
    quillcast_pid=$first
    wait_for 5000 "a second start shows the window" window_mapped
}

# The real Kodi plays: the tooltip follows its song.
case_tray_real_kodi() {
    start_x_server
    make_song "$work/Lang.flac" Band Lang Album
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_tray_host
    start_quillcast hide
    wait_for 10000 "Quillcast registers its icon" item_registered
    wait_for 5000 "Quillcast follows Kodi" eval '[ "$(cat "$work/quillcast.log")" = "$following_line" ]'
    wait_for 5000 "the tooltip shows that nothing plays" tooltip_is Quillcast
    play_song_again_and_again "$work/Lang.flac"
    wait_for 20000 "the tooltip shows Kodi's song" tooltip_is "Band - Lang"
    title_is "Band - Lang" || fail "the title is not the tooltip's text"
}
