#!/usr/bin/env bash
# The icon in the notification area, side by side in one run: two Quillcasts started together,
# one with the icon (TrayIcon=true) and one without, each on a session bus of its own with a
# notification area (tests/e2e/tray-host.py), both polling fake-xbmc; their resident memory and
# CPU while they poll a song that does not change; how often the icon's tooltip is sent while the text stands still and
# when it changes; and the time from a second start to the first one's window shown.
#
#   bench/tray.sh QUILLCAST FAKE_XBMC [IDLE_SECONDS] [SECOND_STARTS]
# Run by tools/bench, on an X server of its own.
set -euo pipefail
quillcast=$1
fake_xbmc=$2
idle_seconds=${3:-20}
second_starts=${4:-11}
tray_host="$(dirname "$0")/../tests/e2e/tray-host.py"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

# start_bus NAME: a session bus with its notification area; sets bus[NAME].
declare -A bus
start_bus() {
    dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/$1.bus"
    pids+=("$(sed -n 2p "$work/$1.bus")")
    bus[$1]=$(sed -n 1p "$work/$1.bus")
    DBUS_SESSION_BUS_ADDRESS=${bus[$1]} /usr/bin/python3 "$tray_host" watch "$work/$1.items" &
    pids+=($!)
    sleep 1
}

printf '<html>\n<li>Title:Song\n<li>Artist:Band\n</html>\n' >"$work/reply.html"
"$fake_xbmc" --port 0 --reply "$work/reply.html" >"$work/fake-xbmc.port" &
pids+=($!)
sleep 1
port=$(head -n1 "$work/fake-xbmc.port")

declare -A program
for kind in icon none; do
    start_bus "$kind"
    mkdir -p "$work/$kind"
    trayicon=true
    [ "$kind" = none ] && trayicon=false
    printf '[General]\nHost=127.0.0.1\nPort=%s\nTrayIcon=%s\n' "$port" "$trayicon" \
        >"$work/$kind/quillcast.conf"
done
for kind in icon none; do
    DBUS_SESSION_BUS_ADDRESS=${bus[$kind]} XDG_CONFIG_HOME="$work/$kind" "$quillcast" hide \
        >"$work/$kind.log" 2>&1 &
    program[$kind]=$!
    pids+=($!)
done
sleep 3
if [ ! -s "$work/icon.items" ] || [ -s "$work/none.items" ]; then
    echo "tray.sh: the icon did not register as asked" >&2
    exit 1
fi

# The tooltip's news on the bus, while the same song plays, then for one change.
DBUS_SESSION_BUS_ADDRESS=${bus[icon]} dbus-monitor "type='signal',member='NewToolTip'" \
    >"$work/tooltips" 2>&1 &
pids+=($!)
sleep 1
declare -A ticks_before
for kind in icon none; do ticks_before[$kind]=$(ticks "${program[$kind]}"); done
sleep "$idle_seconds"
declare -A idle_ticks
for kind in icon none; do
    idle_ticks[$kind]=$(($(ticks "${program[$kind]}") - ${ticks_before[$kind]}))
done
standing=$(grep -c 'member=NewToolTip' "$work/tooltips" || true)
printf '<html>\n<li>Title:Next\n<li>Artist:Band\n</html>\n' >"$work/reply.new"
mv "$work/reply.new" "$work/reply.html"
sleep 3
changed=$(($(grep -c 'member=NewToolTip' "$work/tooltips" || true) - standing))

printf '\nThe icon in the notification area: Quillcast with it and without it, started together\n'
printf '  %-58s %12s %12s %8s\n' "" "with icon" "without" "ratio"
rss_icon=$(resident_kb "${program[icon]}")
rss_none=$(resident_kb "${program[none]}")
printf '  %-58s %12s %12s %7.3fx\n' "resident memory after ${idle_seconds} s of one song, kB" \
    "$rss_icon" "$rss_none" "$(echo "$rss_icon / $rss_none" | bc -l)"
printf '  %-58s %12s %12s %8s\n' "CPU over ${idle_seconds} s of one song, clock ticks (10 ms)" \
    "${idle_ticks[icon]}" "${idle_ticks[none]}" "-"
printf '  tooltips sent in %s s of one song: %s; for one change of song: %s\n' \
    "$idle_seconds" "$standing" "$changed"

# A second start with no option, the first one's window hidden by its menu's Hide: until it is
# shown again.
address=${bus[icon]}
times=()
# Shown once, untimed, so that each round starts from Hide.
DBUS_SESSION_BUS_ADDRESS=$address XDG_CONFIG_HOME="$work/icon" "$quillcast" >/dev/null 2>&1
for ((run = 0; run < second_starts; run++)); do
    window=$(xdotool search --all --pid "${program[icon]}" --classname "^quillcast$" | head -n1) ||
        { echo "tray.sh: the first one has no window" >&2; exit 1; }
    DBUS_SESSION_BUS_ADDRESS=$address /usr/bin/python3 "$tray_host" click \
        "$(head -n1 "$work/icon.items")" "Hide Quillcast"
    while xwininfo -id "$window" | grep -q 'IsViewable'; do sleep 0.01; done
    started=$(now_ms)
    DBUS_SESSION_BUS_ADDRESS=$address XDG_CONFIG_HOME="$work/icon" "$quillcast" >/dev/null 2>&1 &
    until xwininfo -id "$window" | grep -q 'IsViewable'; do sleep 0.002; done
    times+=($(($(now_ms) - started)))
    wait $!
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((second_starts + 1) / 2))p")
printf '  a second start to the first one'"'"'s window shown, median of %s: %s ms (%s)\n' \
    "$second_starts" "$median" "${times[*]}"
