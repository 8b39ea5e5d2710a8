import type { WorkbenchActions } from '@folioxen/application';
import { describe, expect, it } from 'vitest';
import { reportActions } from '../../src/actions/reportActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(reportActions));

describe('report reads', () => {
  it.each([
    ['searchProject', (actions: WorkbenchActions) => actions.searchProject?.('河流'), 'search_project', { query: '河流', limit: 20 }, '已通过本地命令搜索：河流。（native）'],
    ['showActivityItem', (actions: WorkbenchActions) => actions.showActivityItem?.('act-1'), 'get_project_activity_workspace', { limit: 100 }, '已通过本地命令读取活动 act-1。（native）'],
    ['runHealthCheck', (actions: WorkbenchActions) => actions.runHealthCheck?.(), 'get_project_health_workspace', undefined, '已通过本地命令运行项目健康检查。（native）'],
  ])('%s sends one read to the open project and reloads nothing', async (_case, act, command, payload, notice) => {
    const bridge = createFakeBridge({ [command]: answering({}) });
    const state = harness(bridge.client, openView(), OPEN);
    act(state.actions);
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.projectPath, call.payload])).toEqual([[command, OPEN, payload]]);
    expect(state.reloads).toBe(0);
    expect(state.notices).toEqual([notice]);
  });
});

describe('refresh buttons', () => {
  it.each([
    ['refreshGatewayOperations', (actions: WorkbenchActions) => actions.refreshGatewayOperations?.(), '已重新检查Provider Gateway连接状态。'],
    ['refreshReleaseReadiness', (actions: WorkbenchActions) => actions.refreshReleaseReadiness?.(), '已刷新发布前质量总控状态。'],
    ['refreshLaunchHandoff', (actions: WorkbenchActions) => actions.refreshLaunchHandoff?.(), '已刷新生产发布交接包。'],
  ])('%s sends nothing itself and asks for a load that shows its own notices', async (_case, act, notice) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, openView(), OPEN);
    act(state.actions);
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(state.reloadNotices).toEqual(['load']);
    expect(state.notices).toEqual([notice]);
  });
});
