/*
 * Routes command names to handlers. A compile-time array pairs each name with a plain function
 * pointer. Most of these pointers come from instantiating the shapes of command_steps.h with an
 * operation, or with a capture-free lambda that passes payload fields to the operation in its
 * parameter order. find_command scans the array front to back. execute_local_command hands the
 * row's handler to run_command_handler, which turns any exception escaping it into a
 * CommandAborted error. The scan stops at the first match, so a name listed twice would leave its
 * later row unreachable.
 */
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
// page's command list. A row names the command and its handler. Most rows
// take their handler from one of the shapes in command_steps.h, which fixes
// the order of its steps, for example:
//
//   {"list_artifacts", read_command<&list_artifacts>},
//   {"search_project",
//    payload_command<SearchProjectCommandPayload,
//                    [](const OpenedProject& project, const SearchProjectCommandPayload& payload) {
//                        return search_project(project, payload.query,
//                                              payload.limit.value_or(DEFAULT_SEARCH_LIMIT));
//                    }>},
//   {"pause_local_task", task_control_command<&pause_local_task>},
//   {"clear_demo_events", status_command<&clear_demo_events, IDLE_STATUS>},
//
// The others have a handler function with steps of its own beside the other
// handlers of its area (project_commands.h for the project store). A name in
// no row answers "unknown command: {}".

// The words the status-shaped rows answer.
constexpr std::string_view PAUSED_STATUS = "paused";
// The status words are namespace-scope constants, not literals, because status_command takes its
// word as a reference template argument, which needs an object with static storage; each such row
// then answers a fixed {"status": word}.
constexpr std::string_view RUNNING_STATUS = "running";
constexpr std::string_view CANCELLED_STATUS = "cancelled";
constexpr std::string_view RETRY_REQUESTED_STATUS = "retry_requested";
constexpr std::string_view IDLE_STATUS = "idle";

// The staleness propagation as the source import calls it, inside the
// import's own transaction on its connection.
Result<std::uint64_t> mark_changed_source_stale(const OpenedProject&, Connection& connection,
                                                std::string_view source_id) {
    // The project parameter goes unnamed because only the import's connection is used, so the
    // stale marks are committed or rolled back together with the import itself. The count is cast
    // to std::uint64_t, the count type of the callback the import takes.
    return static_cast<std::uint64_t>(TRY(mark_source_dependents_stale(connection, source_id)));
}

// Six rows use hand-written handlers: the three project-store ones, restore_project_backup,
// retry_stale_section and simulate_agent_workflow. The rest come from shapes. read_command rows
// never look at the payload, so any payload sent to them is ignored. payload_command rows read the
// payload first and fail before touching projectPath when the reader refuses it.
constexpr std::array COMMAND_TABLE = {
    CommandRow{"list_projects", run_list_projects},
    CommandRow{"open_project", run_open_project},
    CommandRow{"create_test_project", run_create_test_project},
    CommandRow{"get_project_overview", read_command<&get_project_overview>},
    CommandRow{"list_agent_events", read_command<&list_agent_events_json>},
    CommandRow{"get_agent_cards", read_command<&get_agent_cards>},
    CommandRow{"get_workflow_stages", read_command<&get_workflow_stages>},
    CommandRow{"list_chapters", read_command<&list_chapters>},
    CommandRow{"list_sections", read_command<&list_sections>},
    CommandRow{"list_artifacts", read_command<&list_artifacts_json>},
    CommandRow{"get_artifact_dependencies",
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   // The shape hands over a payload the reader already accepted;
                                   // only its artifact id reaches the operation.
                                   return get_artifact_dependencies(project, payload.artifact_id);
                               }>},
    CommandRow{"get_quality_gates", read_command<&get_quality_gates>},
    CommandRow{"get_quality_issue_board", read_command<&get_quality_issue_board>},
    CommandRow{"list_source_policies", read_command<&list_source_policies>},
    CommandRow{"import_sources",
               payload_command<ImportSourcesCommandPayload,
                               [](const OpenedProject& project, const ImportSourcesCommandPayload& payload) {
                                   // The import receives the adapter above by address and calls it
                                   // itself, on its own connection; this row only wires the two
                                   // together.
                                   return import_sources_for_command(project, payload, &mark_changed_source_stale);
                               }>},
    CommandRow{"get_project_settings_workspace", read_command<&get_project_settings_workspace>},
    CommandRow{"update_project_settings", payload_command<UpdateProjectSettingsRequest, &update_project_settings>},
    CommandRow{"get_privacy_policy_workspace", read_command<&get_privacy_policy_workspace>},
    CommandRow{"get_project_health_workspace", read_command<&get_project_health_workspace>},
    CommandRow{"get_diagnostic_workspace", read_command<&get_diagnostic_workspace>},
    CommandRow{"create_diagnostic_package", read_command<&create_diagnostic_package>},
    CommandRow{"get_chapter_progress_workspace", read_command<&get_chapter_progress_workspace>},
    CommandRow{"get_delivery_readiness",
               payload_command<DeliveryReadinessCommandPayload,
                               [](const OpenedProject& project, const DeliveryReadinessCommandPayload& payload) {
                                   // Only chapter_ids is forwarded; how an empty list is treated
                                   // is left to get_delivery_readiness.
                                   return get_delivery_readiness(project, payload.chapter_ids);
                               }>},
    CommandRow{"list_delivery_packages", read_command<&list_delivery_packages>},
    CommandRow{"create_delivery_package", payload_command<CreateDeliveryPackageRequest, &create_delivery_package>},
    CommandRow{"list_project_backups", read_command<&list_project_backups>},
    CommandRow{"create_project_backup",
               payload_command<CreateProjectBackupRequest,
                               [](const OpenedProject& project, const CreateProjectBackupRequest& payload) {
                                   // The payload's boolean becomes the ManagedSources enum: true
                                   // gives Include and false gives Exclude, so the operation never
                                   // sees a bare flag.
                                   return create_project_backup(project, payload.package_name,
                                                                payload.include_managed_sources
                                                                    ? ManagedSources::Include
                                                                    : ManagedSources::Exclude);
                               }>},
    CommandRow{"restore_project_backup", run_restore_project_backup},
    CommandRow{"get_project_activity_workspace",
               payload_command<ProjectActivityCommandPayload,
                               [](const OpenedProject& project, const ProjectActivityCommandPayload& payload) {
                                   // An absent limit becomes DEFAULT_ACTIVITY_LIMIT, 100; a limit
                                   // that is present, even 0 or negative, is forwarded unchanged.
                                   return get_project_activity_workspace(
                                       project, payload.limit.value_or(DEFAULT_ACTIVITY_LIMIT));
                               }>},
    CommandRow{"get_source_coverage_workspace", read_command<&get_source_coverage_workspace_json>},
    CommandRow{"rebuild_source_index", read_command<&rebuild_source_index>},
    CommandRow{"get_stale_remediation_workspace", read_command<&get_stale_remediation_workspace>},
    CommandRow{"retry_stale_section", run_retry_stale_section},
    CommandRow{"get_task_execution_workspace", read_command<&get_task_execution_workspace>},
    CommandRow{"recover_local_tasks", read_command<&recover_local_tasks>},
    CommandRow{"run_next_local_task", read_command<&run_next_local_task>},
    CommandRow{"pause_local_task", task_control_command<&pause_local_task>},
    CommandRow{"resume_local_task", task_control_command<&resume_local_task>},
    CommandRow{"cancel_local_task", task_control_command<&cancel_local_task>},
    CommandRow{"get_task_artifact_submission_workspace", read_command<&get_task_artifact_submission_workspace>},
    CommandRow{"submit_task_artifact", payload_command<SubmitTaskArtifactRequest, &submit_task_artifact>},
    CommandRow{"get_task_attempt_audit_workspace", read_command<&get_task_attempt_audit_workspace>},
    CommandRow{"get_task_recovery_advice_workspace", read_command<&get_task_recovery_advice_workspace>},
    CommandRow{"get_fact_check_board", read_command<&get_fact_check_board>},
    CommandRow{"get_citation_workspace", read_command<&get_citation_workspace>},
    CommandRow{"create_citation_export",
               payload_command<CreateCitationExportRequest,
                               [](const OpenedProject& project, const CreateCitationExportRequest& payload) {
                                   // Chapter ids and the package name go on in the operation's
                                   // parameter order, both as read.
                                   return create_citation_export(project, payload.chapter_ids, payload.package_name);
                               }>},
    CommandRow{"search_project",
               payload_command<SearchProjectCommandPayload,
                               [](const OpenedProject& project, const SearchProjectCommandPayload& payload) {
                                   // An absent limit becomes DEFAULT_SEARCH_LIMIT, 20; the query
                                   // and any given limit are forwarded unchanged, with no trimming
                                   // here.
                                   return search_project(project, payload.query,
                                                         payload.limit.value_or(DEFAULT_SEARCH_LIMIT));
                               }>},
    CommandRow{"list_artifact_versions",
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   // This row uses the same payload record as
                                   // get_artifact_dependencies and get_editor_document; only the
                                   // artifact id is used.
                                   return list_artifact_versions(project, payload.artifact_id);
                               }>},
    CommandRow{"diff_artifact_versions",
               payload_command<DiffArtifactVersionsCommandPayload,
                               [](const OpenedProject& project, const DiffArtifactVersionsCommandPayload& payload) {
                                   // Both version numbers are forwarded as read; nothing here
                                   // checks that they differ or that from comes before to.
                                   return diff_artifact_versions(project, payload.artifact_id,
                                                                 payload.from_version_no, payload.to_version_no);
                               }>},
    CommandRow{"get_editor_document",
               payload_command<ArtifactIdCommandPayload,
                               [](const OpenedProject& project, const ArtifactIdCommandPayload& payload) {
                                   // The payload's artifact id is the only input besides the
                                   // project.
                                   return get_editor_document(project, payload.artifact_id);
                               }>},
    CommandRow{"save_editor_draft", payload_command<SaveEditorDraftRequest, &save_editor_draft>},
    CommandRow{"simulate_agent_workflow", run_simulate_agent_workflow},
    CommandRow{"pause_simulation", status_command<&pause_simulation, PAUSED_STATUS>},
    CommandRow{"resume_simulation", status_command<&resume_simulation, RUNNING_STATUS>},
    CommandRow{"cancel_simulation", status_command<&cancel_simulation, CANCELLED_STATUS>},
    CommandRow{"retry_simulated_task", status_command<&retry_simulated_task, RETRY_REQUESTED_STATUS>},
    CommandRow{"clear_demo_events", status_command<&clear_demo_events, IDLE_STATUS>},
};

}  // namespace

// The array has static storage duration, so the returned span stays valid for the whole run.
std::span<const CommandRow> command_table() {
    return COMMAND_TABLE;
}

// Handlers report expected failures through Result. This wrapper is for thrown ones, such as a
// nlohmann::json exception or std::bad_alloc, so the request fails with an error value instead of
// propagating the exception to the caller.
Result<CommandData> run_command_handler(CommandHandler handler, const LocalCommandRequest& request) {
    try {
        return handler(request);
    } catch (const std::exception& error) {
        // The exception's what() text becomes the message, tagged with the command name taken from
        // the request.
        return fail(LocalCoreError::command_aborted(request.command, error.what()));
    } catch (...) {
        // A thrown object that does not derive from std::exception carries no text, so a fixed
        // message is used instead.
        return fail(LocalCoreError::command_aborted(request.command, "unknown exception"));
    }
}

// Names compare byte for byte, so "List_projects" or "list_projects " is not found; the first
// matching row in table order wins.
const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : COMMAND_TABLE) {
        if (row.name == name) return &row;
    }
    // Null rather than an error, so execute_local_command can build the "unknown command" message
    // itself.
    return nullptr;
}

}  // namespace folioxen
