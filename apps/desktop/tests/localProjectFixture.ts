// The engine's answers for one small project: two chapters, the first section
// without an artifact and the second chapter's section naming one at version 2,
// one stale artifact, a handful of events (two of them malformed) and a board
// with one open issue. The workspaces the view takes whole are the engine's
// records key for key, null where the engine writes null, with an item in
// each of their lists (the settings' validation issues aside).

import type { Handler } from './fakeBridge.ts';

export const PROJECT = '/books/river';

/** The reads of a load's batch without which there is no view, in the order they are sent. */
export const REQUIRED_READS = [
  ['get_project_overview'], ['list_agent_events'], ['get_agent_cards'], ['get_workflow_stages'],
  ['list_chapters'], ['list_sections'], ['list_artifacts'], ['get_quality_gates'], ['get_quality_issue_board'],
] as const;

/** The reads of a load's batch whose failure only leaves a workspace out, with their payloads, in order. */
export const OPTIONAL_READS = [
  ['get_project_settings_workspace'], ['get_privacy_policy_workspace'], ['get_project_health_workspace'],
  ['get_diagnostic_workspace'], ['get_chapter_progress_workspace'], ['get_delivery_readiness', { chapterIds: [] }],
  ['list_delivery_packages'], ['list_project_backups'], ['get_project_activity_workspace', { limit: 100 }],
  ['get_source_coverage_workspace'], ['get_stale_remediation_workspace'], ['get_task_execution_workspace'],
  ['get_task_artifact_submission_workspace'], ['get_task_attempt_audit_workspace'],
  ['get_task_recovery_advice_workspace'], ['get_fact_check_board'], ['get_citation_workspace'],
] as const;

const event = (eventId: string, fields: Record<string, unknown>) => ({
  eventId,
  projectId: 'p-river',
  agentId: 'write_agent',
  eventType: 'agent.started',
  message: `event ${eventId}`,
  occurredAt: '2026-07-11T09:00:00Z',
  taskId: null,
  chapterId: null,
  sectionId: null,
  artifactId: null,
  sourceId: null,
  stage: null,
  completedUnits: null,
  totalUnits: null,
  issueDelta: null,
  chargedPointsDelta: null,
  payload: {},
  ...fields,
});

export const EVENTS = [
  event('e3', { occurredAt: '2026-07-11T09:03:00Z', eventType: 'gate.failed', sectionId: 's2', taskId: 't-section' }),
  event('e1', { occurredAt: '2026-07-11T09:01:00Z', artifactId: 'a-draft', stage: 'revision', chapterId: 'c2', sourceId: 'src-1', taskId: 't-artifact' }),
  event('e2', { occurredAt: '2026-07-11T09:02:00Z', agentId: 'ghost_agent' }),
  event('e4', { occurredAt: '2026-07-11T09:04:00Z', eventType: 'task.unknown' }),
  event('e1', { occurredAt: '2026-07-11T09:05:00Z', message: 'a repeat of e1' }),
];

const UPDATED = '2026-07-11T12:00:00Z';
const NO_CONTENT = { containsFullManuscript: false, containsProviderCredentials: false } as const;

/** The engine's records of the workspaces the view takes whole, by the command that reads each. */
export const WHOLE_WORKSPACE_RECORDS = {
  get_project_settings_workspace: {
    collaborationEnabled: false, createdAt: '2026-07-01T00:00:00Z', editableFields: ['name', 'projectType', 'targetWords', 'timeBoundary'],
    localOnly: true, name: '河流史', projectId: 'p-river', projectType: 'history_book', rootPath: PROJECT, targetWords: null,
    timeBoundary: null, updatedAt: '2026-07-02T00:00:00Z', validationIssues: [],
    workflowVersion: '2026-07-10.mvp',
  },
  get_privacy_policy_workspace: {
    allowSendCount: 0, auditEntries: [{ auditId: 'au1', createdAt: UPDATED, newPolicy: 'deny_send', oldPolicy: 'local_only', reason: null, sourceId: 'src-1' }],
    defaultPolicy: 'local_only', denySendCount: 1, fullSourceInDiagnostics: false, localOnlyCount: 0, providerCredentialInClient: false,
    sendRestrictedCount: 1, totalSourceCount: 1, updatedAt: UPDATED,
    sources: [{
      chunkCount: 2, fileType: 'markdown', managedPath: 'sources/src-1/note.md', modifiedAt: null, originalPath: null, parseStatus: 'parsed',
      sendPolicy: 'deny_send', sha256: 'src-hash', sizeBytes: null, sourceId: 'src-1', title: null, updatedAt: UPDATED,
    }],
  },
  get_project_health_workspace: {
    checkCount: 1, failedCount: 0, latestBackupAt: null, missingArtifactCount: 0, overallStatus: 'warning', passedCount: 0,
    restrictedSourceCount: 1, staleArtifactCount: 1, updatedAt: '2026-07-10T00:00:00Z', warningCount: 1,
    checks: [{
      artifactId: null, category: 'delivery', checkId: 'delivery-readiness', message: '交付仍有阻塞项或待完成章节。', path: null,
      remediation: null, sourceId: null, status: 'warning',
    }],
  },
  get_diagnostic_workspace: {
    events: [{ code: 'E1', component: 'store', createdAt: UPDATED, eventId: 'd1', message: 'm', payload: {}, projectId: 'p-river', severity: 'warning' }],
    integrityChecks: [{ code: 'PROJECT_MANIFEST_PRESENT', message: '项目清单文件存在性检查。', status: 'passed' }],
    latestPackage: null,
    policy: { containsFullManuscript: false, containsFullSources: false, containsPaymentData: false, containsProviderCredentials: false, userInitiated: true },
    updatedAt: '',
  },
  get_chapter_progress_workspace: {
    ...NO_CONTENT, activeChapterCount: 1, blockedChapterCount: 0, chapterCount: 1, completedChapterCount: 0, overallWordProgress: 0.3,
    staleChapterCount: 0, totalCurrentWords: 1200, totalTargetWords: 4000, updatedAt: UPDATED,
    chapters: [{
      artifactCount: 1, blockedSectionCount: 0, blockingIssueCount: 0, chapterId: 'c2', completedSectionCount: 0, currentWords: 1200,
      lastActivityAt: null, nextAction: '继续写作', openIssueCount: 0, runningSectionCount: 1, sectionCount: 1, sourceCount: 1,
      stageStatus: 'drafting', staleArtifactCount: 0, staleSectionCount: 0, status: 'in_progress', targetWords: 4000, title: '下游', wordProgress: 0.3,
    }],
  },
  get_project_activity_workspace: {
    agentEventCount: 1, backupCount: 0, citationExportCount: 0, containsFullManuscript: false, containsFullSources: false,
    containsProviderCredentials: false, containsRawPayload: false, deliveryCount: 0, diagnosticCount: 0, errorCount: 0, itemCount: 1,
    sourcePolicyAuditCount: 0, updatedAt: UPDATED, warningCount: 0,
    items: [{
      activityId: 'agent_event:e1', activityType: 'agent_event', agentId: null, artifactId: null, eventId: 'e1', locator: null,
      message: 'event e1', occurredAt: UPDATED, packagePath: null, severity: 'info', sourceId: null, taskId: null, title: 'agent.started',
    }],
  },
  get_source_coverage_workspace: {
    containsFullSourceText: false, containsProviderCredentials: false, coveredSourceCount: 1, parseFailedSourceCount: 0,
    restrictedSourceCount: 1, staleSourceCount: 0, totalArtifactLinks: 1, totalClaimLinks: 1, totalSourceCount: 1, unusedSourceCount: 0,
    updatedAt: UPDATED,
    sources: [{
      artifactCount: 1, chunkCount: 2, claimCount: 1, fileType: 'markdown', managedPath: 'sources/src-1/note.md', modifiedAt: null,
      originalPath: null, parseStatus: 'parsed', rebuildRecommended: false, sendPolicy: 'deny_send', sha256: 'src-hash', sizeBytes: null,
      sourceId: 'src-1', staleArtifactCount: 0, staleReasons: [], status: 'covered', title: null, updatedAt: UPDATED,
      artifacts: [{ artifactId: 'a-draft', artifactType: 'body', chapterId: null, path: 'artifacts/ch2/draft.md', sectionId: null, stale: false, staleReason: null }],
      claims: [{ chapterId: null, chunkId: 'k1', claimId: 'f1', locator: null, status: 'pending', supportType: 'supports' }],
    }],
  },
  get_stale_remediation_workspace: {
    ...NO_CONTENT, blockedCount: 0, itemCount: 1, retryCreatedCount: 0, staleArtifactCount: 1, staleSectionCount: 0, updatedAt: UPDATED,
    items: [{
      artifactId: 'a-review', artifactPath: '', artifactType: 'chapter_final_review', artifactVersion: 1, canRerunSection: false,
      chapterId: null, chapterTitle: null, latestTaskId: null, nextAction: '人工确认', propagationPath: ['src-1', 'a-review'],
      remediationId: 'rm1', retryTaskId: null, sectionId: null, sectionTitle: null, sourceIds: ['src-1'], staleReasons: ['source_changed:src-1'],
      status: 'needs_rerun', updatedAt: UPDATED,
    }],
  },
  get_task_execution_workspace: {
    ...NO_CONTENT, completedCount: 0, failedCount: 0, itemCount: 1, nextRunnableTaskId: null, pausedCount: 0, projectId: 'p-river',
    queuedCount: 0, recoverableCount: 0, retryLinkCount: 0, runningCount: 1, staleCount: 0, updatedAt: UPDATED,
    items: [{
      agentRole: 'write_agent', canCancel: true, canPause: true, canResume: false, canRun: false, errorCode: null, nextAction: '等待产物',
      outputArtifactCount: 0, requiresArtifact: true, retryOfTaskId: null, sectionId: null, stage: 'draft', status: 'running',
      taskId: 't-section', updatedAt: UPDATED,
    }],
  },
  get_task_artifact_submission_workspace: {
    ...NO_CONTENT, blockedCount: 0, itemCount: 1, projectId: 'p-river', readyToSubmitCount: 1, submittedCount: 0, updatedAt: UPDATED,
    items: [{
      agentRole: 'write_agent', artifactType: 'body', canSubmit: true, completionBlockedReason: null, outputArtifactCount: 0,
      sectionId: null, stage: 'draft', status: 'running', suggestedRelativePath: 'artifacts/ch2/draft.md', taskId: 't-section',
      updatedAt: UPDATED,
    }],
  },
  get_task_attempt_audit_workspace: {
    ...NO_CONTENT, artifactLinkedCount: 0, attemptCount: 1, cancelledCount: 0, failedCount: 0, projectId: 'p-river',
    retryLinkedCount: 0, runningCount: 1, succeededCount: 0, updatedAt: UPDATED,
    items: [{
      action: 'start_task', agentRole: 'write_agent', artifactId: null, artifactVersionId: null, attemptId: 'at1', durationMs: null,
      errorCode: null, finishedAt: null, idempotencyKey: null, message: '开始执行', retryOfTaskId: null, sectionId: null,
      stage: 'draft', startedAt: UPDATED, status: 'running', taskId: 't-section',
    }],
  },
  get_task_recovery_advice_workspace: {
    ...NO_CONTENT, adviceCount: 1, autoHandleCount: 0, blockedTaskCount: 0, criticalCount: 0, projectId: 'p-river', updatedAt: UPDATED,
    warningCount: 1,
    items: [{
      adviceId: 'ad1', agentRole: null, artifactId: null, blockingStage: 'draft', canAutoHandle: false, command: null,
      evidence: ['任务尚未提交产物'], issueType: 'waiting_for_artifact', recommendedAction: '检查任务', sectionId: null, severity: 'warning',
      stage: null, summary: '任务等待产物提交', taskId: null, updatedAt: UPDATED,
    }],
  },
  get_citation_workspace: {
    claimCount: 1, exportReady: false, files: [{ format: 'markdown', path: 'exports/c/citations.md', sha256: 'c-hash' }],
    formats: ['markdown'], latestExportPath: null, pendingClaimCount: 1, sourceCount: 1, unsupportedClaimCount: 0, updatedAt: UPDATED,
    entries: [{
      allowedExpression: null, chapterId: null, chunkId: 'k1', citationId: 'ct1', claimId: 'f1', claimStatus: 'pending', claimText: '长江 1950 年洪水',
      locator: null, riskLevel: 'medium', sourceId: 'src-1', sourcePath: null, sourceSha256: 'src-hash', sourceTitle: null, supportType: 'supports',
    }],
  },
} as const;

/** Each workspace read answering a fresh copy of its record. */
const WHOLE_WORKSPACE_ANSWERS: Partial<Record<string, Handler>> = Object.fromEntries(
  Object.entries(WHOLE_WORKSPACE_RECORDS).map(([command, record]) => [command, () => structuredClone(record)]),
);

export function engineAnswers(overrides: Partial<Record<string, Handler>> = {}): Partial<Record<string, Handler>> {
  return {
    get_project_overview: () => ({
      projectId: 'p-river',
      name: '河流史',
      projectType: 'history_book',
      currentStage: 'draft',
      currentWords: 1200,
      targetWords: 80000,
      completedTasks: 1,
      runningTasks: 1,
      waitingTasks: 0,
      issueCount: 3,
      staleArtifactCount: 1,
      simulatedChargedPoints: 0,
      sourceCount: 2,
    }),
    list_agent_events: () => EVENTS,
    get_agent_cards: () => [{ agentId: 'write_agent', displayName: '', status: 'paused', issueCount: null, simulatedChargedPoints: 4, updatedAt: '', currentTask: null }],
    get_workflow_stages: () => [{ stageId: 'project_planning', displayName: null, status: 'paused', ownerAgent: 'nobody', artifactCount: 7, issueCount: null, stale: null }],
    list_chapters: () => [
      { chapterId: 'c1', title: '源头', targetWords: 4000, currentWords: 0, status: 'planned' },
      { chapterId: 'c2', title: '下游', targetWords: 4000, currentWords: 1200, status: 'drafting' },
    ],
    list_sections: () => [
      { sectionId: 's1', chapterId: 'c1', heading: '雪线', status: '已完成', artifactId: null },
      { sectionId: 's2', chapterId: 'c2', heading: '入海口', status: 'running', artifactId: 'a-draft' },
      { sectionId: 's9', chapterId: 'c-gone', heading: '孤节', status: 'queued', artifactId: null },
    ],
    list_artifacts: () => [
      { artifactId: 'a-draft', artifactType: 'body', path: 'artifacts/ch2/draft.md', currentVersion: 2, sha256: 'abc', stale: false },
      { artifactId: 'a-review', artifactType: 'chapter_final_review', path: '', currentVersion: 1, sha256: null, stale: true },
    ],
    get_artifact_dependencies: (payload) => {
      const artifactId = (payload as { artifactId: string }).artifactId;
      return artifactId === 'a-review'
        ? { artifactId, sourceIds: ['src-1'], staleReasons: ['source_changed:src-1', 'manual:src-2'] }
        : { artifactId, sourceIds: [], staleReasons: [] };
    },
    get_quality_gates: () => [],
    get_quality_issue_board: () => ({
      totalIssues: 1,
      openIssues: 0,
      blockingIssues: 0,
      needsConfirmation: 0,
      resolvedIssues: 1,
      criticalIssues: 0,
      issues: [{ issueId: 'q1', sectionId: 's2', status: 'resolved' }],
    }),
    ...WHOLE_WORKSPACE_ANSWERS,
    get_delivery_readiness: () => ({ ready: true, selectedChapterCount: 2, artifactCount: 1, totalWords: 1200, chapters: [], issues: [] }),
    list_delivery_packages: () => [
      {
        packagePath: 'exports/d1/folioxen-delivery.zip', sha256: 'zip-hash', markdownPath: 'exports/d1/m.md', markdownSha256: 'md-hash',
        docxPath: 'exports/d1/m.docx', docxSha256: '', manifestPath: 'exports/d1/manifest.json', manifestSha256: 'mf-hash',
        verificationReportPath: '', verificationReportSha256: '', createdAt: '2026-07-11T10:00:00Z',
      },
      { packagePath: 'exports/older.zip', createdAt: '2026-07-01T10:00:00Z' },
    ],
    list_project_backups: () => [
      { backupId: 'b2', projectId: 'p-river', packagePath: 'backups/b2.zip', sha256: 'h2', fileCount: 9, totalBytes: 900, createdAt: '2026-07-11T11:00:00Z', status: 'verified' },
      { backupId: 'b1', projectId: 'p-river', packagePath: 'backups/b1.zip', sha256: 'h1', fileCount: 8, totalBytes: 800, createdAt: '2026-07-10T11:00:00Z', status: 'restored' },
    ],
    get_fact_check_board: () => ({
      claims: [{ claimId: 'f1', updatedAt: '2026-07-09T00:00:00Z' }, { claimId: 'f2', updatedAt: '2026-07-12T00:00:00Z' }],
      pendingCount: 1, verifiedCount: 1, disputedCount: 0, rejectedCount: 0, highRiskPendingCount: 0, sourceBoundCount: 2,
    }),
    get_editor_document: () => ({
      artifactId: 'a-draft', artifactType: 'body', path: 'artifacts/ch2/draft.md', currentVersionNo: 2, versionId: 'v2',
      sha256: 'abc', wordCount: 6, content: '入海口\n潮水', updatedAt: '2026-07-11T09:00:00Z',
      lockedBlocks: [{ blockId: 'k1', artifactId: 'a-draft', blockAnchor: 'p1', textHash: 'th', status: 'pending', riskLabel: '', createdAt: 't' }],
      saveRecoveryDrafts: [{ recoveryId: 'r1', artifactId: 'a-draft', baseVersionNo: 1, currentVersionNo: 2, draftPath: 'recovery/editor/r1.md', contentSha256: 'x', wordCount: 2, reason: 'disk_full', message: 'm', failedAt: 't', canRetry: true }],
    }),
    list_artifact_versions: () => [
      { artifactId: 'a-draft', versionId: 'v1', versionNo: 1, sha256: 'h1', wordCount: 3, createdByTaskId: null, createdAt: 't1', snapshotPath: 'versions/a-draft/0001.md' },
      { artifactId: 'a-draft', versionId: 'v2', versionNo: 2, sha256: 'h2', wordCount: 6, createdByTaskId: 't-artifact', createdAt: 't2', snapshotPath: '' },
    ],
    diff_artifact_versions: () => [
      { kind: 'unchanged', content: '入海口', oldLineNo: 1, newLineNo: 1 },
      { kind: 'added', content: '潮水', oldLineNo: null, newLineNo: 2 },
      { kind: 'moved', content: '?', oldLineNo: null, newLineNo: null },
    ],
    ...overrides,
  };
}
