#!/usr/bin/env bash
# Kills create_project_backup and restore_project_backup with SIGKILL at
# moments drawn uniformly within one uninterrupted run's duration, and keeps
# drawing until `kills` runs were really ended by the signal (a run that
# finished first does not count). Then checks what a crash may leave behind:
#   backup:  no archive at a final path that is not a complete archive, no
#            backup row without its archive, no item rows without their package;
#   restore: the target is either refused as non-empty on a retry, and every
#            non-temporary file in it is complete (its bytes hash to the
#            manifest's value), or it holds nothing at all.
# Prints the counts and exits 0 unless a trial breaks one of these rules.
#
#   scripts/bench/backup_kill_trials.sh [build folder] [kills] [megabytes]
set -euo pipefail

build=${1:-build/release}
kills=${2:-100}
megabytes=${3:-80}
# Gives up after this many draws in all (runs that finish before the kill included).
max_draws=$(( kills * 10 ))
tool="$build/engine/local-core/folioxen-local-command"
[[ -x $tool ]] || { echo "missing $tool (build first)" >&2; exit 2; }
work=$(mktemp -d /tmp/folioxen-kill-trials-XXXXXX)
trap 'rm -rf "$work"' EXIT
project="$work/project"

"$tool" "{\"command\":\"create_test_project\",\"payload\":{\"rootPath\":\"$project\",\"name\":\"Kill trials\"}}" >/dev/null
python3 - "$project" "$megabytes" <<'PY'
import os, random, sys
root, megabytes = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = ["archive", "chapter", "source", "历史", "档案", "the", "of", "1927"]
for index in range(200):
    path = os.path.join(root, "artifacts", f"c{index:03}", "section.md")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(" ".join(random.choice(words) for _ in range(4000)))
size = megabytes * 1024 * 1024
os.makedirs(os.path.join(root, "exports"), exist_ok=True)
with open(os.path.join(root, "exports", "large.bin"), "wb") as out:
    out.write(os.urandom(size // 2) + b"x" * (size // 2))
PY

request() { printf '{"command":"%s","projectPath":"%s","payload":%s}' "$1" "$project" "$2"; }

# One uninterrupted run gives the time window to kill in.
start=$(date +%s%N)
"$tool" "$(request create_project_backup '{"includeManagedSources":true}')" >/dev/null
backup_ms=$(( ($(date +%s%N) - start) / 1000000 ))
reference=$(ls "$project"/backups/*/*.zip | head -1)

check_backups() {
    python3 - "$project" <<'PY'
import glob, os, sqlite3, subprocess, sys
root = sys.argv[1]
db = sqlite3.connect(os.path.join(root, "folioxen.sqlite3"))
rows = {path for (path,) in db.execute("SELECT package_path FROM project_backup_packages")}
orphans = db.execute("SELECT COUNT(*) FROM project_backup_items WHERE backup_id NOT IN "
                     "(SELECT id FROM project_backup_packages)").fetchone()[0]
finals = {os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "backups", "*", "*.zip"))}
temps = glob.glob(os.path.join(root, "backups", "*", ".*.tmp"))
bad = [p for p in finals if subprocess.run(["unzip", "-tqq", os.path.join(root, p)],
                                           capture_output=True).returncode != 0]
missing = [p for p in rows if p not in finals]
print(f"{len(rows)} {len(finals)} {len(temps)} {len(bad)} {len(missing)} {orphans}")
PY
}

# A moment in [0, duration) milliseconds, as seconds for sleep(1).
kill_moment() { printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )); }
draw_ms() { echo $(( (RANDOM * 32768 + RANDOM) % $1 )); }

# Runs the request in the background and kills it after a drawn moment;
# answers 0 when the signal ended the run, 1 when it had finished.
run_and_kill() {
    local window=$1 request=$2 pid status
    local moment
    moment=$(kill_moment "$(draw_ms "$window")")
    "$tool" "$request" >/dev/null 2>&1 &
    pid=$!
    sleep "$moment"
    kill -9 "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    (( status == 128 + 9 ))
}

broken=0
killed=0; draws=0
while (( killed < kills && draws < max_draws )); do
    draws=$((draws + 1))
    if run_and_kill "$backup_ms" "$(request create_project_backup '{"includeManagedSources":true}')"; then
        killed=$((killed + 1))
    fi
done
read -r rows finals temps bad missing orphans <<<"$(check_backups)"
echo "backup: $killed killed mid-run in $draws draws (run takes ${backup_ms} ms): $rows rows," \
     "$finals archives at final paths, $temps temporary files left, $bad broken archives," \
     "$missing rows without archive, $orphans orphan item rows"
(( killed >= kills && bad == 0 && missing == 0 && orphans == 0 )) || broken=1

start=$(date +%s%N)
"$tool" "$(request restore_project_backup "{\"packagePath\":\"$reference\",\"targetRoot\":\"$work/full\"}")" >/dev/null
restore_ms=$(( ($(date +%s%N) - start) / 1000000 ))
rm -rf "$work/full"

killed=0; draws=0; empty=0; refused=0; complete=0; partial_temps=0; incomplete=0
while (( killed < kills && draws < max_draws )); do
    draws=$((draws + 1))
    target="$work/restore-$draws"
    if ! run_and_kill "$restore_ms" \
        "$(request restore_project_backup "{\"packagePath\":\"$reference\",\"targetRoot\":\"$target\"}")"; then
        rm -rf "$target"
        continue
    fi
    killed=$((killed + 1))
    if [[ ! -d $target ]] || [[ -z $(ls -A "$target") ]]; then
        empty=$((empty + 1))
    else
        retry=$("$tool" "$(request restore_project_backup "{\"packagePath\":\"$reference\",\"targetRoot\":\"$target\"}")" \
            2>&1 >/dev/null || true)
        if [[ $retry == *"restore target must be empty"* ]]; then refused=$((refused + 1)); else broken=1; fi
        verdict=$(python3 - "$target" "$reference" <<'PY'
import hashlib, json, os, sys, zipfile
target, archive = sys.argv[1], sys.argv[2]
manifest = json.loads(zipfile.ZipFile(archive).read("folioxen-backup-manifest.json"))
hashes = {f["relativePath"]: f["sha256"] for f in manifest["files"]}
temps = bad = 0
for folder, _, names in os.walk(target):
    for name in names:
        path = os.path.join(folder, name)
        relative = os.path.relpath(path, target)
        if name.startswith(".") and name.endswith(".tmp"):
            temps += 1
            continue
        if relative in ("folioxen.sqlite3-wal", "folioxen.sqlite3-shm", "folioxen.sqlite3-journal"):
            continue
        digest = hashlib.sha256()
        with open(path, "rb") as data:
            for block in iter(lambda: data.read(1 << 20), b""):
                digest.update(block)
        # open_project of a finished restore migrates and refreshes the database.
        if relative != "folioxen.sqlite3" and hashes.get(relative) != digest.hexdigest():
            bad += 1
print(temps, bad)
PY
)
        read -r temps bad <<<"$verdict"
        partial_temps=$((partial_temps + temps))
        if (( bad == 0 )); then complete=$((complete + 1)); else incomplete=$((incomplete + 1)); broken=1; fi
    fi
    rm -rf "$target"
done
echo "restore: $killed killed mid-run in $draws draws (run takes ${restore_ms} ms): $empty targets empty or" \
     "missing, $refused refused as non-empty on retry, $complete holding only complete files" \
     "($partial_temps temporary files in all), $incomplete with an incomplete file"
(( killed >= kills )) || broken=1
exit "$broken"
