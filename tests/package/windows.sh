#!/usr/bin/env bash
# The Windows installer and the zip as a user runs them, under Wine, in a fresh prefix: a silent
# install, its files, shortcut and Uninstall key, the installed program titling its window
# after the Kodi that fake-xbmc plays on 127.0.0.1:9090, the zip's program likewise, an install
# of the next version while Quillcast runs (which closes it, and keeps its settings), and a
# silent uninstall that leaves only the settings. Run it in a network of its own
# (tests/support/with-own-network), where the port is free.
#
# Usage: windows.sh INSTALLER ZIP VERSION FAKE_XBMC WINE_RUN NSIS_SCRIPT
# Every process it starts is ended on the way out; every wait has a deadline.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

installer=$(realpath "$1")
zip=$(realpath "$2")
version=$3
fake_xbmc=$4
wine_run=$5
nsis_script=$6

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh" quillcast-installer "the installer"
for file in "$installer" "$zip"; do
    [ -f "$file" ] || fail "no $file: run tools/package first"
done

failure_report() { report_logs; }

# A prefix of this test's own, on an X server of its own (a display from outside the test's
# network is out of reach), removed on the way out once the programs started below have ended.
unset DISPLAY
state=$work.wine-run
case_teardown() { "$wine_run" "$state" --stop; }
"$wine_run" "$state" --start || fail "no Wine prefix"
WINEPREFIX=$(cat "$state/prefix")
DISPLAY=$(cat "$state/display")
export WINEPREFIX DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

# unix_path WINDOWS_PATH: where that is on this side.
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_app_data=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
app_data=$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
if [ -z "$local_app_data" ] || [ -z "$app_data" ]; then fail "Wine names no user folders"; fi
folder_windows="$local_app_data\\Programs\\Quillcast"
folder=$(unix_path "$folder_windows")
shortcut=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Quillcast.lnk")
if [ -z "$folder" ] || [ -z "$shortcut" ]; then fail "winepath does not answer"; fi

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillcast'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
settings_key='HKCU\Software\quillcast'

# registry_value KEY NAME: sets `value` to that value's data, or returns 1 when there is none;
# any other answer of reg fails the case.
registry_value() {
    local status=0 line
    "$wine" reg query "$1" /v "$2" >"$work/reg.out" 2>"$work/reg.err" || status=$?
    case $status in
    0) ;;
    1) return 1 ;;
    *) fail "reg query $1 /v $2 exited with $status: $(cat "$work/reg.err")" ;;
    esac
    line=$(tr -d '\r' <"$work/reg.out" | grep -E "^ +$2 +REG_[A-Z_]+ +") ||
        fail "reg query $1 /v $2 shows no value: $(cat "$work/reg.out")"
    # shellcheck disable=SC2034 # `value` is the caller's
    value=$(sed -E "s/^ +$2 +REG_[A-Z_]+ +//" <<<"$line")
}
value_is() {
    local value
    registry_value "$1" "$2" || fail "no $2 in $1"
    [ "$value" = "$3" ] || fail "$1 $2 is \"$value\", not \"$3\""
}
no_value() {
    local value
    ! registry_value "$1" "$2" || fail "$1 still holds $2: \"$value\""
}
no_key() {
    local status=0
    "$wine" reg query "$1" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "$1 is still there (reg query: $status)"
}

# version_resource FILE: the file's version resource names VERSION as its product's.
version_resource() {
    # Read whole: grep -q would stop reading early, and pipefail count that as a failure.
    wrestool -x --raw -t 16 "$1" | strings -el | grep -A1 -x ProductVersion | grep -x "$2" >/dev/null ||
        fail "$(basename "$1") carries no version resource of $2"
}

title_is() {
    local windows text
    find_windows --onlyvisible --classname '^quillcast\.exe$'
    [ -n "$windows" ] || return 1
    window_text "${windows%%$'\n'*}" _NET_WM_NAME
    [ "$text" = "$1" ]
}
no_window() {
    local windows
    find_windows --classname '^quillcast\.exe$'
    [ -z "$windows" ]
}
running() { kill -0 "$1" 2>/dev/null; }
quillcast_ended() { ! running "$quillcast_pid"; }
port_9090_open() { (exec 3<>/dev/tcp/127.0.0.1/9090) 2>/dev/null; }

# start_titled EXE: starts EXE, which titles its window after the song; sets quillcast_pid.
start_titled() {
    "$wine" "$1" >"$work/quillcast.log" 2>&1 </dev/null &
    quillcast_pid=$!
    started+=("$quillcast_pid")
    wait_for 30000 "$1 titles its window after the song" title_is "Band - Song"
}
# ended_cleanly: that Quillcast ended, with status 0.
ended_cleanly() {
    local status=0
    wait_for 20000 "quillcast.exe ends" quillcast_ended
    wait "$quillcast_pid" || status=$?
    [ "$status" -eq 0 ] || fail "quillcast.exe ended with status $status"
}
close_quillcast() {
    running "$quillcast_pid" || fail "quillcast.exe ended before it was closed"
    "$wine" taskkill /im quillcast.exe >/dev/null 2>&1 || fail "taskkill found no quillcast.exe"
    ended_cleanly
}

# Kodi playing, on the port where Quillcast looks for it with its default settings.
: >"$work/commands"
"$fake_xbmc" --kodi-tcp --no-window --port 9090 --commands "$work/commands" \
    >"$work/fake-xbmc.log" 2>&1 &
started+=($!)
wait_for 10000 "fake-xbmc listens on 9090" port_9090_open
printf 'play Band|Song\n' >>"$work/commands"

# --- A silent install, and what it puts in place.
"$wine" "$installer" /S >"$work/install.log" 2>&1 || fail "the silent install failed"
for file in quillcast.exe README.md LICENSE.txt uninstall.exe; do
    [ -s "$folder/$file" ] || fail "no $file in $folder_windows"
done
[ -s "$shortcut" ] || fail "no Start-menu shortcut"
# Its target's path, in the 8-bit or the UTF-16 strings of the link.
{ strings -a "$shortcut" && strings -a -el "$shortcut"; } |
    grep -xF "$folder_windows\\quillcast.exe" >/dev/null ||
    fail "the shortcut does not start $folder_windows\\quillcast.exe"
value_is "$uninstall_key" DisplayName Quillcast
value_is "$uninstall_key" DisplayVersion "$version"
value_is "$uninstall_key" Publisher "The Quillcast developers"
value_is "$uninstall_key" DisplayIcon "$folder_windows\\quillcast.exe,0"
value_is "$uninstall_key" UninstallString "\"$folder_windows\\uninstall.exe\""
value_is "$uninstall_key" QuietUninstallString "\"$folder_windows\\uninstall.exe\" /S"
registry_value "$uninstall_key" EstimatedSize || fail "no EstimatedSize"
(($(printf '%d' "$value") >= $(du -k "$folder/quillcast.exe" | cut -f1))) ||
    fail "EstimatedSize $value KB is less than the program"
no_value "$run_key" Quillcast # starting at login is offered, not taken for granted
version_resource "$installer" "$version"
version_resource "$folder/quillcast.exe" "$version"

# A setting of the user's, which no install nor the uninstall may touch.
"$wine" reg add "$settings_key" /v Host /t REG_SZ /d mediabox /f >/dev/null 2>&1 ||
    fail "could not write a setting"

# --- The zip's program runs as well.
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip") || fail "the zip does not unpack"
[ "$(cd "$work/zip" && LC_ALL=C ls)" = $'LICENSE.txt\nREADME.md\nquillcast.exe' ] ||
    fail "the zip holds: $(cd "$work/zip" && ls)"
start_titled "$work/zip/quillcast.exe"
close_quillcast

# --- The next version installed over this one while it runs hidden, as started at login, set
# to so start as the settings window does: the install closes it, and keeps the setting and the
# login start.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
wrestool -x -t 14 "$work/zip/quillcast.exe" >"$work/quillcast.ico" || fail "the exe has no icon"
makensis -V2 -WX -DVERSION="$next" -DPROGRAM="$work/zip/quillcast.exe" \
    -DICON="$work/quillcast.ico" -DREADME="$work/zip/README.md" -DLICENSE="$work/zip/LICENSE.txt" \
    -DOUTFILE="$work/next-setup.exe" "$nsis_script" >"$work/makensis.log" 2>&1 ||
    fail "makensis could not make the next version's installer"
"$wine" reg add "$run_key" /v Quillcast /t REG_SZ /d "\"$folder_windows\\quillcast.exe\" hide" /f \
    >/dev/null 2>&1 || fail "could not write the login start"
# Hidden, it shows no window to read: --print tells once its title follows the song.
"$wine" "$folder_windows\\quillcast.exe" hide --print >"$work/quillcast.log" 2>&1 </dev/null &
quillcast_pid=$!
started+=("$quillcast_pid")
wait_for 30000 "the hidden Quillcast prints the song" grep -qx $'Band - Song\r\\?' "$work/quillcast.log"
"$wine" "$work/next-setup.exe" /S >"$work/upgrade.log" 2>&1 || fail "the next version's install failed"
ended_cleanly
value_is "$uninstall_key" DisplayVersion "$next"
value_is "$settings_key" Host mediabox
value_is "$run_key" Quillcast "\"$folder_windows\\quillcast.exe\" hide"
start_titled "$folder_windows\\quillcast.exe"
close_quillcast

# --- A silent uninstall leaves the settings alone. Its program copies itself away and returns
# at once, so what it removes is waited for.
"$wine" "$folder_windows\\uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
    fail "the silent uninstall failed"
uninstalled() {
    [ ! -e "$folder" ] && ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1
}
wait_for 30000 "the uninstall removes the folder and the Uninstall key" uninstalled
[ ! -e "$shortcut" ] || fail "the uninstall left the shortcut"
no_key "$uninstall_key"
no_value "$run_key" Quillcast
value_is "$settings_key" Host mediabox
no_window || fail "a quillcast.exe window is left"

# --- Installed by hand, as a user clicks through: "I Agree", "Start Quillcast at login, hidden"
# ticked (the second line of the components, below Quillcast), Install, and Finish with
# "Start Quillcast now" ticked as it comes. The keys reach each page in the order typed.
"$wine" "$installer" >"$work/interactive.log" 2>&1 </dev/null &
installer_pid=$!
started+=("$installer_pid")
installer_window() {
    find_windows --onlyvisible --classname '^quillcast-.*-setup\.exe$'
    window=${windows%%$'\n'*}
    [ -n "$window" ]
}
wait_for 20000 "the installer shows its window" installer_window
xdotool windowfocus --sync "$window" key --window "$window" Return Down space alt+i ||
    fail "could not type into the installer"
wait_for 30000 "the install is done" registry_value "$uninstall_key" DisplayVersion
# Finish, once its page is up: the keys typed before it reach no button.
finished() {
    xdotool key --window "$window" alt+f 2>/dev/null || true
    ! running "$installer_pid"
}
wait_for 20000 "Finish ends the installer" finished
wait_for 30000 "the installed Quillcast, started by Finish, titles its window" title_is "Band - Song"
value_is "$run_key" Quillcast "\"$folder_windows\\quillcast.exe\" hide"
"$wine" taskkill /im quillcast.exe >/dev/null 2>&1 || fail "taskkill found no quillcast.exe"
wait_for 20000 "the Quillcast that Finish started ends when closed" no_window
echo "installed, run, upgraded and uninstalled under Wine, and installed by hand"
