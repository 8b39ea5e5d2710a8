#!/usr/bin/env bash
# Without a display the program ends with status 101 and one line on
# standard error, and prints nothing else.
set -uo pipefail
program=$1
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY FOLIOXEN_RECENT_PROJECTS_FILE="$output/recent.json" \
  "$program" >"$output/stdout" 2>"$output/stderr"
status=$?
echo "status $status; standard error: $(cat "$output/stderr")"
[[ $status -eq 101 ]] || { echo "FAIL expected status 101"; exit 1; }
[[ $(wc -l <"$output/stderr") -eq 1 ]] || { echo "FAIL expected exactly one line"; exit 1; }
grep -q '^failed to run Folioxen desktop app: .' "$output/stderr" || { echo "FAIL unexpected message"; exit 1; }
[[ ! -s "$output/stdout" ]] || { echo "FAIL standard output is not empty"; exit 1; }
echo "PASS"
