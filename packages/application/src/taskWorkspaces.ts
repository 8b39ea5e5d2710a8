// The local task pipeline as three panels: the task executor, the artifact
// submission and the attempt audit. On real data the engine supplies the three
// records; these builders produce the same records from a scheduler snapshot
// for the demo scenarios and, with no tasks, for the empty view.

import type {
  AgentRole,
  TaskArtifactSubmissionWorkspaceRecord,
  TaskAttemptAuditWorkspaceRecord,
  TaskExecutionItemRecord,
  TaskExecutionWorkspaceRecord,
  TaskStatus,
  UnitStatus,
  WorkbenchEventType,
  WorkflowStage,
} from '@folioxen/contracts';
import { compareText, greatestText } from './collation.ts';
import { normalizeEvents } from './events.ts';
import type { JsonObject } from './json.ts';
import type { AgentEvent } from './viewTypes.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

/** Statuses in which a task is being worked on by the executor. */
export const ACTIVE_TASK_STATUSES = [
  'preparing_context', 'running', 'streaming', 'writing_artifact', 'gate_checking', 'retrying',
] as const satisfies readonly TaskStatus[];
export type ActiveTaskStatus = (typeof ACTIVE_TASK_STATUSES)[number];

export function isActiveTaskStatus(status: TaskStatus): status is ActiveTaskStatus {
  return (ACTIVE_TASK_STATUSES as readonly TaskStatus[]).includes(status);
}

export interface TaskUnit {
  unitId: string;
  taskId: string;
  unitType: string;
  unitOrder: number;
  label: string;
  status: UnitStatus | 'stale';
  artifactVersionId?: string;
}

export interface ScheduledTask {
  taskId: string;
  projectId: string;
  chapterId: string;
  sectionId?: string;
  stage: WorkflowStage;
  agentRole: AgentRole;
  status: TaskStatus;
  idempotencyKey: string;
  retryOfTaskId?: string;
  inputArtifactIds: string[];
  allowedSourceIds: string[];
  forbiddenSourceIds: string[];
  /** Keys read: requiresArtifact, requiredArtifactTypes, artifactType, relativePath, artifactPath, outputPath. */
  outputContract: JsonObject;
  units: TaskUnit[];
  estimatedPoints: number;
  chargedPoints: number;
  createdAt: string;
  startedAt?: string;
  completedAt?: string;
  errorCode?: string;
}

export interface TaskRetryLink {
  originalTaskId: string;
  retryTaskId: string;
  reason: string;
  createdAt: string;
}

export interface TaskSchedulerSnapshot {
  projectId: string;
  /** First of each id, ordered by creation time, then id. */
  tasks: ScheduledTask[];
  queuedTaskIds: string[];
  runningTaskIds: string[];
  pausedTaskIds: string[];
  recoverableTaskIds: string[];
  /** Ordered by creation time, then retry task id. */
  retryLinks: TaskRetryLink[];
}

export interface TaskExecutionItemView
  extends Omit<TaskExecutionItemRecord, 'stage' | 'agentRole' | 'status' | 'sectionId' | 'retryOfTaskId' | 'errorCode'> {
  stage: WorkflowStage;
  agentRole: AgentRole;
  status: TaskStatus;
  sectionId?: string | null;
  retryOfTaskId?: string | null;
  errorCode?: string | null;
}

export interface TaskExecutionWorkspaceView
  extends Omit<TaskExecutionWorkspaceRecord, 'nextRunnableTaskId' | 'items'> {
  /** The engine answers null when no task can run; the loader passes its record through whole. */
  nextRunnableTaskId?: string | null;
  items: TaskExecutionItemView[];
}

export interface TaskArtifactSubmissionItemView {
  taskId: string;
  stage: WorkflowStage;
  agentRole: AgentRole;
  status: TaskStatus;
  sectionId?: string | null;
  artifactType: string;
  suggestedRelativePath: string;
  outputArtifactCount: number;
  canSubmit: boolean;
  /** Present when the task cannot submit. */
  completionBlockedReason?: string | null;
  updatedAt: string;
}

export interface TaskArtifactSubmissionWorkspaceView extends Omit<TaskArtifactSubmissionWorkspaceRecord, 'items'> {
  items: TaskArtifactSubmissionItemView[];
}

export const TASK_ATTEMPT_STATUSES = ['running', 'succeeded', 'failed', 'cancelled', 'stale', 'blocked'] as const;
export type TaskAttemptStatus = (typeof TASK_ATTEMPT_STATUSES)[number];

export const TASK_ATTEMPT_ACTIONS = [
  'start_task', 'submit_artifact', 'complete_task', 'pause_task', 'resume_task', 'cancel_task',
  'fail_task', 'recover_task', 'retry_task', 'mark_stale', 'gate_failed', 'await_user',
] as const;
export type TaskAttemptAction = (typeof TASK_ATTEMPT_ACTIONS)[number];

export interface TaskAttemptAuditItemView {
  attemptId: string;
  taskId: string;
  action: TaskAttemptAction;
  status: TaskAttemptStatus;
  agentRole: AgentRole;
  stage: WorkflowStage;
  sectionId?: string | null;
  artifactId?: string | null;
  retryOfTaskId?: string | null;
  idempotencyKey?: string | null;
  errorCode?: string | null;
  message: string;
  startedAt: string;
  finishedAt?: string | null;
  durationMs?: number | null;
  /** Carried by the engine's records only. */
  artifactVersionId?: string | null;
}

export interface TaskAttemptAuditWorkspaceView extends Omit<TaskAttemptAuditWorkspaceRecord, 'items'> {
  items: TaskAttemptAuditItemView[];
}

/** First task of each id, ordered by creation time, ties by id. */
export function normalizeScheduledTasks(tasks: readonly ScheduledTask[]): ScheduledTask[] {
  const seen = new Set<string>();
  const kept: ScheduledTask[] = [];
  for (const task of tasks) {
    if (seen.has(task.taskId)) continue;
    seen.add(task.taskId);
    kept.push(task);
  }
  return kept.sort((left, right) => compareText(left.createdAt, right.createdAt) || compareText(left.taskId, right.taskId));
}

export function buildTaskSchedulerSnapshot(
  projectId: string,
  tasks: readonly ScheduledTask[],
  retryLinks: readonly TaskRetryLink[] = [],
): TaskSchedulerSnapshot {
  const ordered = normalizeScheduledTasks(tasks);
  const idsWhere = (test: (task: ScheduledTask) => boolean): string[] =>
    ordered.filter(test).map((task) => task.taskId);
  const activeIds = idsWhere((task) => isActiveTaskStatus(task.status));
  return {
    projectId,
    tasks: ordered,
    // A retrying task is both waiting for the executor and active.
    queuedTaskIds: idsWhere((task) => task.status === 'queued' || task.status === 'retrying'),
    runningTaskIds: activeIds,
    pausedTaskIds: idsWhere((task) => task.status === 'paused'),
    recoverableTaskIds: [...activeIds],
    retryLinks: [...retryLinks].sort(
      (left, right) => compareText(left.createdAt, right.createdAt) || compareText(left.retryTaskId, right.retryTaskId),
    ),
  };
}

/** The task must deliver an artifact before it can complete. */
export function taskRequiresArtifact(task: ScheduledTask): boolean {
  const contract = task.outputContract;
  const types = contract['requiredArtifactTypes'];
  return contract['requiresArtifact'] === true || (Array.isArray(types) && types.length > 0);
}

export function taskOutputArtifactCount(task: ScheduledTask): number {
  return task.units.filter((unit) => unit.artifactVersionId !== undefined).length;
}

function taskUpdatedAt(task: ScheduledTask): string {
  return task.completedAt ?? task.startedAt ?? task.createdAt;
}

function executionNextAction(task: ScheduledTask): string {
  const status = task.status;
  switch (status) {
    case 'queued':
    case 'retrying':
      return '等待本地执行器启动';
    case 'running':
    case 'preparing_context':
    case 'streaming':
    case 'writing_artifact':
    case 'gate_checking':
      return taskRequiresArtifact(task) && taskOutputArtifactCount(task) === 0
        ? '等待执行器写入Artifact后再完成'
        : '可继续完成本地任务';
    case 'paused':
      return '已暂停，可恢复到队列';
    case 'awaiting_user':
    case 'blocked':
      return '等待处理阻塞原因';
    case 'failed':
      return '可创建重试任务';
    case 'stale':
      return '等待上游更新或局部重跑';
    case 'cancelled':
      return '已取消，不再写入正式Artifact';
    case 'completed':
      return '已完成';
    default: {
      const unknown: never = status;
      void unknown;
      return '等待本地任务状态更新';
    }
  }
}

export function buildTaskExecutionWorkspace(
  snapshot: TaskSchedulerSnapshot,
  updatedAt: string = DEMO_UPDATED_AT,
): TaskExecutionWorkspaceView {
  const items = snapshot.tasks.map((task): TaskExecutionItemView => ({
    taskId: task.taskId,
    stage: task.stage,
    agentRole: task.agentRole,
    status: task.status,
    ...(task.sectionId !== undefined ? { sectionId: task.sectionId } : {}),
    ...(task.retryOfTaskId !== undefined ? { retryOfTaskId: task.retryOfTaskId } : {}),
    requiresArtifact: taskRequiresArtifact(task),
    outputArtifactCount: taskOutputArtifactCount(task),
    canRun: task.status === 'queued' || task.status === 'retrying',
    canPause: isActiveTaskStatus(task.status),
    canResume: task.status === 'paused',
    canCancel: task.status !== 'completed' && task.status !== 'cancelled',
    nextAction: executionNextAction(task),
    ...(task.errorCode !== undefined ? { errorCode: task.errorCode } : {}),
    updatedAt: taskUpdatedAt(task),
  }));
  const countStatus = (status: TaskStatus): number => items.filter((item) => item.status === status).length;
  const nextRunnable = snapshot.queuedTaskIds[0];
  return {
    projectId: snapshot.projectId,
    itemCount: items.length,
    queuedCount: snapshot.queuedTaskIds.length,
    runningCount: snapshot.runningTaskIds.length,
    pausedCount: snapshot.pausedTaskIds.length,
    recoverableCount: snapshot.recoverableTaskIds.length,
    failedCount: countStatus('failed'),
    staleCount: countStatus('stale'),
    completedCount: countStatus('completed'),
    retryLinkCount: snapshot.retryLinks.length,
    ...(nextRunnable !== undefined ? { nextRunnableTaskId: nextRunnable } : {}),
    containsFullManuscript: false,
    containsProviderCredentials: false,
    items,
    updatedAt: greatestText(items.map((item) => item.updatedAt)) ?? updatedAt,
  };
}

function nonBlankText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

function submissionArtifactType(task: ScheduledTask): string {
  const types = task.outputContract['requiredArtifactTypes'];
  return (
    nonBlankText(task.outputContract['artifactType']) ??
    (Array.isArray(types) ? nonBlankText(types[0]) : undefined) ??
    (task.stage === 'review' ? 'review_report' : task.stage)
  );
}

function suggestedRelativePath(task: ScheduledTask): string {
  const contract = task.outputContract;
  return (
    nonBlankText(contract['relativePath']) ??
    nonBlankText(contract['artifactPath']) ??
    nonBlankText(contract['outputPath']) ??
    `artifacts/tasks/${task.taskId}.md`
  );
}

const SUBMITTABLE_STATUSES: readonly TaskStatus[] = ['running', 'streaming', 'writing_artifact', 'gate_checking'];

function completionBlockedReason(task: ScheduledTask, outputCount: number): string {
  if (outputCount > 0) return '任务已有正式产物';
  switch (task.status) {
    case 'queued':
    case 'retrying':
      return '需要先执行任务';
    case 'paused':
      return '任务已暂停';
    case 'cancelled':
      return '任务已取消';
    case 'failed':
      return '任务已失败';
    case 'completed':
      return '任务已完成';
    default:
      return '当前状态不可提交产物';
  }
}

export function buildTaskArtifactSubmissionWorkspace(
  snapshot: TaskSchedulerSnapshot,
  updatedAt: string = DEMO_UPDATED_AT,
): TaskArtifactSubmissionWorkspaceView {
  const items = snapshot.tasks.filter(taskRequiresArtifact).map((task): TaskArtifactSubmissionItemView => {
    const outputArtifactCount = taskOutputArtifactCount(task);
    const canSubmit = outputArtifactCount === 0 && SUBMITTABLE_STATUSES.includes(task.status);
    return {
      taskId: task.taskId,
      stage: task.stage,
      agentRole: task.agentRole,
      status: task.status,
      ...(task.sectionId !== undefined ? { sectionId: task.sectionId } : {}),
      artifactType: submissionArtifactType(task),
      suggestedRelativePath: suggestedRelativePath(task),
      outputArtifactCount,
      canSubmit,
      ...(canSubmit ? {} : { completionBlockedReason: completionBlockedReason(task, outputArtifactCount) }),
      updatedAt: taskUpdatedAt(task),
    };
  });
  return {
    projectId: snapshot.projectId,
    itemCount: items.length,
    readyToSubmitCount: items.filter((item) => item.canSubmit).length,
    blockedCount: items.filter((item) => !item.canSubmit && item.outputArtifactCount === 0).length,
    submittedCount: items.filter((item) => item.outputArtifactCount > 0).length,
    containsFullManuscript: false,
    containsProviderCredentials: false,
    items,
    updatedAt: greatestText(items.map((item) => item.updatedAt)) ?? updatedAt,
  };
}

function auditedEvent(eventType: WorkbenchEventType): { action: TaskAttemptAction; status: TaskAttemptStatus } | undefined {
  switch (eventType) {
    case 'agent.started':
      return { action: 'start_task', status: 'running' };
    case 'artifact.committed':
      return { action: 'submit_artifact', status: 'succeeded' };
    case 'task.completed':
      return { action: 'complete_task', status: 'succeeded' };
    case 'task.paused':
      return { action: 'pause_task', status: 'succeeded' };
    case 'task.resumed':
      return { action: 'resume_task', status: 'succeeded' };
    case 'task.cancelled':
      return { action: 'cancel_task', status: 'cancelled' };
    case 'task.failed':
      return { action: 'fail_task', status: 'failed' };
    case 'task.recovered':
      return { action: 'recover_task', status: 'succeeded' };
    case 'simulation.retry_requested':
      return { action: 'retry_task', status: 'succeeded' };
    case 'artifact.stale':
      return { action: 'mark_stale', status: 'stale' };
    case 'gate.failed':
      return { action: 'gate_failed', status: 'failed' };
    case 'task.awaiting_user':
      return { action: 'await_user', status: 'blocked' };
    default:
      return undefined;
  }
}

export function buildTaskAttemptAuditWorkspace(
  snapshot: TaskSchedulerSnapshot,
  events: readonly AgentEvent[],
  updatedAt: string = DEMO_UPDATED_AT,
): TaskAttemptAuditWorkspaceView {
  const tasks = new Map(snapshot.tasks.map((task) => [task.taskId, task]));
  const items: TaskAttemptAuditItemView[] = [];
  for (const event of normalizeEvents(events)) {
    const audited = auditedEvent(event.eventType);
    if (audited === undefined || event.taskId === undefined || event.stage === undefined) continue;
    const task = tasks.get(event.taskId);
    const finished = audited.status !== 'running';
    items.push({
      attemptId: `attempt-${event.eventId}`,
      taskId: event.taskId,
      action: audited.action,
      status: audited.status,
      agentRole: event.agentId,
      stage: event.stage,
      ...(event.sectionId !== undefined ? { sectionId: event.sectionId } : {}),
      ...(event.artifactId !== undefined ? { artifactId: event.artifactId } : {}),
      ...(task?.retryOfTaskId !== undefined ? { retryOfTaskId: task.retryOfTaskId } : {}),
      ...(task !== undefined ? { idempotencyKey: task.idempotencyKey } : {}),
      ...(task?.errorCode !== undefined ? { errorCode: task.errorCode } : {}),
      message: event.message,
      startedAt: event.occurredAt,
      ...(finished ? { finishedAt: event.occurredAt, durationMs: 0 } : {}),
    });
  }
  items.sort((left, right) => compareText(right.startedAt, left.startedAt) || compareText(right.attemptId, left.attemptId));
  const countStatus = (status: TaskAttemptStatus): number => items.filter((item) => item.status === status).length;
  return {
    projectId: snapshot.projectId,
    attemptCount: items.length,
    runningCount: countStatus('running'),
    succeededCount: countStatus('succeeded'),
    failedCount: countStatus('failed'),
    cancelledCount: countStatus('cancelled'),
    artifactLinkedCount: items.filter((item) => item.artifactId !== undefined).length,
    retryLinkedCount: items.filter((item) => item.retryOfTaskId !== undefined).length,
    containsFullManuscript: false,
    containsProviderCredentials: false,
    items,
    updatedAt: greatestText(items.map((item) => item.finishedAt ?? item.startedAt)) ?? updatedAt,
  };
}
