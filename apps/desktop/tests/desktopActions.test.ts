import { describe, expect, it } from 'vitest';
import type { DesktopScenario } from '@folioxen/contracts';
import {
  buildEmptyWorkbenchView,
  buildWorkbenchView,
  type EditorWorkspaceView,
  type WorkbenchActions,
  type WorkbenchView,
} from '@folioxen/application';
import { createDemoLocalCommandInvoker, DEMO_PROJECT_PATH, type LocalCommandInvoker } from '../src/commandClient.ts';
import type { ConfirmQuestion } from '@folioxen/ui';
import { buildDesktopActions } from '../src/desktopActions.ts';
import { joinProjectPath, parentFolder } from '../src/actions/steps.ts';
import { SIMULATION_QUESTION } from '../src/actions/simulationActions.ts';
import type { LoadNotices } from '../src/projectViewLoads.ts';
import { createFakeBridge, trackCalls, type Handler } from './fakeBridge.ts';

interface Harness {
  actions: WorkbenchActions;
  notices: string[];
  scenarios: DesktopScenario[];
  projectPaths: (string | undefined)[];
  reloads: number;
  /** The notices each reload was asked to show, in order. */
  reloadNotices: LoadNotices[];
  savedEditors: EditorWorkspaceView[];
  questions: ConfirmQuestion[];
}

/** `confirmed` is the author's answer to every question the actions ask. */
function harness(client: LocalCommandInvoker, view: WorkbenchView, projectPath?: string, confirmed = true): Harness {
  const state: Harness = {
    actions: {}, notices: [], scenarios: [], projectPaths: [], reloads: 0, reloadNotices: [], savedEditors: [], questions: [],
  };
  state.actions = buildDesktopActions({
    commandClient: client,
    getView: () => view,
    getProjectPath: () => projectPath,
    setProjectPath: (path) => state.projectPaths.push(path),
    setNotice: (notice) => state.notices.push(notice),
    setScenario: (scenario) => state.scenarios.push(scenario),
    reloadProjectView: (notices) => {
      state.reloads += 1;
      state.reloadNotices.push(notices);
    },
    showSavedEditor: (editor) => state.savedEditors.push(editor),
    confirm: async (question) => {
      state.questions.push(question);
      return confirmed;
    },
    searchRoot: '.',
  });
  return state;
}

const demoView = buildWorkbenchView('normal');
const OPEN = '/books/river';

/** A loaded-looking view: the demo view with the open folder on its card. */
function openView(): WorkbenchView {
  return { ...demoView, projects: demoView.projects.map((card) => ({ ...card, localPath: OPEN })) };
}

const answering = (data: unknown): Handler => () => data;
const failing = (text: string): Handler => () => {
  throw text;
};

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

  it('saveEditorDraft saves, reads the editor back and shows it without a reload', async () => {
    const bridge = createFakeBridge({
      save_editor_draft: answering({ artifactId: 'a1', versionNo: 3 }),
      get_editor_document: answering({ artifactId: 'a1', path: 'artifacts/a1.md', currentVersionNo: 3, content: 'v3', lockedBlocks: [] }),
      list_artifact_versions: answering([]),
      diff_artifact_versions: answering([{ kind: 'added', content: 'v3', newLineNo: 1 }]),
    });
    const view = { ...openView(), editor: { ...demoView.editor!, artifactId: 'a1', title: '第一节 编辑' } };
    const state = harness(bridge.client, view, OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 2, content: 'v3' });
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.payload, call.outstanding])).toEqual([
      ['save_editor_draft', { artifactId: 'a1', baseVersionNo: 2, contents: 'v3', acknowledgedLockedBlockIds: [] }, 0],
      ['get_editor_document', { artifactId: 'a1' }, 0],
      ['list_artifact_versions', { artifactId: 'a1' }, 0],
      ['diff_artifact_versions', { artifactId: 'a1', fromVersionNo: 2, toVersionNo: 3 }, 0],
    ]);
    expect(state.reloads).toBe(0);
    expect(state.savedEditors).toHaveLength(1);
    expect(state.savedEditors[0]).toMatchObject({ title: '第一节 编辑', baseVersionNo: 3, currentText: 'v3', compareVersionNo: 2 });
    expect(state.notices).toEqual(['已保存 a1 并回读编辑器版本。']);
  });

  it('a read-back that does not fit leaves the editor as it was and names the command', async () => {
    const bridge = createFakeBridge({
      save_editor_draft: answering({ artifactId: 'a1', versionNo: 3 }),
      get_editor_document: answering({ artifactId: 'a1', path: 'artifacts/a1.md', currentVersionNo: 3, content: null }),
      list_artifact_versions: answering([]),
      diff_artifact_versions: answering([]),
    });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 2, content: 'v3' });
    await bridge.settle();
    expect(state.savedEditors).toEqual([]);
    expect(state.notices).toEqual([
      '本地命令失败：local command get_editor_document returned an invalid response: answer.content is not a text',
    ]);
  });

  it('a refused save reads nothing back', async () => {
    const bridge = createFakeBridge({ save_editor_draft: failing('version conflict: base 2, current 3') });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 2, content: 'x' });
    await bridge.settle();
    expect(bridge.commands()).toEqual(['save_editor_draft']);
    expect(state.savedEditors).toEqual([]);
    expect(state.notices).toEqual(['本地命令失败：version conflict: base 2, current 3']);
  });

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

  it('the scenario changes before the command, whatever its outcome', async () => {
    const bridge = createFakeBridge({ cancel_simulation: failing('no simulation') });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.cancelSimulation?.();
    expect(state.scenarios).toEqual(['gate_failed']);
    await bridge.settle();
    expect(state.reloads).toBe(0);
    expect(state.notices).toEqual(['本地命令失败：no simulation']);
  });
});

describe('the simulation', () => {
  /** Presses "开始模拟" on a project open at `projectPath`, the author answering `confirmed`. */
  async function simulate(projectPath: string | undefined, confirmed: boolean) {
    const bridge = createFakeBridge({ simulate_agent_workflow: answering({}) });
    const state = harness(bridge.client, projectPath === undefined ? demoView : openView(), projectPath, confirmed);
    state.actions.startSimulation?.();
    const scenariosAtOnce = [...state.scenarios];
    await bridge.settle();
    return { bridge, state, scenariosAtOnce };
  }

  it('on a loaded project asks first, and sends nothing when the author declines', async () => {
    const { bridge, state } = await simulate(OPEN, false);
    expect(state.questions).toEqual([SIMULATION_QUESTION]);
    expect(bridge.calls).toEqual([]);
    expect([state.scenarios, state.reloads, state.notices]).toEqual([[], 0, []]);
  });

  it('on a loaded project runs once the author agrees', async () => {
    const { bridge, state } = await simulate(OPEN, true);
    expect(state.questions).toEqual([SIMULATION_QUESTION]);
    expect(bridge.calls).toEqual([
      expect.objectContaining({ command: 'simulate_agent_workflow', projectPath: OPEN, payload: { scenario: 'normal' } }),
    ]);
    expect(state.scenarios).toEqual(['normal']);
    expect(state.reloadNotices).toEqual(['action']);
    expect(state.notices).toEqual(['正常完成演示事件已通过本地命令重放。（native）']);
  });

  it('without a loaded project plays on the demo view at once, as before', async () => {
    const { bridge, state, scenariosAtOnce } = await simulate(undefined, false);
    expect(scenariosAtOnce).toEqual(['normal']);
    expect(state.questions).toEqual([]);
    expect(bridge.calls).toEqual([
      expect.objectContaining({ command: 'simulate_agent_workflow', projectPath: DEMO_PROJECT_PATH }),
    ]);
  });

  it('names what it replaces and that the older versions stay', () => {
    expect(SIMULATION_QUESTION.message).toContain('演示任务和事件');
    expect(SIMULATION_QUESTION.message).toContain('第 1.1 节的草稿');
    expect(SIMULATION_QUESTION.message).toContain('旧版本仍保留在版本历史中');
  });
});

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
