#!/usr/bin/env python3
"""View-load benchmark through the engine: the command sequence of one whole
load of the workbench view (the 26 engine reads, one dependency read per
artifact, then the three editor reads one after another), sent to one
long-running engine process as the program's window sends them, on a
book-scale project generated under /tmp. Prints the median and range of each
phase over several loads; a command the engine does not route yet is counted
and named. Prints figures only; never fails on time.

Then, when the desktop program's end-to-end tool is built, the same project
is opened in the program under Xvfb and each whole load is timed in the page,
from its "reading" notice to its "rebuilt" notice (reloads through the
project list's refresh button), followed by the same reads sent straight
through the bridge without the page's mapping and drawing (all reads of one
load, and each phase of them), and as many calls of a native command, the
bridge's own cost.

With --per-read, also prints the median time of each of the 26 view reads
and the size of its reply, slowest first.

With --against <other build>, the program of that build opens the same
project in turn with this one's (two sessions each, alternating), and the
program's figures are printed as ratios to the other's.

Usage: apps/desktop/host/bench/view_load.py [--per-read] [--against <other build>] [build folder] [loads]
"""

import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
GOAL_MS = 300

# The loader's reads, in the order it sends them: nine it needs, seventeen
# that only add a workspace.
VIEW_READS = [
    ("get_project_overview", None), ("list_agent_events", None), ("get_agent_cards", None),
    ("get_workflow_stages", None), ("list_chapters", None), ("list_sections", None), ("list_artifacts", None),
    ("get_quality_gates", None), ("get_quality_issue_board", None),
    ("get_project_settings_workspace", None), ("get_privacy_policy_workspace", None),
    ("get_project_health_workspace", None), ("get_diagnostic_workspace", None),
    ("get_chapter_progress_workspace", None), ("get_delivery_readiness", {"chapterIds": []}),
    ("list_delivery_packages", None), ("list_project_backups", None),
    ("get_project_activity_workspace", {"limit": 100}), ("get_source_coverage_workspace", None),
    ("get_stale_remediation_workspace", None), ("get_task_execution_workspace", None),
    ("get_task_artifact_submission_workspace", None), ("get_task_attempt_audit_workspace", None),
    ("get_task_recovery_advice_workspace", None), ("get_fact_check_board", None), ("get_citation_workspace", None),
]


class Engine:
    """One engine process answering one request per line."""

    def __init__(self, program: Path, project: Path):
        self.project = str(project)
        self.process = subprocess.Popen([str(program), "--lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def send(self, requests):
        """Answers of the requests, sent one after another."""
        answers = []
        for command, payload in requests:
            self.process.stdin.write(json.dumps(request_object(self, command, payload), ensure_ascii=False) + "\n")
            self.process.stdin.flush()
            answers.append(json.loads(self.process.stdout.readline()))
        return answers

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def timed(engine: Engine, requests):
    start = time.perf_counter()
    answers = engine.send(requests)
    return (time.perf_counter() - start) * 1000, answers


PHASE_LABELS = {"viewReads": "26 view reads, bridge only", "dependencyReads": "dependency reads, bridge only",
                "editorReads": "3 editor reads, bridge only", "allReads": "all reads of one load, bridge only",
                "bridgeOnly": "as many native calls (bridge)"}


def program_samples(build: Path, project: Path, loads: int):
    """The program's reload times and phase samples for the project: None when the
    tool is not built, a text when it gave no figures."""
    tool = build / "apps/desktop/host/folioxen-desktop-e2e"
    if not tool.exists():
        return None
    run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", str(tool), "--view-load", str(project),
                          str(loads), json.dumps(VIEW_READS)], capture_output=True, text=True, timeout=600)
    lines = run.stdout.splitlines()
    times = next((json.loads(line.split(" -- ", 1)[1]) for line in lines if line.startswith("PASS view loads")), None)
    if not times:
        return "in the program: no figures\n  " + "\n  ".join(lines[-5:])
    phases = next((json.loads(line.split(" -- ", 1)[1]) for line in lines if line.startswith("PASS view phases")), {})
    return {"reloads": times, **phases}


def merged(first, second):
    """Two sessions' samples as one, or the failure text of either."""
    for part in (first, second):
        if not isinstance(part, dict):
            return part
    return {key: first.get(key, []) + second.get(key, []) for key in first.keys() | second.keys()}


def program_report(samples, against=None):
    """The program's figures, each with its ratio to `against`'s when given."""
    def ratio(key):
        if not against or not against.get(key):
            return ""
        theirs = statistics.median(against[key])
        return f"; against {theirs:.1f} ms: {statistics.median(samples[key]) / theirs:.2f}x"

    times = samples["reloads"]
    report = (f"in the program, {len(times)} reloads: median {statistics.median(times)} ms "
              f"({min(times)}-{max(times)}), each {times}; goal {GOAL_MS} ms{ratio('reloads')}")
    for key in [key for key in PHASE_LABELS if key in samples] + \
               [key for key in samples if key not in PHASE_LABELS and key != "reloads"]:
        values = samples[key]
        report += (f"\n  {PHASE_LABELS.get(key, key):<34} {statistics.median(values):8.1f} ms "
                   f"({min(values)}-{max(values)})")
        if key == "allReads":
            report += f"; goal {GOAL_MS} ms"
        report += ratio(key)
    return report


def time_in_program(build: Path, project: Path, loads: int, against: Path | None):
    """The program's report, or None when the tool is not built."""
    if against is None:
        samples = program_samples(build, project, loads)
        return samples if not isinstance(samples, dict) else program_report(samples)
    # Alternating sessions, so both builds meet the same machine.
    results = [program_samples(folder, project, loads) for folder in (build, against, build, against)]
    if results[0] is None or results[1] is None:
        return None
    mine, theirs = merged(results[0], results[2]), merged(results[1], results[3])
    if not isinstance(mine, dict):
        return mine
    if not isinstance(theirs, dict):
        return f"against {against}: {theirs}"
    return program_report(mine, theirs)


def timed_each(engine: Engine, requests, per_read):
    """Like timed, also adding each request's own time and reply size to per_read."""
    answers = []
    total = 0.0
    for request in requests:
        start = time.perf_counter()
        engine.process.stdin.write(json.dumps(request_object(engine, *request), ensure_ascii=False) + "\n")
        engine.process.stdin.flush()
        line = engine.process.stdout.readline()
        elapsed = (time.perf_counter() - start) * 1000
        total += elapsed
        per_read.setdefault(request[0], ([], len(line)))[0].append(elapsed)
        answers.append(json.loads(line))
    return total, answers


def request_object(engine: Engine, command, payload):
    request = {"command": command, "projectPath": engine.project}
    if payload is not None:
        request["payload"] = payload
    return request


def main() -> None:
    arguments = [argument for argument in sys.argv[1:] if argument != "--per-read"]
    per_read_wanted = len(arguments) < len(sys.argv) - 1
    against = None
    if arguments[:1] == ["--against"] and len(arguments) > 1:
        against = Path(arguments[1])
        arguments = arguments[2:]
    build = Path(arguments[0] if arguments else "build/release")
    loads = int(arguments[1]) if len(arguments) > 1 else 5
    program = build / "engine/local-core/folioxen-local-command"
    if not program.exists():
        sys.exit(f"build {program} first")
    with tempfile.TemporaryDirectory(prefix="folioxen-view-load-") as scratch:
        project = Path(scratch) / "book"
        subprocess.run([str(program), json.dumps({"command": "create_test_project",
                                                  "payload": {"rootPath": str(project), "name": "书级基准项目"}})],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, str(HERE / "make_book_project.py"), str(project)], check=True)

        engine = Engine(program, project)
        artifacts = engine.send([("list_artifacts", None)])[0].get("data", [])
        dependency_reads = [("get_artifact_dependencies", {"artifactId": a["artifactId"]}) for a in artifacts]
        editor_artifact = artifacts[0]["artifactId"] if artifacts else ""
        version = artifacts[0]["currentVersion"] if artifacts else 1
        editor_reads = [("get_editor_document", {"artifactId": editor_artifact}),
                        ("list_artifact_versions", {"artifactId": editor_artifact}),
                        ("diff_artifact_versions", {"artifactId": editor_artifact, "fromVersionNo": version - 1,
                                                    "toVersionNo": version})]
        phases = {"26 view reads": VIEW_READS, f"{len(dependency_reads)} dependency reads": dependency_reads,
                  "3 editor reads": editor_reads}
        figures = {name: [] for name in phases}
        totals = []
        per_read = {}
        unrouted = set()
        for _ in range(loads):
            total = 0.0
            for name, requests in phases.items():
                if per_read_wanted and requests is VIEW_READS:
                    elapsed, answers = timed_each(engine, requests, per_read)
                else:
                    elapsed, answers = timed(engine, requests)
                figures[name].append(elapsed)
                total += elapsed
                for (command, _), answer in zip(requests, answers):
                    if "error" in answer:
                        unrouted.add(f"{command}: {answer['error']}")
            totals.append(total)
        engine.close()
        program_figures = time_in_program(build, project, loads, against)

    print(f"one whole view load, {loads} loads, one engine process (medians, min-max):")
    for name, samples in figures.items():
        print(f"  {name:<28} {statistics.median(samples):8.1f} ms  ({min(samples):.1f}-{max(samples):.1f})")
    median = statistics.median(totals)
    print(f"  {'whole load':<28} {median:8.1f} ms  ({min(totals):.1f}-{max(totals):.1f}); goal {GOAL_MS} ms,"
          f" {median / GOAL_MS:.2f} of it")
    if per_read:
        print("each view read (median, reply size), slowest first:")
        for command, (samples, size) in sorted(per_read.items(), key=lambda item: -statistics.median(item[1][0])):
            print(f"  {command:<40} {statistics.median(samples):8.1f} ms  {size / 1000:9.1f} kB")
    if program_figures is not None:
        print(program_figures)
    if unrouted:
        print(f"{len(unrouted)} reads failed (not counted as missing work, their time is in the figures):")
        for line in sorted(unrouted):
            print(f"  {line}")


if __name__ == "__main__":
    main()
