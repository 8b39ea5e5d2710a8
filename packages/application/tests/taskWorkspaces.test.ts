import { describe, expect, it } from 'vitest';
import type { TaskStatus } from '@folioxen/contracts';
import {
  buildEmptyWorkbenchView,
  buildTaskArtifactSubmissionWorkspace,
  buildTaskAttemptAuditWorkspace,
  buildTaskExecutionWorkspace,
  buildTaskRecoveryAdviceWorkspace,
  buildTaskSchedulerSnapshot,
  type AgentEvent,
  type QualityGateView,
  type ScheduledTask,
  type StaleRemediationWorkspaceView,
} from '../src/index.ts';

function task(taskId: string, status: TaskStatus, fields: Partial<ScheduledTask> = {}): ScheduledTask {
  return {
    taskId,
    projectId: 'project-1',
    chapterId: 'chapter-1',
    stage: 'draft',
    agentRole: 'write_agent',
    status,
    idempotencyKey: `${taskId}:key`,
    inputArtifactIds: [],
    allowedSourceIds: [],
    forbiddenSourceIds: [],
    outputContract: {},
    units: [],
    estimatedPoints: 20,
    chargedPoints: 0,
    createdAt: '2026-07-11T08:00:00Z',
    ...fields,
  };
}

const REQUIRES_DRAFT = { requiresArtifact: true, artifactType: 'draft' };
const OUTPUT_UNIT = [
  { unitId: 'u-1', taskId: 't', unitType: 'section', unitOrder: 1, label: 's', status: 'artifact_written' as const, artifactVersionId: 'v-1' },
];

const NO_REMEDIATION: StaleRemediationWorkspaceView = {
  itemCount: 0,
  staleArtifactCount: 0,
  staleSectionCount: 0,
  retryCreatedCount: 0,
  blockedCount: 0,
  containsFullManuscript: false,
  containsProviderCredentials: false,
  items: [],
  updatedAt: '2026-07-11T08:00:00Z',
};

function advise(tasks: ScheduledTask[], events: AgentEvent[] = [], qualityGates: QualityGateView[] = []) {
  const snapshot = buildTaskSchedulerSnapshot('project-1', tasks);
  return buildTaskRecoveryAdviceWorkspace({
    taskExecution: buildTaskExecutionWorkspace(snapshot),
    taskArtifactSubmission: buildTaskArtifactSubmissionWorkspace(snapshot),
    taskAttemptAudit: buildTaskAttemptAuditWorkspace(snapshot, events),
    staleRemediation: NO_REMEDIATION,
    qualityGates,
  });
}

describe('task scheduler snapshot and execution', () => {
  it('keeps the first task of an id and orders by creation, then id', () => {
    const snapshot = buildTaskSchedulerSnapshot('project-1', [
      task('b', 'queued', { createdAt: '2026-07-11T08:05:00Z' }),
      task('c', 'queued', { createdAt: '2026-07-11T08:00:00Z' }),
      task('a', 'queued', { createdAt: '2026-07-11T08:05:00Z' }),
      task('c', 'failed', { createdAt: '2026-07-11T07:00:00Z' }),
    ]);
    expect(snapshot.tasks.map((candidate) => `${candidate.taskId}:${candidate.status}`)).toEqual(['c:queued', 'a:queued', 'b:queued']);
  });

  it.each<[TaskStatus, boolean, boolean, boolean, boolean, string]>([
    ['queued', true, false, false, true, '等待本地执行器启动'],
    ['retrying', true, true, false, true, '等待本地执行器启动'],
    ['running', false, true, false, true, '等待执行器写入Artifact后再完成'],
    ['paused', false, false, true, true, '已暂停，可恢复到队列'],
    ['awaiting_user', false, false, false, true, '等待处理阻塞原因'],
    ['failed', false, false, false, true, '可创建重试任务'],
    ['stale', false, false, false, true, '等待上游更新或局部重跑'],
    ['cancelled', false, false, false, false, '已取消，不再写入正式Artifact'],
    ['completed', false, false, false, false, '已完成'],
  ])('a %s task: run %s, pause %s, resume %s, cancel %s', (status, canRun, canPause, canResume, canCancel, nextAction) => {
    const item = buildTaskExecutionWorkspace(buildTaskSchedulerSnapshot('p', [task('t', status, { outputContract: REQUIRES_DRAFT })])).items[0];
    expect(item).toMatchObject({ canRun, canPause, canResume, canCancel, nextAction });
  });

  it('counts a retrying task as queued, running and recoverable', () => {
    const workspace = buildTaskExecutionWorkspace(buildTaskSchedulerSnapshot('p', [task('t', 'retrying')]));
    expect([workspace.queuedCount, workspace.runningCount, workspace.recoverableCount, workspace.nextRunnableTaskId]).toEqual([1, 1, 1, 't']);
  });

  it('stamps the latest task time, or the fallback when there are no tasks', () => {
    const later = task('b', 'completed', { startedAt: '2026-07-11T08:10:00Z', completedAt: '2026-07-11T08:30:00Z' });
    expect(buildTaskExecutionWorkspace(buildTaskSchedulerSnapshot('p', [task('a', 'queued'), later])).updatedAt).toBe('2026-07-11T08:30:00Z');
    expect(buildTaskExecutionWorkspace(buildTaskSchedulerSnapshot('p', []), '2026-01-01T00:00:00Z').updatedAt).toBe('2026-01-01T00:00:00Z');
  });
});

describe('task artifact submission', () => {
  it.each<[string, Partial<ScheduledTask>, Partial<ReturnType<typeof buildTaskArtifactSubmissionWorkspace>['items'][number]>]>([
    ['a running task with nothing output can submit', { status: 'running', outputContract: REQUIRES_DRAFT }, { canSubmit: true, artifactType: 'draft', suggestedRelativePath: 'artifacts/tasks/t.md' }],
    ['a completed task with output is blocked as already submitted', { status: 'completed', outputContract: REQUIRES_DRAFT, units: OUTPUT_UNIT }, { canSubmit: false, completionBlockedReason: '任务已有正式产物' }],
    ['a queued task must run first', { status: 'queued', outputContract: { requiredArtifactTypes: ['  outline  '] } }, { canSubmit: false, completionBlockedReason: '需要先执行任务', artifactType: 'outline' }],
    ['a review task without a type submits a review report', { status: 'awaiting_user', stage: 'review', outputContract: { requiresArtifact: true, outputPath: ' out/r.md ' } }, { artifactType: 'review_report', suggestedRelativePath: 'out/r.md', completionBlockedReason: '当前状态不可提交产物' }],
  ])('%s', (_name, fields, expected) => {
    const workspace = buildTaskArtifactSubmissionWorkspace(buildTaskSchedulerSnapshot('p', [task('t', fields.status ?? 'running', fields)]));
    expect(workspace.items[0]).toMatchObject(expected);
  });

  it('counts submitted and blocked apart, and skips tasks that need no artifact', () => {
    const workspace = buildTaskArtifactSubmissionWorkspace(
      buildTaskSchedulerSnapshot('p', [
        task('done', 'completed', { outputContract: REQUIRES_DRAFT, units: OUTPUT_UNIT }),
        task('waiting', 'paused', { outputContract: REQUIRES_DRAFT }),
        task('free', 'running'),
      ]),
    );
    expect([workspace.itemCount, workspace.submittedCount, workspace.blockedCount, workspace.readyToSubmitCount]).toEqual([2, 1, 1, 0]);
  });
});

describe('task attempt audit', () => {
  const event = (eventId: string, eventType: AgentEvent['eventType'], occurredAt: string, fields: Partial<AgentEvent> = {}): AgentEvent => ({
    eventId,
    projectId: 'project-1',
    taskId: 'retry',
    agentId: 'write_agent',
    eventType,
    stage: 'draft',
    message: eventType,
    occurredAt,
    ...fields,
  });

  it('audits only task events with a stage, newest first, with the task\'s retry origin', () => {
    const { taskId: _taskId, ...withoutTask } = event('e4', 'task.completed', '2026-07-11T08:07:00Z');
    const { stage: _stage, ...withoutStage } = event('e5', 'task.completed', '2026-07-11T08:08:00Z');
    const snapshot = buildTaskSchedulerSnapshot('p', [task('retry', 'running', { retryOfTaskId: 'origin', errorCode: 'E_OUTPUT' })]);
    const workspace = buildTaskAttemptAuditWorkspace(snapshot, [
      event('e1', 'agent.started', '2026-07-11T08:00:00Z'),
      event('e2', 'task.failed', '2026-07-11T08:05:00Z', { artifactId: 'a-1' }),
      event('e3', 'issue.found', '2026-07-11T08:06:00Z'),
      withoutTask,
      withoutStage,
    ]);
    expect(workspace.items.map((item) => [item.attemptId, item.action, item.status, item.finishedAt, item.durationMs])).toEqual([
      ['attempt-e2', 'fail_task', 'failed', '2026-07-11T08:05:00Z', 0],
      ['attempt-e1', 'start_task', 'running', undefined, undefined],
    ]);
    expect(workspace.items[0]).toMatchObject({ retryOfTaskId: 'origin', idempotencyKey: 'retry:key', errorCode: 'E_OUTPUT' });
    expect([workspace.runningCount, workspace.failedCount, workspace.artifactLinkedCount, workspace.retryLinkedCount]).toEqual([1, 1, 1, 2]);
    expect(workspace.updatedAt).toBe('2026-07-11T08:05:00Z');
  });
});

describe('buildTaskRecoveryAdviceWorkspace', () => {
  it('advises a paused retry task to resume, and nothing else', () => {
    const workspace = advise([task('retry-1', 'paused', { retryOfTaskId: 'task-1', sectionId: 'section-1' })]);
    expect(workspace.items.map((item) => [item.issueType, item.severity, item.canAutoHandle, item.command?.command, item.command?.label])).toEqual([
      ['retry_created_not_executed', 'warning', false, 'resume_local_task', '恢复重试任务'],
      ['task_paused', 'info', true, 'resume_local_task', '恢复任务'],
    ]);
    expect(workspace.items[0]!.evidence).toEqual(['原任务：task-1']);
    expect([workspace.adviceCount, workspace.warningCount, workspace.autoHandleCount, workspace.blockedTaskCount]).toEqual([2, 1, 1, 1]);
  });

  it('gives no advice for empty inputs, stamped with the demo time or the given one', () => {
    const workspace = advise([]);
    expect(workspace).toMatchObject({ adviceCount: 0, criticalCount: 0, items: [], updatedAt: '2026-07-11T08:00:00Z' });
    expect(buildEmptyWorkbenchView().taskRecoveryAdvice!.updatedAt).toBe('2026-07-11T08:00:00Z');
  });

  it.each<[string, ScheduledTask, string, boolean, string | undefined]>([
    ['a failed task without a section', task('t', 'failed'), 'task_failed', false, undefined],
    ['a failed task with a section', task('t', 'failed', { sectionId: 's-1', errorCode: 'E1' }), 'task_failed', true, 'retry_stale_section'],
    ['a cancelled task', task('t', 'cancelled', { sectionId: 's-1' }), 'task_cancelled', true, 'retry_stale_section'],
    ['a running task waiting for its artifact', task('t', 'running', { outputContract: REQUIRES_DRAFT }), 'waiting_for_artifact', false, 'submit_task_artifact'],
    ['a queued retry', task('t', 'queued', { retryOfTaskId: 'o' }), 'retry_created_not_executed', true, 'run_next_local_task'],
  ])('%s', (_name, input, issueType, canAutoHandle, command) => {
    const item = advise([input]).items[0]!;
    expect([item.issueType, item.canAutoHandle, item.command?.command]).toEqual([issueType, canAutoHandle, command]);
  });

  it('puts a blocked gate before a gate that only needs confirmation', () => {
    const gateView = (gateId: string, blocked: boolean): QualityGateView => ({
      gateId,
      gateName: gateId,
      gateKind: 'source',
      status: blocked ? '未通过' : '需要用户确认',
      blocked,
      totalChecks: 1,
      passedCount: 0,
      failedCount: 0,
      confirmationCount: blocked ? 0 : 1,
      blockingStage: 'source',
      openIssueCount: 1,
      blockingIssueCount: blocked ? 1 : 0,
      issues: ['open issue'],
      checks: [{ code: 'C', label: 'c', status: blocked ? '已通过' : '需要用户确认' }],
    });
    const workspace = advise([], [], [gateView('a_gate', false), gateView('z_gate', true)]);
    expect(workspace.items.map((item) => [item.adviceId, item.severity])).toEqual([
      ['advice-quality-gate-z_gate', 'critical'],
      ['advice-quality-gate-a_gate', 'warning'],
    ]);
    expect(workspace.items[0]).not.toHaveProperty('taskId');
  });
});
