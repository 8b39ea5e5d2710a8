// The local task runner and the agents' work: running, recovering and
// controlling tasks, submitting a task's artifact, rerunning a stale section,
// and the agent and chapter reads.

import type { LocalCommandName } from '@folioxen/contracts';
import { readNumber, readRecord, readText, type WorkbenchActions } from '@folioxen/application';
import type { ActionContext } from './context.ts';
import { confirmReads, invokeProjectCommand, readCommand, reloadingCommand, start } from './steps.ts';

const STATUS_REFRESHED = '已刷新';
const VALUE_PENDING = '待刷新';

/** The reads a task command confirms, in the order they are sent. */
const TASK_CONFIRMATION_READS = [
  'get_task_execution_workspace', 'get_task_artifact_submission_workspace',
  'get_task_attempt_audit_workspace', 'get_task_recovery_advice_workspace', 'list_agent_events',
  'get_agent_cards', 'list_artifacts', 'get_chapter_progress_workspace', 'get_stale_remediation_workspace',
] as const satisfies readonly LocalCommandName[];

type TaskControlCommand = 'pause_local_task' | 'resume_local_task' | 'cancel_local_task';

export function taskActions(context: ActionContext): WorkbenchActions {
  /** A task control whose notice begins with `prefix`. */
  const control = (command: TaskControlCommand, prefix: string) =>
    start(context, (at, taskId: string) => runLocalTaskControl(at, command, prefix, taskId));
  return {
    selectSection: (sectionId) => context.setNotice(`已选择分节 ${sectionId}。`),
    showAgentDetails: (agentId) => context.setNotice(`正在查看 ${agentId} 详情。`),
    showChapterProgress: (chapterId) =>
      readCommand(context, 'get_chapter_progress_workspace', `已通过本地命令读取章节进度 ${chapterId}。`),
    rebuildAgentCards: reloadingCommand(context, 'get_agent_cards', 'Agent卡片已通过本地命令重建。'),
    runNextLocalTask: start(context, runNextLocalTask),
    recoverLocalTasks: start(context, recoverLocalTasks),
    pauseLocalTask: control('pause_local_task', '已暂停本地任务'),
    resumeLocalTask: control('resume_local_task', '已恢复本地任务'),
    cancelLocalTask: control('cancel_local_task', '已取消本地任务'),
    submitTaskArtifact: start(context, submitTaskArtifact),
    retryStaleSection: start(context, retryStaleSection),
  };
}

async function refreshLocalTaskExecution(context: ActionContext): Promise<void> {
  await confirmReads(context, ...TASK_CONFIRMATION_READS);
  context.reload();
}

async function runLocalTaskControl(
  context: ActionContext,
  command: TaskControlCommand,
  prefix: string,
  taskId: string,
): Promise<void> {
  const trimmed = taskId.trim();
  if (trimmed === '') return context.setNotice('缺少任务ID，无法执行本地任务控制。');
  const answer = await invokeProjectCommand(context, command, { payload: { taskId: trimmed } });
  if (answer === undefined) return;
  await refreshLocalTaskExecution(context);
  const result = readRecord(answer.data);
  context.setNotice(`${prefix}：${readText(result['taskId']) ?? trimmed}（${readText(result['status']) ?? STATUS_REFRESHED}）。`);
}

async function runNextLocalTask(context: ActionContext): Promise<void> {
  const answer = await invokeProjectCommand(context, 'run_next_local_task');
  if (answer === undefined) return;
  await refreshLocalTaskExecution(context);
  const result = readRecord(answer.data);
  context.setNotice(readText(result['message']) ?? `本地执行器状态：${readText(result['status']) ?? STATUS_REFRESHED}。`);
}

async function recoverLocalTasks(context: ActionContext): Promise<void> {
  const answer = await invokeProjectCommand(context, 'recover_local_tasks');
  if (answer === undefined) return;
  await refreshLocalTaskExecution(context);
  context.setNotice(`已恢复本地任务：${readNumber(readRecord(answer.data)['recoveredCount']) ?? 0} 个。`);
}

async function submitTaskArtifact(
  context: ActionContext,
  taskId: string,
  relativePath: string,
  artifactType: string,
): Promise<void> {
  const [task, path, type] = [taskId.trim(), relativePath.trim(), artifactType.trim()];
  if (task === '' || path === '' || type === '') return context.setNotice('缺少任务产物提交参数。');
  // The editor's text as loaded, not an unsaved draft of the editor panel.
  const contents = context.view().editor?.currentText ?? '';
  if (contents.trim() === '') return context.setNotice('当前没有可提交的编辑器内容。');
  const answer = await invokeProjectCommand(context, 'submit_task_artifact', {
    payload: { taskId: task, relativePath: path, artifactType: type, contents, completeAfterCommit: true },
  });
  if (answer === undefined) return;
  await refreshLocalTaskExecution(context);
  const result = readRecord(answer.data);
  const artifactId = readText(result['artifactId']);
  if (artifactId !== undefined) await confirmReads(context, ['list_artifact_versions', { artifactId }]);
  const versionNo = readNumber(result['versionNo']);
  context.setNotice(
    `任务产物已提交：${artifactId ?? VALUE_PENDING} v${versionNo ?? VALUE_PENDING}（${readText(result['taskStatus']) ?? VALUE_PENDING}）。`,
  );
}

async function retryStaleSection(context: ActionContext, sectionId: string): Promise<void> {
  const trimmed = sectionId.trim();
  if (trimmed === '') return context.setNotice('缺少分节ID，无法创建局部重跑任务。');
  const answer = await invokeProjectCommand(context, 'retry_stale_section', {
    payload: { sectionId: trimmed, reason: 'stale remediation rerun' },
  });
  if (answer === undefined) return;
  await confirmReads(
    context,
    'get_stale_remediation_workspace', 'get_chapter_progress_workspace', 'list_agent_events', 'get_agent_cards',
    'list_artifacts',
  );
  context.reload();
  const result = readRecord(answer.data);
  context.setNotice(`已创建分节重跑任务：${readText(result['retryTaskId']) ?? readText(result['status']) ?? trimmed}。`);
}
