#!/usr/bin/env bash
# The Debian package as a user installs it: on a clean Debian 12 that mmdebstrap makes from the
# archive apt uses on this machine, with `apt-get install ./quillcast_….deb`, which pulls its
# dependencies. Then, in a network and an X server of the test's own: the installed --version,
# the program against fake-xbmc (running outside the root, on the same X server), the manual
# page, the menu entry's Exec, and last `apt-get purge`, which must leave none of its files.
#
# Usage: deb.sh DEB VERSION FAKE_XBMC WITH_OWN_NETWORK
# As root: mmdebstrap's root mode and chroot need it. Every process it starts is ended on the
# way out; every wait has a deadline.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

here=$(dirname "${BASH_SOURCE[0]}")
deb=$(realpath "$1")
version=$2
fake_xbmc=$(realpath "$3")
with_own_network=$4

source "$here/../e2e/harness.sh" quillcast-deb "the Debian package"
[ "$(id -u)" -eq 0 ] || fail "needs root, for mmdebstrap's root mode and chroot"
[ -f "$deb" ] || fail "no $deb: run tools/package first"

failure_report() { report_logs; }

# In the root: the program as a user's desktop starts it, with the settings of the test.
in_root() {
    chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root XDG_RUNTIME_DIR=/run/user/0 \
        QUILLCAST_TEST_CASE="$QUILLCAST_TEST_CASE" \
        DISPLAY="${DISPLAY:-}" DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" \
        QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$@"
}

# The runs, in a network and a mount namespace of their own, where the root gets /proc, /dev and
# the X server's socket folder.
runs() {
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/run/user"
    mkdir -m 700 "$root/run/user/0"

    local version_out
    version_out=$(in_root /usr/bin/quillcast --version) || fail "quillcast --version failed"
    [ "$version_out" = "Quillcast $version" ] || fail "--version says \"$version_out\""

    # The X server of the test, whose socket the root sees.
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    started+=($!)
    wait_for 20000 "Xvfb announces its display" grep -qs '^[0-9][0-9]*$' "$work/display"
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

    "$fake_xbmc" --port 0 >"$work/fake-xbmc.out" 2>"$work/fake-xbmc.log" &
    started+=($!)
    wait_for 10000 "fake-xbmc prints its port" grep -qs '^[0-9][0-9]*$' "$work/fake-xbmc.out"
    mkdir -p "$root/root/.config"
    printf '[General]\nHost=127.0.0.1\nPort=%s\n' "$(head -n1 "$work/fake-xbmc.out")" \
        >"$root/root/.config/quillcast.conf"

    run_until_titled "/usr/bin/quillcast" /usr/bin/quillcast

    # The menu entry's command, as the desktop runs it: on PATH, without field codes.
    local entries entry exec
    entries=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files") ||
        fail "the package has no menu entry"
    [ "$(wc -l <<<"$entries")" -eq 1 ] || fail "the package has more than one menu entry"
    entry=$root$entries
    exec=$(sed -n 's/^Exec=//p' "$entry")
    [ -n "$exec" ] || fail "the menu entry has no Exec"
    # shellcheck disable=SC2086 # split as the desktop splits it
    run_until_titled "the menu entry's Exec=$exec" $exec

    local manual
    manual=$(in_root env MANPAGER=cat MANWIDTH=100 man quillcast 2>"$work/man.log") ||
        fail "man quillcast failed"
    [ ! -s "$work/man.log" ] || fail "man quillcast warned"
    grep -q "quillcast - publish what XBMC or Kodi is playing as a window title" <<<"$manual" ||
        fail "man quillcast does not show the page"
    grep -q "Quillcast $version" <<<"$manual" || fail "the manual page does not name $version"
}

# run_until_titled WHAT COMMAND...: COMMAND, started in the root, titles its window after what
# fake-xbmc plays, and ends by SIGTERM as at a session's end.
run_until_titled() {
    local what=$1 pid status=0
    shift
    in_root "$@" >"$work/quillcast.log" 2>&1 &
    pid=$!
    started+=("$pid")
    wait_for 20000 "$what titles its window after the song" title_is "Nina Simone - Sinnerman"
    kill -0 "$pid" 2>/dev/null || fail "$what ended"
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 143 ] || fail "$what ended with status $status after SIGTERM"
}

title_is() {
    local windows text
    find_windows --classname '^quillcast$'
    [ -n "$windows" ] || return 1
    window_text "${windows%%$'\n'*}" _NET_WM_NAME
    [ "$text" = "$1" ]
}

if [ -z "${QUILLCAST_DEB_ROOT:-}" ]; then
    # A clean Debian 12 with nothing but apt, and man-db, which any desktop has for `man`. The
    # package goes in as a user's download would, by apt-get, which fetches what it depends on.
    root=$work/root
    package=$(basename "$deb")
    mmdebstrap --variant=apt --include=man-db \
        --customize-hook="copy-in '$deb' /tmp" \
        --customize-hook="chroot \"\$1\" sh -c 'cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$package'" \
        bookworm "$root" >"$work/mmdebstrap.log" 2>&1 || fail "mmdebstrap could not make the root"

    QUILLCAST_DEB_ROOT=$root "$with_own_network" dbus-run-session -- "$0" "$@" ||
        fail "the runs in the root failed"
    echo "the package installed, ran and was purged on a clean Debian 12"
    exit
fi

root=$QUILLCAST_DEB_ROOT
# What the package put there, for the purge's check: the paths that are not folders.
chroot "$root" dpkg-query -L quillcast >"$work/listed" || fail "dpkg knows no quillcast"
: >"$work/files"
while read -r path; do
    [ -d "$root$path" ] || echo "$path" >>"$work/files"
done <"$work/listed"
[ -s "$work/files" ] || fail "the package installed no file"

runs

# Purged, the package leaves none of its files, nor anything else of its name but the settings
# that the runs wrote in the user's home (mmdebstrap emptied /tmp of the downloaded package).
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get purge -y quillcast >"$work/purge.log" 2>&1 ||
    fail "apt-get purge quillcast failed"
while read -r path; do
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then fail "the purge left $path"; fi
done <"$work/files"
leftovers=$(find "$root" -xdev -path "$root/root" -prune -o -name '*quillcast*' -print 2>"$work/find.err") ||
    fail "could not look for what the purge left: $(cat "$work/find.err")"
[ -z "$leftovers" ] || fail "the purge left: $leftovers"
