// Checks of the workspaces the view takes from the engine whole. Each is a
// table of field checks typed against the view's own record, so the view and
// its check cannot drift apart: a key the view renames, adds or lets be null
// fails to compile here until its check says the same. At run time an answer
// whose key is missing or renamed, or holds null or a value of another kind
// where the view does not allow it, fails its check; the loader then leaves
// that workspace out, as it does when the read itself fails.
//
// The checks go down into every item of every list, yet copy nothing: a
// workspace that passes is the answer's own object.

import type { AgentRole, WorkflowStage } from '@folioxen/contracts';
import type {
  ChapterProgressItemView,
  ChapterProgressWorkspaceView,
  CitationEntryView,
  CitationExportFileView,
  CitationWorkspaceView,
  DiagnosticEventView,
  DiagnosticIntegrityCheckView,
  DiagnosticPackageView,
  DiagnosticPolicyView,
  DiagnosticWorkspaceView,
  PrivacyPolicyWorkspaceView,
  PrivacySourceView,
  ProjectActivityItemView,
  ProjectActivityWorkspaceView,
  ProjectHealthCheckView,
  ProjectHealthWorkspaceView,
  ProjectSettingsValidationIssue,
  ProjectSettingsWorkspaceView,
  SourceArtifactLinkView,
  SourceClaimLinkView,
  SourceCoverageItemView,
  SourceCoverageWorkspaceView,
  SourcePolicyAuditEntryView,
  StaleRemediationItemView,
  StaleRemediationWorkspaceView,
  TaskArtifactSubmissionItemView,
  TaskArtifactSubmissionWorkspaceView,
  TaskAttemptAuditItemView,
  TaskAttemptAuditWorkspaceView,
  TaskExecutionItemView,
  TaskExecutionWorkspaceView,
  TaskRecoveryAdviceCommand,
  TaskRecoveryAdviceItemView,
  TaskRecoveryAdviceWorkspaceView,
} from '@folioxen/application';
import {
  aCount,
  aFlag,
  aJsonObject,
  aListOf,
  aText,
  aWord,
  exactly,
  nullOr,
  recordOf,
} from './answerDecoders.ts';

const texts = aListOf(aText);
const nullText = nullOr(aText);
const nullCount = nullOr(aCount);

/* Settings ------------------------------------------------------------------------ */

export const decodeProjectSettings = recordOf<ProjectSettingsWorkspaceView>({
  projectId: aText,
  name: aText,
  projectType: aWord(),
  rootPath: aText,
  workflowVersion: aText,
  createdAt: aText,
  updatedAt: aText,
  targetWords: nullCount,
  timeBoundary: nullText,
  collaborationEnabled: aFlag,
  localOnly: aFlag,
  editableFields: aListOf(aWord()),
  validationIssues: aListOf(recordOf<ProjectSettingsValidationIssue>({ field: aWord(), message: aText })),
});

/* Sources, privacy and citations ------------------------------------------------------ */

export const decodePrivacyPolicy = recordOf<PrivacyPolicyWorkspaceView>({
  sources: aListOf(
    recordOf<PrivacySourceView>({
      sourceId: aText,
      title: nullText,
      managedPath: aText,
      originalPath: nullText,
      fileType: aWord(),
      sha256: aText,
      parseStatus: aText,
      sendPolicy: aWord(),
      sizeBytes: nullCount,
      modifiedAt: nullText,
      chunkCount: aCount,
      updatedAt: aText,
    }),
  ),
  auditEntries: aListOf(
    recordOf<SourcePolicyAuditEntryView>({
      auditId: aText,
      sourceId: aText,
      oldPolicy: aWord(),
      newPolicy: aWord(),
      reason: nullText,
      createdAt: aText,
    }),
  ),
  totalSourceCount: aCount,
  allowSendCount: aCount,
  denySendCount: aCount,
  localOnlyCount: aCount,
  sendRestrictedCount: aCount,
  defaultPolicy: exactly('local_only'),
  providerCredentialInClient: aFlag,
  fullSourceInDiagnostics: aFlag,
  updatedAt: aText,
});

export const decodeSourceCoverage = recordOf<SourceCoverageWorkspaceView>({
  totalSourceCount: aCount,
  coveredSourceCount: aCount,
  unusedSourceCount: aCount,
  staleSourceCount: aCount,
  parseFailedSourceCount: aCount,
  restrictedSourceCount: aCount,
  totalArtifactLinks: aCount,
  totalClaimLinks: aCount,
  containsFullSourceText: exactly(false),
  containsProviderCredentials: exactly(false),
  sources: aListOf(
    recordOf<SourceCoverageItemView>({
      sourceId: aText,
      title: nullText,
      fileType: aWord(),
      managedPath: aText,
      originalPath: nullText,
      sha256: aText,
      sizeBytes: nullCount,
      modifiedAt: nullText,
      sendPolicy: aWord(),
      parseStatus: aText,
      chunkCount: aCount,
      artifactCount: aCount,
      claimCount: aCount,
      staleArtifactCount: aCount,
      status: aWord(),
      staleReasons: texts,
      rebuildRecommended: aFlag,
      updatedAt: aText,
      artifacts: aListOf(
        recordOf<SourceArtifactLinkView>({
          artifactId: aText,
          artifactType: aText,
          chapterId: nullText,
          sectionId: nullText,
          path: aText,
          stale: aFlag,
          staleReason: nullText,
        }),
      ),
      claims: aListOf(
        recordOf<SourceClaimLinkView>({
          claimId: aText,
          chunkId: aText,
          chapterId: nullText,
          status: aWord(),
          supportType: aWord(),
          locator: nullText,
        }),
      ),
    }),
  ),
  updatedAt: aText,
});

export const decodeCitations = recordOf<CitationWorkspaceView>({
  entries: aListOf(
    recordOf<CitationEntryView>({
      citationId: aText,
      claimId: aText,
      chapterId: nullText,
      claimStatus: aWord(),
      claimText: aText,
      allowedExpression: nullText,
      sourceId: aText,
      sourceTitle: nullText,
      sourcePath: nullText,
      sourceSha256: aText,
      chunkId: aText,
      supportType: aWord(),
      locator: nullText,
      riskLevel: aWord(),
    }),
  ),
  claimCount: aCount,
  sourceCount: aCount,
  pendingClaimCount: aCount,
  unsupportedClaimCount: aCount,
  exportReady: aFlag,
  formats: aListOf(aWord()),
  files: aListOf(recordOf<CitationExportFileView>({ format: aWord(), path: aText, sha256: aText })),
  latestExportPath: nullText,
  updatedAt: aText,
});

/* Health, diagnostics, progress and activity ---------------------------------------------- */

export const decodeProjectHealth = recordOf<ProjectHealthWorkspaceView>({
  overallStatus: aWord(),
  checkCount: aCount,
  passedCount: aCount,
  warningCount: aCount,
  failedCount: aCount,
  staleArtifactCount: aCount,
  missingArtifactCount: aCount,
  restrictedSourceCount: aCount,
  latestBackupAt: nullText,
  checks: aListOf(
    recordOf<ProjectHealthCheckView>({
      checkId: aText,
      category: aWord(),
      status: aWord(),
      message: aText,
      remediation: nullText,
    }),
  ),
  updatedAt: aText,
});

export const decodeDiagnostics = recordOf<DiagnosticWorkspaceView>({
  policy: recordOf<DiagnosticPolicyView>({
    userInitiated: aFlag,
    containsFullManuscript: aFlag,
    containsFullSources: aFlag,
    containsProviderCredentials: aFlag,
    containsPaymentData: aFlag,
  }),
  events: aListOf(
    recordOf<DiagnosticEventView>({
      eventId: aText,
      severity: aWord(),
      component: aText,
      code: aText,
      message: aText,
      createdAt: aText,
    }),
  ),
  integrityChecks: aListOf(recordOf<DiagnosticIntegrityCheckView>({ code: aText, status: aWord(), message: aText })),
  latestPackage: nullOr(
    recordOf<DiagnosticPackageView>({
      packageId: aText,
      packagePath: aText,
      sha256: aText,
      eventCount: aCount,
      integrityIssueCount: aCount,
      createdAt: aText,
    }),
  ),
  updatedAt: aText,
});

export const decodeChapterProgress = recordOf<ChapterProgressWorkspaceView>({
  chapterCount: aCount,
  completedChapterCount: aCount,
  activeChapterCount: aCount,
  blockedChapterCount: aCount,
  staleChapterCount: aCount,
  totalTargetWords: aCount,
  totalCurrentWords: aCount,
  overallWordProgress: aCount,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  chapters: aListOf(
    recordOf<ChapterProgressItemView>({
      chapterId: aText,
      title: aText,
      targetWords: aCount,
      currentWords: aCount,
      wordProgress: aCount,
      stageStatus: aText,
      sectionCount: aCount,
      completedSectionCount: aCount,
      runningSectionCount: aCount,
      blockedSectionCount: aCount,
      staleSectionCount: aCount,
      artifactCount: aCount,
      staleArtifactCount: aCount,
      sourceCount: aCount,
      openIssueCount: aCount,
      blockingIssueCount: aCount,
      lastActivityAt: nullText,
      nextAction: aText,
      status: aWord(),
    }),
  ),
  updatedAt: aText,
});

export const decodeProjectActivity = recordOf<ProjectActivityWorkspaceView>({
  itemCount: aCount,
  agentEventCount: aCount,
  diagnosticCount: aCount,
  backupCount: aCount,
  deliveryCount: aCount,
  citationExportCount: aCount,
  sourcePolicyAuditCount: aCount,
  warningCount: aCount,
  errorCount: aCount,
  containsRawPayload: exactly(false),
  containsProviderCredentials: exactly(false),
  containsFullManuscript: exactly(false),
  containsFullSources: exactly(false),
  items: aListOf(
    recordOf<ProjectActivityItemView>({
      activityId: aText,
      activityType: aWord(),
      severity: aWord(),
      title: aText,
      message: aText,
      occurredAt: aText,
      agentId: nullOr(aWord<AgentRole>()),
      eventId: nullText,
      taskId: nullText,
      artifactId: nullText,
      sourceId: nullText,
      packagePath: nullText,
      locator: nullText,
    }),
  ),
  updatedAt: aText,
});

/* Tasks -------------------------------------------------------------------------- */

export const decodeStaleRemediation = recordOf<StaleRemediationWorkspaceView>({
  itemCount: aCount,
  staleArtifactCount: aCount,
  staleSectionCount: aCount,
  retryCreatedCount: aCount,
  blockedCount: aCount,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  items: aListOf(
    recordOf<StaleRemediationItemView>({
      remediationId: aText,
      artifactId: aText,
      artifactType: aText,
      artifactPath: aText,
      artifactVersion: aCount,
      chapterId: nullText,
      chapterTitle: nullText,
      sectionId: nullText,
      sectionTitle: nullText,
      sourceIds: texts,
      staleReasons: texts,
      propagationPath: texts,
      latestTaskId: nullText,
      retryTaskId: nullText,
      canRerunSection: aFlag,
      status: aWord(),
      nextAction: aText,
      updatedAt: aText,
    }),
  ),
  updatedAt: aText,
});

export const decodeTaskExecution = recordOf<TaskExecutionWorkspaceView>({
  projectId: aText,
  itemCount: aCount,
  queuedCount: aCount,
  runningCount: aCount,
  pausedCount: aCount,
  recoverableCount: aCount,
  failedCount: aCount,
  staleCount: aCount,
  completedCount: aCount,
  retryLinkCount: aCount,
  nextRunnableTaskId: nullText,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  items: aListOf(
    recordOf<TaskExecutionItemView>({
      taskId: aText,
      stage: aWord(),
      agentRole: aWord(),
      status: aWord(),
      sectionId: nullText,
      retryOfTaskId: nullText,
      requiresArtifact: aFlag,
      outputArtifactCount: aCount,
      canRun: aFlag,
      canPause: aFlag,
      canResume: aFlag,
      canCancel: aFlag,
      nextAction: aText,
      errorCode: nullText,
      updatedAt: aText,
    }),
  ),
  updatedAt: aText,
});

export const decodeTaskArtifactSubmission = recordOf<TaskArtifactSubmissionWorkspaceView>({
  projectId: aText,
  itemCount: aCount,
  readyToSubmitCount: aCount,
  blockedCount: aCount,
  submittedCount: aCount,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  items: aListOf(
    recordOf<TaskArtifactSubmissionItemView>({
      taskId: aText,
      stage: aWord(),
      agentRole: aWord(),
      status: aWord(),
      sectionId: nullText,
      artifactType: aText,
      suggestedRelativePath: aText,
      outputArtifactCount: aCount,
      canSubmit: aFlag,
      completionBlockedReason: nullText,
      updatedAt: aText,
    }),
  ),
  updatedAt: aText,
});

export const decodeTaskAttemptAudit = recordOf<TaskAttemptAuditWorkspaceView>({
  projectId: aText,
  attemptCount: aCount,
  runningCount: aCount,
  succeededCount: aCount,
  failedCount: aCount,
  cancelledCount: aCount,
  artifactLinkedCount: aCount,
  retryLinkedCount: aCount,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  items: aListOf(
    recordOf<TaskAttemptAuditItemView>({
      attemptId: aText,
      taskId: aText,
      action: aWord(),
      status: aWord(),
      agentRole: aWord(),
      stage: aWord(),
      sectionId: nullText,
      artifactId: nullText,
      artifactVersionId: nullText,
      retryOfTaskId: nullText,
      idempotencyKey: nullText,
      errorCode: nullText,
      message: aText,
      startedAt: aText,
      finishedAt: nullText,
      durationMs: nullCount,
    }),
  ),
  updatedAt: aText,
});

export const decodeTaskRecoveryAdvice = recordOf<TaskRecoveryAdviceWorkspaceView>({
  projectId: aText,
  adviceCount: aCount,
  criticalCount: aCount,
  warningCount: aCount,
  autoHandleCount: aCount,
  blockedTaskCount: aCount,
  containsFullManuscript: exactly(false),
  containsProviderCredentials: exactly(false),
  items: aListOf(
    recordOf<TaskRecoveryAdviceItemView>({
      adviceId: aText,
      issueType: aWord(),
      severity: aWord(),
      taskId: nullText,
      agentRole: nullOr(aWord<AgentRole>()),
      stage: nullOr(aWord<WorkflowStage>()),
      sectionId: nullText,
      artifactId: nullText,
      blockingStage: aWord(),
      summary: aText,
      evidence: texts,
      recommendedAction: aText,
      canAutoHandle: aFlag,
      command: nullOr(recordOf<TaskRecoveryAdviceCommand>({ command: aWord(), label: aText, payload: aJsonObject })),
      updatedAt: aText,
    }),
  ),
  updatedAt: aText,
});
