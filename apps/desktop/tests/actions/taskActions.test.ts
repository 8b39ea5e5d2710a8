import { describe, expect, it } from 'vitest';
import { taskActions } from '../../src/actions/taskActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(taskActions));

describe('commands of an open project', () => {
  it('a task control confirms with nine reads in order, then reloads', async () => {
    const bridge = createFakeBridge(
      Object.fromEntries(
        [
          'pause_local_task', 'get_task_execution_workspace', 'get_task_artifact_submission_workspace',
          'get_task_attempt_audit_workspace', 'get_task_recovery_advice_workspace', 'list_agent_events',
          'get_agent_cards', 'list_artifacts', 'get_chapter_progress_workspace', 'get_stale_remediation_workspace',
        ].map((command) => [command, answering(command === 'pause_local_task' ? { taskId: 't9', status: 'paused' } : [])]),
      ),
    );
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.pauseLocalTask?.('  t9 ');
    await bridge.settle();
    expect(bridge.calls[0]).toMatchObject({ command: 'pause_local_task', payload: { taskId: 't9' } });
    expect(bridge.calls.map((call) => call.outstanding)).toEqual(Array(10).fill(0));
    expect(state.reloads).toBe(1);
    expect(state.notices).toEqual(['已暂停本地任务：t9（paused）。']);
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
