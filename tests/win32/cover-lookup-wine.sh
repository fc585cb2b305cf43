#!/usr/bin/env bash
# quillcast.exe under Wine with Discord's cover lookup, against the Linux side's fake iTunes
# Search over HTTPS (tests/e2e/fake-catalogue.py), run in a network and mount namespace of its
# own (with-own-network): /etc/hosts names 127.0.0.1 as itunes.apple.com, and the CA bundle holds
# the test CA alone. Wine's WinHTTP takes both from the host, so the prefix is made here, after
# the binds (Wine copies the bundle into a prefix once per wineserver). test_program plays Discord
# and checks each outcome; this script checks what the catalogue saw.
#
# Usage: cover-lookup-wine.sh WINE_RUN WINE_STATE TEST_PROGRAM QUILLCAST_EXE FAKE_XBMC_EXE
# Every process it starts is ended on the way out, the prefix too; every wait has a deadline.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail

wine_run=$1
wine_state=$2
test_program=$3
quillcast_exe=$4
fake_xbmc=$5

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh" quillcast-wine-cover "wine cover lookup"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/coverlookup.sh"

failure_report() {
    report_logs
    if [ -s "$(catalogue_record)" ]; then
        echo "--- the catalogue saw:"
        cat "$(catalogue_record)"
    fi
}
# The prefix is the case's own: its wineserver and Wine's programs end with it, before the check
# that nothing of the case is left.
case_teardown() { "$wine_run" "$wine_state" --stop; }

trust_test_ca
make_ca other
"$wine_run" "$wine_state" --start

prefix="quillcast: --discord-cover-lookup:"
# outcome ANSWER CA EXPECTED: the catalogue answers so, and test_program sees EXPECTED: "cover",
# the line that quillcast.exe writes, or "ends while asking".
outcome() {
    : >"$(catalogue_record)"
    start_catalogue "$1" "$2"
    local catalogue_pid=${started[-1]}
    QUILLCAST_COVER_EXPECTED=$3 "$wine_run" "$wine_state" "$test_program" "$quillcast_exe" \
        "$fake_xbmc" '--test-case=*catalogue over HTTPS*' >"$work/test-$1.log" 2>&1 ||
        fail "test_program with the catalogue's $1: $(cat "$work/test-$1.log")"
    kill -TERM "$catalogue_pid"
    wait "$catalogue_pid" || true
}

outcome match test cover
[ "$(grep -E '^(REQUEST|NO-REQUEST)' "$(catalogue_record)" | sed -E 's/[0-9]+\.[0-9]+\.[0-9]+$/V/')" = \
    'REQUEST /search?term=Band+Album&media=music&entity=album&limit=10 Quillcast/V' ] ||
    fail "the catalogue saw: $(cat "$(catalogue_record)")"
echo "a match: the cover, one request"

outcome other-ca other "$prefix the certificate of itunes.apple.com does not verify; nothing is taken from it"
requests_are 0 && grep -q '^NO-REQUEST$' "$(catalogue_record)" ||
    fail "the catalogue of the other CA saw: $(cat "$(catalogue_record)")"
echo "another CA: not verified, no request"

outcome redirect test "$prefix iTunes Search sent the request on to an address that is not https; it is not followed"
requests_are 1 && ! grep -q '^PLAIN-REQUEST' "$(catalogue_record)" ||
    fail "the catalogue saw: $(cat "$(catalogue_record)")"
echo "a redirect to http://: refused, the http address never asked"

started_at=$(now_ms)
outcome silent test "$prefix iTunes Search did not answer within 10 s; songs without a cover stay so"
requests_are 1 || fail "the catalogue saw: $(cat "$(catalogue_record)")"
echo "a catalogue that never answers: given up on, the case took $(($(now_ms) - started_at)) ms"

outcome silent test "ends while asking"
requests_are 1 || fail "the catalogue saw: $(cat "$(catalogue_record)")"
echo "closed while its request waits: $(grep -o 'ended [0-9]* ms[^"]*' "$work/test-silent.log" || true)"
