# Cases of the album and the cover picture against the real Kodi (Debian's kodi package), with
# FLAC songs made here, one holding a picture and one without. run-e2e.sh runs them with its
# helpers.

cover_drawing="$(dirname "${BASH_SOURCE[0]}")/../../data/quillcast.svg"
readonly cover_template="--now-playing-format={title} by {artist} on {album}"

# make_songs FOLDER: FOLDER/Pictured.flac, with $work/cover.png inside as its front cover, and
# FOLDER/Plain.flac, without a picture.
make_songs() {
    mkdir -p "$1"
    # Opaque: Kodi's web server serves a picture with transparency as PNG, others as JPEG.
    rsvg-convert -w 96 -h 96 --background-color=white -o "$work/cover.png" "$cover_drawing"
    make_song "$1/Pictured.flac" Band Pictured Album
    make_song "$1/Plain.flac" Band Plain "Other Album"
    metaflac "--import-picture-from=3||||$work/cover.png" "$1/Pictured.flac"
}

start_quillcast_with_cover() {
    start_quillcast "--now-playing-file=$work/np.txt" "$cover_template" \
        "--cover-file=$work/cover"
}

# MPRIS's picture: sets art_lines to the metadata's mpris:artUrl lines, whatever they name, and
# art_path to the file that a file:// address among them names; both empty while it names none.
mpris_art() {
    local metadata status=0
    # The whole of the metadata, so that a picture missing from it tells from a player missing.
    metadata=$(playerctl -p quillcast metadata 2>"$work/playerctl.err") || status=$?
    ((status == 0)) || fail "playerctl could not read the metadata: $(cat "$work/playerctl.err")"
    [ -n "$metadata" ] || fail "playerctl printed no metadata at all"
    art_lines=$(awk '$2 == "mpris:artUrl"' <<<"$metadata")
    art_path=$(sed -n 's/^quillcast *mpris:artUrl *file:\/\///p' <<<"$art_lines")
}
# mpris_art_holds FILE: MPRIS names a picture in the session's runtime folder holding FILE's
# bytes.
mpris_art_holds() {
    local art_lines art_path
    mpris_art
    [[ $art_path == "$XDG_RUNTIME_DIR"/* ]] && cmp -s "$art_path" "$1"
}
# No mpris:artUrl at all: neither a file nor a name of Kodi's such as DefaultAlbumCover.png or
# an image:// address, which no reader of MPRIS could show.
mpris_without_art() {
    local art_lines art_path
    mpris_art
    [ -z "$art_lines" ]
}
is_jpeg() { [ "$(head -c 3 "$1" 2>/dev/null | od -An -tx1 | tr -d ' ')" = ffd8ff ]; }
cover_file_gone() {
    [ -d "$work" ] || fail "the work folder is gone"
    [ ! -e "$work/cover" ]
}

# A song without a picture, after one with: the cover goes from the file and from MPRIS, and
# the album and the template follow.
check_song_without_picture() {
    play_song_again_and_again "$work/music/Plain.flac"
    wait_for 5000 "the file holds the second song" file_holds "$work/np.txt" \
        "Plain by Band on Other Album"
    wait_for 5000 "the cover file is removed" cover_file_gone
    wait_for 5000 "MPRIS shows the second album" mpris_album_is "Other Album"
    wait_for 5000 "MPRIS names no picture" mpris_without_art
    title_is "Band - Plain" || fail "the title is not the second song"
}

# Kodi on this PC, on its TCP interface with no settings: the cover file and MPRIS's picture
# are the bytes inside the song, as they are there.
case_kodi_covers_on_this_pc() {
    start_x_server
    make_songs "$work/music"
    start_real_kodi --tcp-interface
    wait_for 20000 "Kodi's TCP interface takes connections" tcp_port_open 9090
    start_quillcast_with_cover

    play_song_again_and_again "$work/music/Pictured.flac"
    wait_for 5000 "the file holds the song in the template's words" file_holds "$work/np.txt" \
        "Pictured by Band on Album"
    wait_for 5000 "the cover file holds the picture inside the song" \
        cmp -s "$work/cover" "$work/cover.png"
    wait_for 5000 "MPRIS shows the album" mpris_album_is Album
    wait_for 5000 "MPRIS shows the picture inside the song" mpris_art_holds "$work/cover.png"
    title_is "Band - Pictured" || fail "the template changed the title"

    check_song_without_picture
    still_alive_then_end
}

# Kodi asked as kodi:// through its web server, the songs inside one of its media sources: the
# cover is the JPEG that Kodi's web server makes of the picture inside the song.
case_kodi_covers_from_web_server() {
    start_x_server
    make_songs "$work/music"
    start_real_kodi --music-source "$work/music"
    write_settings "Host=kodi://127.0.0.1" "Port=$kodi_port"
    start_quillcast_with_cover

    play_song_again_and_again "$work/music/Pictured.flac"
    wait_for 10000 "the file holds the song in the template's words" file_holds "$work/np.txt" \
        "Pictured by Band on Album"
    wait_for 10000 "the cover file holds a JPEG" is_jpeg "$work/cover"
    # What Kodi serves, byte for byte.
    local picture
    picture=$(kodi_rpc XBMC.GetInfoLabels '{"labels":["MusicPlayer.Cover"]}' |
        jq -r '.result["MusicPlayer.Cover"]')
    [[ $picture == image://music@* ]] || fail "Kodi names the cover $picture"
    curl -s -f -m 10 -o "$work/served" \
        "http://127.0.0.1:$kodi_port/image/$(jq -rn --arg url "$picture" '$url | @uri')" ||
        fail "Kodi's web server did not serve $picture"
    cmp "$work/cover" "$work/served" || fail "the cover file differs from what Kodi serves"
    wait_for 5000 "MPRIS shows the album" mpris_album_is Album
    wait_for 5000 "MPRIS shows the served picture" mpris_art_holds "$work/served"

    check_song_without_picture
    still_alive_then_end
}
