// The workbench view record: the one record from which the whole page is drawn.
// It is plain data, rebuilt whole on every load and never edited in place.
//
// Optional fields are left out (not set to null) by the page's own builders;
// workspace records taken unchanged from the engine may carry null instead,
// and every consumer treats null like an absent field.

import type {
  AgentCardView,
  AgentEvent,
  ArtifactView,
  ChapterView,
  EditorWorkspaceView,
  ProjectCenterItem,
  ProjectOverviewView,
  QualityGateView,
  QualityIssueBoardView,
  QualityIssueView,
  WorkflowStageView,
} from './viewTypes.ts';
import type {
  GatewayOperationsWorkspaceView,
  LaunchHandoffWorkspaceView,
  ReleaseReadinessWorkspaceView,
} from './reportViews.ts';
import type {
  BackupWorkspaceView,
  BillingCenterWorkspaceView,
  ChapterProgressWorkspaceView,
  CitationWorkspaceView,
  DeliveryWorkspaceView,
  DiagnosticWorkspaceView,
  FactCheckWorkspaceView,
  PrivacyPolicyWorkspaceView,
  ProjectActivityWorkspaceView,
  ProjectHealthWorkspaceView,
  ProjectSearchWorkspaceView,
  ProjectSettingsWorkspaceView,
  SourceCoverageWorkspaceView,
  StaleRemediationWorkspaceView,
  TaskArtifactSubmissionWorkspaceView,
  TaskAttemptAuditWorkspaceView,
  TaskExecutionWorkspaceView,
  TaskRecoveryAdviceWorkspaceView,
} from './workspaceViews.ts';

/** The page's one view record; fields in the order the panels take them. */
export interface WorkbenchView {
  projects: ProjectCenterItem[];
  overview: ProjectOverviewView;
  /** Exactly four, in the order of `AGENT_ROLES`. */
  agentCards: AgentCardView[];
  /** Exactly twelve, in the order of `WORKBENCH_STAGE_DEFINITIONS`. */
  workflowStages: WorkflowStageView[];
  chapters: ChapterView[];
  artifacts: ArtifactView[];
  /** Ordered and free of repeats. */
  events: AgentEvent[];
  qualityGates: QualityGateView[];
  /** The same list as `qualityIssueBoard.issues`. */
  qualityIssues: QualityIssueView[];
  qualityIssueBoard: QualityIssueBoardView;
  editor?: EditorWorkspaceView;
  settings?: ProjectSettingsWorkspaceView;
  delivery?: DeliveryWorkspaceView;
  backup?: BackupWorkspaceView;
  diagnostics?: DiagnosticWorkspaceView;
  health?: ProjectHealthWorkspaceView;
  chapterProgress?: ChapterProgressWorkspaceView;
  search?: ProjectSearchWorkspaceView;
  activity?: ProjectActivityWorkspaceView;
  sourceCoverage?: SourceCoverageWorkspaceView;
  staleRemediation?: StaleRemediationWorkspaceView;
  taskExecution?: TaskExecutionWorkspaceView;
  taskArtifactSubmission?: TaskArtifactSubmissionWorkspaceView;
  taskAttemptAudit?: TaskAttemptAuditWorkspaceView;
  taskRecoveryAdvice?: TaskRecoveryAdviceWorkspaceView;
  gatewayOperations?: GatewayOperationsWorkspaceView;
  releaseReadiness?: ReleaseReadinessWorkspaceView;
  launchHandoff?: LaunchHandoffWorkspaceView;
  billingCenter?: BillingCenterWorkspaceView;
  factCheck?: FactCheckWorkspaceView;
  citations?: CitationWorkspaceView;
  privacy?: PrivacyPolicyWorkspaceView;
  /** The first section of the first chapter, when there is one. */
  selectedSectionId?: string;
  /** Banner text; set only by the empty view and the error view. */
  error?: string;
}
