import { buildEmptyWorkbenchView } from '@folioxen/application';
import { describe, expect, it } from 'vitest';
import { evidenceActions } from '../../src/actions/evidenceActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(evidenceActions));

describe('importing sources', () => {
  it('sends the picked files with the policy, confirms with two reads and counts the outcome', async () => {
    const bridge = createFakeBridge(
      {
        import_sources: answering({ importedCount: 2, failedCount: 1 }),
        get_privacy_policy_workspace: answering({}),
        get_source_coverage_workspace: answering({}),
      },
      { folioxen_pick_source_files: answering(['/in/a.md', 7, '/in/b.pdf']) },
    );
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.importSources?.('local_only');
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.payload])).toEqual([
      ['folioxen_pick_source_files', undefined],
      ['import_sources', { paths: ['/in/a.md', '/in/b.pdf'], sendPolicy: 'local_only' }],
      ['get_privacy_policy_workspace', undefined],
      ['get_source_coverage_workspace', undefined],
    ]);
    expect(state.reloadNotices).toEqual(['action']);
    expect(state.notices).toEqual(['资料导入完成：成功 2，失败 1，stale 0。']);
  });

  it.each([
    ['no folder is known', undefined, answering(['/in/a.md']), [], '缺少项目路径，无法导入资料。'],
    ['the picker is cancelled', OPEN, answering([]), ['folioxen_pick_source_files'], '未选择资料文件。'],
    ['the picker fails', OPEN, failing('dialog unavailable'), ['folioxen_pick_source_files'], '选择资料文件失败：dialog unavailable'],
  ])('sends no command when %s', async (_case, projectPath, picker, sent, notice) => {
    const bridge = createFakeBridge({}, { folioxen_pick_source_files: picker });
    const state = harness(bridge.client, projectPath === undefined ? buildEmptyWorkbenchView() : openView(), projectPath);
    state.actions.importSources?.('local_only');
    await bridge.settle();
    expect(bridge.calls.map((call) => call.command)).toEqual(sent);
    expect(state.reloads).toBe(0);
    expect(state.notices).toEqual([notice]);
  });
});

describe('the source index', () => {
  it('a failed confirmation read is replaced by the action\'s notice', async () => {
    const bridge = createFakeBridge({
      rebuild_source_index: answering({ rebuiltSourceCount: 4 }),
      get_source_coverage_workspace: failing('coverage failed'),
    });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.rebuildSourceIndex?.();
    await bridge.settle();
    expect(state.notices).toEqual(['本地命令失败：coverage failed', '资料索引已重建：4 个来源。']);
    expect(state.reloads).toBe(1);
  });
});
