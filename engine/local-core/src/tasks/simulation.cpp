/*
 * Seeds a demo chapter, its three sections and a draft artifact for section-1, then writes a
 * scenario's fixed events, its demo quality findings and the simulation state in one immediate
 * transaction. simulate_agent_workflow runs these two steps in that order and answers the
 * project's whole event stream. The control calls each add one control event and upsert the state
 * on one connection without a transaction. clear_demo_events deletes the project's events.
 * set_simulation_state is the single writer of the simulation_state row for every one of these
 * paths.
 */
#include "tasks/simulation.h"

#include <string>

#include <fmt/format.h>

#include "base/ids.h"
#include "base/json.h"
#include "delivery/quality_issues.h"
#include "manuscript/artifact_write.h"

namespace folioxen {

namespace {

// Every seeding writes the draft to this same path, so each run stores another version of it
// rather than a new path.
constexpr std::string_view DEMO_DRAFT_PATH = "artifacts/chapter-1/section-1-draft.md";
constexpr std::string_view DEMO_DRAFT_TEXT = "Task 007 demo draft artifact. Full manuscript content is not logged.";

// The fields bind in order to the ?1 to ?4 parameters of the sections insert.
struct DemoSection {
    std::string_view id;
    int sort_order;
    std::string_view heading;
    std::string_view status;
};

// Sort orders 1 to 3 follow the ids. Only section-1 is later linked to the draft, so the other two
// keep a NULL current artifact.
constexpr DemoSection DEMO_SECTIONS[] = {
    {"section-1", 1, "1.1 产业背景", "已完成"},
    {"section-2", 2, "1.2 主判断", "已完成"},
    {"section-3", 3, "1.3 风险边界", "等待资料"},
};

// Rows that exist already (a former run, or the default outline with the same
// ids) keep everything they hold.
Result<void> seed_demo_outline(Connection& connection, std::string_view project_id) {
    // The chapter goes in before its sections, which name 'chapter-1' as their chapter_id. OR
    // IGNORE leaves an existing chapter-1 row as it is, stage, counts and lock included.
    TRY(connection.execute(
        "INSERT OR IGNORE INTO chapters (id, project_id, chapter_no, title, stage, stage_status, target_words, "
        "current_words, locked) VALUES ('chapter-1', ?1, 1, '第一章 产业拐点与核心判断', 'draft', 'running', 8000, "
        "5200, 0)",
        {project_id}));
    for (const DemoSection& section : DEMO_SECTIONS) {
        // A section that already exists keeps its status and artifact link, because OR IGNORE
        // skips the whole row.
        TRY(connection.execute(
            "INSERT OR IGNORE INTO sections (id, chapter_id, sort_order, heading, status, current_artifact_id) "
            "VALUES (?1, 'chapter-1', ?2, ?3, ?4, NULL)",
            {section.id, section.sort_order, section.heading, section.status}));
    }
    return {};
}

// The outline, then the draft as the next version of its path, then the
// section's link to it. Each step stays when a later one fails.
Result<void> seed_demo_manuscript(const OpenedProject& project) {
    // Copied once so that both connections below bind the same id text.
    const std::string project_id = project.project_id();
    {
        // The block ends this connection's lifetime before write_artifact_with_mode, which is
        // given the project and not this connection.
        Connection connection = TRY(open_connection(project.db_path));
        TRY(seed_demo_outline(connection, project_id));
    }
    // No transaction spans these steps, so the outline stays in place when this write fails, and
    // the draft version stays when the link update below fails.
    const ArtifactVersionRecord draft = TRY(write_artifact_with_mode(
        project, ArtifactWriteRequest{DEMO_DRAFT_PATH, "draft", DEMO_DRAFT_TEXT, std::nullopt, std::nullopt}));
    // A fresh connection for the link. The draft is written by the time this runs, so the update
    // can point section-1 at its artifact id.
    Connection connection = TRY(open_connection(project.db_path));
    TRY(connection.execute("UPDATE sections SET current_artifact_id = ?1 WHERE id = 'section-1'",
                           {draft.artifact_id.to_string()}));
    return {};
}

// On a conflict the stored finding keeps its other columns and takes the
// new status, resolution time and message.
Result<void> upsert_quality_finding(Connection& connection, const QualityIssueRecord& issue) {
    // Stays empty when the issue's locator is JSON null; otherwise it holds the compact JSON text
    // of the locator.
    std::optional<std::string> locator;
    if (!issue.locator.is_null()) {
        auto text = to_compact_json(issue.locator, "locator");
        // A locator that cannot be serialised aborts the upsert and surfaces as a database failure
        // carrying the JSON error's message.
        if (!text) return fail(LocalCoreError::database_failure(text.error().message()));
        locator = std::move(*text);
    }
    // The issue's gate_id and check_code are stored in the gate_code and finding_code columns.
    // Re-running a scenario hits the same ids and takes the conflict branch.
    TRY(connection.execute(
        "INSERT INTO quality_findings (id, project_id, chapter_id, task_id, gate_code, finding_code, severity, "
        "status, artifact_id, locator_json, message, created_at, resolved_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
        "ON CONFLICT(id) DO UPDATE SET status = excluded.status, resolved_at = excluded.resolved_at, "
        "message = excluded.message",
        {issue.issue_id, issue.project_id.to_string(), issue.chapter_id, issue.task_id, issue.gate_id,
         issue.check_code, issue.severity, issue.status, issue.artifact_id, locator, issue.message,
         issue.created_at, issue.resolved_at}));
    return {};
}

// Events, findings and state commit together only at the end. Any TRY failure returns before
// commit.
Result<void> record_demo_run(const OpenedProject& project, DemoScenario scenario) {
    const std::string project_id = project.project_id();
    const std::vector<WorkbenchAgentEvent> events = demo_scenario_events(project_id, scenario);
    Connection connection = TRY(open_connection(project.db_path));
    // Immediate behaviour asks for the write lock when the transaction begins, not at its first
    // write.
    Transaction transaction = TRY(Transaction::begin(connection, TransactionBehavior::Immediate));
    for (const WorkbenchAgentEvent& event : events) TRY(insert_workbench_event(connection, event));
    // Only GateFailure passes true. The other scenarios still upsert whatever demo_quality_issues
    // returns, so a finding stored by an earlier failing run takes the new status, resolution time
    // and message.
    const bool gate_failed = scenario == DemoScenario::GateFailure;
    // This takes the manifest's id value, while the events and state above use the project_id()
    // string.
    for (const QualityIssueRecord& issue : demo_quality_issues(project.manifest.project_id, gate_failed)) {
        TRY(upsert_quality_finding(connection, issue));
    }
    // Written inside the same transaction, so a failed event or finding leaves the former state
    // untouched.
    TRY(set_simulation_state(connection, project_id, "running"));
    return transaction.commit();
}

// The id joins the event_type_id_words form of the type with a fresh random UUID, so repeated
// pauses or retries each add their own row.
WorkbenchAgentEvent control_event(std::string project_id, std::string_view event_type, std::string_view message) {
    WorkbenchAgentEvent event = workbench_event(fmt::format("{}-{}", event_type_id_words(event_type), random_uuid_text()),
                                                std::move(project_id), "plan_agent", std::string(event_type),
                                                "chapter_plan", std::string(message), utc_now());
    event.task_id = "task-simulation-control";
    // Control events belong to no chapter, so any chapter id set by workbench_event is dropped.
    event.chapter_id.reset();
    event.payload = Json{{"control", true}};
    return event;
}

}  // namespace

// The "-f" and "-s" suffixes keep the ids of the last two events apart from Normal's. Running a
// second scenario on one project therefore adds rows instead of reusing ids. The four shared
// events keep the same ids across scenarios.
std::vector<WorkbenchAgentEvent> demo_scenario_events(std::string_view project_id, DemoScenario scenario) {
    const std::string project(project_id);
    std::vector<WorkbenchAgentEvent> events = {
        workbench_event("evt-qorn-001", project, "plan_agent", "task.created", "chapter_plan", "创建章节规划任务",
                        "2026-07-11T08:00:00Z"),
        workbench_event("evt-qorn-002", project, "plan_agent", "task.completed", "chapter_plan", "章节规划完成",
                        "2026-07-11T08:01:00Z"),
        workbench_event("evt-qorn-003", project, "source_agent", "source.read", "source", "读取资料来源",
                        "2026-07-11T08:02:00Z"),
        workbench_event("evt-qorn-004", project, "source_agent", "artifact.committed", "source", "来源包写入成功",
                        "2026-07-11T08:03:00Z"),
    };
    // The three cases cover every DemoScenario value, and each appends exactly two events.
    switch (scenario) {
    case DemoScenario::Normal:
        events.push_back(workbench_event("evt-qorn-005", project, "source_agent", "gate.passed", "fact_check",
                                         "资料门禁通过", "2026-07-11T08:04:00Z"));
        // For Normal the two charged deltas add up to 18 + 42 = 60 points.
        events.back().charged_points_delta = 18;
        events.push_back(workbench_event("evt-qorn-006", project, "write_agent", "task.completed", "draft",
                                         "分节初稿完成", "2026-07-11T08:08:00Z"));
        events.back().charged_points_delta = 42;
        break;
    case DemoScenario::GateFailure:
        events.push_back(workbench_event("evt-qorn-005-f", project, "source_agent", "gate.failed", "fact_check",
                                         "资料门禁失败：来源包缺失", "2026-07-11T08:04:00Z"));
        // The failed gate carries an issue delta of 2, and its follow-up awaiting_user event
        // carries none.
        events.back().issue_delta = 2;
        events.push_back(workbench_event("evt-qorn-006-f", project, "source_agent", "task.awaiting_user",
                                         "fact_check", "等待用户补充资料", "2026-07-11T08:04:20Z"));
        break;
    case DemoScenario::StalePropagation:
        events.push_back(workbench_event("evt-qorn-005-s", project, "write_agent", "task.completed", "draft",
                                         "分节初稿完成", "2026-07-11T08:08:00Z"));
        events.back().charged_points_delta = 42;
        events.push_back(workbench_event("evt-qorn-006-s", project, "source_agent", "artifact.stale", "source",
                                         "来源变更导致初稿与下游Artifact过期", "2026-07-11T08:09:00Z"));
        // The stale event names the source and artifact it concerns, in addition to counting one
        // issue.
        events.back().issue_delta = 1;
        events.back().source_id = "source-demo";
        events.back().artifact_id = "artifact-draft-1";
        break;
    }
    return events;
}

// The seeding must succeed before any event is written. A failed record_demo_run still leaves the
// seeded outline and draft behind.
Result<std::vector<WorkbenchAgentEvent>> simulate_agent_workflow(const OpenedProject& project,
                                                                 DemoScenario scenario) {
    TRY(seed_demo_manuscript(project));
    TRY(record_demo_run(project, scenario));
    // Lists every event of the project, including control events and those of earlier runs, not
    // only this scenario's.
    return list_agent_events(project);
}

Result<void> write_simulation_control_event(const OpenedProject& project, std::string_view event_type,
                                            std::string_view message, std::string_view state) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    // The event is built with the id string that the state row is keyed by.
    TRY(insert_workbench_event(connection, control_event(project_id, event_type, message)));
    return set_simulation_state(connection, project_id, state);
}

Result<void> pause_simulation(const OpenedProject& project) {
    return write_simulation_control_event(project, "simulation.paused", "模拟任务已暂停", "paused");
}

Result<void> resume_simulation(const OpenedProject& project) {
    return write_simulation_control_event(project, "simulation.resumed", "模拟任务已恢复", "running");
}

Result<void> cancel_simulation(const OpenedProject& project) {
    return write_simulation_control_event(project, "task.cancelled", "模拟任务已取消", "cancelled");
}

Result<void> retry_simulated_task(const OpenedProject& project) {
    return write_simulation_control_event(project, "simulation.retry_requested", "已创建模拟重试事件", "running");
}

// Control events, the task pipeline's events and seeded events all go, because the delete filters
// only by project_id.
Result<void> clear_demo_events(const OpenedProject& project) {
    const std::string project_id = project.project_id();
    Connection connection = TRY(open_connection(project.db_path));
    TRY(connection.execute("DELETE FROM workbench_events WHERE project_id = ?1", {project_id}));
    return set_simulation_state(connection, project_id, "idle");
}

// At most one row per project: the conflict branch overwrites status and updated_at in place.
Result<void> set_simulation_state(Connection& connection, std::string_view project_id, std::string_view status) {
    TRY(connection.execute(
        "INSERT INTO simulation_state (project_id, status, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(project_id) DO UPDATE SET status = excluded.status, updated_at = excluded.updated_at",
        {project_id, status, utc_now()}));
    return {};
}

}  // namespace folioxen
