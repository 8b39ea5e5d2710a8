#!/usr/bin/env bash
# Kills submit_task_artifact with SIGKILL at random moments and checks that
# the project survives every kill: it still opens, SQLite's integrity check
# passes, and every artifact version row has its snapshot file holding the
# recorded SHA-256. Prints the counts and exits non-zero on the first damaged
# project.
#
#   scripts/task-submit-kill-trials.sh <build folder> [trials] [max delay ms]
set -euo pipefail

build=${1:?usage: task-submit-kill-trials.sh <build folder> [trials] [max delay ms]}
trials=${2:-200}
max_delay_ms=${3:-400}
trial_name=Kill
source "$(dirname "$0")/task-trial-project.sh"

# A snapshot is "versions/{artifact id}/{version:04}.md". Checks the version
# rows the query selects (all of them when no filter is given).
check_snapshots() {
    local filter=${1:-1} listing
    listing=$(sqlite3 "$project/folioxen.sqlite3" \
        "SELECT v.sha256 || '  ' || printf('versions/%s/%04d.md', v.artifact_id, v.version_no)
         FROM artifact_versions v JOIN artifacts a ON a.id = v.artifact_id WHERE $filter;")
    [[ -z $listing ]] && return 0  # the kill came before the version's row
    (cd "$project" && sha256sum --check --quiet --strict - <<<"$listing") ||
        { echo "a version row has no snapshot with its recorded hash" >&2; return 1; }
}

check_project() { # trial key
    "$command_tool" "$(request list_artifacts null)" >/dev/null || { echo "project does not open" >&2; return 1; }
    local integrity
    integrity=$(sqlite3 "$project/folioxen.sqlite3" 'PRAGMA integrity_check;' 2>&1) || true
    [[ $integrity == ok ]] || { echo "integrity_check: $integrity" >&2; return 1; }
    check_snapshots "a.path = 'artifacts/kill/$1.md'"
}

killed=0 finished=0 
for ((trial = 1; trial <= trials; trial++)); do
    key=$(printf 'kill-trial-%05d' "$trial")
    task_id=$("$seed_tool" create "$project" "$key" section-1 draft write_agent '{"requiresArtifact":true}' | jq -r .taskId)
    "$command_tool" "$(request run_next_local_task null)" >/dev/null
    payload=$(jq -cn --arg id "$task_id" --arg path "artifacts/kill/$key.md" \
        '{taskId: $id, relativePath: $path, artifactType: "draft", contents: ("Trial text " * 200)}')
    "$command_tool" "$(request submit_task_artifact "$payload")" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v max="$max_delay_ms" 'BEGIN { srand(); printf "%.4f", rand() * max / 1000 }')"
    if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); else finished=$((finished + 1)); fi
    wait "$pid" 2>/dev/null || true
    check_project "$key" || { echo "trial $trial left a damaged project" >&2; exit 1; }
    # Recovery puts a task whose start or link was cut short back in the queue.
    "$command_tool" "$(request recover_local_tasks null)" >/dev/null
    "$command_tool" "$(request cancel_local_task "$(jq -cn --arg id "$task_id" '{taskId: $id}')")" >/dev/null 2>&1 || true
done
check_snapshots || exit 1
versions=$(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM artifact_versions;')
linked=$(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM task_output_artifacts;')
completed=$(sqlite3 "$project/folioxen.sqlite3" "SELECT COUNT(*) FROM tasks WHERE status = 'completed';")
snapshots=$(find "$project/versions" -name '*.md' | wc -l)
echo "trials $trials: killed $killed, finished before the kill $finished; every project check passed"
echo "versions $versions (including the outline's draft), output links $linked, tasks completed $completed, snapshot files $snapshots"
