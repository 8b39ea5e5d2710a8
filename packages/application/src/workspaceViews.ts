// Workspace records whose shapes belong to the builders that make them. Until
// a builder defines its record here, the record is an open object so the view
// record can carry it; each entry is replaced by the builder's own type.

export interface OpenWorkspaceRecord {
  [key: string]: unknown;
}

export type ProjectSettingsWorkspaceView = OpenWorkspaceRecord;
export type DeliveryWorkspaceView = OpenWorkspaceRecord;
export type BackupWorkspaceView = OpenWorkspaceRecord;
export type DiagnosticWorkspaceView = OpenWorkspaceRecord;
export type ProjectHealthWorkspaceView = OpenWorkspaceRecord;
export type ChapterProgressWorkspaceView = OpenWorkspaceRecord;
export type ProjectSearchWorkspaceView = OpenWorkspaceRecord;
export type ProjectActivityWorkspaceView = OpenWorkspaceRecord;
export type SourceCoverageWorkspaceView = OpenWorkspaceRecord;
export type StaleRemediationWorkspaceView = OpenWorkspaceRecord;
export type TaskExecutionWorkspaceView = OpenWorkspaceRecord;
export type TaskArtifactSubmissionWorkspaceView = OpenWorkspaceRecord;
export type TaskAttemptAuditWorkspaceView = OpenWorkspaceRecord;
export type TaskRecoveryAdviceWorkspaceView = OpenWorkspaceRecord;
export type BillingCenterWorkspaceView = OpenWorkspaceRecord;
export type FactCheckWorkspaceView = OpenWorkspaceRecord;
export type CitationWorkspaceView = OpenWorkspaceRecord;
export type PrivacyPolicyWorkspaceView = OpenWorkspaceRecord;
