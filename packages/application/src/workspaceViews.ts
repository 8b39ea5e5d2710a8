// The optional workspace records of the view record. Each record's shape
// belongs to the module whose builder makes it; this module only gathers them
// for the view record.
//
// A field the page's own builders leave out when it has no value is typed
// `?: T | null` where the engine writes that absence as null: the loader
// takes those records from the engine whole, and every reader treats null
// like an absent field.

export type { BillingCenterWorkspaceView } from './billing.ts';
export type { ChapterProgressWorkspaceView } from './chapterProgress.ts';
export type {
  BackupWorkspaceView,
  DeliveryWorkspaceView,
  DiagnosticWorkspaceView,
  ProjectHealthWorkspaceView,
} from './deliveryWorkspaces.ts';
export type {
  CitationWorkspaceView,
  FactCheckWorkspaceView,
  PrivacyPolicyWorkspaceView,
  SourceCoverageWorkspaceView,
  StaleRemediationWorkspaceView,
} from './evidenceWorkspaces.ts';
export type { ProjectSettingsWorkspaceView } from './projectSettings.ts';
export type { TaskRecoveryAdviceWorkspaceView } from './recoveryAdvice.ts';
export type { ProjectActivityWorkspaceView, ProjectSearchWorkspaceView } from './searchActivity.ts';
export type {
  TaskArtifactSubmissionWorkspaceView,
  TaskAttemptAuditWorkspaceView,
  TaskExecutionWorkspaceView,
} from './taskWorkspaces.ts';
