#include "command/command_table.h"

#include <array>

#include "command/care_commands.h"
#include "command/command_steps.h"
#include "command/delivery_payloads.h"
#include "command/payloads.h"
#include "command/project_commands.h"
#include "command/task_commands.h"
#include "care/activity.h"
#include "care/backup.h"
#include "care/chapter_progress.h"
#include "care/diagnostics.h"
#include "care/health.h"
#include "care/overview.h"
#include "care/restore.h"
#include "delivery/issue_board.h"
#include "delivery/package.h"
#include "delivery/package_records.h"
#include "delivery/quality_gates.h"
#include "delivery/readiness.h"
#include "evidence/citation_export.h"
#include "evidence/citation_workspace.h"
#include "evidence/fact_claims.h"
#include "evidence/project_search.h"
#include "evidence/source_coverage.h"
#include "manuscript/artifacts.h"
#include "manuscript/editor.h"
#include "manuscript/versions.h"
#include "sources/source_import.h"
#include "sources/source_index.h"
#include "sources/source_policies.h"
#include "store/outline.h"
#include "store/settings.h"
#include "tasks/agent_cards.h"
#include "tasks/attempts.h"
#include "tasks/events.h"
#include "tasks/execution_workspace.h"
#include "tasks/local_runner.h"
#include "tasks/recovery_advice.h"
#include "tasks/simulation.h"
#include "tasks/stale_remediation.h"
#include "tasks/staleness.h"
#include "tasks/task_submission.h"
#include "tasks/workflow_stages.h"

namespace folioxen {

namespace {

// The engine's command vocabulary: one row per command, in the order of the
// page's command list. A row names the command, the subsystem owning its
// operation, its shape and its handler. Shaped rows take their handler from
// the shape's template in command_steps.h, for example:
//
//   {"list_artifacts", 4, Read, read_command<&list_artifacts>},
//   {"search_project", 6, Payload,
//    payload_command<SearchProjectCommandPayload,
//                    [](const OpenedProject& project, const SearchProjectCommandPayload& payload) {
//                        return search_project(project, payload.query,
//                                              payload.limit.value_or(DEFAULT_SEARCH_LIMIT));
//                    }>},
//   {"pause_local_task", 5, TaskControl, task_control_command<&pause_local_task>},
//   {"clear_demo_events", 5, Status, status_command<&clear_demo_events, IDLE_STATUS>},
//
// Own rows have a handler function of their own beside their subsystem's
// other handlers (project_commands.h for the project store). A name in no
// row answers "unknown command: {}".
using enum CommandShape;

// The words the status-shaped rows answer.
constexpr std::string_view PAUSED_STATUS = "paused";
constexpr std::string_view RUNNING_STATUS = "running";
constexpr std::string_view CANCELLED_STATUS = "cancelled";
constexpr std::string_view RETRY_REQUESTED_STATUS = "retry_requested";
constexpr std::string_view IDLE_STATUS = "idle";

// The staleness propagation as the source import calls it, inside the
// import's own transaction on its connection.
Result<std::uint64_t> mark_changed_source_stale(const OpenedProject&, Connection& connection,
                                                std::string_view source_id) {
    return static_cast<std::uint64_t>(TRY(mark_source_dependents_stale(connection, source_id)));
}

constexpr std::array COMMAND_TABLE = {
    CommandRow{"list_projects", 1, Own, run_list_projects},
    CommandRow{"open_project", 1, Own, run_open_project},
    CommandRow{"create_test_project", 1, Own, run_create_test_project},
    CommandRow{"get_project_overview", 8, Read, read_command<&get_project_overview>},
    CommandRow{"list_agent_events", 5, Read, read_command<&list_agent_events_json>},
    CommandRow{"get_agent_cards", 5, Read, read_command<&get_agent_cards>},
    CommandRow{"get_workflow_stages", 5, Read, read_command<&get_workflow_stages>},
    CommandRow{"list_chapters", 1, Read, read_command<&list_chapters>},
    CommandRow{"list_sections", 1, Read, read_command<&list_sections>},
    CommandRow{"list_artifacts", 4, Read, read_command<&list_artifacts_json>},
    CommandRow{"get_artifact_dependencies", 4, Payload,
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   return get_artifact_dependencies(project, payload.artifact_id);
                               }>},
    CommandRow{"get_quality_gates", 7, Read, read_command<&get_quality_gates>},
    CommandRow{"get_quality_issue_board", 7, Read, read_command<&get_quality_issue_board>},
    CommandRow{"list_source_policies", 6, Read, read_command<&list_source_policies>},
    CommandRow{"import_sources", 6, Payload,
               payload_command<ImportSourcesCommandPayload,
                               [](const OpenedProject& project, const ImportSourcesCommandPayload& payload) {
                                   return import_sources_for_command(project, payload, &mark_changed_source_stale);
                               }>},
    CommandRow{"get_project_settings_workspace", 1, Read, read_command<&get_project_settings_workspace>},
    CommandRow{"update_project_settings", 1, Payload,
               payload_command<UpdateProjectSettingsRequest, &update_project_settings>},
    CommandRow{"get_privacy_policy_workspace", 6, Read, read_command<&get_privacy_policy_workspace>},
    CommandRow{"get_project_health_workspace", 8, Read, read_command<&get_project_health_workspace>},
    CommandRow{"get_diagnostic_workspace", 8, Read, read_command<&get_diagnostic_workspace>},
    CommandRow{"create_diagnostic_package", 8, Read, read_command<&create_diagnostic_package>},
    CommandRow{"get_chapter_progress_workspace", 8, Read, read_command<&get_chapter_progress_workspace>},
    CommandRow{"get_delivery_readiness", 7, Payload,
               payload_command<DeliveryReadinessCommandPayload,
                               [](const OpenedProject& project, const DeliveryReadinessCommandPayload& payload) {
                                   return get_delivery_readiness(project, payload.chapter_ids);
                               }>},
    CommandRow{"list_delivery_packages", 7, Read, read_command<&list_delivery_packages>},
    CommandRow{"create_delivery_package", 7, Payload,
               payload_command<CreateDeliveryPackageRequest, &create_delivery_package>},
    CommandRow{"list_project_backups", 8, Read, read_command<&list_project_backups>},
    CommandRow{"create_project_backup", 8, Payload,
               payload_command<CreateProjectBackupRequest,
                               [](const OpenedProject& project, const CreateProjectBackupRequest& payload) {
                                   return create_project_backup(project, payload.package_name,
                                                                payload.include_managed_sources
                                                                    ? ManagedSources::Include
                                                                    : ManagedSources::Exclude);
                               }>},
    CommandRow{"restore_project_backup", 8, Own, run_restore_project_backup},
    CommandRow{"get_project_activity_workspace", 8, Payload,
               payload_command<ProjectActivityCommandPayload,
                               [](const OpenedProject& project, const ProjectActivityCommandPayload& payload) {
                                   return get_project_activity_workspace(
                                       project, payload.limit.value_or(DEFAULT_ACTIVITY_LIMIT));
                               }>},
    CommandRow{"get_source_coverage_workspace", 6, Read, read_command<&get_source_coverage_workspace_json>},
    CommandRow{"rebuild_source_index", 6, Read, read_command<&rebuild_source_index>},
    CommandRow{"get_stale_remediation_workspace", 5, Read, read_command<&get_stale_remediation_workspace>},
    CommandRow{"retry_stale_section", 5, Own, run_retry_stale_section},
    CommandRow{"get_task_execution_workspace", 5, Read, read_command<&get_task_execution_workspace>},
    CommandRow{"recover_local_tasks", 5, Read, read_command<&recover_local_tasks>},
    CommandRow{"run_next_local_task", 5, Read, read_command<&run_next_local_task>},
    CommandRow{"pause_local_task", 5, TaskControl, task_control_command<&pause_local_task>},
    CommandRow{"resume_local_task", 5, TaskControl, task_control_command<&resume_local_task>},
    CommandRow{"cancel_local_task", 5, TaskControl, task_control_command<&cancel_local_task>},
    CommandRow{"get_task_artifact_submission_workspace", 5, Read,
               read_command<&get_task_artifact_submission_workspace>},
    CommandRow{"submit_task_artifact", 5, Payload, payload_command<SubmitTaskArtifactRequest, &submit_task_artifact>},
    CommandRow{"get_task_attempt_audit_workspace", 5, Read, read_command<&get_task_attempt_audit_workspace>},
    CommandRow{"get_task_recovery_advice_workspace", 5, Read, read_command<&get_task_recovery_advice_workspace>},
    CommandRow{"get_fact_check_board", 6, Read, read_command<&get_fact_check_board>},
    CommandRow{"get_citation_workspace", 6, Read, read_command<&get_citation_workspace>},
    CommandRow{"create_citation_export", 6, Payload,
               payload_command<CreateCitationExportRequest,
                               [](const OpenedProject& project, const CreateCitationExportRequest& payload) {
                                   return create_citation_export(project, payload.chapter_ids, payload.package_name);
                               }>},
    CommandRow{"search_project", 6, Payload,
               payload_command<SearchProjectCommandPayload,
                               [](const OpenedProject& project, const SearchProjectCommandPayload& payload) {
                                   return search_project(project, payload.query,
                                                         payload.limit.value_or(DEFAULT_SEARCH_LIMIT));
                               }>},
    CommandRow{"list_artifact_versions", 4, Payload,
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   return list_artifact_versions(project, payload.artifact_id);
                               }>},
    CommandRow{"diff_artifact_versions", 4, Payload,
               payload_command<DiffArtifactVersionsCommandPayload,
                               [](const OpenedProject& project, const DiffArtifactVersionsCommandPayload& payload) {
                                   return diff_artifact_versions(project, payload.artifact_id,
                                                                 payload.from_version_no, payload.to_version_no);
                               }>},
    CommandRow{"get_editor_document", 4, Payload,
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   return get_editor_document(project, payload.artifact_id);
                               }>},
    CommandRow{"save_editor_draft", 4, Payload, payload_command<SaveEditorDraftRequest, &save_editor_draft>},
    CommandRow{"simulate_agent_workflow", 5, Own, run_simulate_agent_workflow},
    CommandRow{"pause_simulation", 5, Status, status_command<&pause_simulation, PAUSED_STATUS>},
    CommandRow{"resume_simulation", 5, Status, status_command<&resume_simulation, RUNNING_STATUS>},
    CommandRow{"cancel_simulation", 5, Status, status_command<&cancel_simulation, CANCELLED_STATUS>},
    CommandRow{"retry_simulated_task", 5, Status, status_command<&retry_simulated_task, RETRY_REQUESTED_STATUS>},
    CommandRow{"clear_demo_events", 5, Status, status_command<&clear_demo_events, IDLE_STATUS>},
};

}  // namespace

std::string_view to_string(CommandShape shape) {
    switch (shape) {
    case CommandShape::Read: return "read";
    case CommandShape::Payload: return "payload";
    case CommandShape::TaskControl: return "task_control";
    case CommandShape::Status: return "status";
    case CommandShape::Own: return "own";
    }
    return "own";
}

std::span<const CommandRow> command_table() {
    return COMMAND_TABLE;
}

Result<CommandData> run_command_handler(CommandHandler handler, const LocalCommandRequest& request) {
    try {
        return handler(request);
    } catch (const std::exception& error) {
        return fail(LocalCoreError::command_aborted(request.command, error.what()));
    } catch (...) {
        return fail(LocalCoreError::command_aborted(request.command, "unknown exception"));
    }
}

const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : COMMAND_TABLE) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace folioxen
