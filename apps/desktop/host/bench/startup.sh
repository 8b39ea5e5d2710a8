#!/usr/bin/env bash
# Start-up benchmark: from launching the program to the page's first call to
# the host (its root asking for the recent projects), under Xvfb, median of
# several runs. Also shows when the window appeared, when the page's first
# script had run (its load event) and when its content filled #root.
# With --against, another build's program is launched in turn with this
# one's, run for run, and each figure is printed as a ratio to the other's.
# Usage: apps/desktop/host/bench/startup.sh [--against <other build>] [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../../../.."
against=""
if [[ "${1:-}" == "--against" ]]; then
  against=$2
  shift 2
fi
build=${1:-build/release}
runs=${2:-9}
probe_of() { echo "$1/apps/desktop/host/folioxen-startup-probe"; }
for folder in "$build" ${against:+"$against"}; do
  [[ -x "$(probe_of "$folder")" ]] || { echo "build $(probe_of "$folder") first (cmake --build $folder)"; exit 1; }
done

# One Xvfb for all runs, as a desktop session has one display.
if [[ "${FOLIOXEN_BENCH_INSIDE_DISPLAY:-}" != 1 ]]; then
  FOLIOXEN_BENCH_INSIDE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" \
    bash "$0" ${against:+--against "$against"} "$build" "$runs"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export FOLIOXEN_RECENT_PROJECTS_FILE="$scratch/recent-projects.json"
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"

milliseconds_since() { # milliseconds_since <start ns> <moment ns or empty>
  if [[ -n "$2" ]]; then echo $((($2 - $1) / 1000000)); else echo "-"; fi
}

# Prints "<window> <first script run> <content shown> <first call or ->" in
# milliseconds for one launch of the build's program.
measure() { # measure <build folder>
  local started output
  started=$(date +%s%N)
  output=$("$(probe_of "$1")")
  grep -q '^root-children [1-9]' <<<"$output" || { echo "the page did not fill #root: $output" >&2; exit 1; }
  grep -q '^first-call ' <<<"$output" || { echo "the page never called the host: $output" >&2; exit 1; }
  echo "$(milliseconds_since "$started" "$(awk '/^window-ready/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^load-finished/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^content-ready/ {print $2}' <<<"$output")")" \
       "$(milliseconds_since "$started" "$(awk '/^first-call/ {print $2}' <<<"$output")")"
}

# Each launch of this build is followed by one of the other, so both meet the
# same machine.
measure "$build" >/dev/null  # warms the file cache; not counted
[[ -z "$against" ]] || measure "$against" >/dev/null
for run in $(seq 1 "$runs"); do
  read -r window script content call < <(measure "$build")
  printf 'run %2d: window %5s ms, first script run %5s ms, content shown %5s ms, first host call %5s ms\n' \
    "$run" "$window" "$script" "$content" "$call"
  echo "$window $script $content $call" >>"$scratch/figures"
  if [[ -n "$against" ]]; then
    read -r window script content call < <(measure "$against")
    printf '   against: window %5s ms, first script run %5s ms, content shown %5s ms, first host call %5s ms\n' \
      "$window" "$script" "$content" "$call"
    echo "$window $script $content $call" >>"$scratch/against"
  fi
done
# median_of <file> <column>: the column's median.
median_of() { cut -d' ' -f"$2" "$1" | sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'; }
# median <column> <label>: the column's median with its range, and with
# --against its ratio to the other build's median.
median() {
  cut -d' ' -f"$1" "$scratch/figures" | sort -n | awk -v label="$2" '
    { value[NR] = $1 }
    END { printf "median from launch to %s: %d ms (min %d, max %d, %d runs)", label, value[int((NR + 1) / 2)], value[1], value[NR], NR }'
  if [[ -n "$against" ]]; then
    local mine theirs
    mine=$(median_of "$scratch/figures" "$1")
    theirs=$(median_of "$scratch/against" "$1")
    awk -v mine="$mine" -v theirs="$theirs" 'BEGIN { printf "; against %d ms: %.2fx", theirs, mine / theirs }'
  fi
  echo
}
median 1 "the window"
median 2 "the page's first script run"
median 3 "the page's content shown"
median 4 "the page's first host call (goal: under 800 ms)"
