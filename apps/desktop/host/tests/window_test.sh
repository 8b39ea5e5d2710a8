#!/usr/bin/env bash
# Starts the program on the current X display (run under xvfb-run) and checks
# its window as the window system sees it: title, size, minimum size, icon and
# class; then takes a screenshot and checks the embedded page was drawn.
# Usage: window_test.sh <folioxen-studio> <output folder>
set -euo pipefail
program=$1
output=$2
rm -rf "$output"
mkdir -p "$output/data" "$output/cache" "$output/config"

# Keep the author's own data out of the test.
export FOLIOXEN_RECENT_PROJECTS_FILE="$output/recent-projects.json"
export XDG_DATA_HOME="$output/data" XDG_CACHE_HOME="$output/cache" XDG_CONFIG_HOME="$output/config"

"$program" >"$output/stdout.txt" 2>"$output/stderr.txt" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

passes=0
failures=0
check() { # check <description> <command...>
  local description=$1
  shift
  if "$@"; then echo "PASS $description"; passes=$((passes + 1)); else echo "FAIL $description"; failures=$((failures + 1)); fi
}

# The mapped window of that name (GDK's hidden leader window carries the
# application's name too).
# Conditions are polled until a deadline generous enough for a busy machine.
window=""
deadline=$((SECONDS + 90))
while ((SECONDS < deadline)); do
  for candidate in $(xwininfo -root -tree 2>/dev/null | awk '/"Folioxen Studio"/ {print $1}'); do
    if xwininfo -id "$candidate" | grep -q 'Map State: IsViewable'; then window=$candidate; fi
  done
  [[ -n "$window" ]] && break
  sleep 0.1
done
info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
properties=$(xprop -id "$window")
icon=$(xprop -id "$window" -f _NET_WM_ICON 32c _NET_WM_ICON)
printf '%s\n' "$info" >"$output/xwininfo.txt"
printf '%s\n' "$properties" >"$output/xprop.txt"

check "the window is titled Folioxen Studio" grep -q '^_NET_WM_NAME(UTF8_STRING) = "Folioxen Studio"$' <<<"$properties"
check "the window is 1280 x 820 (was ${width} x ${height})" test "$width" = 1280 -a "$height" = 820
check "the minimum size is 760 x 640" grep -q 'program specified minimum size: 760 by 640' <<<"$properties"
check "there is no maximum size" bash -c '! grep -q "maximum size" <<<"$1"' _ "$properties"
check "the class is the application identifier" grep -q '^WM_CLASS(STRING) = "io.folioxen.studio", "io.folioxen.studio"$' <<<"$properties"
check "the window role is main" grep -q '^WM_WINDOW_ROLE(STRING) = "main"$' <<<"$properties"
# _NET_WM_ICON: width, height, then ARGB pixels; 0xFF244C3A is 4280568890.
check "the icon is 64 x 64, every pixel 24 4C 3A FF" python3 -c '
import sys
values = [int(v) for v in sys.argv[1].split("=", 1)[1].replace(",", " ").split()]
assert values[:2] == [64, 64], values[:2]
assert len(values) == 2 + 64 * 64 and set(values[2:]) == {0xFF244C3A}, len(values)
' "$icon"

# Until the page is drawn the view is one flat colour; the page's text brings
# many (antialiased glyphs).
colours=0
deadline=$((SECONDS + 90))
while ((SECONDS < deadline)); do
  import -window root -crop "${width}x${height}+${left}+${top}" "$output/screenshot.png"
  colours=$(convert "$output/screenshot.png" -format '%k' info:)
  ((colours >= 8)) && break
  sleep 0.1
done
check "the screenshot shows the embedded page ($colours colours)" test "$colours" -ge 8
check "the program wrote nothing on the console" test ! -s "$output/stdout.txt" -a ! -s "$output/stderr.txt"
echo "screenshot: $output/screenshot.png"

kill "$pid"
wait "$pid" 2>/dev/null || true
trap - EXIT
echo "$passes passed, $failures failed"
exit $((failures > 0))
