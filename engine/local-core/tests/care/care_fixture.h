/*
 * Gives each care test a fresh HistoryBook project named Care 项目 with no target words or time
 * boundary. Helpers write files under its root and insert rows into the project's tables, with
 * fixed filler for columns the workspaces do not read. count runs a single-integer query on a new
 * connection. Event is a chainable builder whose fields become one workbench_events row through
 * insert_event.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "store/db.h"
#include "store/project.h"
#include "support/fresh_project.h"

namespace folioxen::testing {

// A fresh project without an outline in a temporary folder, removed after the
// test, with helpers to put rows and files in place.
class CareProjectTest : public FreshProjectTest {
protected:
    CareProjectTest()
        : FreshProjectTest({.name = "Care 项目",
                            .project_type = ProjectType::HistoryBook,
                            .target_words = std::nullopt,
                            .time_boundary = std::nullopt}) {}

    // Each call opens its own connection and takes value() on the query result. A query that
    // returns no value gives -1.
    std::int64_t count(std::string_view sql, const SqlValues& values = {}) {
        Connection connection = connect();
        return query_single_i64(connection, sql, values).value().value_or(-1);
    }

    // Writes a file under the project root, creating its folders.
    void write(std::string_view relative_path, std::string_view bytes) {
        // A fatal assertion here ends only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(atomic_write_bytes(project_.root / relative_path, bytes).has_value()) << relative_path;
    }

    // Rows the care workspaces read, with the columns they look at and fixed
    // values for the rest.
    void insert_source(std::string_view id, std::string_view send_policy = "local_only") {
        // The path is sources/<id>/a.txt. send_policy defaults to local_only, the old_policy the
        // activity tests' audit rows use.
        execute(
            "INSERT INTO local_sources (id, project_id, path, file_type, "
            "sha256, parse_status, send_policy, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, 'txt', 'h', 'parsed', "
            "?4, 't', 't')",
            {id, project_.project_id(), "sources/" + std::string(id) + "/a.txt", send_policy});
    }
    void insert_artifact(std::string_view id, std::string_view path,
                         std::optional<std::string> chapter_id = std::nullopt) {
        execute(
            "INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, "
            "path) VALUES (?1, ?2, ?3, "
            "'section_draft', ?4)",
            {id, project_.project_id(), chapter_id, path});
    }
    // The id is <artifact_id>-v<version_no>, so a repeated version number repeats the id.
    void insert_version(std::string_view artifact_id, std::int64_t version_no, std::string_view created_at) {
        execute(
            "INSERT INTO artifact_versions (id, artifact_id, version_no, "
            "sha256, created_at) "
            "VALUES (?1, ?2, ?3, 'h', ?4)",
            {std::string(artifact_id) + "-v" + std::to_string(version_no), artifact_id, version_no, created_at});
    }
    // Every mark uses the reason source_changed and a placeholder time.
    void insert_stale_mark(std::string_view id, std::string_view artifact_id, std::string_view source_id) {
        execute(
            "INSERT INTO artifact_stale_marks (id, artifact_id, source_id, "
            "reason, created_at) "
            "VALUES (?1, ?2, ?3, 'source_changed', 't')",
            {id, artifact_id, source_id});
    }
    // The title is 标题 followed by the id. target_words may be null and defaults to 0.
    void insert_chapter(std::string_view id, std::int64_t chapter_no, std::optional<std::int64_t> target_words = 0,
                        std::int64_t current_words = 0, std::string_view stage_status = "not_started") {
        execute(
            "INSERT INTO chapters (id, project_id, chapter_no, title, "
            "stage_status, target_words, current_words) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            {id, project_.project_id(), chapter_no, "标题 " + std::string(id), stage_status, target_words,
             current_words});
    }
    void insert_section(std::string_view id, std::string_view chapter_id, std::int64_t order, std::string_view status,
                        std::optional<std::string> current_artifact_id = std::nullopt) {
        execute(
            "INSERT INTO sections (id, chapter_id, sort_order, heading, "
            "status, current_artifact_id) "
            "VALUES (?1, ?2, ?3, 'h', ?4, ?5)",
            {id, chapter_id, order, status, current_artifact_id});
    }
    // A workbench event; the setters name the columns the workspaces read.
    struct Event {
        // The defaults make a minimal agent.started event with message m. Each setter returns
        // *this, so a test chains only what it needs.
        explicit Event(std::string event_id) : id(std::move(event_id)) {}
        Event& type(std::string value) {
            event_type = std::move(value);
            return *this;
        }
        Event& at(std::string value) {
            occurred_at = std::move(value);
            return *this;
        }
        Event& task(std::string value) {
            task_id = std::move(value);
            return *this;
        }
        Event& in_stage(std::string value) {
            stage = std::move(value);
            return *this;
        }
        Event& chapter(std::string value) {
            chapter_id = std::move(value);
            return *this;
        }
        Event& section(std::string value) {
            section_id = std::move(value);
            return *this;
        }
        Event& saying(std::string value) {
            message = std::move(value);
            return *this;
        }
        // issues and charged fill the delta columns, which are otherwise left unset.
        Event& issues(std::int64_t value) {
            issue_delta = value;
            return *this;
        }
        Event& charged(std::int64_t value) {
            charged_points_delta = value;
            return *this;
        }

        std::string id;
        std::string event_type = "agent.started";
        std::string occurred_at = "2026-12-01T00:00:00Z";
        std::optional<std::string> task_id;
        std::optional<std::string> stage;
        std::optional<std::string> chapter_id;
        std::optional<std::string> section_id;
        std::string message = "m";
        std::optional<std::int64_t> issue_delta;
        std::optional<std::int64_t> charged_points_delta;
    };
    // Every event is attributed to write_agent. The eleven values bind in column order.
    void insert_event(const Event& event) {
        execute(
            "INSERT INTO workbench_events (id, project_id, task_id, agent_id, "
            "event_type, stage, chapter_id, "
            "section_id, message, issue_delta, charged_points_delta, occurred_at) "
            "VALUES (?1, ?2, ?3, 'write_agent', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
            {event.id, project_.project_id(), event.task_id, event.event_type, event.stage, event.chapter_id,
             event.section_id, event.message, event.issue_delta, event.charged_points_delta, event.occurred_at});
    }
    // Component and code are fixed at store and E1, which the activity feed turns into the title
    // store · E1.
    void insert_diagnostic_event(std::string_view id, std::string_view created_at, std::string_view message,
                                 std::string_view payload_json = "{}", std::string_view severity = "info") {
        execute(
            "INSERT INTO diagnostic_events (id, project_id, severity, "
            "component, code, message, payload_json, "
            "created_at) VALUES (?1, ?2, ?3, 'store', 'E1', ?4, ?5, ?6)",
            {id, project_.project_id(), severity, message, payload_json, created_at});
    }

    // The fixture's temporary folder, used for outputs such as a scratch archive.
    const std::filesystem::path& scratch() const { return folder_.path(); }
};

}  // namespace folioxen::testing
