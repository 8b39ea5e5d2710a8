import { describe, expect, it } from 'vitest';
import { buildEmptyWorkbenchView, type WorkbenchActions } from '@folioxen/application';
import { joinProjectPath, parentFolder } from '../../src/actions/steps.ts';
import { DEMO_PROJECT_PATH } from '../../src/commandClient.ts';
import { buildDesktopActions } from '../../src/desktopActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

// The shared steps are reached through the actions of every area.
const harness = harnessFor(buildDesktopActions);

describe('local refusals send nothing', () => {
  it.each([
    ['runNextLocalTask', (actions: WorkbenchActions) => actions.runNextLocalTask?.()],
    ['recoverLocalTasks', (actions: WorkbenchActions) => actions.recoverLocalTasks?.()],
    ['pauseLocalTask', (actions: WorkbenchActions) => actions.pauseLocalTask?.('task-1')],
    ['resumeLocalTask', (actions: WorkbenchActions) => actions.resumeLocalTask?.('task-1')],
    ['cancelLocalTask', (actions: WorkbenchActions) => actions.cancelLocalTask?.('task-1')],
    ['retryStaleSection', (actions: WorkbenchActions) => actions.retryStaleSection?.('s1')],
    ['createDeliveryPackage', (actions: WorkbenchActions) => actions.createDeliveryPackage?.()],
  ])('in the empty scenario %s sends nothing', async (_case, act) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, buildEmptyWorkbenchView());
    act(state.actions);
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(state.notices).toEqual(['缺少项目路径，无法执行本地命令。']);
  });

  it('in the empty scenario a simple read goes out without a folder and shows the refusal', async () => {
    const bridge = createFakeBridge({ get_quality_gates: failing('invalid local command request: get_quality_gates requires projectPath') });
    const state = harness(bridge.client, buildEmptyWorkbenchView());
    state.actions.showGate?.('gate-1');
    await bridge.settle();
    expect(bridge.calls).toEqual([expect.objectContaining({ command: 'get_quality_gates', outstanding: 0 })]);
    expect(bridge.calls[0]).not.toHaveProperty('projectPath');
    expect(state.notices).toEqual(['本地命令失败：invalid local command request: get_quality_gates requires projectPath']);
  });
});

describe('commands before a project is open', () => {
  it('go to the demo card\'s folder', async () => {
    const bridge = createFakeBridge({ get_fact_check_board: answering({}) });
    const state = harness(bridge.client, demoView);
    state.actions.showFactClaim?.('claim-1');
    await bridge.settle();
    expect(bridge.calls).toEqual([expect.objectContaining({ command: 'get_fact_check_board', projectPath: DEMO_PROJECT_PATH })]);
    expect(state.notices).toEqual(['已通过本地命令读取事实声明 claim-1。（native）']);
  });
});

describe('the folder beside a project', () => {
  it.each([
    ['/books/river', '/books'],
    ['/books/river/', '/books'],
    ['/river', '/'],
    ['C:\\books\\river', 'C:\\books'],
    ['C:\\river', 'C:\\'],
    ['/', undefined],
    ['river', undefined],
  ])('the parent of %s is %s', (folder, parent) => {
    expect(parentFolder(folder)).toBe(parent);
  });
});

describe('revealing a path', () => {
  it.each([
    ['/books/river/', 'exports/a.zip', '/books/river/exports/a.zip'],
    ['C:\\books\\river\\', '\\exports\\a.zip', 'C:\\books\\river/exports\\a.zip'],
    ['/books/river', '//exports/a.zip', '/books/river/exports/a.zip'],
  ])('joins %s and %s', (folder, path, joined) => {
    expect(joinProjectPath(folder, path)).toBe(joined);
  });

  it.each([
    ['a relative path', 'exports/d.zip', `${OPEN}/exports/d.zip`],
    ['an absolute path', '/tmp/x.zip', '/tmp/x.zip'],
    ['a drive-letter path', 'D:\\out\\x.zip', 'D:\\out\\x.zip'],
  ])('shows %s in the file manager', async (_case, path, resolved) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.showDeliveryFile?.(path);
    await bridge.settle();
    expect(bridge.calls).toEqual([expect.objectContaining({ command: 'folioxen_reveal_path', args: { request: { path: resolved } } })]);
    expect(state.notices).toEqual([`已在本地文件管理器中显示 ${resolved}。`]);
  });

  it('a relative path without a folder is refused', async () => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, buildEmptyWorkbenchView());
    state.actions.showCitationFile?.('exports/c.json');
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(state.notices).toEqual(['缺少项目路径，无法在本地文件管理器中显示。']);
  });
});
