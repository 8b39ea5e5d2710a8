#!/usr/bin/env bash
# Kills submit_task_artifact with SIGKILL at random moments and checks that
# the project survives every kill: it still opens, SQLite's integrity check
# passes, and every artifact version row has its snapshot file holding the
# recorded SHA-256. The submission completes its task (completeAfterCommit
# is left out, so true): after each kill the task either holds its output and
# is completed, or holds no output and, put back in the queue and run again,
# completes with a new submission; a task left running with its output counts
# as stranded. Then, for the completeAfterCommit false path: a submission
# that leaves the task open, recovery, a new run, and the same submission
# again, which must complete the task without a new version. Prints the
# counts and exits non-zero on the first damaged project or stranded task.
#
#   scripts/task-submit-kill-trials.sh <build folder> [trials] [max delay ms] [open trials]
set -euo pipefail

build=${1:?usage: task-submit-kill-trials.sh <build folder> [trials] [max delay ms] [open trials]}
trials=${2:-200}
max_delay_ms=${3:-400}
open_trials=${4:-20}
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

# The trial's task as "<status> <output links>".
task_state() { # task id
    sqlite3 "$project/folioxen.sqlite3" \
        "SELECT status || ' ' || (SELECT COUNT(*) FROM task_output_artifacts WHERE task_id = id) FROM tasks WHERE id = '$1';"
}

seed_running_task() { # key; prints the task id
    local task_id
    task_id=$("$seed_tool" create "$project" "$1" section-1 draft write_agent '{"requiresArtifact":true}' | jq -r .taskId)
    [[ $("$command_tool" "$(request run_next_local_task null)" | jq -r .data.taskId) == "$task_id" ]] ||
        { echo "run_next_local_task did not start $task_id" >&2; return 1; }
    echo "$task_id"
}

# Recovery, a new run and the same submission again must complete the task.
complete_after_recovery() { # task id, submission payload
    "$command_tool" "$(request recover_local_tasks null)" >/dev/null
    [[ $("$command_tool" "$(request run_next_local_task null)" | jq -r .data.taskId) == "$1" ]] ||
        { echo "the recovered task $1 was not run again" >&2; return 1; }
    local answer
    answer=$("$command_tool" "$(request submit_task_artifact "$2")") ||
        { echo "the repeated submission for $1 failed" >&2; return 1; }
    [[ $(jq -r '.data.completed' <<<"$answer") == true ]] ||
        { echo "the repeated submission did not complete $1: $answer" >&2; return 1; }
    echo "$answer"
}

killed=0 finished=0 both=0 neither=0 stranded=0
for ((trial = 1; trial <= trials; trial++)); do
    key=$(printf 'kill-trial-%05d' "$trial")
    task_id=$(seed_running_task "$key")
    payload=$(jq -cn --arg id "$task_id" --arg path "artifacts/kill/$key.md" \
        '{taskId: $id, relativePath: $path, artifactType: "draft", contents: ("Trial text " * 200)}')
    "$command_tool" "$(request submit_task_artifact "$payload")" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v max="$max_delay_ms" 'BEGIN { srand(); printf "%.4f", rand() * max / 1000 }')"
    if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); else finished=$((finished + 1)); fi
    wait "$pid" 2>/dev/null || true
    check_project "$key" || { echo "trial $trial left a damaged project" >&2; exit 1; }
    case $(task_state "$task_id") in
    "completed 1") both=$((both + 1)) ;;
    "running 0")
        neither=$((neither + 1))
        complete_after_recovery "$task_id" "$payload" >/dev/null || { echo "trial $trial" >&2; exit 1; }
        ;;
    *)
        stranded=$((stranded + 1))
        echo "trial $trial left task $task_id as $(task_state "$task_id")" >&2
        exit 1
        ;;
    esac
done

# completeAfterCommit false, then recovery, a new run and the same text again.
reopened=0
for ((trial = 1; trial <= open_trials; trial++)); do
    key=$(printf 'open-trial-%05d' "$trial")
    task_id=$(seed_running_task "$key")
    payload=$(jq -cn --arg id "$task_id" --arg path "artifacts/open/$key.md" \
        '{taskId: $id, relativePath: $path, artifactType: "draft", contents: ("Open text " * 50)}')
    first=$("$command_tool" "$(request submit_task_artifact "$(jq -c '. + {completeAfterCommit: false}' <<<"$payload")")")
    [[ $(task_state "$task_id") == "running 1" ]] || { echo "open trial $trial: $(task_state "$task_id")" >&2; exit 1; }
    versions_before=$(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM artifact_versions;')
    again=$(complete_after_recovery "$task_id" "$payload") || { echo "open trial $trial" >&2; exit 1; }
    [[ $(jq -r .data.versionId <<<"$again") == $(jq -r .data.versionId <<<"$first") &&
        $(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM artifact_versions;') == "$versions_before" ]] ||
        { echo "open trial $trial wrote a new version" >&2; exit 1; }
    [[ $(task_state "$task_id") == "completed 1" ]] || { echo "open trial $trial: $(task_state "$task_id")" >&2; exit 1; }
    reopened=$((reopened + 1))
done

check_snapshots || exit 1
versions=$(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM artifact_versions;')
linked=$(sqlite3 "$project/folioxen.sqlite3" 'SELECT COUNT(*) FROM task_output_artifacts;')
completed=$(sqlite3 "$project/folioxen.sqlite3" "SELECT COUNT(*) FROM tasks WHERE status = 'completed';")
open_with_output=$(sqlite3 "$project/folioxen.sqlite3" "SELECT COUNT(*) FROM tasks t WHERE t.status <> 'completed'
    AND EXISTS (SELECT 1 FROM task_output_artifacts o WHERE o.task_id = t.id);")
snapshots=$(find "$project/versions" -name '*.md' | wc -l)
echo "trials $trials: killed $killed, finished before the kill $finished; every project check passed"
echo "after the kill: output linked and task completed $both, neither (completed by a new submission after recovery) $neither, task running with its output $stranded"
echo "completeAfterCommit false, recovery, run, same submission again: $reopened of $open_trials completed without a new version"
echo "versions $versions (including the outline's draft), output links $linked, tasks completed $completed, tasks not completed holding an output $open_with_output, snapshot files $snapshots"
