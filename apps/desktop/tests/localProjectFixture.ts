// The engine's answers for one small project: two chapters, the first section
// without an artifact and the second chapter's section naming one at version 2,
// one stale artifact, a handful of events (two of them malformed) and a board
// with one open issue.

import type { Handler } from './fakeBridge.ts';

export const PROJECT = '/books/river';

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
    get_project_settings_workspace: () => ({ projectId: 'p-river', name: '河流史', projectType: 'history_book' }),
    get_privacy_policy_workspace: () => ({ sources: [] }),
    get_project_health_workspace: () => ({ updatedAt: '2026-07-10T00:00:00Z' }),
    get_diagnostic_workspace: () => ({ updatedAt: '' }),
    get_chapter_progress_workspace: () => ({ chapters: [] }),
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
    get_project_activity_workspace: () => ({ items: [] }),
    get_source_coverage_workspace: () => ({ items: [] }),
    get_stale_remediation_workspace: () => ({ items: [] }),
    get_task_execution_workspace: () => ({ tasks: [] }),
    get_task_artifact_submission_workspace: () => ({ items: [] }),
    get_task_attempt_audit_workspace: () => ({ items: [] }),
    get_task_recovery_advice_workspace: () => ({ items: [] }),
    get_fact_check_board: () => ({
      claims: [{ claimId: 'f1', updatedAt: '2026-07-09T00:00:00Z' }, { claimId: 'f2', updatedAt: '2026-07-12T00:00:00Z' }],
      pendingCount: 1, verifiedCount: 1, disputedCount: 0, rejectedCount: 0, highRiskPendingCount: 0, sourceBoundCount: 2,
    }),
    get_citation_workspace: () => ({ entries: [] }),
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
