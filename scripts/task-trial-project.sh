# Shared set-up of the task trial scripts, sourced with `build` set: finds
# folioxen-local-command and folioxen-task-seed under the build folder, makes
# a work folder that is removed on exit, creates a test project named
# `trial_name` in it, and defines `request` to build a command for it.
# Sets command_tool, seed_tool, work and project.
command_tool=$(find "$build" -name folioxen-local-command -type f -perm -u+x | head -n 1)
seed_tool=$(find "$build" -name folioxen-task-seed -type f -perm -u+x | head -n 1)
[[ -x $command_tool && -x $seed_tool ]] || { echo "tools not built under $build" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project="$work/project"
request() { # command, payload JSON
    jq -cn --arg command "$1" --arg path "$project" --argjson payload "$2" \
        '{command: $command, projectPath: $path, payload: $payload}'
}
"$command_tool" "$(jq -cn --arg path "$project" --arg name "$trial_name" \
    '{command: "create_test_project", payload: {rootPath: $path, name: $name, initialChapterTitle: "Ch"}}')" >/dev/null
