#!/usr/bin/env bash
# Start-up benchmark: from launching the program to the page's first script
# calling the host (the page asks for the recent-project list as soon as it
# runs), under Xvfb, median of several runs.
# Usage: apps/desktop/host/bench/startup.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../../../.."
build=${1:-build/release}
runs=${2:-9}
probe="$build/apps/desktop/host/folioxen-startup-probe"
[[ -x "$probe" ]] || { echo "build $probe first (cmake --build $build)"; exit 1; }

# One Xvfb for all runs, as a desktop session has one display.
if [[ "${FOLIOXEN_BENCH_INSIDE_DISPLAY:-}" != 1 ]]; then
  FOLIOXEN_BENCH_INSIDE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$build" "$runs"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export FOLIOXEN_RECENT_PROJECTS_FILE="$scratch/recent-projects.json"
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"

# Prints "<ms to window shown> <ms to first script> <ms to page loaded>" for
# one launch.
measure() {
  local started output window first loaded
  started=$(date +%s%N)
  output=$("$probe")
  window=$(awk '/^window-ready/ {print $2}' <<<"$output")
  first=$(awk '/^first-call/ {print $2}' <<<"$output")
  loaded=$(awk '/^load-finished/ {print $2}' <<<"$output")
  [[ -n "$first" ]] || { echo "no bridge call within 30 s: $output" >&2; exit 1; }
  echo "$(((window - started) / 1000000)) $(((first - started) / 1000000)) $(((${loaded:-$first} - started) / 1000000))"
}

measure >/dev/null  # warms the file cache; not counted
for run in $(seq 1 "$runs"); do
  read -r window first loaded < <(measure)
  printf 'run %2d: window %5d ms, first script %5d ms, page loaded %5d ms\n' "$run" "$window" "$first" "$loaded"
  echo "$first" >>"$scratch/first"
done
sort -n "$scratch/first" | awk -v runs="$runs" '
  { value[NR] = $1 }
  END { printf "median from launch to the first script: %d ms (min %d, max %d, %d runs)\n", value[int((NR + 1) / 2)], value[1], value[NR], runs }'
