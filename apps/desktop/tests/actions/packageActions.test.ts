import { describe, expect, it } from 'vitest';
import { packageActions } from '../../src/actions/packageActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(packageActions));

describe('restoring a backup', () => {
  it.each([
    ['an empty backup id', ''],
    ['an unknown backup id', 'b-missing'],
  ])('restoreProjectBackup with %s names it and asks for no folder', async (_case, backupId) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, demoView);
    state.actions.restoreProjectBackup?.(backupId);
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(state.notices).toEqual([`未找到备份 ${backupId}。`]);
  });

  it('restoreProjectBackup opens the restored folder', async () => {
    const bridge = createFakeBridge(
      { restore_project_backup: answering({ rootPath: '/restored/canonical' }) },
      { folioxen_pick_project_directory: answering('/restored') },
    );
    const backup = { backupId: 'b1', projectId: 'p', packagePath: 'backups/b1.zip', sha256: 'h', fileCount: 1, totalBytes: 1, status: 'created' as const, createdAt: 't' };
    const view = { ...openView(), backup: { ...demoView.backup!, backups: [backup] } };
    const state = harness(bridge.client, view, OPEN);
    state.actions.restoreProjectBackup?.('b1');
    await bridge.settle();
    expect(bridge.calls.find((call) => call.command === 'restore_project_backup')).toMatchObject({
      projectPath: OPEN, payload: { packagePath: 'backups/b1.zip', targetRoot: '/restored' },
    });
    expect(state.projectPaths).toEqual(['/restored/canonical']);
    expect(state.notices).toEqual(['备份已恢复到新目录：/restored/canonical。']);
  });
});
