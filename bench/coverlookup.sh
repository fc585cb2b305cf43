#!/usr/bin/env bash
# Discord's cover lookup, side by side in one run: two Quillcasts follow the same fake-xbmc,
# one with --discord-cover-lookup=on and one without, each with a fake Discord of its own, and a
# fake iTunes Search (tests/e2e/fake-catalogue.py) over real HTTPS that answers at once with a
# match. For each song change: the time to each one's first activity, and to the activity with
# the cover; at the end, each one's resident memory. In a network and mount namespace of its own,
# where /etc/hosts and the CA bundle are the run's (tests/support/with-own-network).
#
#   bench/coverlookup.sh QUILLCAST FAKE_XBMC FAKE_DISCORD [CHANGES]
# Run by tools/bench; it starts an X server of its own, inside its network.
set -euo pipefail
if [ -z "${QUILLCAST_BENCH_OWN_NETWORK:-}" ]; then
    QUILLCAST_BENCH_OWN_NETWORK=1 exec "$(dirname "$0")/../tests/support/with-own-network" "$0" "$@"
fi
quillcast=$1
fake_xbmc=$2
fake_discord=$3
changes=${4:-3}
tests="$(dirname "$0")/../tests"
source "$tests/e2e/harness.sh" quillcast-coverbench "cover lookup benchmark"
# make_ca, trust_test_ca and start_catalogue, as the end-to-end cases use them.
source "$tests/e2e/coverlookup.sh"
failure_report() { tail -n 5 "$work"/quillcast-*.log "$(catalogue_record)" "$work"/discord-*; }
resident_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

trust_test_ca
start_catalogue match
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
started+=($!)
wait_for 20000 "Xvfb announces its display" grep -qs '^[0-9]' "$work/display"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY QT_QPA_PLATFORM=xcb

song_page() {
    printf '<html>\n<li>PlayStatus:Playing\n<li>Title:Song %s\n<li>Artist:Band\n<li>Album:Album %s\n</html>\n' \
        "$1" "$1" >"$work/reply.new"
    mv "$work/reply.new" "$work/reply.html"
}
song_page 0
"$fake_xbmc" --port 0 --reply "$work/reply.html" >"$work/fake-xbmc.port" 2>/dev/null &
started+=($!)
wait_for 10000 "fake-xbmc prints its port" grep -qs '^[0-9]' "$work/fake-xbmc.port"
port=$(head -n1 "$work/fake-xbmc.port")

declare -A quillcast_pid
for lookup in on off; do
    mkdir -m 700 "$work/runtime-$lookup" "$work/config-$lookup"
    "$fake_discord" "$work/runtime-$lookup/discord-ipc-0" "$work/discord-$lookup" \
        >"$work/fake-discord-$lookup.out" 2>&1 &
    started+=($!)
    wait_for 10000 "fake-discord listens" grep -qs '^listening$' "$work/fake-discord-$lookup.out"
    printf '[General]\nHost=localhost\nPort=%s\n' "$port" >"$work/config-$lookup/quillcast.conf"
    XDG_RUNTIME_DIR="$work/runtime-$lookup" XDG_CONFIG_HOME="$work/config-$lookup" \
        "$quillcast" hide --discord=1234567890 "--discord-cover-lookup=$lookup" \
        >"$work/quillcast-$lookup.log" 2>&1 &
    quillcast_pid[$lookup]=$!
    started+=($!)
done

# frame_at LOOKUP SONG [cover]: the moment (Unix ms) of that Quillcast's first frame for the
# song, or of the first that shows its cover.
frame_at() {
    local filter='.args.activity.details == $title'
    [ "${3:-}" != cover ] || filter+=' and .args.activity.assets.large_image != null'
    grep '^FRAME ' "$work/discord-$1" | cut -d' ' -f2- |
        while read -r moment json; do
            jq -e --arg title "Song $2" "$filter" <<<"$json" >/dev/null && echo "$moment" && break
        done
}
has_frame() { [ -n "$(frame_at "$@")" ]; }

wait_for 20000 "the first cover" has_frame on 0 cover
declare -a off_first on_first on_cover
for ((change = 1; change <= changes; change++)); do
    # Past Discord's 15 s since each one's last update.
    sleep 16
    changed_at=$(now_ms)
    song_page "$change"
    wait_for 20000 "the song without the lookup" has_frame off "$change"
    wait_for 20000 "the cover" has_frame on "$change" cover
    off_first+=($(($(frame_at off "$change") - changed_at)))
    on_first+=($(($(frame_at on "$change") - changed_at)))
    on_cover+=($(($(frame_at on "$change" cover) - changed_at)))
done

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
m_off=$(median "${off_first[@]}")
m_on=$(median "${on_first[@]}")
m_cover=$(median "${on_cover[@]}")
echo "--discord-cover-lookup, $changes song changes of new albums, XBMC polled each second, the"
echo "catalogue over HTTPS answering at once; median ms from the change to the frame at Discord"
printf '  %-42s %7d ms\n' "off: the first activity" "$m_off" "on: the first activity" "$m_on" \
    "on: the activity with the cover" "$m_cover"
echo "  on / off, first activity: $(awk -v a="$m_on" -v b="$m_off" 'BEGIN { printf "%.2f", a / b }')"
echo "  cover / first activity: $(awk -v a="$m_cover" -v b="$m_on" 'BEGIN { printf "%.2f", a / b }')" \
    "(Discord's 15 s between updates)"
echo "  requests the catalogue saw: $(catalogue_requests)"
rss_on=$(resident_kb "${quillcast_pid[on]}")
rss_off=$(resident_kb "${quillcast_pid[off]}")
echo "  resident memory: on ${rss_on} KiB, off ${rss_off} KiB, on / off" \
    "$(awk -v a="$rss_on" -v b="$rss_off" 'BEGIN { printf "%.3f", a / b }')"
