#!/usr/bin/env python3
"""Answers of two engine builds compared byte for byte on a book-scale project.

Makes one project (create_test_project, then
apps/desktop/host/bench/make_book_project.py, then a few fact claims bound to
paragraphs, which no command writes), and runs the same script of requests
with each build's folioxen-local-command (and folioxen-task-seed, for the
tasks no command creates) against a fresh copy of it at the same path: every
read command on the untouched book, then every writing command at least once
(simulation and its controls, source import and index rebuild, settings,
editor save, the task pipeline, delivery package, citation export, backup,
restore, diagnostic package, project creation), then every read again on the
changed project. Each answer line is stored under <answers>/<build label>/
and the two builds' lines must be equal byte for byte.

Nothing is masked: both runs have the wall clock frozen at one instant and
getrandom fixed to one sequence (tools/frozen_world.c, preloaded), so record
times and new random ids repeat. A run compared with itself (--self-check)
shows that nothing else differs from run to run.

With --small, the book part is left out (make_book_project.py is not run):
a quick check while working; run the full comparison before a commit.

Usage: answer_identity.py [--small] [--answers FOLDER] <before build> <after build>
       answer_identity.py [--small] --self-check <build>
Exits 0 when every answer is identical, 1 otherwise.
"""

import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parents[2]
BOOK_MAKER = REPOSITORY / "apps/desktop/host/bench/make_book_project.py"

# 2026-12-01T00:00:00Z, as the frozen clock's start.
PINNED_MTIME = 1796083200

# Commands that take no payload and only read.
PLAIN_READS = [
    "get_project_overview", "list_agent_events", "get_agent_cards", "get_workflow_stages", "list_chapters",
    "list_sections", "list_artifacts", "get_quality_gates", "get_quality_issue_board", "list_source_policies",
    "get_project_settings_workspace", "get_privacy_policy_workspace", "get_project_health_workspace",
    "get_diagnostic_workspace", "get_chapter_progress_workspace", "list_delivery_packages", "list_project_backups",
    "get_source_coverage_workspace", "get_stale_remediation_workspace", "get_task_execution_workspace",
    "get_task_artifact_submission_workspace", "get_task_attempt_audit_workspace",
    "get_task_recovery_advice_workspace", "get_fact_check_board", "get_citation_workspace",
]


def frozen_world(scratch: Path) -> Path:
    library = scratch / "frozen_world.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", str(library), str(HERE / "frozen_world.c"), "-ldl"],
                   check=True)
    return library


class Build:
    def __init__(self, folder: Path, label: str, preload: Path):
        self.label = label
        self.command = folder / "engine/local-core/folioxen-local-command"
        self.seed = folder / "engine/local-core/folioxen-task-seed"
        for program in (self.command, self.seed):
            if not program.exists():
                sys.exit(f"build {program} first")
        self.environment = {"LD_PRELOAD": str(preload), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}


class Run:
    """One build's engine process over the project copy, recording each answer line."""

    def __init__(self, build: Build, work: Path, out: Path):
        self.build = build
        self.work = work
        self.project = str(work / "book")
        self.out = out
        self.count = 0
        self.engine = subprocess.Popen([str(build.command), "--lines"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, env=build.environment)

    def record(self, name: str, line: bytes) -> bytes:
        self.count += 1
        (self.out / f"{self.count:03}-{name}.json").write_bytes(line)
        return line

    def ask(self, command: str, payload=None, project=True, **envelope):
        request = {"command": command, **envelope}
        if project:
            request["projectPath"] = self.project
        if payload is not None:
            request["payload"] = payload
        self.engine.stdin.write(json.dumps(request, ensure_ascii=False).encode() + b"\n")
        self.engine.stdin.flush()
        answer = json.loads(self.record(command, self.engine.stdout.readline()))
        return answer.get("data")

    def seed(self, *arguments: str):
        line = subprocess.run([str(self.build.seed), arguments[0], self.project, *arguments[1:]],
                              capture_output=True, check=True, env=self.build.environment).stdout
        return json.loads(self.record("seed-" + arguments[0], line))

    def close(self):
        self.engine.stdin.close()
        self.engine.wait()


def make_project(build: Build, base: Path, small: bool) -> None:
    project = base / "book"
    payload = {"rootPath": str(project), "name": "书级对照项目"}
    if small:
        # The book brings its own chapters; without it, one chapter of three sections.
        payload.update({"initialChapterTitle": "第一章", "initialSectionCount": 3})
    subprocess.run([str(build.command), json.dumps({"command": "create_test_project", "payload": payload},
                                                   ensure_ascii=False)],
                   check=True, stdout=subprocess.DEVNULL, env=build.environment)
    if not small:
        subprocess.run([sys.executable, str(BOOK_MAKER), str(project)], check=True, stdout=subprocess.DEVNULL)
    add_claims(project)
    (base / "finalized-chapter").write_text(finalize_last_chapter(project))
    inputs = base / "inputs"
    inputs.mkdir()
    (inputs / "访谈记录.md").write_text("# 访谈记录\n\n第一段：港口在1998年扩建。\n\n第二段：年吞吐量为三百万吨。\n")
    (inputs / "notes.txt").write_text("Plain notes.\n\nThe harbour opened in 1921.\n")


def add_claims(project: Path) -> None:
    """Fact claims bound to paragraphs of a source of their own: no command writes them."""
    manifest = json.loads((project / "project.json").read_text())
    project_id = manifest["projectId"]
    db = sqlite3.connect(project / "folioxen.sqlite3")
    with db:
        chapter = db.execute("SELECT id FROM chapters WHERE project_id = ? ORDER BY chapter_no LIMIT 1",
                             (project_id,)).fetchone()[0]
        source_id = "src_claims"
        (project / "sources").mkdir(exist_ok=True)
        text = "# 港口\n\n港口在1998年扩建。\n\n年吞吐量为三百万吨。\n"
        (project / "sources/src_claims.md").write_text(text)
        db.execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy,"
                   " created_at, updated_at) VALUES (?, ?, 'sources/src_claims.md', 'markdown', ?, 'parsed',"
                   " 'allow_send', '2026-07-01T00:00:00Z', '2026-07-01T00:00:00Z')",
                   (source_id, project_id, hashlib.sha256(text.encode()).hexdigest()))
        for ordinal, paragraph in enumerate(["港口在1998年扩建。", "年吞吐量为三百万吨。"]):
            chunk = f"chunk-claims-{ordinal}"
            db.execute("INSERT INTO source_chunks (id, source_id, ordinal, start_locator, end_locator, text_hash,"
                       " text_content) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       (chunk, source_id, ordinal, f"p{ordinal + 1}", f"p{ordinal + 1}",
                        hashlib.sha256(paragraph.encode()).hexdigest(), paragraph))
            db.execute("INSERT INTO source_chunks_fts (chunk_id, source_id, text_content) VALUES (?, ?, ?)",
                       (chunk, source_id, paragraph))
        claims = [("claim-1", "港口在1998年扩建", "verified", "high", "chunk-claims-0", "supports"),
                  ("claim-2", "年吞吐量为三百万吨", "pending", "medium", "chunk-claims-1", "partial"),
                  ("claim-3", "没有来源的说法", "disputed", "low", None, None)]
        for claim_id, claim, status, risk, chunk, support in claims:
            # The unsourced claim belongs to no chapter: a chapter's citation export succeeds.
            db.execute("INSERT INTO fact_claims (id, project_id, chapter_id, claim_text, verification_status,"
                       " allowed_expression, time_boundary, risk_level, created_at, updated_at)"
                       " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?, '2026-07-02T00:00:00Z', '2026-07-02T00:00:00Z')",
                       (claim_id, project_id, chapter if chunk else None, claim, status, risk))
            if chunk:
                db.execute("INSERT INTO claim_sources (claim_id, chunk_id, support_type) VALUES (?, ?, ?)",
                           (claim_id, chunk, support))
    db.close()


def finalize_last_chapter(project: Path) -> str:
    """The last chapter with a versioned artifact, made ready for delivery: no command finalizes one."""
    db = sqlite3.connect(project / "folioxen.sqlite3")
    with db:
        chapter = db.execute("SELECT id FROM chapters ORDER BY chapter_no DESC LIMIT 1").fetchone()[0]
        # The chapter's first versioned artifact, or (in a project without
        # the book) the outline's draft, which belongs to no chapter.
        artifact = db.execute(
            "SELECT a.id FROM artifacts a"
            " JOIN artifact_versions v ON v.artifact_id = a.id AND v.version_no = a.current_version"
            " WHERE a.chapter_id = ? OR a.chapter_id IS NULL ORDER BY a.chapter_id IS NULL, a.path LIMIT 1",
            (chapter,)).fetchone()[0]
        db.execute("UPDATE chapters SET stage = 'finalize', stage_status = '定稿' WHERE id = ?", (chapter,))
        db.execute("UPDATE artifacts SET artifact_type = 'final', chapter_id = ? WHERE id = ?", (chapter, artifact))
    db.close()
    return chapter


def read_everything(run: Run) -> None:
    for command in PLAIN_READS:
        run.ask(command)
    run.ask("get_delivery_readiness", {"chapterIds": []})
    run.ask("get_project_activity_workspace", {"limit": 100})
    run.ask("get_project_activity_workspace", {})
    run.ask("search_project", {"query": "港口"})
    run.ask("search_project", {"query": "段落", "limit": 5})
    artifacts = run.ask("list_artifacts") or []
    for artifact in artifacts[:3] + artifacts[-3:]:
        identifier = {"artifactId": artifact["artifactId"]}
        run.ask("get_artifact_dependencies", identifier)
        run.ask("get_editor_document", identifier)
        run.ask("list_artifact_versions", identifier)
        version = artifact["currentVersion"]
        if version > 1:
            run.ask("diff_artifact_versions", {**identifier, "fromVersionNo": version - 1, "toVersionNo": version})
    run.ask("open_project")
    # Only the book lies directly under the work folder: projects with equal
    # times would be listed in the file system's own order.
    # A listed project's time is its manifest's modification time: pinned.
    for manifest in run.work.glob("*/project.json"):
        os.utime(manifest, (PINNED_MTIME, PINNED_MTIME))
    run.ask("list_projects", project=False, searchRoot=str(run.work))


def write_everything(run: Run) -> None:
    inputs = run.work / "inputs"
    # Before the index rebuild, which replaces the claims' paragraphs.
    run.ask("create_citation_export", {"chapterIds": []})
    first_chapter = (run.ask("list_chapters") or [{}])[0].get("chapterId", "chapter-1")
    run.ask("create_citation_export", {"chapterIds": [first_chapter], "packageName": "引文"})
    run.ask("get_citation_workspace")
    run.ask("simulate_agent_workflow", {"scenario": "gate_failure"})
    for control in ["pause_simulation", "resume_simulation", "retry_simulated_task", "cancel_simulation"]:
        run.ask(control)
    run.ask("simulate_agent_workflow", {"scenario": "stale_propagation"})
    imported = run.ask("import_sources", {"paths": [str(inputs / "访谈记录.md"), str(inputs / "notes.txt")],
                                          "sendPolicy": "allow_send"})
    run.ask("import_sources", {"paths": [str(inputs / "missing.md")]})
    run.ask("rebuild_source_index")
    run.ask("update_project_settings", {"name": "改名后的项目", "projectType": "professional_book",
                                        "targetWords": 150000, "timeBoundary": "2025"})
    artifacts = run.ask("list_artifacts") or []
    if artifacts:
        first = artifacts[0]
        document = run.ask("get_editor_document", {"artifactId": first["artifactId"]}) or {}
        run.ask("save_editor_draft", {"artifactId": first["artifactId"], "baseVersionNo": first["currentVersion"],
                                      "contents": str(document.get("contents", "")) + "\n补充的一段。\n"})
        run.ask("save_editor_draft", {"artifactId": first["artifactId"], "baseVersionNo": 1, "contents": "旧"})
    sections = run.ask("list_sections") or []
    section = sections[0]["sectionId"] if sections and "sectionId" in sections[0] else "section-1"

    run.seed("create", "identity-plan", section, "chapter_plan", "plan_agent")
    run.ask("run_next_local_task")
    written = run.seed("create", "identity-write", section, "draft", "write_agent", '{"requiresArtifact":true}')
    run.ask("submit_task_artifact", {"taskId": written["taskId"], "relativePath": "artifacts/identity/early.md",
                                     "artifactType": "draft", "contents": "太早。\n"})
    run.ask("run_next_local_task")
    run.ask("get_task_execution_workspace")
    run.ask("submit_task_artifact", {"taskId": written["taskId"], "relativePath": "artifacts/identity/draft.md",
                                     "artifactType": "draft", "contents": "# 草稿\n\n正文。\n",
                                     "completeAfterCommit": True})
    reviewed = run.seed("create", "identity-review", section, "review", "review_agent", '{"requiresArtifact":true}')
    run.ask("run_next_local_task")
    run.ask("pause_local_task", {"taskId": reviewed["taskId"]})
    run.ask("resume_local_task", {"taskId": reviewed["taskId"]})
    revised = run.seed("create", "identity-revise", section, "revision", "write_agent")
    run.ask("pause_local_task", {"taskId": revised["taskId"]})
    run.ask("cancel_local_task", {"taskId": revised["taskId"]})
    run.ask("cancel_local_task", {"taskId": "no-such-task"})
    run.ask("run_next_local_task")
    run.ask("recover_local_tasks")
    source = (imported or {}).get("sources", [{}])[0].get("sourceId") if isinstance(imported, dict) else None
    run.seed("mark-source-stale", source or "src_claims")
    stale = run.ask("get_stale_remediation_workspace") or {}
    stale_sections = [item.get("sectionId") for item in stale.get("items", []) if item.get("sectionId")]
    run.ask("retry_stale_section", {"sectionId": stale_sections[0] if stale_sections else section,
                                    "reason": "来源已更新"})
    run.ask("get_delivery_readiness", {"chapterIds": ["chapter-1"]})
    run.ask("create_delivery_package", {"chapterIds": []})
    finalized = (run.work / "finalized-chapter").read_text()
    run.ask("get_delivery_readiness", {"chapterIds": [finalized]})
    run.ask("create_delivery_package", {"chapterIds": [finalized], "packageName": "定稿章交付"})
    run.ask("create_diagnostic_package")
    backup = run.ask("create_project_backup", {"includeManagedSources": True}) or {}
    run.ask("create_project_backup", {"packageName": "小备份", "includeManagedSources": False})
    if backup.get("packagePath"):
        run.ask("restore_project_backup", {"packagePath": backup["packagePath"],
                                           "targetRoot": str(run.work / "others/restored")})
    run.ask("create_test_project", {"rootPath": str(run.work / "others/second"), "name": "第二个项目",
                                    "initialChapterTitle": "开篇", "initialSectionCount": 2}, project=False)


def run_build(build: Build, base: Path, work: Path, answers: Path) -> Path:
    if work.exists():
        shutil.rmtree(work)
    shutil.copytree(base, work, symlinks=True)
    out = answers / build.label
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    run = Run(build, work, out)
    try:
        read_everything(run)
        write_everything(run)
        read_everything(run)
        run.ask("clear_demo_events")
        run.ask("list_agent_events")
    finally:
        run.close()
    return out


def first_difference(before: bytes, after: bytes) -> str:
    offset = next((index for index, (a, b) in enumerate(zip(before, after)) if a != b), min(len(before), len(after)))
    start = max(0, offset - 80)
    return (f"first difference at byte {offset} of {len(before)}/{len(after)}:\n"
            f"    before …{before[start:offset + 80].decode(errors='replace')}…\n"
            f"    after  …{after[start:offset + 80].decode(errors='replace')}…")


def compare(before: Path, after: Path) -> bool:
    names = sorted(path.name for path in before.iterdir())
    other = sorted(path.name for path in after.iterdir())
    if names != other:
        print(f"the runs sent different requests: {len(names)} answers before, {len(other)} after")
        return False
    differing = 0
    total = 0
    commands = set()
    for name in names:
        a = (before / name).read_bytes()
        b = (after / name).read_bytes()
        total += len(a)
        commands.add(name[4:-5])
        if a != b:
            differing += 1
            print(f"DIFFERENT {name}: {first_difference(a, b)}")
    errors = sum(1 for name in names if b'"errorKind"' in (before / name).read_bytes()[:200])
    print(f"{len(names)} answers ({len(commands)} commands and seed steps, {errors} error answers, "
          f"{total / 1e6:.1f} MB): {len(names) - differing} identical, {differing} different")
    return differing == 0


def main() -> None:
    arguments = sys.argv[1:]
    small = "--small" in arguments
    self_check = "--self-check" in arguments
    answers_folder = None
    if "--answers" in arguments:
        index = arguments.index("--answers")
        answers_folder = Path(arguments[index + 1])
        del arguments[index:index + 2]
    builds = [argument for argument in arguments if not argument.startswith("--")]
    if len(builds) != (1 if self_check else 2):
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="folioxen-answer-identity-") as scratch_name:
        scratch = Path(scratch_name)
        preload = frozen_world(scratch)
        folders = [Path(builds[0]), Path(builds[0] if self_check else builds[1])]
        first = Build(folders[0], "before", preload)
        second = Build(folders[1], "after", preload)
        base = scratch / "base"
        base.mkdir()
        make_project(first, base, small)
        answers = answers_folder or scratch / "answers"
        before = run_build(first, base, scratch / "run", answers)
        after = run_build(second, base, scratch / "run", answers)
        identical = compare(before, after)
    sys.exit(0 if identical else 1)


if __name__ == "__main__":
    main()
