#!/usr/bin/env bash
# Runs the built standalone program the way a user does: a window session on
# the silent test device that ends through the window's close path. HOME is a
# temporary folder throughout. The command-line modes and the start without a
# display are run as child processes by the test_standalone program.
# Usage: run_standalone.sh PROGRAM [SCREENSHOT.png]
set -euo pipefail
program="$1"
screenshot="${2:-}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
settings="$home/.config/Corvane/Tonvik 3.settings"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The window session.
log="$home/session.log"
# A loaded machine may take many seconds to start the program: the settings
# file is waited for up to a minute, and the window stays open eight seconds
# from its creation, so the check below still finds the program running.
TONVIK_TEST_AUDIO_DEVICE=1 TONVIK_TEST_CLOSE_AFTER_MS=8000 timeout 120 "$program" >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -e "$settings" ] && break
  sleep 0.1
done
sleep 1.5
[ -e "$settings" ] || fail "no settings file after start-up"
grep -q '<VALUE name="filterState" val=""/>' "$settings" || fail "filterState not emptied at start-up: $(cat "$settings")"
if [ -n "$screenshot" ] && command -v import >/dev/null; then
  import -window root "$screenshot" || echo "screenshot failed" >&2
fi
wait "$pid" || fail "the program exited with $? ($(cat "$log"))"

callbacks="$(sed -n 's/^Audio callbacks: \([0-9]*\)$/\1/p' "$log")"
[ -n "$callbacks" ] && [ "$callbacks" -gt 10 ] || fail "too few audio callbacks: $(cat "$log")"
grep -q '<VALUE name="filterState" val="[0-9][0-9]*\.[^"]\+"/>' "$settings" || fail "no state stored at quit: $(cat "$settings")"
grep -q 'name="windowX"' "$settings" || fail "windowX missing"
grep -q 'name="windowY"' "$settings" || fail "windowY missing"
echo "standalone program: $callbacks audio callbacks, settings as expected"
