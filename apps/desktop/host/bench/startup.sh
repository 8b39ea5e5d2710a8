#!/usr/bin/env bash
# Start-up benchmark: from launching the program to the page's first call to
# the host (its root asking for the recent projects), under Xvfb, median of
# several runs. Also shows when the window appeared, when the page's first
# script had run (its load event) and when its content filled #root.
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

milliseconds_since() { # milliseconds_since <start ns> <moment ns or empty>
  if [[ -n "$2" ]]; then echo $((($2 - $1) / 1000000)); else echo "-"; fi
}

# Prints "<window> <first script run> <content shown> <first call or ->" in
# milliseconds for one launch.
measure() {
  local started output
  started=$(date +%s%N)
  output=$("$probe")
  grep -q '^root-children [1-9]' <<<"$output" || { echo "the page did not fill #root: $output" >&2; exit 1; }
  grep -q '^first-call ' <<<"$output" || { echo "the page never called the host: $output" >&2; exit 1; }
  echo "$(milliseconds_since "$started" "$(awk '/^window-ready/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^load-finished/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^content-ready/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^first-call/ {print $2}' <<<"$output")")"
}

measure >/dev/null  # warms the file cache; not counted
for run in $(seq 1 "$runs"); do
  read -r window script content call < <(measure)
  printf 'run %2d: window %5s ms, first script run %5s ms, content shown %5s ms, first host call %5s ms\n' \
    "$run" "$window" "$script" "$content" "$call"
  echo "$window $script $content $call" >>"$scratch/figures"
done
# median <column> <label>: the column's median with its range.
median() {
  cut -d' ' -f"$1" "$scratch/figures" | sort -n | awk -v label="$2" '
    { value[NR] = $1 }
    END { printf "median from launch to %s: %d ms (min %d, max %d, %d runs)\n", label, value[int((NR + 1) / 2)], value[1], value[NR], NR }'
}
median 1 "the window"
median 2 "the page's first script run"
median 3 "the page's content shown"
median 4 "the page's first host call (goal: under 800 ms)"
