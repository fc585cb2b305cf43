#!/bin/sh
# The settings window at 144 dots per inch (test_program's case that SETTINGS_DPI names), in a
# Wine prefix of its own: Wine reads the display's DPI from the registry as its session starts,
# so the value is written and the session started again before the program runs.
#
#   settings-dpi.sh WINE-RUN STATE TEST-PROGRAM QUILLCAST FAKE-XBMC
set -eu
wine_run=$1 state=$2 test_program=$3 quillcast=$4 fake_xbmc=$5
dpi=144
trap '"$wine_run" "$state" --stop' EXIT
"$wine_run" "$state" --start
WINEPREFIX=$(cat "$state/prefix")
DISPLAY=$(cat "$state/display")
WINEDEBUG=-all
export WINEPREFIX DISPLAY WINEDEBUG
# Wine's background programs keep the output of whoever started them open: never CTest's pipe.
for key in 'HKCC\Software\Fonts' 'HKCU\Control Panel\Desktop'; do
    /usr/lib/wine/wine64 reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f \
        </dev/null >"$state/reg.log" 2>&1
done
/usr/lib/wine/wineserver -k
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p </dev/null >"$state/wineserver.log" 2>&1
SETTINGS_DPI=$dpi "$wine_run" "$state" "$test_program" "$quillcast" "$fake_xbmc" \
    '--test-case=The settings window cuts no text*'
