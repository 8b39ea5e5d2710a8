import { describe, expect, it } from 'vitest';
import { buildEmptyWorkbenchView, type WorkbenchActions } from '@folioxen/application';
import { createDemoLocalCommandInvoker, DEMO_PROJECT_PATH } from '../src/commandClient.ts';
import { buildDesktopActions } from '../src/desktopActions.ts';
import { answering, demoView, failing, harnessFor, OPEN, openView } from './actions/actionHarness.ts';
import { createFakeBridge, trackCalls } from './fakeBridge.ts';

const harness = harnessFor(buildDesktopActions);

describe('whose notice a reload shows', () => {
  // A refresh button's reload announces itself; an action's reload keeps the
  // action's outcome on screen.
  it.each([
    ['refreshProjects', (actions: WorkbenchActions) => actions.refreshProjects?.(), 'load'],
    ['refreshGatewayOperations', (actions: WorkbenchActions) => actions.refreshGatewayOperations?.(), 'load'],
    ['refreshReleaseReadiness', (actions: WorkbenchActions) => actions.refreshReleaseReadiness?.(), 'load'],
    ['refreshLaunchHandoff', (actions: WorkbenchActions) => actions.refreshLaunchHandoff?.(), 'load'],
    ['importSources', (actions: WorkbenchActions) => actions.importSources?.('local_only'), 'action'],
    ['createProjectBackup', (actions: WorkbenchActions) => actions.createProjectBackup?.(), 'action'],
    ['pauseSimulation', (actions: WorkbenchActions) => actions.pauseSimulation?.(), 'action'],
    ['runNextLocalTask', (actions: WorkbenchActions) => actions.runNextLocalTask?.(), 'action'],
  ] as const)('%s asks for a reload with %s notices', async (_case, act, notices) => {
    const bridge = createFakeBridge(
      new Proxy({}, { get: () => answering({ importedCount: 3, failedCount: 0, staleArtifactCount: 0 }) }),
      { folioxen_pick_source_files: answering(['/a.md']) },
    );
    const state = harness(bridge.client, openView(), OPEN);
    act(state.actions);
    await bridge.settle();
    expect(state.reloadNotices).toEqual([notices]);
  });
});

describe('the view and folder an action works on', () => {
  // The root builds the table once; the view and the folder change under it.
  it.each([
    ['the view empties', () => buildEmptyWorkbenchView(), undefined, []],
    ['a project is opened', openView, OPEN, [['pause_local_task', OPEN]]],
  ])('an action started after %s works on the new one', async (_case, nextView, nextPath, sent) => {
    const bridge = createFakeBridge({ pause_local_task: failing('stop') });
    const state = harness(bridge.client, demoView);
    state.show(nextView(), nextPath);
    state.actions.pauseLocalTask?.('t1');
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.projectPath])).toEqual(sent);
  });

  it('every command of an action goes to the folder shown when it started', async () => {
    const bridge = createFakeBridge(
      new Proxy({}, {
        get: (_handlers, command) => () => {
          // The author opens another project while the first command runs.
          if (command === 'pause_local_task') state.show(demoView, '/books/sea');
          return command === 'pause_local_task' ? { taskId: 't9', status: 'paused' } : [];
        },
      }),
    );
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.pauseLocalTask?.('t9');
    await bridge.settle();
    expect(bridge.calls).toHaveLength(10);
    expect(new Set(bridge.calls.map((call) => call.projectPath))).toEqual(new Set([OPEN]));
    state.actions.showGate?.('gate-1');
    await bridge.settle();
    expect(bridge.calls.at(-1)).toMatchObject({ command: 'get_quality_gates', projectPath: '/books/sea' });
  });

  it('the demo card\'s folder stands in for none only while no project is open', async () => {
    const bridge = createFakeBridge({ get_quality_gates: answering({}) });
    const state = harness(bridge.client, demoView);
    state.actions.showGate?.('gate-1');
    state.show(openView(), OPEN);
    state.actions.showGate?.('gate-1');
    await bridge.settle();
    expect(bridge.calls.map((call) => call.projectPath)).toEqual([DEMO_PROJECT_PATH, OPEN]);
  });
});

describe('in demo mode', () => {
  it.each([
    ['createDeliveryPackage', (actions: WorkbenchActions) => actions.createDeliveryPackage?.(), '交付包已生成：路径待刷新。'],
    ['pauseLocalTask', (actions: WorkbenchActions) => actions.pauseLocalTask?.('t1'), '已暂停本地任务：t1（已刷新）。'],
    ['startSimulation', (actions: WorkbenchActions) => actions.startSimulation?.(), '正常完成演示事件已通过本地命令重放。（demo）'],
    ['refreshProjects', (actions: WorkbenchActions) => actions.refreshProjects?.(), '项目列表已通过本地命令刷新。（demo）'],
    ['submitTaskArtifact', (actions: WorkbenchActions) => actions.submitTaskArtifact?.('t1', 'a.md', 'body'), '任务产物已提交：待刷新 v待刷新（待刷新）。'],
  ])('%s succeeds with its fallback notice', async (_case, act, notice) => {
    const demo = trackCalls(createDemoLocalCommandInvoker());
    const state = harness(demo.client, demoView);
    act(state.actions);
    await demo.settle();
    expect(state.notices.at(-1)).toBe(notice);
  });

  it('leaves the nine billing and review callbacks unset', () => {
    const actions = harness(createDemoLocalCommandInvoker(), demoView).actions;
    expect(Object.keys(actions)).toHaveLength(49);
    for (const name of [
      'resolveAnnotation', 'adoptReviewSuggestion', 'rejectReviewSuggestion', 'exportBillingStatement', 'refreshBillingCenter',
      'runRechargeSandboxAction', 'runRefundOperationAction', 'runTaskBillingAction', 'showBillingStatementItem',
    ]) {
      expect(actions).not.toHaveProperty(name);
    }
  });
});
