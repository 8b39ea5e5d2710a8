import { describe, expect, it } from 'vitest';
import { createDemoLocalCommandInvoker } from '../src/commandClient.ts';
import { loadLaunchHandoffWorkspace, loadReleaseReadinessWorkspace } from '../src/reportLoaders.ts';

const NOW = () => '2026-07-11T09:30:00.000Z';

function clientAnswering(answer: () => Promise<unknown>) {
  const calls: unknown[][] = [];
  return {
    calls,
    client: {
      invokeNative: async (...args: unknown[]) => {
        calls.push(args);
        return answer();
      },
    },
  };
}

describe('report loaders', () => {
  it('read the reports without arguments and pass the answer to the builders', async () => {
    const { client, calls } = clientAnswering(async () => ({ status: 'local_blocked', generatedAt: '2026-07-10T00:00:00Z' }));
    expect((await loadReleaseReadinessWorkspace(client, NOW)).status).toBe('local_blocked');
    expect(calls).toEqual([['folioxen_read_release_readiness']]);
  });

  it.each([
    ['release readiness', loadReleaseReadinessWorkspace, '尚未生成发布前质量总控报告。'],
    ['launch hand-off', loadLaunchHandoffWorkspace, '尚未生成生产发布交接包。'],
  ] as const)('a failed %s read is a missing report stamped with the time of the read', async (_case, load, first) => {
    const { client } = clientAnswering(async () => Promise.reject('发布报告包含敏感内容，已拒绝读取。'));
    const view = await load(client, NOW);
    expect(view).toMatchObject({ status: 'missing', generatedAt: NOW(), updatedAt: NOW() });
    expect(view.message?.startsWith(first)).toBe(true);
    expect(view.message).not.toContain('敏感');
  });

  it('a hand-off read failing with an error object shows its message', async () => {
    const { client } = clientAnswering(async () => Promise.reject(new Error('bridge lost')));
    expect((await loadLaunchHandoffWorkspace(client, NOW)).message).toBe('bridge lost');
  });

  it('the demo client gives missing reports', async () => {
    const demo = createDemoLocalCommandInvoker(NOW);
    expect(await loadReleaseReadinessWorkspace(demo)).toMatchObject({ status: 'missing', generatedAt: NOW() });
    expect(await loadLaunchHandoffWorkspace(demo)).toMatchObject({ status: 'missing', recommendation: 'NO_HANDOFF' });
  });
});
