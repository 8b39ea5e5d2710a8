// What blocks the task pipeline and what the author can do about it. The engine
// supplies this workspace on real data; this builder produces the same record
// for the demo scenarios and, from empty inputs, for the empty view.

import type {
  AgentRole,
  LocalCommandName,
  TaskRecoveryAdviceWorkspaceRecord,
  WorkflowStage,
} from '@folioxen/contracts';
import { compareText, greatestText } from './collation.ts';
import type { StaleRemediationWorkspaceView } from './evidenceWorkspaces.ts';
import type { JsonObject } from './json.ts';
import type {
  TaskArtifactSubmissionWorkspaceView,
  TaskAttemptAuditWorkspaceView,
  TaskExecutionItemView,
  TaskExecutionWorkspaceView,
} from './taskWorkspaces.ts';
import { isActiveTaskStatus } from './taskWorkspaces.ts';
import type { QualityGateView } from './viewTypes.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

export const TASK_RECOVERY_ISSUE_TYPES = [
  'waiting_for_artifact',
  'artifact_submitted_task_incomplete',
  'task_failed',
  'task_cancelled',
  'task_stale',
  'task_paused',
  'retry_created_not_executed',
  'stale_artifact_needs_rerun',
  'quality_gate_blocked',
  'attempt_failed',
] as const;
export type TaskRecoveryIssueType = (typeof TASK_RECOVERY_ISSUE_TYPES)[number];

export const TASK_RECOVERY_SEVERITIES = ['critical', 'warning', 'info'] as const;
export type TaskRecoverySeverity = (typeof TASK_RECOVERY_SEVERITIES)[number];

export interface TaskRecoveryAdviceCommand {
  command: LocalCommandName;
  /** Chinese button text. */
  label: string;
  payload?: JsonObject;
}

export interface TaskRecoveryAdviceItemView {
  adviceId: string;
  issueType: TaskRecoveryIssueType;
  severity: TaskRecoverySeverity;
  taskId?: string | null;
  agentRole?: AgentRole | null;
  stage?: WorkflowStage | null;
  sectionId?: string | null;
  artifactId?: string | null;
  /** A stage key, or `stale_remediation`. */
  blockingStage: WorkflowStage | 'stale_remediation';
  summary: string;
  evidence: string[];
  recommendedAction: string;
  canAutoHandle: boolean;
  command?: TaskRecoveryAdviceCommand | null;
  updatedAt: string;
}

export interface TaskRecoveryAdviceWorkspaceView extends Omit<TaskRecoveryAdviceWorkspaceRecord, 'items'> {
  items: TaskRecoveryAdviceItemView[];
}

export interface TaskRecoveryAdviceInput {
  taskExecution: TaskExecutionWorkspaceView;
  taskArtifactSubmission: TaskArtifactSubmissionWorkspaceView;
  taskAttemptAudit: TaskAttemptAuditWorkspaceView;
  staleRemediation: StaleRemediationWorkspaceView;
  qualityGates: readonly QualityGateView[];
  updatedAt?: string;
}

const SEVERITY_RANK: Readonly<Record<TaskRecoverySeverity, number>> = { critical: 3, warning: 2, info: 1 };

function retrySectionCommand(sectionId: string, reason: string): TaskRecoveryAdviceCommand {
  return { command: 'retry_stale_section', label: '创建分节重试', payload: { sectionId, reason } };
}

type TaskAdviceFields = Pick<
  TaskRecoveryAdviceItemView,
  'issueType' | 'severity' | 'summary' | 'evidence' | 'recommendedAction' | 'canAutoHandle'
> & { command?: TaskRecoveryAdviceCommand | undefined };

/** The advice a task's state calls for; one task may need several items. */
function taskAdvice(task: TaskExecutionItemView, input: TaskRecoveryAdviceInput): TaskAdviceFields[] {
  const advice: TaskAdviceFields[] = [];
  const section = task.sectionId;
  const sectionRetry = (reason: string): TaskRecoveryAdviceCommand | undefined =>
    section != null ? retrySectionCommand(section, reason) : undefined;

  if (task.requiresArtifact && task.outputArtifactCount === 0 && isActiveTaskStatus(task.status)) {
    const submission = input.taskArtifactSubmission.items.find((item) => item.taskId === task.taskId);
    advice.push({
      issueType: 'waiting_for_artifact',
      severity: 'warning',
      summary: '任务正在运行，但还没有正式Artifact输出',
      evidence: ['任务需要Artifact后才能完成', '当前输出Artifact数量为0'],
      recommendedAction: '在编辑器确认内容后，使用任务产物提交入口写入正式Artifact。',
      canAutoHandle: false,
      command:
        submission === undefined
          ? undefined
          : {
              command: 'submit_task_artifact',
              label: '提交当前编辑器内容',
              payload: {
                taskId: task.taskId,
                relativePath: submission.suggestedRelativePath,
                artifactType: submission.artifactType,
              },
            },
    });
  }
  if (task.outputArtifactCount > 0 && task.status !== 'completed') {
    advice.push({
      issueType: 'artifact_submitted_task_incomplete',
      severity: 'warning',
      summary: '任务已有正式Artifact，但任务状态尚未完成',
      evidence: [`输出Artifact数量为${task.outputArtifactCount}`, `当前任务状态为${task.status}`],
      recommendedAction: '检查门禁或状态转换记录；确认通过后再完成任务。',
      canAutoHandle: false,
    });
  }
  if (task.status === 'failed') {
    advice.push({
      issueType: 'task_failed',
      severity: 'critical',
      summary: '任务失败，不能自动显示为完成',
      evidence: [task.errorCode != null ? `错误码：${task.errorCode}` : '任务状态为failed'],
      recommendedAction: '保留失败记录，按分节创建重试任务。',
      canAutoHandle: section !== undefined,
      command: sectionRetry('task_failed'),
    });
  }
  if (task.status === 'cancelled') {
    advice.push({
      issueType: 'task_cancelled',
      severity: 'warning',
      summary: '任务已取消，不能继续写入正式Artifact',
      evidence: ['取消后的任务被禁止继续提交正式产物'],
      recommendedAction: '如需继续本分节，保留取消记录并创建新的重试任务。',
      canAutoHandle: section !== undefined,
      command: sectionRetry('task_cancelled'),
    });
  }
  if (task.status === 'stale') {
    advice.push({
      issueType: 'task_stale',
      severity: 'critical',
      summary: '任务已过期，需要处理上游变化',
      evidence: ['上游来源或Artifact变化已传播到该任务'],
      recommendedAction: '优先查看stale传播路径，并按分节创建重试任务。',
      canAutoHandle: section !== undefined,
      command: sectionRetry('task_stale'),
    });
  }
  if (task.status === 'paused') {
    advice.push({
      issueType: 'task_paused',
      severity: 'info',
      summary: '任务已暂停',
      evidence: ['暂停任务不会继续写入Artifact'],
      recommendedAction: '确认输入和依赖后恢复任务到队列。',
      canAutoHandle: true,
      command: { command: 'resume_local_task', label: '恢复任务', payload: { taskId: task.taskId } },
    });
  }
  if (
    task.retryOfTaskId != null &&
    (task.status === 'queued' || task.status === 'retrying' || task.status === 'paused')
  ) {
    const paused = task.status === 'paused';
    advice.push({
      issueType: 'retry_created_not_executed',
      severity: 'warning',
      summary: '重试任务已创建但尚未执行',
      evidence: [`原任务：${task.retryOfTaskId}`],
      recommendedAction: '执行下一项本地任务，或先恢复暂停的重试任务。',
      canAutoHandle: !paused,
      command: paused
        ? { command: 'resume_local_task', label: '恢复重试任务', payload: { taskId: task.taskId } }
        : { command: 'run_next_local_task', label: '执行下一项' },
    });
  }
  return advice;
}

function gateNeedsAttention(gate: QualityGateView): boolean {
  return gate.blocked || gate.checks.some((check) => check.status === '未通过' || check.status === '需要用户确认');
}

function collectAdvice(input: TaskRecoveryAdviceInput): TaskRecoveryAdviceItemView[] {
  const items: TaskRecoveryAdviceItemView[] = [];
  const fallbackTime = input.updatedAt ?? DEMO_UPDATED_AT;

  for (const task of input.taskExecution.items) {
    for (const { command, ...advice } of taskAdvice(task, input)) {
      items.push({
        adviceId: `advice-${advice.issueType}-${task.taskId}`,
        ...advice,
        taskId: task.taskId,
        agentRole: task.agentRole,
        stage: task.stage,
        ...(task.sectionId !== undefined ? { sectionId: task.sectionId } : {}),
        blockingStage: task.stage,
        ...(command !== undefined ? { command } : {}),
        updatedAt: task.updatedAt,
      });
    }
  }

  for (const item of input.staleRemediation.items) {
    if (!item.canRerunSection) continue;
    items.push({
      adviceId: `advice-stale-artifact-${item.artifactId}`,
      issueType: 'stale_artifact_needs_rerun',
      severity: 'critical',
      taskId: item.latestTaskId ?? null,
      sectionId: item.sectionId ?? null,
      artifactId: item.artifactId,
      blockingStage: 'stale_remediation',
      summary: 'Artifact已过期且尚未创建重跑任务',
      evidence: [...item.staleReasons],
      recommendedAction: '按传播路径创建分节重跑任务。',
      canAutoHandle: item.sectionId != null,
      ...(item.sectionId != null
        ? { command: retrySectionCommand(item.sectionId, 'stale_artifact_needs_rerun') }
        : {}),
      updatedAt: item.updatedAt,
    });
  }

  for (const gate of input.qualityGates) {
    if (!gateNeedsAttention(gate)) continue;
    items.push({
      adviceId: `advice-quality-gate-${gate.gateId}`,
      issueType: 'quality_gate_blocked',
      severity: gate.blocked ? 'critical' : 'warning',
      blockingStage: gate.blockingStage,
      summary: `${gate.gateName}存在未关闭检查项`,
      evidence: [...gate.issues],
      recommendedAction: '先处理质量问题；门禁未通过时不得把后续阶段显示为完成。',
      canAutoHandle: false,
      updatedAt: fallbackTime,
    });
  }

  for (const attempt of input.taskAttemptAudit.items) {
    if (attempt.status !== 'failed') continue;
    items.push({
      adviceId: `advice-attempt-failed-${attempt.attemptId}`,
      issueType: 'attempt_failed',
      severity: 'warning',
      taskId: attempt.taskId,
      agentRole: attempt.agentRole,
      stage: attempt.stage,
      sectionId: attempt.sectionId ?? null,
      artifactId: attempt.artifactId ?? null,
      blockingStage: attempt.stage,
      summary: '最近一次执行审计记录为失败',
      evidence: [attempt.errorCode ?? attempt.message],
      recommendedAction: '根据错误码修复输入或输出合同后重试。',
      canAutoHandle: attempt.sectionId != null,
      ...(attempt.sectionId != null ? { command: retrySectionCommand(attempt.sectionId, 'attempt_failed') } : {}),
      updatedAt: attempt.finishedAt ?? attempt.startedAt,
    });
  }
  return items;
}

// Repeats share issue type, task, artifact and section. Gate advice has none of
// the three, so its gate (in its advice id) tells two gates apart; without it
// only the first troubled gate would be listed.
function adviceKey(item: TaskRecoveryAdviceItemView): string {
  const subject =
    item.issueType === 'quality_gate_blocked'
      ? [item.adviceId]
      : [item.taskId ?? '', item.artifactId ?? '', item.sectionId ?? ''];
  return [item.issueType, ...subject].join(':');
}

export function buildTaskRecoveryAdviceWorkspace(input: TaskRecoveryAdviceInput): TaskRecoveryAdviceWorkspaceView {
  const seen = new Set<string>();
  const items = collectAdvice(input).filter((item) => {
    const key = adviceKey(item);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  items.sort(
    (left, right) =>
      SEVERITY_RANK[right.severity] - SEVERITY_RANK[left.severity] ||
      compareText(right.updatedAt, left.updatedAt) ||
      compareText(left.adviceId, right.adviceId),
  );
  const taskIds = new Set(items.map((item) => item.taskId ?? '').filter((taskId) => taskId !== ''));
  return {
    projectId: input.taskExecution.projectId,
    adviceCount: items.length,
    criticalCount: items.filter((item) => item.severity === 'critical').length,
    warningCount: items.filter((item) => item.severity === 'warning').length,
    autoHandleCount: items.filter((item) => item.canAutoHandle).length,
    blockedTaskCount: taskIds.size,
    containsFullManuscript: false,
    containsProviderCredentials: false,
    items,
    updatedAt: greatestText(items.map((item) => item.updatedAt)) ?? input.updatedAt ?? DEMO_UPDATED_AT,
  };
}
