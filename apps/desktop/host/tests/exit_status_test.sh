#!/usr/bin/env bash
# Without a display, without the page's half of the bridge beside it, or
# unable to tell where it lies itself, the program ends with status 101 and
# one line on standard error, and prints nothing else.
set -uo pipefail
program=$(realpath "$1")
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT

# expect_failure <label> <message pattern> <command...>
expect_failure() {
  local label=$1 pattern=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY FOLIOXEN_RECENT_PROJECTS_FILE="$output/recent.json" \
    "$@" >"$output/stdout" 2>"$output/stderr"
  local status=$?
  echo "$label: status $status; standard error: $(cat "$output/stderr")"
  [[ $status -eq 101 ]] || { echo "FAIL $label: expected status 101"; exit 1; }
  [[ $(wc -l <"$output/stderr") -eq 1 ]] || { echo "FAIL $label: expected exactly one line"; exit 1; }
  grep -q "^failed to run Folioxen desktop app: $pattern" "$output/stderr" || { echo "FAIL $label: unexpected message"; exit 1; }
  [[ ! -s "$output/stdout" ]] || { echo "FAIL $label: standard output is not empty"; exit 1; }
}

expect_failure "no display" "." "$program"

mkdir "$output/alone"
cp "$program" "$output/alone/"
expect_failure "no bridge module" "the page bridge $output/alone/web-extensions/libfolioxen-bridge.so is missing" \
  "$output/alone/$(basename "$program")"

# The program's own path is read from /proc/self/exe; with a fresh /proc
# mount hidden under an empty one (in a mount namespace of its own) it
# cannot be. A module waits in the working folder: the program must refuse
# to start, not load what it finds there.
mkdir -p "$output/work/web-extensions"
cp "$(dirname "$program")/web-extensions/libfolioxen-bridge.so" "$output/work/web-extensions/"
unshare --map-root-user --mount true || { echo "FAIL unreadable path: no mount namespace to run it in"; exit 1; }
(cd "$output/work" && expect_failure "unreadable own path" \
  "the page bridge's folder web-extensions beside the program cannot be found: the program's own path (/proc/self/exe) cannot be read" \
  unshare --map-root-user --mount sh -c 'mount -t tmpfs none /proc && exec "$0"' "$program") || exit 1
echo "PASS"
