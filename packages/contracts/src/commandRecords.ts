// The records the engine answers, key for key as it writes them. An id or text
// the engine may lack is written as null, never left out; a count is an
// integer. Status words read back from the project's database are typed as
// plain texts: the engine passes them on as stored, so the page checks them
// against its own value sets where it relies on them.

import type { ProjectType } from './workflow.ts';

export type JsonPrimitive = string | number | boolean | null;
export type JsonValue = JsonPrimitive | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue;
}

/* Projects ------------------------------------------------------------------ */

export interface LocalProjectListItemRecord {
  projectId: string;
  name: string;
  projectType: ProjectType;
  rootPath: string;
  updatedAt: string;
}

/** The project's manifest as `open_project` answers it; the optional keys are left out, not null. */
export interface ProjectManifestRecord {
  schemaVersion: number;
  projectId: string;
  name: string;
  projectType: ProjectType;
  workflowVersion: string;
  timeBoundary?: string;
  targetWords?: number;
  createdAt: string;
  collaboration: { enabled: boolean };
}

/** A project just made, by `create_test_project` or by a restore. */
export interface CreatedProjectRecord {
  projectId: string;
  name: string;
  projectType: ProjectType;
  rootPath: string;
}

export interface ProjectOverviewRecord {
  projectId: string;
  name: string;
  projectType: ProjectType;
  currentStage: string;
  currentWords: number;
  targetWords: number;
  completedTasks: number;
  runningTasks: number;
  waitingTasks: number;
  sourceCount: number;
  issueCount: number;
  staleArtifactCount: number;
  simulatedChargedPoints: number;
}

export interface ProjectSettingsRecord {
  projectId: string;
  name: string;
  projectType: ProjectType;
  rootPath: string;
  workflowVersion: string;
  createdAt: string;
  updatedAt: string;
  targetWords: number | null;
  timeBoundary: string | null;
  collaborationEnabled: boolean;
  localOnly: true;
  editableFields: string[];
  validationIssues: { field: string; message: string }[];
}

/* Outline, artifacts and the editor ------------------------------------------ */

export interface ChapterRecord {
  chapterId: string;
  title: string;
  targetWords: number;
  currentWords: number;
  status: string;
}

export interface SectionRecord {
  sectionId: string;
  chapterId: string;
  heading: string;
  status: string;
  artifactId: string | null;
}

export interface ArtifactRecord {
  artifactId: string;
  artifactType: string;
  path: string;
  currentVersion: number;
  sha256: string | null;
  stale: boolean;
}

export interface ArtifactDependencyRecord {
  artifactId: string;
  sourceIds: string[];
  staleReasons: string[];
}

export interface ArtifactVersionRecord {
  artifactId: string;
  versionId: string;
  versionNo: number;
  sha256: string;
  wordCount: number;
  createdByTaskId: string | null;
  createdAt: string;
  snapshotPath: string;
}

export interface ArtifactDiffLineRecord {
  kind: 'added' | 'removed' | 'unchanged';
  content: string;
  oldLineNo: number | null;
  newLineNo: number | null;
}

export interface LockedBlockRecord {
  blockId: string;
  artifactId: string;
  blockAnchor: string;
  textHash: string;
  status: string;
  riskLabel: string;
  createdAt: string;
}

export interface EditorSaveRecoveryRecord {
  recoveryId: string;
  artifactId: string;
  baseVersionNo: number;
  currentVersionNo: number;
  draftPath: string;
  contentSha256: string;
  wordCount: number;
  reason: string;
  message: string;
  failedAt: string;
  canRetry: boolean;
}

export interface EditorDocumentRecord {
  artifactId: string;
  artifactType: string;
  path: string;
  currentVersionNo: number;
  versionId: string;
  sha256: string;
  wordCount: number;
  content: string;
  lockedBlocks: LockedBlockRecord[];
  saveRecoveryDrafts: EditorSaveRecoveryRecord[];
  updatedAt: string;
}

export interface SaveEditorDraftResultRecord {
  artifactId: string;
  versionId: string;
  versionNo: number;
  sha256: string;
  wordCount: number;
  savedAt: string;
}

/* Events, agents and stages --------------------------------------------------- */

/** One event of the stream; the engine writes its keys in ascending order. */
export interface AgentEventRecord {
  agentId: string;
  artifactId: string | null;
  chapterId: string | null;
  chargedPointsDelta: number | null;
  completedUnits: number | null;
  eventId: string;
  eventType: string;
  issueDelta: number | null;
  message: string;
  occurredAt: string;
  /** An object as the engine writes events; a stored payload is passed on as it is. */
  payload: JsonValue;
  projectId: string;
  sectionId: string | null;
  sourceId: string | null;
  stage: string | null;
  taskId: string | null;
  totalUnits: number | null;
}

export interface AgentCardRecord {
  agentId: string;
  displayName: string;
  status: string;
  currentTask: string | null;
  issueCount: number;
  simulatedChargedPoints: number;
  updatedAt: string;
}

export interface WorkflowStageRecord {
  stageId: string;
  displayName: string;
  status: string;
  ownerAgent: string;
  artifactCount: number;
  issueCount: number;
  stale: boolean;
}

/* Quality --------------------------------------------------------------------- */

export interface QualityIssueRecord {
  issueId: string;
  projectId: string;
  gateId: string;
  checkCode: string;
  severity: string;
  status: string;
  message: string;
  /** The stored locator object; null when the issue has none. */
  locator: JsonValue;
  blocking: boolean;
  taskId: string | null;
  artifactId: string | null;
  chapterId: string | null;
  sectionId: string | null;
  createdAt: string;
  resolvedAt: string | null;
}

export interface QualityGateCheckRecord {
  code: string;
  label: string;
  status: string;
  message: string | null;
  locator: string | null;
  issueIds: string[];
  blocking: boolean;
  severity: string | null;
}

export interface QualityGateRecord {
  gateId: string;
  gateName: string;
  gateKind: string;
  status: string;
  blocked: boolean;
  totalChecks: number;
  passedCount: number;
  failedCount: number;
  confirmationCount: number;
  blockingStage: string;
  openIssueCount: number;
  blockingIssueCount: number;
  /** The messages of the gate's open findings. */
  issues: string[];
  checks: QualityGateCheckRecord[];
}

export interface QualityIssueBoardRecord {
  totalIssues: number;
  openIssues: number;
  blockingIssues: number;
  needsConfirmation: number;
  resolvedIssues: number;
  criticalIssues: number;
  issues: QualityIssueRecord[];
}

/* Sources and privacy ---------------------------------------------------------- */

export interface SourcePolicyRecord {
  sourceId: string;
  title: string | null;
  managedPath: string;
  originalPath: string | null;
  fileType: string;
  sha256: string;
  parseStatus: string;
  sendPolicy: string;
  sizeBytes: number | null;
  modifiedAt: string | null;
  chunkCount: number;
  updatedAt: string;
}

export interface SourcePolicyAuditRecord {
  auditId: string;
  sourceId: string;
  oldPolicy: string;
  newPolicy: string;
  reason: string | null;
  createdAt: string;
}

export interface PrivacyPolicyWorkspaceRecord {
  sources: SourcePolicyRecord[];
  auditEntries: SourcePolicyAuditRecord[];
  totalSourceCount: number;
  allowSendCount: number;
  denySendCount: number;
  localOnlyCount: number;
  sendRestrictedCount: number;
  defaultPolicy: 'local_only';
  providerCredentialInClient: false;
  fullSourceInDiagnostics: false;
  updatedAt: string;
}

export interface ImportedSourceRecord {
  sourceId: string;
  managedPath: string;
  originalPath: string;
  fileType: string;
  sha256: string;
  sizeBytes: number;
  modifiedAt: string | null;
  parseStatus: 'parsed' | 'failed';
  title: string | null;
  chunkCount: number;
  changed: boolean;
  staleArtifactCount: number;
}

export interface ImportSourcesResultRecord {
  imported: ImportedSourceRecord[];
  failed: { path: string; message: string }[];
  importedCount: number;
  failedCount: number;
  changedCount: number;
  staleArtifactCount: number;
}

export interface RebuildSourceIndexResultRecord {
  rebuiltSourceCount: number;
}

export interface SourceCoverageArtifactLinkRecord {
  artifactId: string;
  artifactType: string;
  chapterId: string | null;
  sectionId: string | null;
  path: string;
  stale: boolean;
  staleReason: string | null;
}

export interface SourceCoverageClaimLinkRecord {
  claimId: string;
  chunkId: string;
  chapterId: string | null;
  status: string;
  supportType: string;
  locator: string | null;
}

export interface SourceCoverageSourceRecord {
  sourceId: string;
  title: string | null;
  fileType: string;
  managedPath: string;
  originalPath: string | null;
  sha256: string;
  sizeBytes: number | null;
  modifiedAt: string | null;
  sendPolicy: string;
  parseStatus: string;
  chunkCount: number;
  artifactCount: number;
  claimCount: number;
  staleArtifactCount: number;
  status: string;
  staleReasons: string[];
  rebuildRecommended: boolean;
  updatedAt: string;
  artifacts: SourceCoverageArtifactLinkRecord[];
  claims: SourceCoverageClaimLinkRecord[];
}

export interface SourceCoverageWorkspaceRecord {
  totalSourceCount: number;
  coveredSourceCount: number;
  unusedSourceCount: number;
  staleSourceCount: number;
  parseFailedSourceCount: number;
  restrictedSourceCount: number;
  totalArtifactLinks: number;
  totalClaimLinks: number;
  containsFullSourceText: false;
  containsProviderCredentials: false;
  sources: SourceCoverageSourceRecord[];
  updatedAt: string;
}

/* Evidence --------------------------------------------------------------------- */

export interface ClaimSourceBindingRecord {
  claimId: string;
  sourceId: string;
  chunkId: string;
  supportType: string;
  locator: string | null;
}

export interface FactClaimRecord {
  claimId: string;
  projectId: string;
  chapterId: string | null;
  claimText: string;
  verificationStatus: string;
  allowedExpression: string | null;
  timeBoundary: string | null;
  riskLevel: string;
  sourceBindings: ClaimSourceBindingRecord[];
  createdAt: string;
  updatedAt: string;
}

export interface FactCheckBoardRecord {
  totalClaims: number;
  pendingCount: number;
  verifiedCount: number;
  disputedCount: number;
  rejectedCount: number;
  highRiskPendingCount: number;
  sourceBoundCount: number;
  claims: FactClaimRecord[];
}

export interface CitationEntryRecord {
  citationId: string;
  claimId: string;
  chapterId: string | null;
  claimStatus: string;
  claimText: string;
  allowedExpression: string | null;
  sourceId: string;
  sourceTitle: string | null;
  sourcePath: string | null;
  sourceSha256: string;
  chunkId: string;
  supportType: string;
  locator: string | null;
  riskLevel: string;
}

export interface CitationExportFileRecord {
  format: string;
  path: string;
  sha256: string;
}

export interface CitationWorkspaceRecord {
  entries: CitationEntryRecord[];
  claimCount: number;
  sourceCount: number;
  pendingClaimCount: number;
  unsupportedClaimCount: number;
  exportReady: boolean;
  formats: string[];
  files: CitationExportFileRecord[];
  latestExportPath: string | null;
  updatedAt: string;
}

export interface CitationExportRecord {
  exportId: string;
  projectId: string;
  packagePath: string;
  markdownPath: string;
  jsonPath: string;
  cslJsonPath: string;
  markdownSha256: string;
  jsonSha256: string;
  cslJsonSha256: string;
  sha256: string;
  claimCount: number;
  sourceCount: number;
  citationCount: number;
  pendingClaimCount: number;
  createdAt: string;
}

export interface ProjectSearchResultRecord {
  resultId: string;
  resultType: string;
  title: string;
  snippet: string;
  score: number;
  sourceId: string | null;
  artifactId: string | null;
  claimId: string | null;
  eventId: string | null;
  chapterId: string | null;
  path: string | null;
  occurredAt: string | null;
}

export interface ProjectSearchWorkspaceRecord {
  query: string;
  resultCount: number;
  results: ProjectSearchResultRecord[];
  updatedAt: string;
}

/* Delivery ----------------------------------------------------------------------- */

export interface DeliveryChapterRecord {
  chapterId: string;
  chapterNo: number;
  title: string;
  stage: string;
  stageStatus: string;
  artifactId: string | null;
  artifactVersionId: string | null;
  artifactPath: string | null;
  artifactSha256: string | null;
  wordCount: number;
}

export interface DeliveryValidationIssueRecord {
  code: string;
  severity: string;
  message: string;
  chapterId: string | null;
  artifactId: string | null;
}

export interface DeliveryReadinessRecord {
  ready: boolean;
  selectedChapterCount: number;
  artifactCount: number;
  totalWords: number;
  chapters: DeliveryChapterRecord[];
  issues: DeliveryValidationIssueRecord[];
}

/** A package's files; the verification report's path and hash are empty in packages made before it existed. */
export interface DeliveryPackageRecord {
  packageId: string;
  projectId: string;
  packagePath: string;
  manifestPath: string;
  markdownPath: string;
  docxPath: string;
  verificationReportPath: string;
  manifestSha256: string;
  markdownSha256: string;
  docxSha256: string;
  verificationReportSha256: string;
  sha256: string;
  chapterCount: number;
  artifactCount: number;
  totalWords: number;
  status: string;
  createdAt: string;
}

/* Care: health, diagnostics, backups, progress, activity ---------------------------- */

export interface ProjectHealthCheckRecord {
  checkId: string;
  category: string;
  status: string;
  message: string;
  path: null;
  sourceId: null;
  artifactId: null;
  remediation: string | null;
}

export interface ProjectHealthWorkspaceRecord {
  overallStatus: string;
  checkCount: number;
  passedCount: number;
  warningCount: number;
  failedCount: number;
  staleArtifactCount: number;
  missingArtifactCount: number;
  restrictedSourceCount: number;
  latestBackupAt: string | null;
  checks: ProjectHealthCheckRecord[];
  updatedAt: string;
}

export interface DiagnosticPackageRecord {
  packageId: string;
  projectId: string;
  packagePath: string;
  sha256: string;
  eventCount: number;
  integrityIssueCount: number;
  createdAt: string;
}

export interface DiagnosticWorkspaceRecord {
  policy: {
    userInitiated: true;
    containsFullManuscript: false;
    containsFullSources: false;
    containsProviderCredentials: false;
    containsPaymentData: false;
  };
  events: {
    eventId: string;
    projectId: string;
    severity: string;
    component: string;
    code: string;
    message: string;
    payload: JsonValue;
    createdAt: string;
  }[];
  integrityChecks: { code: string; status: string; message: string }[];
  latestPackage: DiagnosticPackageRecord | null;
  updatedAt: string;
}

export interface ProjectBackupRecord {
  backupId: string;
  projectId: string;
  packagePath: string;
  sha256: string;
  fileCount: number;
  totalBytes: number;
  status: string;
  createdAt: string;
}

export interface ChapterProgressItemRecord {
  chapterId: string;
  title: string;
  targetWords: number;
  currentWords: number;
  wordProgress: number;
  stageStatus: string;
  sectionCount: number;
  completedSectionCount: number;
  runningSectionCount: number;
  blockedSectionCount: number;
  staleSectionCount: number;
  artifactCount: number;
  staleArtifactCount: number;
  sourceCount: number;
  openIssueCount: number;
  blockingIssueCount: number;
  lastActivityAt: string | null;
  nextAction: string;
  status: string;
}

export interface ChapterProgressWorkspaceRecord {
  chapterCount: number;
  completedChapterCount: number;
  activeChapterCount: number;
  blockedChapterCount: number;
  staleChapterCount: number;
  totalTargetWords: number;
  totalCurrentWords: number;
  overallWordProgress: number;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  chapters: ChapterProgressItemRecord[];
  updatedAt: string;
}

export interface ProjectActivityItemRecord {
  activityId: string;
  activityType: string;
  severity: string;
  title: string;
  message: string;
  occurredAt: string;
  agentId: string | null;
  eventId: string | null;
  taskId: string | null;
  artifactId: string | null;
  sourceId: string | null;
  packagePath: string | null;
  locator: string | null;
}

export interface ProjectActivityWorkspaceRecord {
  itemCount: number;
  agentEventCount: number;
  diagnosticCount: number;
  backupCount: number;
  deliveryCount: number;
  citationExportCount: number;
  sourcePolicyAuditCount: number;
  warningCount: number;
  errorCount: number;
  containsRawPayload: false;
  containsProviderCredentials: false;
  containsFullManuscript: false;
  containsFullSources: false;
  items: ProjectActivityItemRecord[];
  updatedAt: string;
}

/* Tasks ------------------------------------------------------------------------- */

export interface StaleRemediationItemRecord {
  remediationId: string;
  artifactId: string;
  artifactType: string;
  artifactPath: string;
  artifactVersion: number;
  chapterId: string | null;
  chapterTitle: string | null;
  sectionId: string | null;
  sectionTitle: string | null;
  sourceIds: string[];
  staleReasons: string[];
  propagationPath: string[];
  latestTaskId: string | null;
  retryTaskId: string | null;
  canRerunSection: boolean;
  status: string;
  nextAction: string;
  updatedAt: string;
}

export interface StaleRemediationWorkspaceRecord {
  itemCount: number;
  staleArtifactCount: number;
  staleSectionCount: number;
  retryCreatedCount: number;
  blockedCount: number;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  items: StaleRemediationItemRecord[];
  updatedAt: string;
}

export interface RetryStaleSectionResultRecord {
  sectionId: string;
  originalTaskId: string | null;
  retryTaskId: string;
  status: string;
  idempotencyKey: string;
}

export interface TaskExecutionItemRecord {
  taskId: string;
  stage: string;
  agentRole: string;
  status: string;
  sectionId: string | null;
  retryOfTaskId: string | null;
  requiresArtifact: boolean;
  outputArtifactCount: number;
  canRun: boolean;
  canPause: boolean;
  canResume: boolean;
  canCancel: boolean;
  nextAction: string;
  errorCode: string | null;
  updatedAt: string;
}

export interface TaskExecutionWorkspaceRecord {
  projectId: string;
  itemCount: number;
  queuedCount: number;
  runningCount: number;
  pausedCount: number;
  recoverableCount: number;
  failedCount: number;
  staleCount: number;
  completedCount: number;
  retryLinkCount: number;
  nextRunnableTaskId: string | null;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  items: TaskExecutionItemRecord[];
  updatedAt: string;
}

export interface TaskRunResultRecord {
  status: string;
  taskId: string | null;
  requiresArtifact: boolean;
  message: string;
}

export interface TaskControlResultRecord {
  taskId: string;
  status: string;
}

export interface TaskRecoverResultRecord {
  recoveredTaskIds: string[];
  recoveredCount: number;
}

export interface TaskArtifactSubmissionItemRecord {
  taskId: string;
  stage: string;
  agentRole: string;
  status: string;
  sectionId: string | null;
  artifactType: string;
  suggestedRelativePath: string;
  outputArtifactCount: number;
  canSubmit: boolean;
  completionBlockedReason: string | null;
  updatedAt: string;
}

export interface TaskArtifactSubmissionWorkspaceRecord {
  projectId: string;
  itemCount: number;
  readyToSubmitCount: number;
  blockedCount: number;
  submittedCount: number;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  items: TaskArtifactSubmissionItemRecord[];
  updatedAt: string;
}

export interface SubmitTaskArtifactResultRecord {
  taskId: string;
  artifactId: string;
  versionId: string;
  versionNo: number;
  sha256: string;
  wordCount: number;
  taskStatus: string;
  completed: boolean;
}

export interface TaskAttemptAuditItemRecord {
  attemptId: string;
  taskId: string;
  action: string;
  status: string;
  agentRole: string;
  stage: string;
  sectionId: string | null;
  artifactId: string | null;
  artifactVersionId: string | null;
  retryOfTaskId: string | null;
  idempotencyKey: string | null;
  errorCode: string | null;
  message: string;
  startedAt: string;
  finishedAt: string | null;
  durationMs: number | null;
}

export interface TaskAttemptAuditWorkspaceRecord {
  projectId: string;
  attemptCount: number;
  runningCount: number;
  succeededCount: number;
  failedCount: number;
  cancelledCount: number;
  artifactLinkedCount: number;
  retryLinkedCount: number;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  items: TaskAttemptAuditItemRecord[];
  updatedAt: string;
}

/** A command the page may send to act on a piece of advice. */
export interface TaskRecoveryAdviceCommandRecord {
  command: string;
  payload: JsonValue;
  label: string;
}

export interface TaskRecoveryAdviceItemRecord {
  adviceId: string;
  issueType: string;
  severity: string;
  taskId: string | null;
  agentRole: string | null;
  stage: string | null;
  sectionId: string | null;
  artifactId: string | null;
  blockingStage: string | null;
  summary: string;
  evidence: string[];
  recommendedAction: string;
  canAutoHandle: boolean;
  command: TaskRecoveryAdviceCommandRecord | null;
  updatedAt: string;
}

export interface TaskRecoveryAdviceWorkspaceRecord {
  projectId: string;
  adviceCount: number;
  criticalCount: number;
  warningCount: number;
  autoHandleCount: number;
  blockedTaskCount: number;
  containsFullManuscript: false;
  containsProviderCredentials: false;
  items: TaskRecoveryAdviceItemRecord[];
  updatedAt: string;
}

/** The answer of the commands that only change the simulation's state. */
export interface SimulationStatusRecord {
  status: string;
}
