#!/usr/bin/env bash
# Without a display, and without the page's half of the bridge beside it,
# the program ends with status 101 and one line on standard error, and
# prints nothing else.
set -uo pipefail
program=$1
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT

# expect_failure <label> <message pattern> <program>
expect_failure() {
  env -u DISPLAY -u WAYLAND_DISPLAY FOLIOXEN_RECENT_PROJECTS_FILE="$output/recent.json" \
    "$3" >"$output/stdout" 2>"$output/stderr"
  local status=$?
  echo "$1: status $status; standard error: $(cat "$output/stderr")"
  [[ $status -eq 101 ]] || { echo "FAIL $1: expected status 101"; exit 1; }
  [[ $(wc -l <"$output/stderr") -eq 1 ]] || { echo "FAIL $1: expected exactly one line"; exit 1; }
  grep -q "^failed to run Folioxen desktop app: $2" "$output/stderr" || { echo "FAIL $1: unexpected message"; exit 1; }
  [[ ! -s "$output/stdout" ]] || { echo "FAIL $1: standard output is not empty"; exit 1; }
}

expect_failure "no display" "." "$program"
mkdir "$output/alone"
cp "$program" "$output/alone/"
expect_failure "no bridge module" "the page bridge $output/alone/web-extensions/libfolioxen-bridge.so is missing" \
  "$output/alone/$(basename "$program")"
echo "PASS"
