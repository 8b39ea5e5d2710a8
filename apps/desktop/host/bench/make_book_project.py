#!/usr/bin/env python3
"""Fills a project made by create_test_project with a whole book's worth of
records, written straight into its database and folders: 30 chapters, 300
sections, 1 500 artifacts with 10 versions each (current files and version
snapshots), 20 000 workbench events and 300 imported sources, each artifact
depending on two of them. For the view-load benchmark; a developer tool.

Usage: make_book_project.py <project folder>
"""

import hashlib
import json
import random
import sqlite3
import sys
import uuid
from pathlib import Path

CHAPTERS = 30
SECTIONS_PER_CHAPTER = 10
ARTIFACTS_PER_CHAPTER = 50
VERSIONS = 10
EVENTS = 20_000
SOURCES = 300
AGENTS = ["plan_agent", "source_agent", "write_agent", "review_agent"]
EVENT_TYPES = ["task.created", "task.started", "artifact.created", "task.completed", "gate.passed"]
STAGES = ["book_outline", "chapter_plan", "source", "draft", "review", "revision"]


def time_text(second: int) -> str:
    """A whole-second UTC time from 2026-07-01 on, in the engine's form."""
    day, rest = divmod(second, 86_400)
    return f"2026-07-{1 + day:02}T{rest // 3600:02}:{rest // 60 % 60:02}:{rest % 60:02}Z"


def text_of(chapter: int, artifact: int, version: int) -> str:
    words = " ".join(f"词{(artifact * 7 + index) % 97}" for index in range(180 + version))
    return f"# 第{chapter}章 产物{artifact} 第{version}版\n\n{words}\n"


def write(path: Path, text: str) -> str:
    path.parent.mkdir(parents=True, exist_ok=True)
    data = text.encode()
    path.write_bytes(data)
    return hashlib.sha256(data).hexdigest()


def main(folder: Path) -> None:
    manifest = json.loads((folder / "project.json").read_text())
    project_id = manifest["projectId"]
    random.seed(7)
    db = sqlite3.connect(folder / "folioxen.sqlite3")
    db.execute("PRAGMA foreign_keys = ON")
    with db:
        sources = []
        for number in range(1, SOURCES + 1):
            source_id = "src_" + hashlib.sha256(f"source-{number}".encode()).hexdigest()[:32]
            relative = f"sources/{source_id}/资料{number}.md"
            sha = write(folder / relative, f"# 资料{number}\n\n" + "段落内容。\n\n" * 20)
            db.execute(
                "INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, source_level,"
                " send_policy, created_at, updated_at) VALUES (?, ?, ?, 'markdown', ?, 'parsed', NULL, 'local_only', ?, ?)",
                (source_id, project_id, relative, sha, time_text(number), time_text(number)),
            )
            db.execute(
                "INSERT INTO source_import_metadata (source_id, original_path, size_bytes, modified_at, title, imported_at)"
                " VALUES (?, ?, 100, NULL, ?, ?)",
                (source_id, f"/imports/资料{number}.md", f"资料{number}", time_text(number)),
            )
            sources.append(source_id)

        artifacts = []
        for chapter in range(1, CHAPTERS + 1):
            chapter_id = f"chapter-{chapter}"
            db.execute(
                "INSERT INTO chapters (id, project_id, chapter_no, title, stage, stage_status, target_words, current_words)"
                " VALUES (?, ?, ?, ?, 'draft', 'in_progress', 8000, 4000)",
                (chapter_id, project_id, chapter, f"第{chapter}章"),
            )
            chapter_artifacts = []
            for index in range(1, ARTIFACTS_PER_CHAPTER + 1):
                artifact_id = str(uuid.uuid4())
                relative = f"artifacts/{chapter_id}/artifact-{index:02}.md"
                db.execute(
                    "INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path, current_version)"
                    " VALUES (?, ?, ?, 'draft', ?, ?)",
                    (artifact_id, project_id, chapter_id, relative, VERSIONS),
                )
                for version in range(1, VERSIONS + 1):
                    text = text_of(chapter, index, version)
                    sha = write(folder / f"versions/{artifact_id}/{version:04}.md", text)
                    if version == VERSIONS:
                        write(folder / relative, text)
                    db.execute(
                        "INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_at)"
                        " VALUES (?, ?, ?, ?, ?, ?)",
                        (str(uuid.uuid4()), artifact_id, version, sha, 180 + version, time_text(version * 60)),
                    )
                for source_id in random.sample(sources, 2):
                    db.execute(
                        "INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) VALUES (?, ?, ?)",
                        (artifact_id, source_id, time_text(1)),
                    )
                chapter_artifacts.append(artifact_id)
            artifacts.extend(chapter_artifacts)
            for order in range(1, SECTIONS_PER_CHAPTER + 1):
                db.execute(
                    "INSERT INTO sections (id, chapter_id, sort_order, heading, status, current_artifact_id)"
                    " VALUES (?, ?, ?, ?, '已完成', ?)",
                    (f"section-{(chapter - 1) * SECTIONS_PER_CHAPTER + order}", chapter_id, order,
                     f"{chapter}.{order} 小节", chapter_artifacts[order - 1]),
                )

        for number in range(EVENTS):
            chapter = number % CHAPTERS + 1
            db.execute(
                "INSERT INTO workbench_events (id, project_id, task_id, agent_id, event_type, stage, chapter_id,"
                " section_id, artifact_id, source_id, message, occurred_at, payload_json)"
                " VALUES (?, ?, NULL, ?, ?, ?, ?, NULL, ?, NULL, ?, ?, '{}')",
                (f"evt-bench-{uuid.uuid4()}", project_id, AGENTS[number % 4], EVENT_TYPES[number % 5],
                 STAGES[number % 6], f"chapter-{chapter}", artifacts[number % len(artifacts)],
                 f"第{chapter}章事件{number}", time_text(10_000 + number)),
            )
    db.close()
    print(f"{folder}: {CHAPTERS} chapters, {CHAPTERS * SECTIONS_PER_CHAPTER} sections, {len(artifacts)} artifacts"
          f" x {VERSIONS} versions, {EVENTS} events, {SOURCES} sources")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(Path(sys.argv[1]))
