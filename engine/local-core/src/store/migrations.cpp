/*
 * Holds the local project database schema as fourteen ordered SQL scripts and applies the ones not
 * yet recorded in schema_migrations. migrate_local_db creates that record table and settles the
 * baseline first: it runs the baseline on a fresh database, or only records it where a projects
 * table already exists. It then walks the remaining scripts in array order. Each step goes through
 * apply_migration, which takes an immediate write transaction, checks the record again, then runs
 * the script and inserts the record together, so a script and its record land or fail as one.
 */
#include "store/migrations.h"

#include <array>

#include "base/ids.h"

namespace folioxen {

namespace {

// The baseline uses plain CREATE statements: it fails on a database that
// already holds any of its objects, and the baseline rule keeps it from
// running on a database built before migrations were recorded.
constexpr std::string_view baseline_script = R"sql(
-- Folioxen local project database: baseline tables.
PRAGMA foreign_keys = ON;

CREATE TABLE projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    project_type TEXT NOT NULL CHECK (project_type IN ('professional_book', 'history_book', 'research_report', 'paper_reserved')),
    root_path TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    target_words INTEGER,
    time_boundary TEXT,
    workflow_version TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE chapters (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_no INTEGER NOT NULL,
    title TEXT NOT NULL,
    stage TEXT NOT NULL DEFAULT 'chapter_plan',
    stage_status TEXT NOT NULL DEFAULT 'not_started',
    target_words INTEGER,
    current_words INTEGER NOT NULL DEFAULT 0,
    locked INTEGER NOT NULL DEFAULT 0,
    UNIQUE (project_id, chapter_no)
);

CREATE TABLE sections (
    id TEXT PRIMARY KEY,
    chapter_id TEXT NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL,
    heading TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'not_started',
    current_artifact_id TEXT,
    UNIQUE (chapter_id, sort_order)
);

CREATE TABLE local_sources (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    file_type TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    parse_status TEXT NOT NULL,
    source_level TEXT,
    send_policy TEXT NOT NULL DEFAULT 'allow_selected',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (project_id, path)
);

CREATE TABLE source_chunks (
    id TEXT PRIMARY KEY,
    source_id TEXT NOT NULL REFERENCES local_sources(id) ON DELETE CASCADE,
    ordinal INTEGER NOT NULL,
    start_locator TEXT,
    end_locator TEXT,
    text_hash TEXT NOT NULL,
    text_content TEXT NOT NULL,
    embedding_ref TEXT,
    UNIQUE (source_id, ordinal)
);

CREATE TABLE artifacts (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_id TEXT REFERENCES chapters(id) ON DELETE CASCADE,
    artifact_type TEXT NOT NULL,
    path TEXT NOT NULL,
    current_version INTEGER NOT NULL DEFAULT 1,
    created_by_task_id TEXT,
    UNIQUE (project_id, path)
);

CREATE TABLE artifact_versions (
    id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    version_no INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    word_count INTEGER,
    created_by_task_id TEXT,
    created_at TEXT NOT NULL,
    UNIQUE (artifact_id, version_no)
);

CREATE TABLE tasks (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_id TEXT REFERENCES chapters(id) ON DELETE CASCADE,
    stage TEXT NOT NULL,
    agent_role TEXT NOT NULL,
    status TEXT NOT NULL,
    idempotency_key TEXT NOT NULL UNIQUE,
    estimated_points INTEGER,
    authorized_points INTEGER,
    charged_points INTEGER,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL,
    started_at TEXT,
    completed_at TEXT,
    error_code TEXT
);

CREATE TABLE task_units (
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    unit_type TEXT NOT NULL,
    unit_order INTEGER NOT NULL,
    label TEXT NOT NULL,
    status TEXT NOT NULL,
    artifact_version_id TEXT,
    UNIQUE (task_id, unit_order)
);

CREATE TABLE agent_events (
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE quality_findings (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_id TEXT REFERENCES chapters(id) ON DELETE CASCADE,
    task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
    gate_code TEXT NOT NULL,
    finding_code TEXT NOT NULL,
    severity TEXT NOT NULL,
    status TEXT NOT NULL,
    artifact_id TEXT,
    locator_json TEXT,
    message TEXT NOT NULL,
    created_at TEXT NOT NULL,
    resolved_at TEXT
);

CREATE TABLE fact_claims (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_id TEXT REFERENCES chapters(id) ON DELETE CASCADE,
    claim_text TEXT NOT NULL,
    verification_status TEXT NOT NULL,
    allowed_expression TEXT,
    time_boundary TEXT,
    risk_level TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE claim_sources (
    claim_id TEXT NOT NULL REFERENCES fact_claims(id) ON DELETE CASCADE,
    chunk_id TEXT NOT NULL REFERENCES source_chunks(id) ON DELETE CASCADE,
    support_type TEXT NOT NULL,
    PRIMARY KEY (claim_id, chunk_id)
);

CREATE TABLE locked_blocks (
    id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    block_anchor TEXT NOT NULL,
    text_hash TEXT NOT NULL,
    locked_by_user_id TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE INDEX idx_tasks_project_status ON tasks(project_id, status);
CREATE INDEX idx_events_task_time ON agent_events(task_id, created_at);
CREATE INDEX idx_findings_chapter_status ON quality_findings(chapter_id, status);
)sql";

// 0002 uses IF NOT EXISTS on every statement, so running it over a database that already has these
// tables leaves them as they are. source_chunks_fts is an FTS5 virtual table and needs an SQLite
// built with FTS5. chunk_id and source_id are stored there but UNINDEXED, so only text_content is
// searchable.
constexpr std::string_view source_import_script = R"sql(
CREATE TABLE IF NOT EXISTS source_import_metadata (
    source_id TEXT PRIMARY KEY REFERENCES local_sources(id) ON DELETE CASCADE,
    original_path TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    modified_at TEXT,
    title TEXT,
    imported_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS artifact_source_dependencies (
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL REFERENCES local_sources(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    PRIMARY KEY (artifact_id, source_id)
);

CREATE TABLE IF NOT EXISTS artifact_stale_marks (
    id TEXT PRIMARY KEY,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL REFERENCES local_sources(id) ON DELETE CASCADE,
    reason TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE VIRTUAL TABLE IF NOT EXISTS source_chunks_fts USING fts5(
    chunk_id UNINDEXED,
    source_id UNINDEXED,
    text_content
);
)sql";

// 0003: workbench_events has a foreign key only to projects. Its task, chapter, section, artifact
// and source ids are plain text with no reference, so only deleting the project removes its
// events. The index runs over project, time and id, which gives a stable order even for events
// sharing one occurred_at.
constexpr std::string_view workbench_ui_script = R"sql(
CREATE TABLE IF NOT EXISTS workbench_events (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    task_id TEXT,
    agent_id TEXT NOT NULL,
    event_type TEXT NOT NULL,
    stage TEXT,
    chapter_id TEXT,
    section_id TEXT,
    artifact_id TEXT,
    source_id TEXT,
    message TEXT NOT NULL,
    completed_units INTEGER,
    total_units INTEGER,
    issue_delta INTEGER,
    charged_points_delta INTEGER,
    occurred_at TEXT NOT NULL,
    payload_json TEXT NOT NULL DEFAULT '{}'
);

CREATE TABLE IF NOT EXISTS simulation_state (
    project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_workbench_events_project_time
    ON workbench_events(project_id, occurred_at, id);
)sql";

// 0004: task_source_bindings is keyed on task, source and binding together, so one task can hold a
// source both as 'allowed' and as 'forbidden', and the CHECK rejects any other binding text.
// retry_task_id is UNIQUE in task_retry_links, so a task is the retry of at most one original,
// while one original may have many retries.
constexpr std::string_view task_scheduler_script = R"sql(
CREATE TABLE IF NOT EXISTS scheduled_task_metadata (
    task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
    section_id TEXT,
    output_contract_json TEXT NOT NULL DEFAULT '{}',
    retry_of_task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS task_input_artifacts (
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    PRIMARY KEY (task_id, artifact_id)
);

CREATE TABLE IF NOT EXISTS task_source_bindings (
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL REFERENCES local_sources(id) ON DELETE CASCADE,
    binding TEXT NOT NULL CHECK (binding IN ('allowed', 'forbidden')),
    created_at TEXT NOT NULL,
    PRIMARY KEY (task_id, source_id, binding)
);

CREATE TABLE IF NOT EXISTS task_retry_links (
    original_task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    retry_task_id TEXT NOT NULL UNIQUE REFERENCES tasks(id) ON DELETE CASCADE,
    reason TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (original_task_id, retry_task_id)
);

CREATE TABLE IF NOT EXISTS task_output_artifacts (
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    artifact_version_id TEXT NOT NULL REFERENCES artifact_versions(id) ON DELETE CASCADE,
    committed_at TEXT NOT NULL,
    PRIMARY KEY (task_id, artifact_id, artifact_version_id)
);

CREATE INDEX IF NOT EXISTS idx_task_input_artifacts_artifact
    ON task_input_artifacts(artifact_id);
CREATE INDEX IF NOT EXISTS idx_task_source_bindings_source
    ON task_source_bindings(source_id, binding);
CREATE INDEX IF NOT EXISTS idx_scheduled_task_metadata_section
    ON scheduled_task_metadata(section_id);
)sql";

// Declares quality_findings with value checks only where the table is missing;
// a table the baseline made keeps its definition and is not rebuilt.
constexpr std::string_view quality_gates_script = R"sql(
CREATE TABLE IF NOT EXISTS quality_findings (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    chapter_id TEXT REFERENCES chapters(id) ON DELETE CASCADE,
    task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
    gate_code TEXT NOT NULL,
    finding_code TEXT NOT NULL,
    severity TEXT NOT NULL CHECK (severity IN ('info', 'warning', 'major', 'critical')),
    status TEXT NOT NULL CHECK (status IN ('open', 'needs_user_confirmation', 'resolved', 'dismissed')),
    artifact_id TEXT,
    locator_json TEXT,
    message TEXT NOT NULL,
    created_at TEXT NOT NULL,
    resolved_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_findings_project_gate_status
    ON quality_findings(project_id, gate_code, status);
CREATE INDEX IF NOT EXISTS idx_findings_chapter_status
    ON quality_findings(chapter_id, status);
)sql";

// 0006: annotations and suggestions point at quality_findings with ON DELETE SET NULL, so deleting
// a finding keeps them and only clears the link. Deleting their artifact or project deletes them.
constexpr std::string_view editor_review_script = R"sql(
CREATE TABLE IF NOT EXISTS editor_annotations (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    artifact_version_id TEXT REFERENCES artifact_versions(id) ON DELETE SET NULL,
    anchor TEXT NOT NULL,
    message TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('open', 'resolved')),
    linked_issue_id TEXT REFERENCES quality_findings(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    resolved_at TEXT
);

CREATE TABLE IF NOT EXISTS review_suggestions (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    issue_id TEXT REFERENCES quality_findings(id) ON DELETE SET NULL,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    anchor TEXT NOT NULL,
    suggestion_text TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('proposed', 'adopted', 'rejected')),
    created_at TEXT NOT NULL,
    decided_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_editor_annotations_artifact_status
    ON editor_annotations(artifact_id, status);
CREATE INDEX IF NOT EXISTS idx_review_suggestions_artifact_status
    ON review_suggestions(artifact_id, status);
)sql";

// 0007: package items are keyed by package and item_order. delivery_packages gets five more text
// columns in 0014, each defaulting to '' for rows made before it, so this entry must stay ahead of
// 0014.
constexpr std::string_view delivery_package_script = R"sql(
CREATE TABLE IF NOT EXISTS delivery_packages (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    package_path TEXT NOT NULL,
    manifest_path TEXT NOT NULL,
    markdown_path TEXT NOT NULL,
    docx_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    chapter_count INTEGER NOT NULL,
    artifact_count INTEGER NOT NULL,
    total_words INTEGER NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('created', 'failed')),
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_package_items (
    package_id TEXT NOT NULL REFERENCES delivery_packages(id) ON DELETE CASCADE,
    item_order INTEGER NOT NULL,
    chapter_id TEXT NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    artifact_version_id TEXT NOT NULL REFERENCES artifact_versions(id) ON DELETE CASCADE,
    artifact_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    word_count INTEGER NOT NULL,
    PRIMARY KEY (package_id, item_order)
);

CREATE INDEX IF NOT EXISTS idx_delivery_packages_project_time
    ON delivery_packages(project_id, created_at);
)sql";

// 0008: backup items hang only off their package and have no foreign key to sources or artifacts;
// they name files by relative path. A package status is limited to 'created', 'restored' and
// 'failed'.
constexpr std::string_view backup_package_script = R"sql(
CREATE TABLE IF NOT EXISTS project_backup_packages (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    package_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    file_count INTEGER NOT NULL,
    total_bytes INTEGER NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('created', 'restored', 'failed')),
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS project_backup_items (
    backup_id TEXT NOT NULL REFERENCES project_backup_packages(id) ON DELETE CASCADE,
    item_order INTEGER NOT NULL,
    relative_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    PRIMARY KEY (backup_id, item_order)
);

CREATE INDEX IF NOT EXISTS idx_project_backup_packages_project_time
    ON project_backup_packages(project_id, created_at);
)sql";

// 0009: diagnostic event severity allows 'info', 'warning' and 'error', a different set from the
// findings' severities. Both tables are indexed by project and created_at for time-ordered listing
// per project.
constexpr std::string_view diagnostics_script = R"sql(
CREATE TABLE IF NOT EXISTS diagnostic_events (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    severity TEXT NOT NULL CHECK (severity IN ('info', 'warning', 'error')),
    component TEXT NOT NULL,
    code TEXT NOT NULL,
    message TEXT NOT NULL,
    payload_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS diagnostic_packages (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    package_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    event_count INTEGER NOT NULL,
    integrity_issue_count INTEGER NOT NULL,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_diagnostic_events_project_time
    ON diagnostic_events(project_id, created_at);
CREATE INDEX IF NOT EXISTS idx_diagnostic_packages_project_time
    ON diagnostic_packages(project_id, created_at);
)sql";

// 0010: a citation export keeps one hash for each written file (markdown, json, csl_json) next to
// a package-level sha256, together with its claim, source, citation and pending-claim counts.
constexpr std::string_view citation_export_script = R"sql(
CREATE TABLE IF NOT EXISTS citation_exports (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    package_path TEXT NOT NULL,
    markdown_path TEXT NOT NULL,
    json_path TEXT NOT NULL,
    csl_json_path TEXT NOT NULL,
    markdown_sha256 TEXT NOT NULL,
    json_sha256 TEXT NOT NULL,
    csl_json_sha256 TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    claim_count INTEGER NOT NULL,
    source_count INTEGER NOT NULL,
    citation_count INTEGER NOT NULL,
    pending_claim_count INTEGER NOT NULL,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_citation_exports_project_time
    ON citation_exports(project_id, created_at);
)sql";

// 0011 rewrites existing rows as well as adding the audit table. Any send_policy outside
// 'allow_send', 'deny_send' and 'local_only' becomes 'local_only'. For example, a source holding
// the baseline default 'allow_selected' ends as 'local_only', while 'deny_send' is kept. The
// UPDATE runs once with the migration, so rows inserted afterwards are not touched by it.
constexpr std::string_view source_privacy_policy_script = R"sql(
CREATE TABLE IF NOT EXISTS source_policy_audit (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL REFERENCES local_sources(id) ON DELETE CASCADE,
    old_policy TEXT NOT NULL,
    new_policy TEXT NOT NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_source_policy_audit_project_time
    ON source_policy_audit(project_id, created_at);
CREATE INDEX IF NOT EXISTS idx_source_policy_audit_source
    ON source_policy_audit(source_id, created_at);

UPDATE local_sources
SET send_policy = 'local_only'
WHERE send_policy NOT IN ('allow_send', 'deny_send', 'local_only');
)sql";

// 0012 stores one row per execution attempt. Its artifact, version and retry links are SET NULL on
// deletion, so the attempt row stays, while deleting the task or project removes the row. The two
// indexes serve per-project and per-task listings in start order, with id breaking ties.
constexpr std::string_view task_attempt_audit_script = R"sql(
CREATE TABLE IF NOT EXISTS task_execution_attempts (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    status TEXT NOT NULL,
    agent_role TEXT NOT NULL,
    stage TEXT NOT NULL,
    section_id TEXT,
    artifact_id TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
    artifact_version_id TEXT REFERENCES artifact_versions(id) ON DELETE SET NULL,
    retry_of_task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
    idempotency_key TEXT,
    error_code TEXT,
    message TEXT NOT NULL,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    duration_ms INTEGER,
    payload_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_task_execution_attempts_project_time
    ON task_execution_attempts(project_id, started_at, id);
CREATE INDEX IF NOT EXISTS idx_task_execution_attempts_task_time
    ON task_execution_attempts(task_id, started_at, id);
)sql";

// 0013: the index sorts failed_at descending within an artifact, so the newest recovery draft of
// an artifact comes first.
constexpr std::string_view editor_save_recovery_script = R"sql(
CREATE TABLE IF NOT EXISTS editor_save_recovery_drafts (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
    base_version_no INTEGER NOT NULL,
    current_version_no INTEGER NOT NULL,
    draft_path TEXT NOT NULL,
    content_sha256 TEXT NOT NULL,
    word_count INTEGER NOT NULL,
    reason TEXT NOT NULL,
    message TEXT NOT NULL,
    failed_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_editor_save_recovery_artifact_time
    ON editor_save_recovery_drafts(artifact_id, failed_at DESC, id);
)sql";

// Column additions have no IF NOT EXISTS form: a second run fails, which the
// runner's record (checked again inside the transaction) prevents.
constexpr std::string_view delivery_verification_script = R"sql(
ALTER TABLE delivery_packages ADD COLUMN manifest_sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE delivery_packages ADD COLUMN markdown_sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE delivery_packages ADD COLUMN docx_sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE delivery_packages ADD COLUMN verification_report_path TEXT NOT NULL DEFAULT '';
ALTER TABLE delivery_packages ADD COLUMN verification_report_sha256 TEXT NOT NULL DEFAULT '';
)sql";

// This name is also used outside the array, because migrate_local_db checks and records the
// baseline before walking the rest.
constexpr std::string_view baseline_version = "0001_local_baseline";

// A new database gets these in this order. Records match the exact version text, so a renamed
// entry looks unapplied and runs again; new entries go at the end. Index 0 must stay the baseline,
// because migrate_local_db skips it with subspan(1).
constexpr std::array<Migration, 14> migrations = {{
    {baseline_version, baseline_script},
    {"0002_source_import", source_import_script},
    {"0003_workbench_ui", workbench_ui_script},
    {"0004_task_scheduler", task_scheduler_script},
    {"0005_quality_gates", quality_gates_script},
    {"0006_editor_review", editor_review_script},
    {"0007_delivery_package", delivery_package_script},
    {"0008_backup_package", backup_package_script},
    {"0009_diagnostics", diagnostics_script},
    {"0010_citation_export", citation_export_script},
    {"0011_source_privacy_policy", source_privacy_policy_script},
    {"0012_task_attempt_audit", task_attempt_audit_script},
    {"0013_editor_save_recovery", editor_save_recovery_script},
    {"0014_delivery_verification", delivery_verification_script},
}};

// True for an empty text or one made only of these six white-space characters, because
// find_first_not_of then finds nothing and returns npos. The baseline rule passes "" so that only
// the record is written.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

// A view over the fixed array. It stays valid for the whole program because the array has static
// storage.
std::span<const Migration> local_migrations() { return migrations; }

Result<bool> migration_applied(Connection& connection, std::string_view version) {
    // The name is bound as a parameter. version is the primary key, so at most one row matches,
    // and a present row means the migration is applied.
    const auto found =
        TRY(query_single_text(connection, "SELECT version FROM schema_migrations WHERE version = ?1", {version}));
    return found.has_value();
}

Result<void> apply_migration(Connection& connection, std::string_view version, std::string_view script) {
    // IMMEDIATE takes the write lock at BEGIN, so the second check and the script both run while
    // no other writer can record the same version. With a deferred begin, two processes could both
    // read "not applied".
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    // Another connection may have applied it between our check and our lock.
    if (TRY(migration_applied(connection, version))) return {};
    // A blank script is not executed, but the record below is still inserted. That is how a
    // baseline already present in the file gets marked without creating tables.
    if (!is_blank(script)) TRY(connection.execute_script(script));
    // The record is written in the same transaction as the script, so a failure before commit
    // leaves neither the script's changes nor the record.
    TRY(connection.execute("INSERT OR IGNORE INTO schema_migrations(version, applied_at) VALUES (?1, ?2)",
                           {version, utc_now()}));
    // A failed COMMIT is returned as is; the destructor's rollback (or the
    // connection's close) discards the transaction.
    return transaction.commit();
}

Result<void> migrate_local_db(Connection& connection) {
    // Runs on every open, and IF NOT EXISTS makes it a no-op once the table exists. It has to come
    // before any migration_applied query, which reads this table.
    TRY(connection.execute_script(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        "version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);"));

    if (!TRY(migration_applied(connection, baseline_version))) {
        // A database built before migrations were recorded already has the
        // baseline tables: record the baseline without running it.
        const auto project_tables = TRY(require_row(query_single_i64(
            connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'projects'", {})));
        // Table names are unique in sqlite_master, so the count is 0 or 1. A database built before
        // migrations were recorded, with projects present, gets 0001 recorded and no CREATE run. A
        // fresh file gets the full baseline.
        TRY(apply_migration(connection, baseline_version, project_tables != 0 ? "" : baseline_script));
    }
    // Each later step is first checked outside a transaction, so an already recorded step costs
    // one query and no write lock; apply_migration checks again under the lock. The first failure
    // returns at once. Steps committed before it stay recorded, so the next open resumes at the
    // failed step.
    for (const Migration& migration : local_migrations().subspan(1)) {
        if (!TRY(migration_applied(connection, migration.version)))
            TRY(apply_migration(connection, migration.version, migration.script));
    }
    // Reaching here means every entry in the array is recorded.
    return {};
}

}  // namespace folioxen
