#!/usr/bin/env bash
# Two processes run run_next_local_task against one project at the same time,
# each until it is told that no task waits. Every round queues a fresh set of
# tasks (half of them owing an artifact, so they stay running; the rest
# complete at once) and then checks that each task of the round was started
# exactly once: one agent.started event, moving it from queued to running, and
# one start_task attempt row; that none was left waiting; and that no reply
# was an error. Prints the figures and exits non-zero when a round breaks one
# of these rules.
#
#   scripts/task-run-race-trials.sh <build folder> [rounds] [tasks per round]
set -euo pipefail

build=${1:?usage: task-run-race-trials.sh <build folder> [rounds] [tasks per round]}
rounds=${2:-200}
tasks_per_round=${3:-8}
trial_name=Race
source "$(dirname "$0")/task-trial-project.sh"
database="$project/folioxen.sqlite3"
run_request=$(request run_next_local_task null)

# One runner process after another until the answer is no_task or an error.
# Each reply goes to the log as one line; an error as "error: <message>".
runner() { # log file
    local reply
    while :; do
        if ! reply=$("$command_tool" "$run_request" 2>&1); then
            echo "error: $reply" >>"$1"
            return
        fi
        echo "$reply" >>"$1"
        [[ $reply == *'"status":"no_task"'* ]] && return
    done
}

errors=0 doubles=0 lost=0 contested=0 started=0
declare -A replies=()
for ((round = 1; round <= rounds; round++)); do
    prefix=$(printf 'race-%05d-' "$round")
    for ((task = 1; task <= tasks_per_round; task++)); do
        contract=null
        ((task % 2)) && contract='{"requiresArtifact":true}'
        "$seed_tool" create "$project" "$prefix$task" section-1 draft write_agent "$contract" >/dev/null
    done
    : >"$work/a.log"
    : >"$work/b.log"
    runner "$work/a.log" &
    first=$!
    runner "$work/b.log" &
    second=$!
    wait "$first" "$second"

    for log in a b; do
        while IFS= read -r line; do
            if [[ $line == error:* ]]; then
                errors=$((errors + 1))
                echo "round $round, runner $log: $line" >&2
            else
                status=$(jq -r .data.status <<<"$line")
                replies[$status]=$((${replies[$status]:-0} + 1))
            fi
        done <"$work/$log.log"
    done
    # Both runners started something: the round was really contested.
    if grep -q '"taskId":"' "$work/a.log" && grep -q '"taskId":"' "$work/b.log"; then
        contested=$((contested + 1))
    fi

    # Per task of the round: status, agent.started events, those moving it
    # from queued to running, start_task attempt rows.
    while IFS='|' read -r id status events from_queued attempts; do
        if [[ $events != 1 || $from_queued != 1 || $attempts != 1 ]]; then
            doubles=$((doubles + 1))
            echo "round $round: task $id has $events start events ($from_queued from queued), $attempts start_task rows" >&2
        fi
        if [[ $status == queued ]]; then
            lost=$((lost + 1))
            echo "round $round: task $id is still queued" >&2
        fi
        started=$((started + events))
    done < <(sqlite3 "$database" "
        SELECT t.id, t.status,
               (SELECT COUNT(*) FROM workbench_events e WHERE e.task_id = t.id AND e.event_type = 'agent.started'),
               (SELECT COUNT(*) FROM workbench_events e WHERE e.task_id = t.id AND e.event_type = 'agent.started'
                  AND json_extract(e.payload_json, '$.from') = 'queued'
                  AND json_extract(e.payload_json, '$.to') = 'running'),
               (SELECT COUNT(*) FROM task_execution_attempts a WHERE a.task_id = t.id AND a.action = 'start_task')
        FROM tasks t WHERE t.idempotency_key LIKE '$prefix%';")
done

tasks=$((rounds * tasks_per_round))
echo "rounds $rounds, tasks $tasks, rounds in which both processes started a task $contested"
echo "replies: waiting_for_artifact ${replies[waiting_for_artifact]:-0}, completed ${replies[completed]:-0}, no_task ${replies[no_task]:-0}, errors $errors"
echo "start events $started; tasks started other than exactly once $doubles; tasks left queued $lost"
((errors == 0 && doubles == 0 && lost == 0))
