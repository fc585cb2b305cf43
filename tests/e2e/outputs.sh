# The cases of the outputs besides the title: MPRIS on the session bus, read with playerctl as a
# desktop user would, and the now-playing file. run-e2e.sh runs them with its helpers, each on
# a private session bus (dbus-run-session).

# The text and the status as an MPRIS reader gets them.
mpris_text_is() {
    [ "$(playerctl -p quillcast metadata --format '{{artist}} - {{title}}' 2>/dev/null)" = "$1" ]
}
mpris_status_is() { [ "$(playerctl -p quillcast status 2>/dev/null)" = "$1" ]; }

# mpris_position_ms: where an MPRIS reader is told the player is, in milliseconds.
mpris_position_ms() {
    local seconds
    seconds=$(playerctl -p quillcast position 2>/dev/null) || return 1
    awk -v s="$seconds" 'BEGIN { printf "%d\n", s * 1000 }'
}
mpris_position_is() { [ "$(mpris_position_ms)" = "$1" ]; }
mpris_length_is() { [ "$(playerctl -p quillcast metadata mpris:length 2>/dev/null)" = "$1" ]; }

# watch_seeked: from now on, every Seeked on the bus goes to $work/seeked, as dbus-monitor
# prints it.
watch_seeked() {
    dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
        >"$work/seeked" 2>&1 &
    started+=($!)
    # It tells of its own name, then drops it as it becomes a monitor.
    wait_for 5000 "dbus-monitor watches the bus" grep -q 'member=NameLost' "$work/seeked"
}
# seeked_count_is COUNT: so many Seeked so far. seeked_last_near SECONDS: the last one told a
# position within two seconds after SECONDS.
seeked_count_is() { [ "$(grep -c 'member=Seeked' "$work/seeked")" = "$1" ]; }
seeked_last_near() {
    local last
    last=$(grep -A1 'member=Seeked' "$work/seeked" | awk '$1 == "int64" { p = $2 } END { print p }')
    [ -n "$last" ] && ((last >= $1 * 1000000 && last < ($1 + 2) * 1000000))
}

# song_page_of TITLE [STATUS]: a page of "Band - TITLE".
song_page_of() {
    printf '<html>\\n<li>PlayStatus:%s\\n<li>Title:%s\\n<li>Artist:Band\\n</html>\\n' \
        "${2:-Playing}" "$1"
}

start_quillcast_on_song_page() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast "$@"
}

case_mpris() {
    start_quillcast_on_song_page

    wait_for 10000 "playerctl shows artist and title" mpris_text_is "Band - Song"
    title_is "Band - Song" || fail "the title is not the text that playerctl shows"
    mpris_status_is Playing || fail "the song is not shown as playing"

    serve "$(song_page_of Song Paused)"
    wait_for 10000 "playerctl shows the song paused" mpris_status_is Paused
    mpris_text_is "Band - Song" || fail "pausing changed what playerctl shows"

    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    wait_for 10000 "playerctl shows that nothing plays" mpris_status_is Stopped
    title_is "Quillcast" || fail "the title is not the product name once nothing plays"

    serve "$(song_page_of "Next Song")"
    wait_for 10000 "playerctl shows the next song" mpris_text_is "Band - Next Song"
    mpris_status_is Playing || fail "the next song is not shown as playing"
}

# XBMC's page tells the position: MPRIS shows the length, a position that stands while paused,
# and a Seeked when the page tells another position for the same song.
case_mpris_position_xbmc() {
    start_x_server
    watch_seeked
    serve '<html>\n<li>PlayStatus:Paused\n<li>Title:Song\n<li>Artist:Band\n<li>Time:01:00\n<li>Duration:1:10:00\n</html>\n'
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast

    wait_for 10000 "playerctl shows the song paused" mpris_status_is Paused
    mpris_length_is 4200000000 || fail "the length is not 1:10:00: $(playerctl -p quillcast metadata mpris:length)"
    mpris_position_is 60000 || fail "the position is not 01:00: $(mpris_position_ms)"
    holds_for 2000 "the position stands while paused" mpris_position_is 60000
    seeked_count_is 0 || fail "Seeked came while nothing leapt: $(cat "$work/seeked")"

    serve '<html>\n<li>PlayStatus:Paused\n<li>Title:Song\n<li>Artist:Band\n<li>Time:45:00\n<li>Duration:1:10:00\n</html>\n'
    wait_for 10000 "Seeked tells 45:00" seeked_last_near 2700
    mpris_position_is 2700000 || fail "the position is not 45:00: $(mpris_position_ms)"
    seeked_count_is 1 || fail "more than one Seeked: $(cat "$work/seeked")"
    still_alive_then_end
}

followed_titles_are() { [ "$(cat "$work/titles")" = "$(printf '%s\n' "$@")" ]; }

case_mpris_follow() {
    start_quillcast_on_song_page
    wait_for 10000 "the title shows the song" title_is "Band - Song"

    playerctl -p quillcast -F metadata title >"$work/titles" 2>/dev/null &
    started+=($!)
    wait_for 10000 "playerctl follows the title" followed_titles_are "Song"

    local titles=("Song") next
    for next in "Second Song" "Third Song"; do
        serve "$(song_page_of "$next")"
        titles+=("$next")
        wait_for 10000 "playerctl sees $next" followed_titles_are "${titles[@]}"
        # Paused and playing again: the title stays, so nothing new to follow.
        serve "$(song_page_of "$next" Paused)"
        wait_for 10000 "$next is shown paused" mpris_status_is Paused
        serve "$(song_page_of "$next")"
        wait_for 10000 "$next is shown playing again" mpris_status_is Playing
    done
    # Three cycles and more of the same song: still one line per song.
    holds_for 3500 "one title per song" followed_titles_are "${titles[@]}"
}

case_mpris_no_bus() {
    start_x_server
    start_fake_xbmc
    write_settings "Host=localhost" "Port=$fake_port"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" start_quillcast

    wait_for 10000 "the title shows the song" title_is "$built_in_title"
    quillcast_runs || fail "Quillcast ended without a session bus"
    [ ! -s "$work/quillcast.log" ] || fail "Quillcast said something without a session bus"
}

printed_lines_are() { [ "$(cat "$work/printed")" = "$(printf '%s\n' "$@")" ]; }

# --print: each new text as a line on standard output, there while Quillcast runs (so flushed
# at once, into a file too), and none for a change that keeps the text.
case_print() {
    start_x_server
    serve "$song_page"
    start_fake_xbmc --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    XDG_CONFIG_HOME="$work/config" "$quillcast" hide --print >"$work/printed" \
        2>"$work/quillcast.log" &
    quillcast_pid=$!
    started+=("$quillcast_pid")
    quillcast_logs[$quillcast_pid]=$work/quillcast.log

    wait_for 10000 "the song is printed" printed_lines_are "Quillcast" "Band - Song"
    serve "$(song_page_of Song Paused)"
    wait_for 10000 "playerctl shows the song paused" mpris_status_is Paused
    serve "$(song_page_of "Next Song")"
    wait_for 10000 "the next song is printed" \
        printed_lines_are "Quillcast" "Band - Song" "Band - Next Song"
    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    wait_for 10000 "the product name is printed once nothing plays" \
        printed_lines_are "Quillcast" "Band - Song" "Band - Next Song" "Quillcast"
    end_quillcast TERM
    [ ! -s "$work/quillcast.log" ] || fail "Quillcast wrote on standard error"
}

# file_holds FILE TEXT: exactly the bytes of TEXT, with no line break after them.
file_holds() { [ -f "$1" ] && [ "$(cat "$1" && printf x)" = "${2}x" ]; }
# same_file FILE INODE TEXT: FILE is still that file, holding TEXT.
same_file() { [ "$(stat -c %i "$1")" = "$2" ] && file_holds "$1" "$3"; }

case_now_playing_file() {
    start_x_server
    serve "$song_page"
    # XBMC's web server without its window: Quillcast sees no XBMC yet.
    start_fake_xbmc --no-window --reply "$work/reply.html"
    write_settings "Host=localhost" "Port=$fake_port"
    mkdir "$work/out"
    local file="$work/out/now playing.txt"
    start_quillcast "--now-playing-file=$file"
    wait_for 10000 "the file holds the product name" file_holds "$file" "Quillcast"
    # The file is written before the window exists.
    wait_for 10000 "the title is the product name" title_is "Quillcast"

    # XBMC's window appears (this second fake's own server is never asked).
    start_fake_xbmc
    wait_for 10000 "the file holds the song" file_holds "$file" "Band - Song"
    title_is "Band - Song" || fail "the title is not the text of the file"
    local inode
    inode=$(stat -c %i "$file")
    # A pause changes what plays but not the text: the file is left alone.
    serve "${song_page/Playing/Paused}"
    holds_for 3500 "the file is left alone while the text stays" same_file "$file" "$inode" \
        "Band - Song"
    # The pause was read while the file was watched: MPRIS shows it.
    mpris_status_is Paused || fail "the pause was not read within 3.5 s"

    serve '<html>\n<li>Title:J\xc3\xb3ga\n<li>Artist:Bj\xc3\xb6rk\n</html>\n'
    wait_for 10000 "the file holds the next song" file_holds "$file" $'Bj\xc3\xb6rk - J\xc3\xb3ga'
    [ "$(stat -c %i "$file")" != "$inode" ] || fail "the file was rewritten in place"
    [ "$(ls -A "$work/out")" = "now playing.txt" ] || fail "left in the folder: $(ls -A "$work/out")"
}

case_now_playing_file_unwritable() {
    start_quillcast_on_song_page "--now-playing-file=$work/missing/np.txt"

    wait_for 10000 "the title shows the song" title_is "Band - Song"
    serve "$(song_page_of "Second Song")"
    wait_for 10000 "the title shows the next song" title_is "Band - Second Song"
    [ "$(grep -c . "$work/quillcast.log")" = 1 ] &&
        grep -qF "$work/missing/np.txt" "$work/quillcast.log" ||
        fail "the unwritable file is not reported once"
    [ ! -e "$work/missing" ] || fail "the missing folder was made"
}

mpris_album_is() { [ "$(playerctl -p quillcast metadata album 2>/dev/null)" = "$1" ]; }

# The file in the streamer's own words; the title and MPRIS keep theirs.
case_now_playing_format() {
    local file="$work/np.txt"
    start_quillcast_on_song_page "--now-playing-file=$file" \
        $'--now-playing-format=\xe2\x99\xab {title} by {artist} ({album}) {{live}}'
    wait_for 10000 "the file holds the song" file_holds "$file" \
        $'\xe2\x99\xab Song by Band (Album) {live}'
    title_is "Band - Song" || fail "the template changed the title"
    wait_for 10000 "MPRIS shows the album" mpris_album_is Album

    serve '<html>\n<li>Filename:[Nothing Playing]\n<li>PlayStatus:Stopped\n</html>\n'
    wait_for 10000 "the file is empty once nothing plays" file_holds "$file" ""
    title_is Quillcast || fail "the title is not the product name once nothing plays"
    serve "$(song_page_of "Next Song")"
    wait_for 10000 "the file holds the next song" file_holds "$file" \
        $'\xe2\x99\xab Next Song by Band () {live}'
    [ ! -s "$work/quillcast.log" ] || fail "Quillcast wrote something"
    end_quillcast TERM
}

# watch_windows_made: xev writes each window made on the X server to $work/xev, watching before
# anything else is made, and fake-xbmc's window shows that it sees them. Sets made, the count of
# windows made so far.
watch_windows_made() {
    stdbuf -oL xev -root -event substructure -event property >"$work/xev" 2>&1 &
    started+=($!)
    # xev tells nothing of its start: a property of the root window, set until xev tells of it,
    # shows that it watches.
    wait_for 10000 "xev watches the root window" eval \
        'xprop -root -f _QUILLCAST_WATCH 8s -set _QUILLCAST_WATCH yes && grep -q _QUILLCAST_WATCH "$work/xev"'
    start_fake_xbmc
    wait_for 10000 "xev sees fake-xbmc's window made" grep -q CreateNotify "$work/xev"
    # It makes all its windows before it maps the main one.
    wait_for 10000 "xev sees fake-xbmc's window mapped" grep -q MapNotify "$work/xev"
    made=$(grep -c CreateNotify "$work/xev")
}

# A command line with a fault: status 2 and the message at once, and never a window.
case_command_line_faults() {
    local made arguments expected status
    start_x_server
    watch_windows_made
    while IFS='|' read -r arguments expected; do
        status=0
        timeout 10 "$quillcast" hide "$arguments" >"$work/quillcast.log" 2>&1 || status=$?
        [ "$status" = 2 ] || fail "$arguments: ended with status $status, not 2"
        grep -qF -- "$expected" "$work/quillcast.log" || fail "$arguments: the message lacks $expected"
        [ "$(wc -l <"$work/quillcast.log")" = 2 ] || fail "$arguments: the message is not two lines"
    done <<'ROWS'
--now-playing-file|quillcast: --now-playing-file: needs =PATH
--print=x|Options: hide, --settings, --print, --overlay[=ADDRESS:PORT], --discord=APPLICATION_ID, --discord-status=FIELD, --discord-music=on|off, --discord-video=on|off, --discord-other-video=on|off, --discord-paused=clear|keep, --discord-details=TEMPLATE, --discord-state=TEMPLATE, --discord-links=on|off, --discord-cover-lookup=on|off, --now-playing-file=PATH, --now-playing-format=TEMPLATE, --cover-file=PATH, --help, --version
--discord-status=album|--discord-status=album: Discord shows the application's name, the artist or the title after "Listening to": name, artist or title
--discord=12ab|--discord=12ab: the application id is the digits that Discord's developer portal shows as the Application ID
--help=|--help=: --help takes no value
--discord-music=yes|--discord-music=yes: takes on or off
--discord-state={genre}|{genre} is not a placeholder
--cover-file=|--cover-file=: a path is needed
--overlay=127.0.0.1:99999|--overlay=127.0.0.1:99999: the port is a number from 1 to 65535
--now-playing-format={genre}|{genre} is not a placeholder
--now-playing-format={title|Placeholders: {text} {artist} {title} {album}
ROWS
    [ "$(grep -c CreateNotify "$work/xev")" = "$made" ] || fail "a window was made"
}

# An option we do not know, as a launcher may pass: one line on standard error, and Quillcast
# starts as usual.
case_command_line_unknown_option() {
    start_x_server
    start_fake_xbmc
    write_settings "Host=localhost" "Port=$fake_port"
    start_quillcast --verbose launcher-word

    wait_for 10000 "the title shows the song" title_is "$built_in_title"
    window_mapped || fail "the window is not mapped"
    end_quillcast TERM
    local known="hide, --settings, --print, --overlay[=ADDRESS:PORT], --discord=APPLICATION_ID"
    known+=", --discord-status=FIELD, --discord-music=on|off, --discord-video=on|off, --discord-other-video=on|off, --discord-paused=clear|keep, --discord-details=TEMPLATE, --discord-state=TEMPLATE, --discord-links=on|off, --discord-cover-lookup=on|off, --now-playing-file=PATH, --now-playing-format=TEMPLATE, --cover-file=PATH, --help, --version"
    [ "$(cat "$work/quillcast.log")" = "quillcast: unknown option --verbose (known: $known)" ] ||
        fail "the warning is not that one line"
}

# --help and --version: their text on standard output, status 0, and no window; without a
# display too.
case_command_line_help_and_version() {
    local version
    version=$(sed -n 's/^project(quillcast VERSION \([0-9.]*\) .*/\1/p' \
        "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
    [ -n "$version" ] || fail "no version found in CMakeLists.txt"
    local made option display status
    start_x_server
    watch_windows_made
    for option in --help --version; do
        for display in "$DISPLAY" ""; do
            status=0
            DISPLAY=$display timeout 10 "$quillcast" hide "$option" \
                >"$work/quillcast.out" 2>"$work/quillcast.log" || status=$?
            [ "$status" = 0 ] || fail "$option (DISPLAY=$display): ended with status $status"
            [ ! -s "$work/quillcast.log" ] || fail "$option (DISPLAY=$display): wrote on standard error"
            if [ "$option" = --version ]; then
                [ "$(cat "$work/quillcast.out")" = "Quillcast $version" ] ||
                    fail "--version printed $(cat "$work/quillcast.out")"
            else
                [ "$(head -n1 "$work/quillcast.out")" = "Usage: quillcast [hide] [--settings] [--print] [--overlay[=ADDRESS:PORT]] [--discord=APPLICATION_ID]" ] &&
                    [ "$(wc -l <"$work/quillcast.out")" = 26 ] &&
                    grep -q '^  --print  ' "$work/quillcast.out" &&
                    [ "$(tail -n1 "$work/quillcast.out")" = "The manual: man quillcast (data/quillcast.1 in the source tree)" ] ||
                    fail "--help printed: $(cat "$work/quillcast.out")"
            fi
        done
    done
    holds_for 1000 "no window was made" eval '[ "$(grep -c CreateNotify "$work/xev")" = "$made" ]'
}
