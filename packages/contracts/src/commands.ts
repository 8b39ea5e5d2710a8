// Names of the commands the page sends: the 57 engine commands that travel
// inside the one generic host command, and the seven native host commands.

/** The generic host command that carries every engine command. */
export const FOLIOXEN_HOST_COMMAND = 'folioxen_local_command';

export const LOCAL_COMMAND_NAMES = [
  'list_projects', 'open_project', 'create_test_project', 'get_project_overview',
  'list_agent_events', 'get_agent_cards', 'get_workflow_stages', 'list_chapters', 'list_sections',
  'list_artifacts', 'get_artifact_dependencies', 'get_quality_gates', 'get_quality_issue_board',
  'list_source_policies', 'import_sources', 'get_project_settings_workspace',
  'update_project_settings', 'get_privacy_policy_workspace', 'get_project_health_workspace',
  'get_diagnostic_workspace', 'create_diagnostic_package', 'get_chapter_progress_workspace',
  'get_delivery_readiness', 'list_delivery_packages', 'create_delivery_package',
  'list_project_backups', 'create_project_backup', 'restore_project_backup',
  'get_project_activity_workspace', 'get_source_coverage_workspace', 'rebuild_source_index',
  'get_stale_remediation_workspace', 'retry_stale_section', 'get_task_execution_workspace',
  'recover_local_tasks', 'run_next_local_task', 'pause_local_task', 'resume_local_task',
  'cancel_local_task', 'get_task_artifact_submission_workspace', 'submit_task_artifact',
  'get_task_attempt_audit_workspace', 'get_task_recovery_advice_workspace', 'get_fact_check_board',
  'get_citation_workspace', 'create_citation_export', 'search_project', 'list_artifact_versions',
  'diff_artifact_versions', 'get_editor_document', 'save_editor_draft', 'simulate_agent_workflow',
  'pause_simulation', 'resume_simulation', 'cancel_simulation', 'retry_simulated_task',
  'clear_demo_events',
] as const;
export type LocalCommandName = (typeof LOCAL_COMMAND_NAMES)[number];

export const NATIVE_DESKTOP_COMMANDS = [
  'folioxen_pick_project_directory', 'folioxen_pick_source_files', 'folioxen_reveal_path',
  'folioxen_record_recent_project', 'folioxen_list_recent_projects',
  'folioxen_read_release_readiness', 'folioxen_read_launch_handoff',
] as const;
export type NativeDesktopCommandName = (typeof NATIVE_DESKTOP_COMMANDS)[number];
