#include "store/migrations.h"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/value_of.h"

namespace folioxen {
namespace {

// Every table's columns as the schema describes them, one text per column:
// name, type, then NOT NULL, DEFAULT, PK (position in the key) and REFERENCES
// (target table and ON DELETE action) where they apply.
const std::map<std::string, std::vector<std::string>> expected_tables = {
    {"projects",
     {"id TEXT PK1", "name TEXT NOT NULL", "project_type TEXT NOT NULL", "root_path TEXT NOT NULL",
      "status TEXT NOT NULL DEFAULT 'active'", "target_words INTEGER", "time_boundary TEXT",
      "workflow_version TEXT NOT NULL", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"chapters",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "chapter_no INTEGER NOT NULL",
      "title TEXT NOT NULL", "stage TEXT NOT NULL DEFAULT 'chapter_plan'",
      "stage_status TEXT NOT NULL DEFAULT 'not_started'", "target_words INTEGER",
      "current_words INTEGER NOT NULL DEFAULT 0", "locked INTEGER NOT NULL DEFAULT 0"}},
    {"sections",
     {"id TEXT PK1", "chapter_id TEXT NOT NULL -> chapters CASCADE", "sort_order INTEGER NOT NULL",
      "heading TEXT NOT NULL", "status TEXT NOT NULL DEFAULT 'not_started'", "current_artifact_id TEXT"}},
    {"local_sources",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "path TEXT NOT NULL", "file_type TEXT NOT NULL",
      "sha256 TEXT NOT NULL", "parse_status TEXT NOT NULL", "source_level TEXT",
      "send_policy TEXT NOT NULL DEFAULT 'allow_selected'", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"source_chunks",
     {"id TEXT PK1", "source_id TEXT NOT NULL -> local_sources CASCADE", "ordinal INTEGER NOT NULL",
      "start_locator TEXT", "end_locator TEXT", "text_hash TEXT NOT NULL", "text_content TEXT NOT NULL",
      "embedding_ref TEXT"}},
    {"artifacts",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "chapter_id TEXT -> chapters CASCADE",
      "artifact_type TEXT NOT NULL", "path TEXT NOT NULL", "current_version INTEGER NOT NULL DEFAULT 1",
      "created_by_task_id TEXT"}},
    {"artifact_versions",
     {"id TEXT PK1", "artifact_id TEXT NOT NULL -> artifacts CASCADE", "version_no INTEGER NOT NULL",
      "sha256 TEXT NOT NULL", "word_count INTEGER", "created_by_task_id TEXT", "created_at TEXT NOT NULL"}},
    {"tasks",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "chapter_id TEXT -> chapters CASCADE",
      "stage TEXT NOT NULL", "agent_role TEXT NOT NULL", "status TEXT NOT NULL", "idempotency_key TEXT NOT NULL",
      "estimated_points INTEGER", "authorized_points INTEGER", "charged_points INTEGER", "created_by_user_id TEXT",
      "created_at TEXT NOT NULL", "started_at TEXT", "completed_at TEXT", "error_code TEXT"}},
    {"task_units",
     {"id TEXT PK1", "task_id TEXT NOT NULL -> tasks CASCADE", "unit_type TEXT NOT NULL",
      "unit_order INTEGER NOT NULL", "label TEXT NOT NULL", "status TEXT NOT NULL", "artifact_version_id TEXT"}},
    {"agent_events",
     {"id TEXT PK1", "task_id TEXT NOT NULL -> tasks CASCADE", "event_type TEXT NOT NULL",
      "payload_json TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"quality_findings",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "chapter_id TEXT -> chapters CASCADE",
      "task_id TEXT -> tasks SET NULL", "gate_code TEXT NOT NULL", "finding_code TEXT NOT NULL",
      "severity TEXT NOT NULL", "status TEXT NOT NULL", "artifact_id TEXT", "locator_json TEXT",
      "message TEXT NOT NULL", "created_at TEXT NOT NULL", "resolved_at TEXT"}},
    {"fact_claims",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "chapter_id TEXT -> chapters CASCADE",
      "claim_text TEXT NOT NULL", "verification_status TEXT NOT NULL", "allowed_expression TEXT",
      "time_boundary TEXT", "risk_level TEXT", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"claim_sources",
     {"claim_id TEXT NOT NULL PK1 -> fact_claims CASCADE", "chunk_id TEXT NOT NULL PK2 -> source_chunks CASCADE",
      "support_type TEXT NOT NULL"}},
    {"locked_blocks",
     {"id TEXT PK1", "artifact_id TEXT NOT NULL -> artifacts CASCADE", "block_anchor TEXT NOT NULL",
      "text_hash TEXT NOT NULL", "locked_by_user_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    // 0002
    {"source_import_metadata",
     {"source_id TEXT PK1 -> local_sources CASCADE", "original_path TEXT NOT NULL", "size_bytes INTEGER NOT NULL",
      "modified_at TEXT", "title TEXT", "imported_at TEXT NOT NULL"}},
    {"artifact_source_dependencies",
     {"artifact_id TEXT NOT NULL PK1 -> artifacts CASCADE", "source_id TEXT NOT NULL PK2 -> local_sources CASCADE",
      "created_at TEXT NOT NULL"}},
    {"artifact_stale_marks",
     {"id TEXT PK1", "artifact_id TEXT NOT NULL -> artifacts CASCADE",
      "source_id TEXT NOT NULL -> local_sources CASCADE", "reason TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"source_chunks_fts", {"chunk_id ", "source_id ", "text_content "}},
    // 0003
    {"workbench_events",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "task_id TEXT", "agent_id TEXT NOT NULL",
      "event_type TEXT NOT NULL", "stage TEXT", "chapter_id TEXT", "section_id TEXT", "artifact_id TEXT",
      "source_id TEXT", "message TEXT NOT NULL", "completed_units INTEGER", "total_units INTEGER",
      "issue_delta INTEGER", "charged_points_delta INTEGER", "occurred_at TEXT NOT NULL",
      "payload_json TEXT NOT NULL DEFAULT '{}'"}},
    {"simulation_state",
     {"project_id TEXT PK1 -> projects CASCADE", "status TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    // 0004
    {"scheduled_task_metadata",
     {"task_id TEXT PK1 -> tasks CASCADE", "section_id TEXT", "output_contract_json TEXT NOT NULL DEFAULT '{}'",
      "retry_of_task_id TEXT -> tasks SET NULL", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
    {"task_input_artifacts",
     {"task_id TEXT NOT NULL PK1 -> tasks CASCADE", "artifact_id TEXT NOT NULL PK2 -> artifacts CASCADE",
      "created_at TEXT NOT NULL"}},
    {"task_source_bindings",
     {"task_id TEXT NOT NULL PK1 -> tasks CASCADE", "source_id TEXT NOT NULL PK2 -> local_sources CASCADE",
      "binding TEXT NOT NULL PK3", "created_at TEXT NOT NULL"}},
    {"task_retry_links",
     {"original_task_id TEXT NOT NULL PK1 -> tasks CASCADE", "retry_task_id TEXT NOT NULL PK2 -> tasks CASCADE",
      "reason TEXT NOT NULL", "created_at TEXT NOT NULL"}},
    {"task_output_artifacts",
     {"task_id TEXT NOT NULL PK1 -> tasks CASCADE", "artifact_id TEXT NOT NULL PK2 -> artifacts CASCADE",
      "artifact_version_id TEXT NOT NULL PK3 -> artifact_versions CASCADE", "committed_at TEXT NOT NULL"}},
    // 0006
    {"editor_annotations",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "artifact_id TEXT NOT NULL -> artifacts CASCADE",
      "artifact_version_id TEXT -> artifact_versions SET NULL", "anchor TEXT NOT NULL", "message TEXT NOT NULL",
      "status TEXT NOT NULL", "linked_issue_id TEXT -> quality_findings SET NULL", "created_at TEXT NOT NULL",
      "resolved_at TEXT"}},
    {"review_suggestions",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "issue_id TEXT -> quality_findings SET NULL",
      "artifact_id TEXT NOT NULL -> artifacts CASCADE", "anchor TEXT NOT NULL", "suggestion_text TEXT NOT NULL",
      "status TEXT NOT NULL", "created_at TEXT NOT NULL", "decided_at TEXT"}},
    // 0007 and 0014
    {"delivery_packages",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "package_path TEXT NOT NULL",
      "manifest_path TEXT NOT NULL", "markdown_path TEXT NOT NULL", "docx_path TEXT NOT NULL", "sha256 TEXT NOT NULL",
      "chapter_count INTEGER NOT NULL", "artifact_count INTEGER NOT NULL", "total_words INTEGER NOT NULL",
      "status TEXT NOT NULL", "created_at TEXT NOT NULL", "manifest_sha256 TEXT NOT NULL DEFAULT ''",
      "markdown_sha256 TEXT NOT NULL DEFAULT ''", "docx_sha256 TEXT NOT NULL DEFAULT ''",
      "verification_report_path TEXT NOT NULL DEFAULT ''", "verification_report_sha256 TEXT NOT NULL DEFAULT ''"}},
    {"delivery_package_items",
     {"package_id TEXT NOT NULL PK1 -> delivery_packages CASCADE", "item_order INTEGER NOT NULL PK2",
      "chapter_id TEXT NOT NULL -> chapters CASCADE", "artifact_id TEXT NOT NULL -> artifacts CASCADE",
      "artifact_version_id TEXT NOT NULL -> artifact_versions CASCADE", "artifact_path TEXT NOT NULL",
      "sha256 TEXT NOT NULL", "word_count INTEGER NOT NULL"}},
    // 0008
    {"project_backup_packages",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "package_path TEXT NOT NULL",
      "sha256 TEXT NOT NULL", "file_count INTEGER NOT NULL", "total_bytes INTEGER NOT NULL", "status TEXT NOT NULL",
      "created_at TEXT NOT NULL"}},
    {"project_backup_items",
     {"backup_id TEXT NOT NULL PK1 -> project_backup_packages CASCADE", "item_order INTEGER NOT NULL PK2",
      "relative_path TEXT NOT NULL", "sha256 TEXT NOT NULL", "size_bytes INTEGER NOT NULL"}},
    // 0009
    {"diagnostic_events",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "severity TEXT NOT NULL",
      "component TEXT NOT NULL", "code TEXT NOT NULL", "message TEXT NOT NULL",
      "payload_json TEXT NOT NULL DEFAULT '{}'", "created_at TEXT NOT NULL"}},
    {"diagnostic_packages",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "package_path TEXT NOT NULL",
      "sha256 TEXT NOT NULL", "event_count INTEGER NOT NULL", "integrity_issue_count INTEGER NOT NULL",
      "created_at TEXT NOT NULL"}},
    // 0010
    {"citation_exports",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "package_path TEXT NOT NULL",
      "markdown_path TEXT NOT NULL", "json_path TEXT NOT NULL", "csl_json_path TEXT NOT NULL",
      "markdown_sha256 TEXT NOT NULL", "json_sha256 TEXT NOT NULL", "csl_json_sha256 TEXT NOT NULL",
      "sha256 TEXT NOT NULL", "claim_count INTEGER NOT NULL", "source_count INTEGER NOT NULL",
      "citation_count INTEGER NOT NULL", "pending_claim_count INTEGER NOT NULL", "created_at TEXT NOT NULL"}},
    // 0011
    {"source_policy_audit",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "source_id TEXT NOT NULL -> local_sources CASCADE",
      "old_policy TEXT NOT NULL", "new_policy TEXT NOT NULL", "reason TEXT", "created_at TEXT NOT NULL"}},
    // 0012
    {"task_execution_attempts",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "task_id TEXT NOT NULL -> tasks CASCADE",
      "action TEXT NOT NULL", "status TEXT NOT NULL", "agent_role TEXT NOT NULL", "stage TEXT NOT NULL",
      "section_id TEXT", "artifact_id TEXT -> artifacts SET NULL",
      "artifact_version_id TEXT -> artifact_versions SET NULL", "retry_of_task_id TEXT -> tasks SET NULL",
      "idempotency_key TEXT", "error_code TEXT", "message TEXT NOT NULL", "started_at TEXT NOT NULL",
      "finished_at TEXT", "duration_ms INTEGER", "payload_json TEXT NOT NULL DEFAULT '{}'",
      "created_at TEXT NOT NULL"}},
    // 0013
    {"editor_save_recovery_drafts",
     {"id TEXT PK1", "project_id TEXT NOT NULL -> projects CASCADE", "artifact_id TEXT NOT NULL -> artifacts CASCADE",
      "base_version_no INTEGER NOT NULL", "current_version_no INTEGER NOT NULL", "draft_path TEXT NOT NULL",
      "content_sha256 TEXT NOT NULL", "word_count INTEGER NOT NULL", "reason TEXT NOT NULL", "message TEXT NOT NULL",
      "failed_at TEXT NOT NULL"}},
    // created by the runner itself
    {"schema_migrations", {"version TEXT PK1", "applied_at TEXT NOT NULL"}},
};

// Every named index: table and columns in order.
const std::map<std::string, std::string> expected_indexes = {
    {"idx_tasks_project_status", "tasks(project_id, status)"},
    {"idx_events_task_time", "agent_events(task_id, created_at)"},
    {"idx_findings_chapter_status", "quality_findings(chapter_id, status)"},
    {"idx_workbench_events_project_time", "workbench_events(project_id, occurred_at, id)"},
    {"idx_task_input_artifacts_artifact", "task_input_artifacts(artifact_id)"},
    {"idx_task_source_bindings_source", "task_source_bindings(source_id, binding)"},
    {"idx_scheduled_task_metadata_section", "scheduled_task_metadata(section_id)"},
    {"idx_findings_project_gate_status", "quality_findings(project_id, gate_code, status)"},
    {"idx_editor_annotations_artifact_status", "editor_annotations(artifact_id, status)"},
    {"idx_review_suggestions_artifact_status", "review_suggestions(artifact_id, status)"},
    {"idx_delivery_packages_project_time", "delivery_packages(project_id, created_at)"},
    {"idx_project_backup_packages_project_time", "project_backup_packages(project_id, created_at)"},
    {"idx_diagnostic_events_project_time", "diagnostic_events(project_id, created_at)"},
    {"idx_diagnostic_packages_project_time", "diagnostic_packages(project_id, created_at)"},
    {"idx_citation_exports_project_time", "citation_exports(project_id, created_at)"},
    {"idx_source_policy_audit_project_time", "source_policy_audit(project_id, created_at)"},
    {"idx_source_policy_audit_source", "source_policy_audit(source_id, created_at)"},
    {"idx_task_execution_attempts_project_time", "task_execution_attempts(project_id, started_at, id)"},
    {"idx_task_execution_attempts_task_time", "task_execution_attempts(task_id, started_at, id)"},
    {"idx_editor_save_recovery_artifact_time", "editor_save_recovery_drafts(artifact_id, failed_at DESC, id)"},
};

using testing::value_of;

// Runs a query and collects the first column of every row as text, in the order the query returns
// them; the result is unwrapped with value_of so callers get a plain vector.
std::vector<std::string> strings(Connection& connection, std::string_view sql, const SqlValues& values = {}) {
    return value_of(query_rows(connection, sql, values, [](const Statement& row) { return row.text(0); }));
}

std::int64_t count(Connection& connection, std::string_view sql, const SqlValues& values = {}) {
    return value_of(require_row(query_single_i64(connection, sql, values)));
}

// The columns of a table in the notation of expected_tables.
std::vector<std::string> describe_columns(Connection& connection, const std::string& table) {
    struct ForeignKey {
        std::string target;
        std::string on_delete;
    };
    // Keyed by the referencing column's name so the column pass below can look each column up; a
    // column without a reference has no entry and gets no arrow.
    std::map<std::string, ForeignKey> foreign_keys;
    for (auto& [from, key] : value_of(query_rows(
             connection, "SELECT \"from\", \"table\", on_delete FROM pragma_foreign_key_list(?1)", {table},
             [](const Statement& row) -> Result<std::pair<std::string, ForeignKey>> {
                 std::string from = TRY(row.text(0));
                 ForeignKey key;
                 key.target = TRY(row.text(1));
                 key.on_delete = TRY(row.text(2));
                 return std::pair(std::move(from), std::move(key));
             })))
        foreign_keys[from] = key;
    // Columns come in declaration order (cid), the order of the expected lists. Example:
    // chapters.project_id reads as type TEXT, notnull 1, no default, pk 0 and a reference to
    // projects, giving "project_id TEXT NOT NULL -> projects CASCADE".
    return value_of(query_rows(
        connection, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid", {table},
        [&](const Statement& row) -> Result<std::string> {
            // SQLite reports the declared type text; FTS5 columns declare none, which leaves the
            // trailing space seen in "chunk_id ".
            std::string text = TRY(row.text(0)) + " " + TRY(row.text(1));
            // notnull reflects only an explicit NOT NULL, so a TEXT PRIMARY KEY column such as
            // projects.id shows none.
            if (TRY(row.integer(2))) text += " NOT NULL";
            // dflt_value is the default's SQL text as written, quotes included, so 'active' keeps
            // its quotes and DEFAULT 0 reads as plain 0.
            if (auto fallback = TRY(row.optional_text(3))) text += " DEFAULT " + *fallback;
            // pk is the 1-based position in the primary key and 0 otherwise, so claim_sources
            // shows PK1 on claim_id and PK2 on chunk_id.
            if (const std::int64_t key = TRY(row.integer(4))) text += fmt::format(" PK{}", key);
            // The name is read again for the lookup because the first read went straight into the
            // concatenation.
            const std::string name = TRY(row.text(0));
            if (auto found = foreign_keys.find(name); found != foreign_keys.end())
                text += " -> " + found->second.target + " " + found->second.on_delete;
            return text;
        }));
}

std::string describe_index(Connection& connection, const std::string& index) {
    const std::string table =
        value_of(require_row(query_single_text(connection, "SELECT tbl_name FROM sqlite_master WHERE name = ?1", {index})));
    const auto columns = strings(connection,
                                 "SELECT name || CASE WHEN \"desc\" THEN ' DESC' ELSE '' END "
                                 "FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno",
                                 {index});
    return fmt::format("{}({})", table, fmt::join(columns, ", "));
}

// Gives each test its own temporary folder. open() always uses the same file name in it, so within
// one test a second connection or a reopen sees what an earlier one wrote.
class MigrationTest : public ::testing::Test {
protected:
    Connection open() { return value_of(open_connection(folder.path() / "folioxen.sqlite3")); }

    // Recorded versions are sorted as text, while all_versions keeps list order, so comparing the
    // two also requires local_migrations to list versions in ascending order.
    std::vector<std::string> recorded(Connection& connection) {
        return strings(connection, "SELECT version FROM schema_migrations ORDER BY version");
    }

    std::vector<std::string> all_versions() {
        std::vector<std::string> versions;
        for (const Migration& migration : local_migrations()) versions.emplace_back(migration.version);
        return versions;
    }

    testing::TempFolder folder;
};

// A fresh file must end with every migration recorded, exactly the expected tables and named
// indexes, and each table's columns matching expected_tables.
TEST_F(MigrationTest, FreshDatabaseGetsEveryTableColumnAndIndexOfTheSchema) {
    Connection connection = open();
    ASSERT_TRUE(migrate_local_db(connection));
    EXPECT_EQ(recorded(connection), all_versions());
    // Pins the migration count, so adding a migration also means extending the expected maps
    // above.
    EXPECT_EQ(all_versions().size(), 14u);

    // The FTS5 table's own shadow tables are left out.
    const auto tables = strings(connection,
                                "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'source_chunks_fts_%' ORDER BY name");
    // std::map iterates by key in byte order, which matches SQLite's default BINARY ORDER BY for
    // these ASCII names, so the lists line up position by position. source_chunks_fts itself
    // passes the NOT LIKE filter because the pattern needs at least one character after its last
    // underscore.
    std::vector<std::string> expected_names;
    for (const auto& [name, columns] : expected_tables) expected_names.push_back(name);
    EXPECT_EQ(tables, expected_names);
    // The table name is streamed with any failure so a mismatch shows which table differs.
    for (const auto& [name, columns] : expected_tables) EXPECT_EQ(describe_columns(connection, name), columns) << name;

    // sqlite_master keeps the CREATE statement as the script wrote it, so this search depends on
    // the script's exact line breaks and four-space indentation. UNINDEXED columns are stored but
    // not searched.
    const std::string fts = value_of(require_row(
        query_single_text(connection, "SELECT sql FROM sqlite_master WHERE name = 'source_chunks_fts'", {})));
    EXPECT_NE(fts.find("USING fts5(\n    chunk_id UNINDEXED,\n    source_id UNINDEXED,\n    text_content\n)"),
              std::string::npos)
        << fts;

    // sqlite_autoindex_ entries are the indexes SQLite makes for PRIMARY KEY and UNIQUE
    // constraints, so only indexes created by name remain.
    const auto indexes = strings(connection,
                                 "SELECT name FROM sqlite_master WHERE type = 'index' "
                                 "AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY name");
    std::vector<std::string> expected_index_names;
    for (const auto& [name, definition] : expected_indexes) expected_index_names.push_back(name);
    EXPECT_EQ(indexes, expected_index_names);
    for (const auto& [name, definition] : expected_indexes) EXPECT_EQ(describe_index(connection, name), definition);
}

// Seeds the rows the later statements depend on. Then it checks that defaults are filled, that
// every statement in refused fails, and that id columns without a reference take any text.
TEST_F(MigrationTest, ConstraintsOfTheSchemaAreEnforced) {
    Connection connection = open();
    ASSERT_TRUE(migrate_local_db(connection));
    // Three tasks let one retry link be taken so that a second link to the same retry task can be
    // tried. The quality_findings insert uses free-form severity and status values, which the
    // table on a fresh database accepts.
    ASSERT_TRUE(connection.execute_script(
        "INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
        "VALUES ('p', 'n', 'history_book', '/r', 'w', 't', 't');"
        "INSERT INTO chapters (id, project_id, chapter_no, title) VALUES ('c1', 'p', 1, 'one');"
        "INSERT INTO sections (id, chapter_id, sort_order, heading) VALUES ('s1', 'c1', 1, 'h');"
        "INSERT INTO artifacts (id, project_id, artifact_type, path) VALUES ('a1', 'p', 'draft', 'x.md');"
        "INSERT INTO tasks (id, project_id, stage, agent_role, status, idempotency_key, created_at) "
        "VALUES ('t1', 'p', 'draft', 'write_agent', 'queued', 'k1', 't'),"
        "       ('t2', 'p', 'draft', 'write_agent', 'queued', 'k2', 't'),"
        "       ('t3', 'p', 'draft', 'write_agent', 'queued', 'k3', 't');"
        "INSERT INTO task_retry_links VALUES ('t1', 't2', 'r', 't');"
        "INSERT INTO quality_findings (id, project_id, gate_code, finding_code, severity, status, message, created_at)"
        " VALUES ('q1', 'p', 'g', 'f', 'anything', 'whatever', 'm', 't');"));
    // Both rows left these columns out, so the values come from DEFAULT 'active' and DEFAULT 1.
    EXPECT_EQ(value_of(require_row(query_single_text(connection, "SELECT status FROM projects", {}))), "active");
    EXPECT_EQ(count(connection, "SELECT current_version FROM artifacts"), 1);

    // In order: a project_type the schema does not accept; chapter_no 1 again in project p;
    // sort_order 1 again in chapter c1; path x.md again in project p; a second link to retry task
    // t2; a binding to a source that does not exist; and status 'done', which delivery_packages
    // does not accept.
    const std::vector<std::string_view> refused = {
        "INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
        "VALUES ('p2', 'n', 'Professional_book', '/r', 'w', 't', 't')",
        "INSERT INTO chapters (id, project_id, chapter_no, title) VALUES ('c2', 'p', 1, 'again')",
        "INSERT INTO sections (id, chapter_id, sort_order, heading) VALUES ('s2', 'c1', 1, 'again')",
        "INSERT INTO artifacts (id, project_id, artifact_type, path) VALUES ('a2', 'p', 'draft', 'x.md')",
        "INSERT INTO task_retry_links VALUES ('t3', 't2', 'r', 't')",
        "INSERT INTO task_source_bindings VALUES ('t1', 'nope', 'allowed', 't')",
        "INSERT INTO delivery_packages (id, project_id, package_path, manifest_path, markdown_path, docx_path, "
        "sha256, chapter_count, artifact_count, total_words, status, created_at) "
        "VALUES ('d', 'p', 'a', 'b', 'c', 'd', 'e', 1, 1, 1, 'done', 't')",
    };
    // Each statement runs alone through execute, so one refusal does not stop the rest, and any
    // unexpected success prints its SQL.
    for (std::string_view sql : refused) EXPECT_FALSE(connection.execute(sql)) << sql;
    // Plain text columns without a reference accept ids of missing rows.
    EXPECT_TRUE(connection.execute("UPDATE sections SET current_artifact_id = 'missing'"));
    // created_by_task_id has no reference, so a made-up task id goes in while artifact_id must
    // name the existing a1.
    EXPECT_TRUE(connection.execute("INSERT INTO artifact_versions (id, artifact_id, version_no, sha256, "
                                   "created_by_task_id, created_at) VALUES ('v', 'a1', 1, 'h', 'no-task', 't')"));
}

// The first connection closes at the end of its block. The second therefore starts with
// total_changes() at zero, and any row the rerun wrote would show.
TEST_F(MigrationTest, UpToDateDatabaseRunsNoScriptAndChangesNothing) {
    {
        Connection connection = open();
        ASSERT_TRUE(migrate_local_db(connection));
    }
    Connection connection = open();
    // schema_version rises with every schema change, so an unchanged value means no DDL ran.
    const std::int64_t schema_version = count(connection, "PRAGMA schema_version");
    const std::int64_t changes_before = count(connection, "SELECT total_changes()");
    ASSERT_TRUE(migrate_local_db(connection));
    EXPECT_EQ(count(connection, "PRAGMA schema_version"), schema_version);
    EXPECT_EQ(count(connection, "SELECT total_changes()"), changes_before);
    // Each of the 14 versions is recorded once; a duplicate record would fail the primary key on
    // version.
    EXPECT_EQ(recorded(connection).size(), 14u);
}

TEST_F(MigrationTest, LegacyDatabaseRecordsTheBaselineWithoutRunningIt) {
    Connection connection = open();
    // A database built before migrations were recorded: the baseline tables
    // but no quality_findings, so migration 0005 declares it with its checks.
    ASSERT_TRUE(connection.execute_script(local_migrations()[0].script));
    // The index goes first: dropping the table would take its index with it and make a later DROP
    // INDEX fail.
    ASSERT_TRUE(connection.execute_script("DROP INDEX idx_findings_chapter_status; DROP TABLE quality_findings;"));
    // Three sources cover the send_policy cases: allow_selected, deny_send and an unlisted value
    // x.
    ASSERT_TRUE(connection.execute_script(
        "INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
        "VALUES ('p', 'n', 'history_book', '/r', 'w', 't', 't');"
        "INSERT INTO local_sources (id, project_id, path, file_type, sha256, parse_status, created_at, updated_at, "
        "send_policy) VALUES ('s1', 'p', 'a', 'txt', 'h', 'ok', 't', 't', 'allow_selected'),"
        "('s2', 'p', 'b', 'txt', 'h', 'ok', 't', 't', 'deny_send'), ('s3', 'p', 'c', 'txt', 'h', 'ok', 't', 't', 'x');"));

    ASSERT_TRUE(migrate_local_db(connection));
    EXPECT_EQ(recorded(connection), all_versions());
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM projects"), 1) << "the baseline must not have run again";
    // The run must rewrite allow_selected and the unlisted x to local_only and leave deny_send as
    // it was.
    EXPECT_EQ(strings(connection, "SELECT send_policy FROM local_sources ORDER BY id"),
              (std::vector<std::string>{"local_only", "deny_send", "local_only"}));
    // Here quality_findings comes from the later migration with its checks, so severity 'loud'
    // must be refused by a CHECK constraint.
    auto unchecked = connection.execute(
        "INSERT INTO quality_findings (id, project_id, gate_code, finding_code, severity, status, message, "
        "created_at) VALUES ('q', 'p', 'g', 'f', 'loud', 'open', 'm', 't')");
    ASSERT_FALSE(unchecked);
    EXPECT_NE(unchecked.error().message().find("CHECK constraint failed"), std::string::npos);
}

// Builds a database stopped after the first seven migrations by applying them one at a time
// through apply_migration, which also records each version.
TEST_F(MigrationTest, PartlyMigratedDatabaseRunsOnlyTheRest) {
    Connection connection = open();
    ASSERT_TRUE(connection.execute_script(
        "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"));
    for (const Migration& migration : local_migrations().subspan(0, 7))
        ASSERT_TRUE(apply_migration(connection, migration.version, migration.script));
    // The delivery_packages row exists before a later migration adds the hash and report columns
    // to its table.
    ASSERT_TRUE(connection.execute_script(
        "INSERT INTO projects (id, name, project_type, root_path, workflow_version, created_at, updated_at) "
        "VALUES ('p', 'n', 'history_book', '/r', 'w', 't', 't');"
        "INSERT INTO delivery_packages (id, project_id, package_path, manifest_path, markdown_path, docx_path, "
        "sha256, chapter_count, artifact_count, total_words, status, created_at) "
        "VALUES ('d', 'p', 'a', 'b', 'c', 'd', 'e', 1, 1, 1, 'created', 't');"));
    ASSERT_TRUE(migrate_local_db(connection));
    EXPECT_EQ(recorded(connection), all_versions());
    // Each added column has DEFAULT '', so the existing row gets empty text. NULL in either column
    // would make the concatenation NULL instead of the empty string expected here.
    EXPECT_EQ(value_of(require_row(query_single_text(
                  connection, "SELECT manifest_sha256 || verification_report_sha256 FROM delivery_packages", {}))),
              "");
}

// One failure scenario. stray_object blocks a statement of failing_version, first_object counts a
// table that the script creates before that statement, and remove_stray clears the way for the
// retry.
struct PartWayFailure {
    std::string_view name;
    std::string_view stray_object;   // created before the migration runs
    std::string_view failing_version;
    std::string_view first_object;   // created by the failing script before its failing statement
    std::string_view remove_stray;
};

TEST_F(MigrationTest, MigrationFailingPartWayLeavesNothingAndIsRetriedNextOpen) {
    // First case: an existing tasks table makes the baseline fail after it has created projects.
    // Second: a table that holds an index's name makes 0003 fail on CREATE INDEX after it has
    // created workbench_events.
    const std::vector<PartWayFailure> cases = {
        {"baseline meets a stray table", "CREATE TABLE tasks (id TEXT);", "0001_local_baseline",
         "SELECT COUNT(*) FROM sqlite_master WHERE name = 'projects'", "DROP TABLE tasks;"},
        {"index name taken by a table", "CREATE TABLE idx_workbench_events_project_time (id TEXT);",
         "0003_workbench_ui", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'workbench_events'",
         "DROP TABLE idx_workbench_events_project_time;"},
    };
    for (const PartWayFailure& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own folder and file, so the first case's database cannot affect the
        // second.
        testing::TempFolder case_folder;
        const auto database = case_folder.path() / "folioxen.sqlite3";
        {
            Connection connection = value_of(open_connection(database));
            ASSERT_TRUE(connection.execute_script(test.stray_object));
            auto failed = migrate_local_db(connection);
            // The run must stop at the failing script and report a database failure carrying
            // SQLite's "already exists" wording.
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().kind(), ErrorKind::DatabaseFailure);
            EXPECT_NE(failed.error().message().find("already"), std::string::npos) << failed.error().message();
            // A count of 0 means the statements the script ran before its failure were rolled back
            // with it.
            EXPECT_EQ(count(connection, test.first_object), 0) << "nothing of the failed migration stays";
            EXPECT_FALSE(value_of(migration_applied(connection, test.failing_version)));
            const auto versions = recorded(connection);
            // Versions compare as text; zero-padded numeric prefixes make that order match
            // migration order, so every recorded version must come before the failing one.
            for (const std::string& version : versions) EXPECT_LT(version, test.failing_version);
            ASSERT_TRUE(connection.execute_script(test.remove_stray));
        }
        Connection reopened = value_of(open_connection(database));
        // With the stray object gone, a new connection's run applies the failed migration and
        // everything after it.
        ASSERT_TRUE(migrate_local_db(reopened));
        EXPECT_EQ(recorded(reopened), all_versions());
        EXPECT_EQ(count(reopened, test.first_object), 1);
    }
}

// Builds a database one migration short. delivery_packages has its twelve original columns there,
// and the docx_sha256 added below makes 13.
TEST_F(MigrationTest, ColumnAdditionFailingHalfWayAddsNoColumn) {
    Connection connection = open();
    ASSERT_TRUE(connection.execute_script(
        "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"));
    for (const Migration& migration : local_migrations().subspan(0, 13))
        ASSERT_TRUE(apply_migration(connection, migration.version, migration.script));
    // The third of the five additions meets an existing column.
    ASSERT_TRUE(connection.execute_script("ALTER TABLE delivery_packages ADD COLUMN docx_sha256 TEXT;"));
    // The last migration must fail on the third of its five additions.
    ASSERT_FALSE(migrate_local_db(connection));
    // Still 13 columns: manifest_sha256 and markdown_sha256, added before the failing addition,
    // must be rolled back with it, and the last migration must stay unrecorded.
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM pragma_table_info('delivery_packages')"), 13);
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM pragma_table_info('delivery_packages') "
                                "WHERE name = 'manifest_sha256'"),
              0);
    EXPECT_EQ(recorded(connection).size(), 13u);
}

// Records 0009_diagnostics in advance, then calls apply_migration with a script that would fail on
// a missing table.
TEST_F(MigrationTest, ApplyChecksTheRecordAgainInsideItsTransaction) {
    Connection connection = open();
    ASSERT_TRUE(connection.execute_script(
        "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"
        "INSERT INTO schema_migrations VALUES ('0009_diagnostics', '2026-01-01T00:00:00Z');"));
    // As if another process recorded it after our unlocked check: the script,
    // which would fail here, must not run.
    EXPECT_TRUE(apply_migration(connection, "0009_diagnostics", "SELECT * FROM no_such_table;"));
    // The success above shows the script was skipped; the unchanged applied_at shows the record
    // was neither rewritten nor replaced.
    EXPECT_EQ(value_of(require_row(query_single_text(
                  connection, "SELECT applied_at FROM schema_migrations WHERE version = '0009_diagnostics'", {}))),
              "2026-01-01T00:00:00Z");
}

TEST_F(MigrationTest, BlankScriptOnlyRecordsTheVersion) {
    Connection connection = open();
    ASSERT_TRUE(connection.execute_script(
        "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"));
    // A script of only whitespace runs nothing but still records its version.
    ASSERT_TRUE(apply_migration(connection, "0099_nothing", " \n\t "));
    EXPECT_TRUE(value_of(migration_applied(connection, "0099_nothing")));
    // The version lookup is case-sensitive, as SQLite compares text with BINARY collation by
    // default.
    EXPECT_FALSE(value_of(migration_applied(connection, "0099_NOTHING")));
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM sqlite_master"), 2);  // the table and its key index
}

TEST_F(MigrationTest, AnotherConnectionHoldingTheWriteLockFailsTheRun) {
    Connection holder = open();
    // BEGIN IMMEDIATE takes the write lock at once, and the uncommitted CREATE TABLE keeps
    // holder's transaction open until the test ends.
    ASSERT_TRUE(holder.execute_script("BEGIN IMMEDIATE; CREATE TABLE lock_holder (id TEXT);"));
    Connection connection = open();
    // Fail at once instead of waiting out the 5000 ms busy timeout.
    ASSERT_TRUE(connection.execute_script("PRAGMA busy_timeout = 0;"));
    // The run must fail with a database failure whose message names the lock, instead of waiting
    // or succeeding.
    auto failed = migrate_local_db(connection);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_NE(failed.error().message().find("locked"), std::string::npos) << failed.error().message();
}

}  // namespace
}  // namespace folioxen
