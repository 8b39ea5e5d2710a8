/*
 * Test base that opens a fresh professional-book project with no chapters, then lets tests insert
 * rows by SQL into quality findings, workbench events, chapters, artifacts and stale marks, and
 * write files under the project root. Every helper binds project_.project_id(), so each row
 * belongs to the project under test. insert_ready_chapter composes insert_chapter and
 * insert_artifact. insert_artifact writes the file before its rows, so the recorded hash matches
 * the bytes on disk unless another hash is passed. insert_stale_mark creates the local source row
 * its marks point to.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/ids.h"
#include "store/db.h"
#include "store/project.h"
#include "support/fresh_project.h"

namespace folioxen::testing {

// A project without chapters in a fresh temporary folder; rows of other areas
// (findings, events, chapters, artifacts, stale marks) are inserted by SQL.
class DeliveryProjectTest : public FreshProjectTest {
protected:
    // Target words and time boundary stay unset, so only the name and project type shape the
    // project.
    DeliveryProjectTest()
        : FreshProjectTest({.name = "交付样书",
                            .project_type = ProjectType::ProfessionalBook,
                            .target_words = std::nullopt,
                            .time_boundary = std::nullopt}) {}

    // The message column comes from the id, so insert_finding("f1", ...) stores "message f1";
    // created_at and locator_json may be left to their defaults, and the locator defaults to
    // std::nullopt.
    void insert_finding(std::string_view id, std::string_view gate, std::string_view check, std::string_view severity,
                        std::string_view status, std::string_view created_at = "2026-07-11T08:00:00Z",
                        std::optional<std::string> locator_json = std::nullopt) {
        execute("INSERT INTO quality_findings (id, project_id, gate_code, finding_code, severity, status, "
                "locator_json, message, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                {id, project_.project_id(), gate, check, severity, status, locator_json,
                 std::string("message ") + std::string(id), created_at});
    }

    // Agent, message and time are fixed literals, so only the id and event type vary, and two
    // events in one test need distinct ids.
    void insert_event(std::string_view id, std::string_view event_type) {
        execute("INSERT INTO workbench_events (id, project_id, agent_id, event_type, message, occurred_at) "
                "VALUES (?1, ?2, 'agent', ?3, 'event', '2026-07-11T08:00:00Z')",
                {id, project_.project_id(), event_type});
    }

    // The defaults describe a chapter that has completed the finalize stage with zero words.
    void insert_chapter(std::string_view id, std::int64_t number, std::string_view title,
                        std::string_view stage = "finalize", std::string_view stage_status = "completed",
                        std::int64_t current_words = 0) {
        execute("INSERT INTO chapters (id, project_id, chapter_no, title, stage, stage_status, current_words) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                {id, project_.project_id(), number, title, stage, stage_status, current_words});
    }

    // Writes the file and the artifact with one current version recording
    // the file's own hash (or `recorded_sha256` when given).
    void insert_artifact(std::string_view id, std::optional<std::string> chapter_id, std::string_view path,
                         std::string_view text, std::string_view type = "final", std::int64_t version = 1,
                         std::optional<std::int64_t> word_count = 10,
                         std::optional<std::string> recorded_sha256 = std::nullopt) {
        // ASSERT_TRUE inside write_project_file returns only from that helper, so if the write
        // fails the inserts below still run and the failure is reported separately.
        write_project_file(path, text);
        execute("INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path, current_version) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {id, project_.project_id(), chapter_id, type, path, version});
        // The version row id is the artifact id plus "-v", so each artifact id can be inserted
        // once per test. The version number equals current_version, which makes this row the
        // current one.
        execute("INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, word_count, created_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, '2026-07-11T08:00:00Z')",
                {std::string(id) + "-v", id, version, recorded_sha256.value_or(sha256_hex(text)), word_count});
    }

    void insert_stale_mark(std::string_view artifact_id) {
        // INSERT OR IGNORE lets repeated calls share the one fixed row 'source-1' instead of
        // failing on its duplicate id.
        execute("INSERT OR IGNORE INTO local_sources (id, project_id, path, file_type, sha256, parse_status, "
                "send_policy, created_at, updated_at) VALUES ('source-1', ?1, '/s', 'txt', 'h', 'parsed', "
                "'local_only', '2026-07-11T08:00:00Z', '2026-07-11T08:00:00Z')",
                {project_.project_id()});
        // Each mark gets a random id, so marking the same artifact twice gives two rows.
        execute("INSERT INTO artifact_stale_marks (id, artifact_id, source_id, reason, created_at) "
                "VALUES (?1, ?2, 'source-1', 'source_changed', '2026-07-11T08:00:00Z')",
                {random_uuid_text(), artifact_id});
    }

    // A finalized chapter whose final artifact is ready for delivery.
    void insert_ready_chapter(std::string_view id, std::int64_t number, std::string_view title, std::string_view text) {
        // For example, id "c1" gives a final artifact "artifact-c1" at version 1, stored at
        // artifacts/final/c1.md.
        insert_chapter(id, number, title);
        insert_artifact(std::string("artifact-") + std::string(id), std::string(id),
                        std::string("artifacts/final/") + std::string(id) + ".md", text);
    }

    void write_project_file(std::string_view path, std::string_view text) {
        auto written = atomic_write_bytes(project_.root / path, text);
        // The message explains a failed write; the ASSERT stops only this helper.
        ASSERT_TRUE(written.has_value()) << written.error().message();
    }
};

}  // namespace folioxen::testing
