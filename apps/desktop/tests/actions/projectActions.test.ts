import { describe, expect, it } from 'vitest';
import { projectActions } from '../../src/actions/projectActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(projectActions));

describe('local refusals send nothing', () => {
  it.each([
    ['an empty name', { name: '  ', projectType: 'professional_book' }, '项目名称不能为空。'],
    ['a target of 0 words', { name: 'a', projectType: 'professional_book', targetWords: 0 }, '目标字数必须为正整数。'],
    ['a fractional target', { name: 'a', projectType: 'professional_book', targetWords: 1.5 }, '目标字数必须为正整数。'],
    ['25 sections', { name: 'a', projectType: 'professional_book', initialSectionCount: 25 }, '分节数量必须为 1 到 24 的整数。'],
    ['0 sections', { name: 'a', projectType: 'professional_book', initialSectionCount: 0 }, '分节数量必须为 1 到 24 的整数。'],
  ] as const)('createProject with %s opens no dialog', async (_case, input, notice) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, demoView);
    state.actions.createProject?.(input);
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(state.notices).toEqual([notice]);
  });
});

describe('commands before a project is open', () => {
  it('openProject asks for the folder to open instead of opening the demo card', async () => {
    const bridge = createFakeBridge(
      { open_project: answering({ projectId: 'p' }) },
      { folioxen_pick_project_directory: answering('/picked') },
    );
    const state = harness(bridge.client, demoView);
    state.actions.openProject?.(demoView.projects[0]!.projectId);
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.projectPath ?? call.args?.['path']])).toEqual([
      ['folioxen_pick_project_directory', undefined],
      ['open_project', '/picked'],
      ['folioxen_record_recent_project', '/picked'],
    ]);
    expect(bridge.calls[0]!.args).toEqual({});
    expect(state.projectPaths).toEqual(['/picked']);
    expect(state.reloads).toBe(1);
    expect(state.notices).toEqual(['已通过本地命令打开项目 /picked。（native）']);
  });

  it.each([
    ['cancelled', answering(null), ['未选择项目目录。']],
    ['failing', failing('dialog unavailable'), ['选择项目目录失败：dialog unavailable']],
  ])('openProject with the picker %s sends no command', async (_case, picker, notices) => {
    const bridge = createFakeBridge({}, { folioxen_pick_project_directory: picker });
    const state = harness(bridge.client, demoView);
    state.actions.openProject?.('any');
    await bridge.settle();
    expect(bridge.commands()).toEqual([]);
    expect(state.notices).toEqual(notices);
  });
});

describe('commands of an open project', () => {
  it('openProject asks for the folder, starting beside the open project, and opens the one chosen', async () => {
    const bridge = createFakeBridge(
      { open_project: answering({}) },
      { folioxen_pick_project_directory: answering('/books/sea') },
    );
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.openProject?.(demoView.projects[0]!.projectId);
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.projectPath ?? call.args])).toEqual([
      ['folioxen_pick_project_directory', { startFolder: '/books' }],
      ['open_project', '/books/sea'],
      ['folioxen_record_recent_project', { path: '/books/sea' }],
    ]);
    expect(state.projectPaths).toEqual(['/books/sea']);
    expect(state.reloadNotices).toEqual(['action']);
    expect(state.notices).toEqual(['已通过本地命令打开项目 /books/sea。（native）']);
  });

  it('openProject with the picker cancelled keeps the open project', async () => {
    const bridge = createFakeBridge({}, { folioxen_pick_project_directory: answering(null) });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.openProject?.(demoView.projects[0]!.projectId);
    await bridge.settle();
    expect(bridge.commands()).toEqual([]);
    expect(state.projectPaths).toEqual([]);
    expect(state.reloads).toBe(0);
    expect(state.notices).toEqual(['未选择项目目录。']);
  });

  it('createProject sends the trimmed input to the picked folder and opens it', async () => {
    const bridge = createFakeBridge(
      { create_test_project: answering({}) },
      { folioxen_pick_project_directory: answering('/new') },
    );
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.createProject?.({
      name: ' 新书 ', projectType: 'research_report', targetWords: 5000, timeBoundary: '  ', initialChapterTitle: ' 序 ',
      initialSectionCount: 24,
    });
    await bridge.settle();
    const create = bridge.calls.find((call) => call.command === 'create_test_project');
    expect(create).not.toHaveProperty('projectPath');
    expect(create?.payload).toStrictEqual({
      rootPath: '/new', name: '新书', projectType: 'research_report', targetWords: 5000, initialChapterTitle: '序',
      initialSectionCount: 24,
    });
    expect(state.projectPaths).toEqual(['/new']);
    expect(state.scenarios).toEqual(['normal']);
    expect(state.reloads).toBe(1);
    expect(state.notices).toEqual(['本地项目已创建：/new。（native）']);
  });
});

describe('saving the project settings', () => {
  const shown = demoView.settings!;

  // Without an input the settings shown are saved again; the engine's record
  // carries null for a target or time boundary that is not set.
  it.each([
    ['the engine\'s nulls', { targetWords: null, timeBoundary: null }, {}],
    ['a set target and a blank time boundary', { targetWords: 90000, timeBoundary: '  ' }, { targetWords: 90000 }],
    ['a time boundary to trim', { targetWords: null, timeBoundary: ' 1949 年以前 ' }, { timeBoundary: '1949 年以前' }],
  ])('sends the settings shown with %s, then confirms and reloads', async (_case, fields, sent) => {
    const bridge = createFakeBridge({
      update_project_settings: answering({}),
      get_project_settings_workspace: answering({}),
    });
    const state = harness(bridge.client, { ...openView(), settings: { ...shown, name: ` ${shown.name} `, ...fields } }, OPEN);
    state.actions.updateProjectSettings?.();
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.payload])).toStrictEqual([
      ['update_project_settings', { name: shown.name, projectType: shown.projectType, ...sent }],
      ['get_project_settings_workspace', undefined],
    ]);
    expect(state.reloads).toBe(1);
    expect(state.notices).toEqual(['项目设置已通过本地命令保存。']);
  });
});
