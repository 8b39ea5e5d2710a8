// Names of the commands the page sends: the 57 engine commands that travel
// inside the one generic host command, and the seven native host commands;
// and for each engine command the payload it reads and the answer it writes.

import type {
  AgentCardRecord,
  AgentEventRecord,
  ArtifactDependencyRecord,
  ArtifactDiffLineRecord,
  ArtifactRecord,
  ArtifactVersionRecord,
  ChapterProgressWorkspaceRecord,
  ChapterRecord,
  CitationExportRecord,
  CitationWorkspaceRecord,
  CreatedProjectRecord,
  DeliveryPackageRecord,
  DeliveryReadinessRecord,
  DiagnosticPackageRecord,
  DiagnosticWorkspaceRecord,
  EditorDocumentRecord,
  FactCheckBoardRecord,
  ImportSourcesResultRecord,
  LocalProjectListItemRecord,
  PrivacyPolicyWorkspaceRecord,
  ProjectActivityWorkspaceRecord,
  ProjectBackupRecord,
  ProjectHealthWorkspaceRecord,
  ProjectManifestRecord,
  ProjectOverviewRecord,
  ProjectSearchWorkspaceRecord,
  ProjectSettingsRecord,
  QualityGateRecord,
  QualityIssueBoardRecord,
  RebuildSourceIndexResultRecord,
  RetryStaleSectionResultRecord,
  SaveEditorDraftResultRecord,
  SectionRecord,
  SimulationStatusRecord,
  SourceCoverageWorkspaceRecord,
  SourcePolicyRecord,
  StaleRemediationWorkspaceRecord,
  SubmitTaskArtifactResultRecord,
  TaskArtifactSubmissionWorkspaceRecord,
  TaskAttemptAuditWorkspaceRecord,
  TaskControlResultRecord,
  TaskExecutionWorkspaceRecord,
  TaskRecoverResultRecord,
  TaskRecoveryAdviceWorkspaceRecord,
  TaskRunResultRecord,
  WorkflowStageRecord,
} from './commandRecords.ts';
import type { ProjectType, SourceSendPolicy } from './workflow.ts';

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

/* What each engine command takes and answers -------------------------------- */

// Payloads as the engine reads them: a key marked optional may be left out
// (the engine also reads null as none). A command without a payload reads
// none; the project folder and the search root travel beside the payload.

export interface ArtifactIdPayload {
  artifactId: string;
}

export interface TaskIdPayload {
  taskId: string;
}

export interface CreateTestProjectPayload {
  rootPath: string;
  name?: string;
  projectType?: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
  initialChapterTitle?: string;
  initialSectionCount?: number;
}

export interface UpdateProjectSettingsPayload {
  name: string;
  projectType: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
}

export interface ImportSourcesPayload {
  paths: string[];
  sendPolicy?: SourceSendPolicy;
}

/** An empty chapter list selects every chapter. */
export interface ChapterSelectionPayload {
  chapterIds: string[];
}

export interface PackageOfChaptersPayload extends ChapterSelectionPayload {
  packageName?: string;
}

export interface CreateProjectBackupPayload {
  packageName?: string;
  includeManagedSources: boolean;
}

export interface RestoreProjectBackupPayload {
  /** Relative paths are taken against the open project's folder. */
  packagePath: string;
  targetRoot: string;
}

export interface ProjectActivityPayload {
  limit?: number;
}

export interface RetryStaleSectionPayload {
  sectionId: string;
  reason?: string;
}

export interface SubmitTaskArtifactPayload {
  taskId: string;
  relativePath: string;
  artifactType: string;
  contents: string;
  completeAfterCommit?: boolean;
}

export interface SearchProjectPayload {
  query: string;
  limit?: number;
}

export interface DiffArtifactVersionsPayload {
  artifactId: string;
  fromVersionNo: number;
  toVersionNo: number;
}

export interface SaveEditorDraftPayload {
  artifactId: string;
  baseVersionNo: number;
  contents: string;
  acknowledgedLockedBlockIds?: string[];
}

export interface SimulateAgentWorkflowPayload {
  /** One of the demo scenarios; the engine refuses any other word. */
  scenario: string;
}

/** One row of the command table: the payload it reads and the `data` of its answer. */
interface CommandTypes<Payload, Answer> {
  payload: Payload;
  answer: Answer;
}

type Read<Answer> = CommandTypes<undefined, Answer>;

interface LocalCommandTable {
  list_projects: Read<LocalProjectListItemRecord[]>;
  open_project: Read<ProjectManifestRecord>;
  create_test_project: CommandTypes<CreateTestProjectPayload, CreatedProjectRecord>;
  get_project_overview: Read<ProjectOverviewRecord>;
  list_agent_events: Read<AgentEventRecord[]>;
  get_agent_cards: Read<AgentCardRecord[]>;
  get_workflow_stages: Read<WorkflowStageRecord[]>;
  list_chapters: Read<ChapterRecord[]>;
  list_sections: Read<SectionRecord[]>;
  list_artifacts: Read<ArtifactRecord[]>;
  get_artifact_dependencies: CommandTypes<ArtifactIdPayload, ArtifactDependencyRecord>;
  get_quality_gates: Read<QualityGateRecord[]>;
  get_quality_issue_board: Read<QualityIssueBoardRecord>;
  list_source_policies: Read<SourcePolicyRecord[]>;
  import_sources: CommandTypes<ImportSourcesPayload, ImportSourcesResultRecord>;
  get_project_settings_workspace: Read<ProjectSettingsRecord>;
  update_project_settings: CommandTypes<UpdateProjectSettingsPayload, ProjectSettingsRecord>;
  get_privacy_policy_workspace: Read<PrivacyPolicyWorkspaceRecord>;
  get_project_health_workspace: Read<ProjectHealthWorkspaceRecord>;
  get_diagnostic_workspace: Read<DiagnosticWorkspaceRecord>;
  create_diagnostic_package: Read<DiagnosticPackageRecord>;
  get_chapter_progress_workspace: Read<ChapterProgressWorkspaceRecord>;
  get_delivery_readiness: CommandTypes<ChapterSelectionPayload, DeliveryReadinessRecord>;
  list_delivery_packages: Read<DeliveryPackageRecord[]>;
  create_delivery_package: CommandTypes<PackageOfChaptersPayload, DeliveryPackageRecord>;
  list_project_backups: Read<ProjectBackupRecord[]>;
  create_project_backup: CommandTypes<CreateProjectBackupPayload, ProjectBackupRecord>;
  restore_project_backup: CommandTypes<RestoreProjectBackupPayload, CreatedProjectRecord>;
  get_project_activity_workspace: CommandTypes<ProjectActivityPayload, ProjectActivityWorkspaceRecord>;
  get_source_coverage_workspace: Read<SourceCoverageWorkspaceRecord>;
  rebuild_source_index: Read<RebuildSourceIndexResultRecord>;
  get_stale_remediation_workspace: Read<StaleRemediationWorkspaceRecord>;
  retry_stale_section: CommandTypes<RetryStaleSectionPayload, RetryStaleSectionResultRecord>;
  get_task_execution_workspace: Read<TaskExecutionWorkspaceRecord>;
  recover_local_tasks: Read<TaskRecoverResultRecord>;
  run_next_local_task: Read<TaskRunResultRecord>;
  pause_local_task: CommandTypes<TaskIdPayload, TaskControlResultRecord>;
  resume_local_task: CommandTypes<TaskIdPayload, TaskControlResultRecord>;
  cancel_local_task: CommandTypes<TaskIdPayload, TaskControlResultRecord>;
  get_task_artifact_submission_workspace: Read<TaskArtifactSubmissionWorkspaceRecord>;
  submit_task_artifact: CommandTypes<SubmitTaskArtifactPayload, SubmitTaskArtifactResultRecord>;
  get_task_attempt_audit_workspace: Read<TaskAttemptAuditWorkspaceRecord>;
  get_task_recovery_advice_workspace: Read<TaskRecoveryAdviceWorkspaceRecord>;
  get_fact_check_board: Read<FactCheckBoardRecord>;
  get_citation_workspace: Read<CitationWorkspaceRecord>;
  create_citation_export: CommandTypes<PackageOfChaptersPayload, CitationExportRecord>;
  search_project: CommandTypes<SearchProjectPayload, ProjectSearchWorkspaceRecord>;
  list_artifact_versions: CommandTypes<ArtifactIdPayload, ArtifactVersionRecord[]>;
  diff_artifact_versions: CommandTypes<DiffArtifactVersionsPayload, ArtifactDiffLineRecord[]>;
  get_editor_document: CommandTypes<ArtifactIdPayload, EditorDocumentRecord>;
  save_editor_draft: CommandTypes<SaveEditorDraftPayload, SaveEditorDraftResultRecord>;
  /** The events the simulation wrote. */
  simulate_agent_workflow: CommandTypes<SimulateAgentWorkflowPayload, AgentEventRecord[]>;
  pause_simulation: Read<SimulationStatusRecord>;
  resume_simulation: Read<SimulationStatusRecord>;
  cancel_simulation: Read<SimulationStatusRecord>;
  retry_simulated_task: Read<SimulationStatusRecord>;
  clear_demo_events: Read<SimulationStatusRecord>;
}

/** The table over the command list: a name missing from the table fails to compile here. */
export type LocalCommandTypes = { [Command in LocalCommandName]: LocalCommandTable[Command] };

/** The payload `command` reads; `undefined` for a command that reads none. */
export type LocalCommandPayload<Command extends LocalCommandName> = LocalCommandTypes[Command]['payload'];

/** The `data` of `command`'s answer as the engine writes it. */
export type LocalCommandAnswer<Command extends LocalCommandName> = LocalCommandTypes[Command]['answer'];
