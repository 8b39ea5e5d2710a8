/*
 * Seeds a freshly created project's database by direct SQL, for tests of the evidence views.
 * EvidenceProjectTest creates the project and binds an EvidenceRows to it. Tests then call its
 * helpers, inserting parent rows (chapters, sources, chunks) before the claims and bindings that
 * name them. The row structs carry defaults, so a test spells out only the fields it checks. Each
 * insert opens its own connection and asserts that it succeeded.
 */
#pragma once

// Rows that no engine command writes (fact claims and their bindings) and the
// rows of neighbouring areas the evidence views read (sources, paragraphs and
// their full-text mirror, artifacts, dependencies, stale marks, events),
// inserted by SQL into a real project. Shared by every test that needs an
// evidence-bearing project.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "store/db.h"
#include "store/project.h"
#include "support/fresh_project.h"

namespace folioxen::testing {

// updated_at is also used as created_at, and for a titled source as the metadata's modified and
// imported times.
struct SourceRow {
    std::string id{};
    std::string path{};  // "sources/{id}.md" when empty
    std::string file_type = "markdown";
    std::string sha256 = std::string(64, 'a');
    std::string parse_status = "parsed";
    std::string send_policy = "local_only";
    std::string updated_at = "2026-01-01T00:00:00Z";
    std::optional<std::string> title{};  // with a title the source gets an import metadata row
};

// The locator is stored as both start and end locator; an absent locator is stored as NULL.
struct ChunkRow {
    std::string id{};
    std::string source_id{};
    std::int64_t ordinal = 0;
    std::string text{};
    std::optional<std::string> locator{};
};

// A chapter_id left empty is stored as NULL.
struct ArtifactRow {
    std::string id{};
    std::string path{};
    std::string artifact_type = "section_draft";
    std::optional<std::string> chapter_id{};
    std::optional<std::string> contents{};  // written to the project's file at `path` when present
};

// time_boundary is always inserted as NULL. risk_level defaults to "low", and an empty optional
// stores NULL.
struct ClaimRow {
    std::string id{};
    std::string text{};
    std::string status = "pending";
    std::optional<std::string> risk_level = "low";
    std::optional<std::string> chapter_id{};
    std::optional<std::string> allowed_expression{};
    std::string created_at = "2026-01-01T00:00:00Z";
    std::string updated_at = "2026-01-01T00:00:00Z";
    std::optional<std::string> project_id{};  // another project's id, for isolation tests
};

// Each optional id left empty is stored as NULL; agent_id is always 'agent'.
struct EventRow {
    std::string id{};
    std::string message{};
    std::string event_type = "task_progress";
    std::string occurred_at = "2026-01-01T00:00:00Z";
    std::optional<std::string> artifact_id{};
    std::optional<std::string> source_id{};
    std::optional<std::string> chapter_id{};
};

// Inserts rows into one project's database; every failure fails the test.
class EvidenceRows {
public:
    // Keeps a reference, so the project must outlive this object.
    explicit EvidenceRows(const OpenedProject& project) : project_(project) {}

    // Opens a new connection per statement. A failed ASSERT returns only from this helper, so the
    // test is marked failed but its body continues.
    void execute(std::string_view sql, const SqlValues& values = {}) const {
        auto connection = open_connection(project_.db_path);
        ASSERT_TRUE(connection.has_value()) << connection.error().message();
        auto changed = connection->execute(sql, values);
        ASSERT_TRUE(changed.has_value()) << changed.error().message() << "\n" << sql;
    }

    void chapter(std::string_view id, std::int64_t chapter_no, std::string_view title = "Chapter") const {
        execute("INSERT INTO chapters (id, project_id, chapter_no, title) VALUES (?1, ?2, ?3, ?4)",
                {id, project_.project_id(), chapter_no, title});
    }

    void section(std::string_view id, std::string_view chapter_id, std::int64_t sort_order,
                 std::optional<std::string> current_artifact_id) const {
        execute("INSERT INTO sections (id, chapter_id, sort_order, heading, current_artifact_id) "
                "VALUES (?1, ?2, ?3, 'Section', ?4)",
                {id, chapter_id, sort_order, current_artifact_id});
    }

    // A titled source also gets an import metadata row, with a made-up original path and a size of
    // 1024 bytes.
    void source(const SourceRow& row) const {
        const std::string path = row.path.empty() ? "sources/" + row.id + ".md" : row.path;
        execute("INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, send_policy, "
                "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                {row.id, project_.project_id(), path, row.file_type, row.sha256, row.parse_status, row.send_policy,
                 row.updated_at});
        if (row.title) {
            execute("INSERT INTO source_import_metadata (source_id, original_path, size_bytes, modified_at, title, "
                    "imported_at) VALUES (?1, ?2, 1024, ?3, ?4, ?3)",
                    {row.id, "/home/author/" + row.id + ".md", row.updated_at, *row.title});
        }
    }

    // The paragraph and its full-text mirror row, as the import writes them.
    void chunk(const ChunkRow& row) const {
        // text_hash is the SHA-256 of the text.
        execute("INSERT INTO source_chunks (id, source_id, ordinal, start_locator, end_locator, text_hash, "
                "text_content) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6)",
                {row.id, row.source_id, row.ordinal, row.locator, sha256_hex(row.text), row.text});
        // Without the mirror row, full-text lookups would not see the chunk.
        execute("INSERT INTO source_chunks_fts (chunk_id, source_id, text_content) VALUES (?1, ?2, ?3)",
                {row.id, row.source_id, row.text});
    }

    void artifact(const ArtifactRow& row) const {
        execute("INSERT INTO artifacts (id, project_id, chapter_id, artifact_type, path) VALUES (?1, ?2, ?3, ?4, ?5)",
                {row.id, project_.project_id(), row.chapter_id, row.artifact_type, row.path});
        // The file is written only after the row has been inserted.
        if (row.contents) write_project_file(row.path, *row.contents);
    }

    void dependency(std::string_view artifact_id, std::string_view source_id) const {
        execute("INSERT INTO artifact_source_dependencies (artifact_id, source_id, created_at) "
                "VALUES (?1, ?2, '2026-01-01T00:00:00Z')",
                {artifact_id, source_id});
    }

    void stale_mark(std::string_view id, std::string_view artifact_id, std::string_view source_id,
                    std::string_view reason, std::string_view created_at) const {
        execute("INSERT INTO artifact_stale_marks (id, artifact_id, source_id, reason, created_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5)",
                {id, artifact_id, source_id, reason, created_at});
    }

    // project_id overrides the fixture's own project, so a claim can be placed in another project.
    void claim(const ClaimRow& row) const {
        execute("INSERT INTO fact_claims (id, project_id, chapter_id, claim_text, verification_status, "
                "allowed_expression, time_boundary, risk_level, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9)",
                {row.id, row.project_id.value_or(project_.project_id()), row.chapter_id, row.text, row.status,
                 row.allowed_expression, row.risk_level, row.created_at, row.updated_at});
    }

    void bind(std::string_view claim_id, std::string_view chunk_id, std::string_view support_type) const {
        execute("INSERT INTO claim_sources (claim_id, chunk_id, support_type) VALUES (?1, ?2, ?3)",
                {claim_id, chunk_id, support_type});
    }

    void event(const EventRow& row) const {
        execute("INSERT INTO workbench_events (id, project_id, agent_id, event_type, chapter_id, artifact_id, "
                "source_id, message, occurred_at) VALUES (?1, ?2, 'agent', ?3, ?4, ?5, ?6, ?7, ?8)",
                {row.id, project_.project_id(), row.event_type, row.chapter_id, row.artifact_id, row.source_id,
                 row.message, row.occurred_at});
    }

    // Creates missing parent folders and overwrites any existing file. Writing "exports" places a
    // plain file where the export folder would go.
    void write_project_file(const std::filesystem::path& relative, std::string_view contents) const {
        const std::filesystem::path target = project_.root / relative;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
    }

    // A second project's row in the same database, for isolation tests.
    std::string foreign_project() const {
        // A fresh random id on each call, so several foreign projects can coexist.
        const std::string id = random_uuid_text();
        execute("INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
                "VALUES (?1, 'Other', 'professional_book', '/elsewhere', 'v1', '2026-01-01T00:00:00Z', "
                "'2026-01-01T00:00:00Z')",
                {id});
        return id;
    }

private:
    const OpenedProject& project_;
};

// A fresh project named "Evidence" without an outline, in a temporary folder.
class EvidenceProjectTest : public FreshProjectTest {
protected:
    // No target word count and no time boundary are set.
    EvidenceProjectTest()
        : FreshProjectTest({.name = "Evidence",
                            .project_type = ProjectType::ProfessionalBook,
                            .target_words = std::nullopt,
                            .time_boundary = std::nullopt}) {}

    // Base classes are constructed before members, so project_ already exists when rows binds to
    // it.
    EvidenceRows rows{project_};
};

}  // namespace folioxen::testing
