#!/usr/bin/env bash
# Runs the built standalone program the way a user does: the command-line
# modes, then a window session on the silent test device that ends through
# the window's close path. HOME is a temporary folder throughout.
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

# Unknown argument: the usage text, no window (no settings written).
out="$(timeout 30 "$program" --help)" || fail "usage run exited with $?"
grep -qx 'Tonvik 3, command line usage:' <<<"$out" || fail "usage missing: $out"
grep -qx '   clean' <<<"$out" || fail "clean line missing"
grep -qxF '   scan ["custom folder"]' <<<"$out" || fail "scan line missing"
[ ! -e "$settings" ] || fail "the usage run wrote settings"

# scan with a missing folder, scan with a folder, clean.
out="$(timeout 30 "$program" scan "$home/no such folder")" || fail "scan exited with $?"
grep -qxF "Folder not found: $home/no such folder" <<<"$out" || fail "missing folder not reported: $out"
mkdir -p "$home/my plugins"
out="$(timeout 30 "$program" scan "$home/my plugins")" || fail "scan exited with $?"
grep -qx 'Scan complete!' <<<"$out" || fail "scan did not complete: $out"
mkdir -p "$home/.config/Corvane/Plugins" && touch "$home/.config/Corvane/Plugins/VST_A.txt"
out="$(timeout 30 "$program" clean)" || fail "clean exited with $?"
[ ! -e "$home/.config/Corvane/Plugins" ] || fail "clean left the plug-in results"
[ ! -e "$settings" ] || fail "a command-line run wrote settings"

# The window session.
log="$home/session.log"
TONVIK_TEST_AUDIO_DEVICE=1 TONVIK_TEST_CLOSE_AFTER_MS=4000 timeout 60 "$program" >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 60); do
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
