import { describe, expect, it } from 'vitest';
import type { WorkbenchActions } from '@folioxen/application';
import { taskActions } from '../../src/actions/taskActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(taskActions));

describe('commands of an open project', () => {
  // The confirmation reads after a task command, in the order the engine is asked.
  const NINE_READS = [
    'get_task_execution_workspace', 'get_task_artifact_submission_workspace', 'get_task_attempt_audit_workspace',
    'get_task_recovery_advice_workspace', 'list_agent_events', 'get_agent_cards', 'list_artifacts',
    'get_chapter_progress_workspace', 'get_stale_remediation_workspace',
  ];

  it.each<[string, (actions: WorkbenchActions) => void, string, unknown, unknown, string[], string]>([
    ['pauseLocalTask', (actions) => actions.pauseLocalTask?.('  t9 '), 'pause_local_task', { taskId: 't9' }, { taskId: 't9', status: 'paused' }, [], '已暂停本地任务：t9（paused）。'],
    ['resumeLocalTask', (actions) => actions.resumeLocalTask?.('t9'), 'resume_local_task', { taskId: 't9' }, { taskId: 't9', status: 'queued' }, [], '已恢复本地任务：t9（queued）。'],
    ['cancelLocalTask', (actions) => actions.cancelLocalTask?.('t9'), 'cancel_local_task', { taskId: 't9' }, { taskId: 't9', status: 'cancelled' }, [], '已取消本地任务：t9（cancelled）。'],
    ['runNextLocalTask', (actions) => actions.runNextLocalTask?.(), 'run_next_local_task', undefined, { status: 'idle', message: '没有可执行的任务。' }, [], '没有可执行的任务。'],
    ['recoverLocalTasks', (actions) => actions.recoverLocalTasks?.(), 'recover_local_tasks', undefined, { recoveredTaskIds: ['t1'], recoveredCount: 1 }, [], '已恢复本地任务：1 个。'],
    [
      'submitTaskArtifact', (actions) => actions.submitTaskArtifact?.('t1', 'artifacts/x.md', 'body'), 'submit_task_artifact',
      { taskId: 't1', relativePath: 'artifacts/x.md', artifactType: 'body', contents: demoView.editor!.currentText, completeAfterCommit: true },
      { taskId: 't1', artifactId: 'a1', versionNo: 3, taskStatus: 'completed' }, ['list_artifact_versions'], '任务产物已提交：a1 v3（completed）。',
    ],
  ])('%s sends its command, the nine confirmation reads one by one in order, then reloads', async (
    _action, act, command, payload, answer, after, notice,
  ) => {
    // Each call notes how many reloads had been asked for when it arrived.
    const seen: [string, unknown, number][] = [];
    const reads = [command, ...NINE_READS, ...after];
    const bridge = createFakeBridge(
      Object.fromEntries(
        reads.map((read) => [read, (sent: unknown) => {
          seen.push([read, sent, state.reloads]);
          return read === command ? answer : [];
        }]),
      ),
    );
    const state = harness(bridge.client, openView(), OPEN);
    act(state.actions);
    await bridge.settle();
    expect(seen).toEqual([
      [command, payload, 0],
      ...NINE_READS.map((read) => [read, undefined, 0]),
      ...after.map((read) => [read, { artifactId: 'a1' }, 1]),
    ]);
    expect(bridge.calls.every((call) => call.projectPath === OPEN && call.outstanding === 0)).toBe(true);
    expect(state.reloads).toBe(1);
    expect(state.notices).toEqual([notice]);
  });

  it('submitTaskArtifact sends the editor text as loaded', async () => {
    const bridge = createFakeBridge({ submit_task_artifact: failing('task not found: t1') });
    const view = { ...openView(), editor: { ...demoView.editor!, currentText: ' 已载入的正文 ' } };
    const state = harness(bridge.client, view, OPEN);
    state.actions.submitTaskArtifact?.(' t1 ', ' artifacts/x.md ', ' body ');
    await bridge.settle();
    expect(bridge.calls[0]?.payload).toStrictEqual({
      taskId: 't1', relativePath: 'artifacts/x.md', artifactType: 'body', contents: ' 已载入的正文 ', completeAfterCommit: true,
    });
  });
});
