// The local task pipeline: stale remediation, the executor, artifact
// submission, the attempt audit and recovery advice. All five share one
// layout: count tiles, the two content flags, then rows of a detail column
// beside an action box. The audit and advice panels are read-only.

import type {
  StaleRemediationItemView,
  StaleRemediationWorkspaceView,
  TaskArtifactSubmissionItemView,
  TaskArtifactSubmissionWorkspaceView,
  TaskAttemptAuditItemView,
  TaskAttemptAuditWorkspaceView,
  TaskExecutionItemView,
  TaskExecutionWorkspaceView,
  TaskRecoveryAdviceItemView,
  TaskRecoveryAdviceWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import type { ReactNode } from 'react';
import { EmptyState, FlagPill, Metric, MetricGrid, OneLine, Panel, SmallButton, StatusPill } from '../components.tsx';
import { orNone } from '../format.ts';
import {
  agentRoleLabel,
  recoveryIssueLabel,
  recoverySeverityLabel,
  recoverySeverityTone,
  staleRemediationLabel,
  staleRemediationTone,
  taskAttemptActionLabel,
  taskAttemptStatusLabel,
  taskAttemptTone,
  taskExecutionTone,
  taskStatusLabel,
} from '../labels.ts';

type Tile = readonly [label: string, value: string | number | null | undefined];

function Tiles({ tiles }: { tiles: readonly Tile[] }) {
  return (
    <MetricGrid>
      {tiles.map(([label, value]) => (
        <Metric key={label} label={label} value={orNone(value)} />
      ))}
    </MetricGrid>
  );
}

/** Count tiles, the two content flags, then the rows or the empty state. */
function TaskWorkspace({
  counts,
  flags,
  empty,
  children,
}: {
  counts: readonly Tile[];
  flags: { containsFullManuscript: boolean; containsProviderCredentials: boolean };
  empty: readonly [title: string, detail: string];
  children: ReactNode[];
}) {
  return (
    <>
      <Tiles tiles={counts} />
      <div className="privacy-grid">
        <FlagPill value={flags.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
        <FlagPill value={flags.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
      </div>
      {children.length === 0 ? (
        <EmptyState title={empty[0]} detail={empty[1]} />
      ) : (
        // The list scrolls past 560 px; it takes focus so the keyboard can scroll it.
        <div className="workspace-list list-block" tabIndex={0}>
          {children}
        </div>
      )}
    </>
  );
}

function WorkspaceRow({
  heading,
  pill,
  muted,
  tiles,
  extra,
  box,
}: {
  heading: string;
  pill: ReactNode;
  muted: string;
  tiles: readonly Tile[];
  extra?: ReactNode;
  box: ReactNode;
}) {
  return (
    <div className="workspace-row">
      <div className="row-text">
        <div className="heading-block">
          <h3>{heading}</h3>
          {pill}
        </div>
        <p className="muted path-line" title={muted}>
          {muted}
        </p>
        <Tiles tiles={tiles} />
        {extra}
      </div>
      <div className="action-box">{box}</div>
    </div>
  );
}

function ChipRow({ label, texts }: { label: string; texts: readonly string[] }) {
  return (
    <div className="chip-row" role="group" aria-label={label}>
      {texts.map((text, index) => (
        <span key={index} className="chip" title={text}>
          {text}
        </span>
      ))}
    </div>
  );
}

function RemediationRow({ item, actions }: { item: StaleRemediationItemView; actions: WorkbenchActions }) {
  const { sectionId } = item;
  const canRerun = item.canRerunSection && sectionId != null && actions.retryStaleSection !== undefined;
  return (
    <WorkspaceRow
      heading={item.sectionTitle ?? item.artifactId}
      pill={<StatusPill tone={staleRemediationTone(item.status)} label={staleRemediationLabel(item.status)} />}
      muted={item.artifactPath}
      tiles={[
        ['Artifact', item.artifactType],
        ['版本', `v${item.artifactVersion}`],
        ['章节', item.chapterTitle ?? item.chapterId],
        ['分节', sectionId],
        ['来源', item.sourceIds.length],
        ['任务', item.retryTaskId ?? item.latestTaskId],
      ]}
      extra={
        <>
          <ChipRow label={`${item.remediationId} 传播路径`} texts={item.propagationPath} />
          {item.staleReasons.length > 0 ? (
            <div className="chip-row">
              <span className="small">原因</span>
              {item.staleReasons.map((reason, index) => (
                <span key={index} className="chip" title={reason}>
                  {reason}
                </span>
              ))}
            </div>
          ) : null}
        </>
      }
      box={
        <>
          <OneLine as="strong" text={item.nextAction} />
          {item.retryTaskId ? <OneLine className="small" text={`重试任务：${item.retryTaskId}`} /> : null}
          <SmallButton
            text=" 局部重跑"
            icon="retry"
            disabled={!canRerun}
            onPress={() => {
              if (canRerun) actions.retryStaleSection?.(sectionId);
            }}
          />
        </>
      }
    />
  );
}

export function StaleRemediationPanel({
  remediation,
  actions,
}: {
  remediation: StaleRemediationWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <Panel title="stale影响处置">
      <TaskWorkspace
        counts={[
          ['处置项', remediation.itemCount],
          ['stale Artifact', remediation.staleArtifactCount],
          ['stale 分节', remediation.staleSectionCount],
          ['已建重试', remediation.retryCreatedCount],
          ['阻塞', remediation.blockedCount],
        ]}
        flags={remediation}
        empty={['没有stale影响', '来源或上游Artifact变化后会在这里形成处置队列。']}
      >
        {remediation.items.map((item) => (
          <RemediationRow key={item.remediationId} item={item} actions={actions} />
        ))}
      </TaskWorkspace>
    </Panel>
  );
}

/** A per-task button: enabled only when the row allows it and the action exists. */
function TaskButton({
  text,
  icon,
  allowed,
  action,
  taskId,
}: {
  text: string;
  icon: 'pause' | 'play' | 'cancel';
  allowed: boolean;
  action: ((taskId: string) => void) | undefined;
  taskId: string;
}) {
  const enabled = allowed && action !== undefined;
  return <SmallButton text={text} icon={icon} disabled={!enabled} onPress={() => enabled && action(taskId)} />;
}

function ExecutionRow({ item, actions }: { item: TaskExecutionItemView; actions: WorkbenchActions }) {
  return (
    <WorkspaceRow
      heading={item.taskId}
      pill={<StatusPill tone={taskExecutionTone(item.status)} label={taskStatusLabel(item.status)} />}
      muted={item.nextAction}
      tiles={[
        ['阶段', item.stage],
        ['Agent', agentRoleLabel(item.agentRole)],
        ['分节', item.sectionId],
        ['重试源', item.retryOfTaskId],
        ['要求Artifact', item.requiresArtifact ? '是' : '否'],
        ['输出', item.outputArtifactCount],
      ]}
      extra={item.errorCode ? <p className="warning-text">{item.errorCode}</p> : null}
      box={
        <div className="inline-actions">
          <TaskButton text=" 暂停" icon="pause" allowed={item.canPause} action={actions.pauseLocalTask} taskId={item.taskId} />
          <TaskButton text=" 恢复" icon="play" allowed={item.canResume} action={actions.resumeLocalTask} taskId={item.taskId} />
          <TaskButton text=" 取消" icon="cancel" allowed={item.canCancel} action={actions.cancelLocalTask} taskId={item.taskId} />
        </div>
      }
    />
  );
}

export function TaskExecutionPanel({
  execution,
  actions,
}: {
  execution: TaskExecutionWorkspaceView;
  actions: WorkbenchActions;
}) {
  const nextTask = execution.nextRunnableTaskId;
  const canRunNext = typeof nextTask === 'string' && nextTask !== '' && actions.runNextLocalTask !== undefined;
  const canRecover = execution.recoverableCount > 0 && actions.recoverLocalTasks !== undefined;
  return (
    <Panel
      title="本地任务执行器"
      action={
        <div className="inline-actions">
          <SmallButton
            text=" 执行下一项"
            icon="play"
            disabled={!canRunNext}
            onPress={() => canRunNext && actions.runNextLocalTask?.()}
          />
          <SmallButton
            text=" 恢复任务"
            icon="refresh"
            disabled={!canRecover}
            onPress={() => canRecover && actions.recoverLocalTasks?.()}
          />
        </div>
      }
    >
      <TaskWorkspace
        counts={[
          ['任务', execution.itemCount],
          ['队列', execution.queuedCount],
          ['运行中', execution.runningCount],
          ['暂停', execution.pausedCount],
          ['可恢复', execution.recoverableCount],
          ['失败', execution.failedCount],
          ['stale', execution.staleCount],
          ['重试链', execution.retryLinkCount],
        ]}
        flags={execution}
        empty={['没有本地任务', 'stale局部重跑或本地维护任务创建后会进入这里。']}
      >
        {execution.items.map((item) => (
          <ExecutionRow key={item.taskId} item={item} actions={actions} />
        ))}
      </TaskWorkspace>
    </Panel>
  );
}

function SubmissionRow({ item, actions }: { item: TaskArtifactSubmissionItemView; actions: WorkbenchActions }) {
  const canSubmit = item.canSubmit && actions.submitTaskArtifact !== undefined;
  return (
    <WorkspaceRow
      heading={item.taskId}
      pill={<StatusPill tone={taskExecutionTone(item.status)} label={taskStatusLabel(item.status)} />}
      muted={item.suggestedRelativePath}
      tiles={[
        ['阶段', item.stage],
        ['Agent', agentRoleLabel(item.agentRole)],
        ['分节', item.sectionId],
        ['Artifact类型', item.artifactType],
        ['已提交输出', item.outputArtifactCount],
      ]}
      extra={item.completionBlockedReason ? <p className="warning-text">{item.completionBlockedReason}</p> : null}
      box={
        <>
          <OneLine as="strong" text={item.canSubmit ? '可提交当前编辑器内容' : '暂不可提交'} />
          <OneLine className="small path-line" text={item.suggestedRelativePath} />
          <SmallButton
            text=" 提交当前编辑器内容"
            icon="upload"
            disabled={!canSubmit}
            onPress={() => canSubmit && actions.submitTaskArtifact?.(item.taskId, item.suggestedRelativePath, item.artifactType)}
          />
        </>
      }
    />
  );
}

export function TaskArtifactSubmissionPanel({
  submission,
  actions,
}: {
  submission: TaskArtifactSubmissionWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <Panel title="任务产物提交">
      <TaskWorkspace
        counts={[
          ['待跟踪任务', submission.itemCount],
          ['可提交', submission.readyToSubmitCount],
          ['阻塞', submission.blockedCount],
          ['已提交', submission.submittedCount],
        ]}
        flags={submission}
        empty={['没有等待产物的任务', '要求Artifact的本地任务启动后会在这里提交当前编辑器内容。']}
      >
        {submission.items.map((item) => (
          <SubmissionRow key={item.taskId} item={item} actions={actions} />
        ))}
      </TaskWorkspace>
    </Panel>
  );
}

function AttemptRow({ item }: { item: TaskAttemptAuditItemView }) {
  return (
    <WorkspaceRow
      heading={taskAttemptActionLabel(item.action)}
      pill={<StatusPill tone={taskAttemptTone(item.status)} label={taskAttemptStatusLabel(item.status)} />}
      muted={item.message}
      tiles={[
        ['任务', item.taskId],
        ['Agent', agentRoleLabel(item.agentRole)],
        ['阶段', item.stage],
        ['分节', item.sectionId],
        ['Artifact', item.artifactId],
        ['版本', item.artifactVersionId],
        ['重试源', item.retryOfTaskId],
        ['幂等键', item.idempotencyKey],
      ]}
      extra={item.errorCode ? <p className="warning-text">{item.errorCode}</p> : null}
      box={
        <>
          <OneLine as="strong" text={item.startedAt} />
          <OneLine className="small" text={item.finishedAt ? `完成 ${item.finishedAt}` : '仍在执行或等待产物'} />
          <OneLine className="small" text={typeof item.durationMs === 'number' ? `${item.durationMs} ms` : '耗时未结束'} />
        </>
      }
    />
  );
}

export function TaskAttemptAuditPanel({ audit }: { audit: TaskAttemptAuditWorkspaceView }) {
  return (
    <Panel title="任务执行审计">
      <TaskWorkspace
        counts={[
          ['记录', audit.attemptCount],
          ['运行中', audit.runningCount],
          ['成功', audit.succeededCount],
          ['失败', audit.failedCount],
          ['取消', audit.cancelledCount],
          ['Artifact关联', audit.artifactLinkedCount],
          ['重试链', audit.retryLinkedCount],
        ]}
        flags={audit}
        empty={['没有执行审计', '本地任务启动、提交、完成、暂停、取消或恢复后会形成审计记录。']}
      >
        {audit.items.map((item) => (
          <AttemptRow key={item.attemptId} item={item} />
        ))}
      </TaskWorkspace>
    </Panel>
  );
}

const SHOWN_EVIDENCE_LINES = 3;

function AdviceRow({ item }: { item: TaskRecoveryAdviceItemView }) {
  return (
    <WorkspaceRow
      heading={recoveryIssueLabel(item.issueType)}
      pill={<StatusPill tone={recoverySeverityTone(item.severity)} label={recoverySeverityLabel(item.severity)} />}
      muted={item.summary}
      tiles={[
        ['任务', item.taskId],
        ['Agent', item.agentRole == null ? undefined : agentRoleLabel(item.agentRole)],
        ['阶段', item.stage],
        ['分节', item.sectionId],
        ['Artifact', item.artifactId],
        ['阻塞阶段', item.blockingStage],
      ]}
      extra={
        item.evidence.length > 0 ? (
          <ul className="evidence-list">
            {item.evidence.slice(0, SHOWN_EVIDENCE_LINES).map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        ) : null
      }
      box={
        <>
          <OneLine as="strong" text={item.canAutoHandle ? '有本地入口' : '需要人工处理'} />
          <OneLine text={item.recommendedAction} />
          {item.command ? <OneLine className="small" text={`${item.command.label} · ${item.command.command}`} /> : null}
        </>
      }
    />
  );
}

export function TaskRecoveryAdvicePanel({ advice }: { advice: TaskRecoveryAdviceWorkspaceView }) {
  return (
    <Panel title="任务恢复建议">
      <TaskWorkspace
        counts={[
          ['建议', advice.adviceCount],
          ['严重', advice.criticalCount],
          ['警告', advice.warningCount],
          ['可自动入口', advice.autoHandleCount],
          ['影响任务', advice.blockedTaskCount],
        ]}
        flags={advice}
        empty={['没有恢复建议', '本地任务运行、产物、门禁或stale状态出现阻塞后会在这里给出处理建议。']}
      >
        {advice.items.map((item) => (
          <AdviceRow key={item.adviceId} item={item} />
        ))}
      </TaskWorkspace>
    </Panel>
  );
}
