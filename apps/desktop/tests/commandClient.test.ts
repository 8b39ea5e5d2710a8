import { describe, expect, it, vi } from 'vitest';
import { LOCAL_COMMAND_NAMES, type LocalCommandName } from '@folioxen/contracts';
import {
  buildLocalCommandRequest,
  createDemoLocalCommandInvoker,
  createHostLocalCommandInvoker,
  detectLocalCommandInvoker,
  formatLocalCommandError,
  unwrapLocalCommandResponse,
  type LocalCommandCallOptions,
} from '../src/commandClient.ts';

describe('detectLocalCommandInvoker', () => {
  const answer = { command: 'list_projects', data: [] };

  it.each([
    ['core.invoke', { hostBridge: { core: { invoke: vi.fn(async () => answer) } } }],
    ['invoke on the bridge itself', { hostBridge: { invoke: vi.fn(async () => answer) } }],
    ['the bridge\'s own invoke when core.invoke is no function', { hostBridge: { core: { invoke: 'nope' }, invoke: vi.fn(async () => answer) } }],
  ])('uses %s', async (_case, globalObject) => {
    const client = detectLocalCommandInvoker(globalObject);
    expect(client?.mode).toBe('native');
    await expect(client?.invoke('list_projects', { searchRoot: '.' })).resolves.toEqual([]);
  });

  it('prefers core.invoke over the bridge\'s own invoke', async () => {
    const core = vi.fn(async () => answer);
    const own = vi.fn(async () => answer);
    await detectLocalCommandInvoker({ hostBridge: { core: { invoke: core }, invoke: own } })?.invoke('list_projects');
    expect(core).toHaveBeenCalledOnce();
    expect(own).not.toHaveBeenCalled();
  });

  it.each([
    ['no hostBridge', {}],
    ['a bridge with neither invoke', { hostBridge: { core: {} } }],
    ['an invoke that is no function', { hostBridge: { invoke: 'nope' } }],
    ['no global object', undefined],
  ])('gives none for %s', (_case, globalObject) => {
    expect(detectLocalCommandInvoker(globalObject ?? null)).toBeUndefined();
  });
});

describe('buildLocalCommandRequest', () => {
  it.each<[string, LocalCommandName, LocalCommandCallOptions | undefined, object]>([
    ['list_projects with search root "."', 'list_projects', { searchRoot: '.' }, { command: 'list_projects', searchRoot: '.' }],
    ['no options', 'get_quality_gates', undefined, { command: 'get_quality_gates' }],
    ['an empty projectPath', 'list_chapters', { projectPath: '' }, { command: 'list_chapters' }],
    ['an empty searchRoot', 'list_projects', { searchRoot: '' }, { command: 'list_projects' }],
    ['an empty payload', 'create_diagnostic_package', { projectPath: '/p', payload: {} }, { command: 'create_diagnostic_package', projectPath: '/p', payload: {} }],
    ['a payload', 'search_project', { projectPath: '/p', payload: { query: 'x', limit: 20 } }, { command: 'search_project', projectPath: '/p', payload: { query: 'x', limit: 20 } }],
  ])('%s', (_case, command, options, expected) => {
    const request = buildLocalCommandRequest(command, options);
    expect(request).toStrictEqual(expected);
  });

  it('leaves absent payload keys out of the JSON sent', () => {
    const request = buildLocalCommandRequest('get_delivery_readiness', { payload: { chapterIds: [], packageName: undefined } });
    expect(JSON.parse(JSON.stringify(request))).toEqual({ command: 'get_delivery_readiness', payload: { chapterIds: [] } });
  });
});

describe('unwrapLocalCommandResponse', () => {
  it.each<[string, unknown, unknown]>([
    ['null data', { command: 'get_quality_gates', data: null }, null],
    ['a list', { command: 'get_quality_gates', data: [1] }, [1]],
  ])('accepts %s', (_case, response, data) => {
    expect(unwrapLocalCommandResponse('get_quality_gates', response)).toEqual(data);
  });

  it.each<[string, unknown, string]>([
    ['an answer without data', { command: 'get_quality_gates' }, 'local command get_quality_gates returned an invalid response'],
    ['an answer without command', { data: {} }, 'local command get_quality_gates returned an invalid response'],
    ['null', null, 'local command get_quality_gates returned an invalid response'],
    ['a text', 'ok', 'local command get_quality_gates returned an invalid response'],
    ['another command', { command: 'list_artifacts', data: [] }, 'local command mismatch: expected get_quality_gates, received list_artifacts'],
  ])('refuses %s', (_case, response, message) => {
    expect(() => unwrapLocalCommandResponse('get_quality_gates', response)).toThrow(new Error(message));
  });
});

describe('formatLocalCommandError', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('local command mismatch'), 'local command mismatch'],
    ['a plain text', '项目目录不存在：/tmp/x', '项目目录不存在：/tmp/x'],
    ['a number', 42, '本地命令执行失败。'],
    ['null', null, '本地命令执行失败。'],
  ])('%s', (_case, error, text) => {
    expect(formatLocalCommandError(error)).toBe(text);
  });
});

describe('the host client', () => {
  it('sends the envelope as the one argument request of folioxen_local_command', async () => {
    const hostInvoke = vi.fn(async () => ({ command: 'open_project', data: { projectId: 'p' } }));
    const client = createHostLocalCommandInvoker(hostInvoke);
    await expect(client.invoke('open_project', { projectPath: '/books/a' })).resolves.toEqual({ projectId: 'p' });
    expect(hostInvoke).toHaveBeenCalledWith('folioxen_local_command', {
      request: { command: 'open_project', projectPath: '/books/a' },
    });
  });

  it('passes a rejection through unchanged', async () => {
    const client = createHostLocalCommandInvoker(async () => Promise.reject('数据库操作失败。'));
    await expect(client.invoke('list_chapters')).rejects.toBe('数据库操作失败。');
  });

  it('sends native commands with their arguments and returns the answer unexamined', async () => {
    const hostInvoke = vi.fn(async () => ['/a', '/b']);
    const client = createHostLocalCommandInvoker(hostInvoke);
    await expect(client.invokeNative('folioxen_list_recent_projects')).resolves.toEqual(['/a', '/b']);
    await client.invokeNative('folioxen_record_recent_project', { path: '/a' });
    expect(hostInvoke.mock.calls).toEqual([
      ['folioxen_list_recent_projects', {}],
      ['folioxen_record_recent_project', { path: '/a' }],
    ]);
  });
});

describe('the demo client', () => {
  const demo = createDemoLocalCommandInvoker(() => '2026-07-11T08:00:00.000Z');

  it('answers every engine command with the four-key echo, whatever its payload', async () => {
    expect(demo.mode).toBe('demo');
    for (const command of LOCAL_COMMAND_NAMES) {
      await expect(demo.invoke(command, { projectPath: 'examples/agent-ui-demo', payload: { any: 1 } })).resolves.toStrictEqual({
        demo: true,
        command,
        projectPath: 'examples/agent-ui-demo',
        searchRoot: null,
      });
    }
    await expect(demo.invoke('list_projects', { searchRoot: '.' })).resolves.toStrictEqual({
      demo: true, command: 'list_projects', projectPath: null, searchRoot: '.',
    });
  });

  it.each<[Parameters<typeof demo.invokeNative>[0], Record<string, unknown> | undefined, unknown]>([
    ['folioxen_pick_project_directory', undefined, 'examples/agent-ui-demo'],
    ['folioxen_pick_source_files', undefined, []],
    ['folioxen_record_recent_project', { path: '/books/a' }, ['/books/a']],
    ['folioxen_record_recent_project', undefined, ['examples/agent-ui-demo']],
    ['folioxen_list_recent_projects', undefined, []],
    ['folioxen_reveal_path', { request: { path: '/x' } }, undefined],
  ])('answers %s %j with %j', async (command, args, expected) => {
    await expect(demo.invokeNative(command, args)).resolves.toEqual(expected);
  });

  it.each([
    ['folioxen_read_release_readiness', { status: 'missing', generatedAt: '2026-07-11T08:00:00.000Z', gates: [], security: { passed: false } }],
    ['folioxen_read_launch_handoff', {
      status: 'missing',
      generatedAt: '2026-07-11T08:00:00.000Z',
      decision: { recommendation: 'NO_HANDOFF', summary: '尚未生成生产发布交接包。' },
      rollbackPlan: expect.objectContaining({ targetMustBeEmptyForRestore: true }),
    }],
  ] as const)('answers %s with a missing report', async (command, expected) => {
    await expect(demo.invokeNative(command)).resolves.toMatchObject(expected);
  });
});
