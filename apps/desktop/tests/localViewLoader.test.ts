import { describe, expect, it } from 'vitest';
import { AGENT_DISPLAY } from '@folioxen/contracts';
import { EMPTY_VIEW_PROJECT_NAME, type WorkbenchView } from '@folioxen/application';
import { createDemoLocalCommandInvoker } from '../src/commandClient.ts';
import {
  buildLocalWorkbenchErrorView,
  inferArtifactStage,
  loadLocalWorkbenchView,
  mapSectionStatus,
  WHOLE_WORKSPACES,
} from '../src/localViewLoader.ts';
import { createProjectViewLoads, readRecentProject } from '../src/projectViewLoads.ts';
import { createFakeBridge, type Handler } from './fakeBridge.ts';
import { engineAnswers, OPTIONAL_READS, PROJECT, REQUIRED_READS, WHOLE_WORKSPACE_RECORDS } from './localProjectFixture.ts';

const BATCH = [...REQUIRED_READS, ...OPTIONAL_READS];

const failing = (text: string): Handler => () => {
  throw text;
};

const CHECKED_AT = '2026-07-11T09:00:00.000Z';

/** A load without gateway settings, as the root starts it, on a fixed check time. */
async function load(overrides: Partial<Record<string, Handler>> = {}) {
  const bridge = createFakeBridge(engineAnswers(overrides));
  const view = await loadLocalWorkbenchView(bridge.client, PROJECT, { now: () => CHECKED_AT });
  return { bridge, view };
}

describe('loadLocalWorkbenchView: what one load sends', () => {
  it('sends the batch together, then the dependency reads together, then the editor reads one by one', async () => {
    const { bridge } = await load();
    const sent = bridge.calls.map((call) =>
      call.native ? [call.command] : [call.command, call.payload].filter((part) => part !== undefined),
    );
    expect(sent).toEqual([
      ...BATCH.map(([command, payload]) => (payload === undefined ? [command] : [command, payload])),
      ['folioxen_read_release_readiness'],
      ['folioxen_read_launch_handoff'],
      ['get_artifact_dependencies', { artifactId: 'a-draft' }],
      ['get_artifact_dependencies', { artifactId: 'a-review' }],
      ['get_editor_document', { artifactId: 'a-draft' }],
      ['list_artifact_versions', { artifactId: 'a-draft' }],
      ['diff_artifact_versions', { artifactId: 'a-draft', fromVersionNo: 1, toVersionNo: 2 }],
    ]);
    expect(bridge.calls.filter((call) => !call.native).every((call) => call.projectPath === PROJECT)).toBe(true);
    // The batch goes out at once; each later group starts only once the one before has been answered.
    expect(bridge.calls.slice(0, 28).map((call) => call.outstanding)).toEqual([...Array(28).keys()]);
    expect(bridge.calls.slice(28).map((call) => call.outstanding)).toEqual([0, 1, 0, 0, 0]);
  });

  it('reads no diff at version 1 and nothing for a project without artifacts', async () => {
    const atVersionOne = await load({
      get_editor_document: () => ({ artifactId: 'a-draft', path: 'artifacts/ch2/draft.md', currentVersionNo: 1, content: 'x' }),
    });
    expect(atVersionOne.bridge.commands().slice(-2)).toEqual(['get_editor_document', 'list_artifact_versions']);
    expect(atVersionOne.view.editor).toMatchObject({ currentVersionNo: 1, diff: [] });
    expect(atVersionOne.view.editor).not.toHaveProperty('compareVersionNo');

    const empty = await load({ list_artifacts: () => [], list_sections: () => [] });
    expect(empty.bridge.commands()).toEqual(BATCH.map(([command]) => command));
    expect(empty.view).not.toHaveProperty('editor');
    expect(empty.view).not.toHaveProperty('selectedSectionId');
  });

  it('a failed document read gives no editor; failed version and diff reads give empty lists', async () => {
    const noDocument = await load({ get_editor_document: failing('artifact not found: a-draft') });
    expect(noDocument.bridge.commands().at(-1)).toBe('get_editor_document');
    expect(noDocument.view).not.toHaveProperty('editor');

    const { view } = await load({ list_artifact_versions: failing('x'), diff_artifact_versions: failing('y') });
    expect(view.editor).toMatchObject({ versions: [], diff: [], currentVersionNo: 2 });
  });
});

describe('loadLocalWorkbenchView: failures', () => {
  it.each(['get_project_overview', 'list_sections', 'get_quality_issue_board'])(
    'a failed required read (%s) fails the load with its text',
    async (command) => {
      const bridge = createFakeBridge(engineAnswers({ [command]: failing('database failure') }));
      await expect(loadLocalWorkbenchView(bridge.client, PROJECT)).rejects.toBe('database failure');
    },
  );

  it.each([
    ['a list read answering an object', { list_chapters: () => ({}) }, 'list_chapters'],
    ['the overview answering a list', { get_project_overview: () => [] }, 'get_project_overview'],
  ])('%s fails the load', async (_case, overrides, command) => {
    const bridge = createFakeBridge(engineAnswers(overrides));
    await expect(loadLocalWorkbenchView(bridge.client, PROJECT)).rejects.toThrow(
      `local command ${command} returned an invalid response`,
    );
  });

  it('a failed optional read only leaves its workspace out', async () => {
    const { view } = await load({ get_citation_workspace: failing('x'), get_delivery_readiness: failing('y') });
    expect(view).not.toHaveProperty('citations');
    // A package list without readiness gives no delivery view.
    expect(view).not.toHaveProperty('delivery');
    // The settings record as the engine answered it: its absent target and
    // time boundary stay null, and nothing is added or dropped.
    expect(view.settings).toStrictEqual({
      collaborationEnabled: false,
      createdAt: '2026-07-01T00:00:00Z',
      editableFields: ['name', 'projectType', 'targetWords', 'timeBoundary'],
      localOnly: true,
      name: '河流史',
      projectId: 'p-river',
      projectType: 'history_book',
      rootPath: PROJECT,
      targetWords: null,
      timeBoundary: null,
      updatedAt: '2026-07-02T00:00:00Z',
      validationIssues: [],
      workflowVersion: '2026-07-10.mvp',
    });
  });

  // A workspace whose answer does not fit is a failed optional read: the
  // load goes on without it (the check's error, naming the command, is
  // covered with the workspace checks).
  it.each([
    ['settings with a null name', { get_project_settings_workspace: () => ({ ...WHOLE_WORKSPACE_RECORDS.get_project_settings_workspace, name: null }) }, 'settings'],
    ['readiness answering null', { get_delivery_readiness: () => null }, 'delivery'],
    ['a backup without its id', { list_project_backups: () => [{ createdAt: 't' }] }, 'backup'],
  ] as const)('an optional answer that does not fit (%s) leaves only its workspace out', async (_case, overrides, field) => {
    const whole = await load();
    const { view } = await load(overrides);
    expect(view).not.toHaveProperty(field);
    const { [field]: _left, ...rest } = whole.view;
    expect(view).toEqual(rest);
  });

  it('a failed dependency read gives the artifact no sources and no stale reason', async () => {
    const { view } = await load({ get_artifact_dependencies: failing('x') });
    expect(view.artifacts[1]).toMatchObject({ dependencySourceIds: [], stale: true });
    expect(view.artifacts[1]).not.toHaveProperty('staleReason');
  });
});

describe('loadLocalWorkbenchView: the mapped view', () => {
  it('keeps well-formed events only, without repeats and in time order', async () => {
    const { view } = await load();
    expect(view.events.map((event) => [event.eventId, event.message])).toEqual([
      ['e1', 'event e1'],
      ['e3', 'event e3'],
    ]);
    expect(view.events[0]).not.toHaveProperty('sectionId');
    expect(view.events[0]).toMatchObject({ stage: 'revision', sourceId: 'src-1', payload: {} });
  });

  it('maps artifacts with their names, stages, owners and stale reasons', async () => {
    const { view } = await load();
    expect(view.artifacts).toEqual([
      expect.objectContaining({
        artifactId: 'a-draft', name: 'draft.md', version: 2, stage: 'revision', createdByAgent: 'write_agent',
        chapterId: 'c2', createdAt: '2026-07-11T09:01:00Z', gateStatus: '未检查', sha256: 'abc',
      }),
      expect.objectContaining({
        artifactId: 'a-review', name: 'chapter_final_review', stage: 'review', createdByAgent: 'review_agent',
        sha256: '', createdAt: '', gateStatus: '已过期', dependencySourceIds: ['src-1'],
        staleReason: 'source_changed:src-1；manual:src-2',
      }),
    ]);
  });

  it.each([
    ['chapter_final_review', 'review'],
    ['source_digest', 'source'],
    ['fact_table', 'source'],
    ['review_pack', 'review_pack'],
    ['Final_Manuscript', 'finalize'],
    ['delivery_bundle', 'assemble'],
    ['book_outline', 'book_outline'],
    ['chapter_plan', 'chapter_plan'],
    ['body', 'draft'],
  ])('the artifact type %s belongs to the stage %s', (type, stage) => {
    expect(inferArtifactStage(type)).toBe(stage);
  });

  it.each([
    ['queued', false, '排队中'],
    ['context_ready', false, '等待资料'],
    ['writing_artifact', false, '正在生成'],
    ['gate_passed', false, '已完成'],
    ['blocked', false, '需要修改'],
    ['cancelled', false, '执行失败'],
    ['locked', false, '已锁定'],
    ['stale', false, '已过期'],
    ['已完成', false, '已完成'],
    ['等待资料', false, '等待资料'],
    ['已完成', true, '已过期'],
    ['draft', false, '未开始'],
    ['toString', false, '未开始'],
    [null, false, '未开始'],
  ])('the section status %s (stale %s) shows %s', (status, stale, word) => {
    expect(mapSectionStatus(status, stale)).toBe(word);
  });

  it('builds chapters and sections from the outline and the events', async () => {
    const { view } = await load();
    expect(view.chapters.map((chapter) => chapter.sections.map((section) => section.sectionId))).toEqual([['s1'], ['s2']]);
    expect(view.chapters[0]!.sections[0]).toEqual({
      sectionId: 's1', chapterId: 'c1', title: '雪线', status: '已完成', stale: false, issueCount: 0, sourceIds: [],
    });
    expect(view.chapters[1]!.sections[0]).toEqual({
      sectionId: 's2', chapterId: 'c2', title: '入海口', status: '正在生成', stale: false, issueCount: 1,
      sourceIds: ['src-1'], artifactId: 'a-draft', taskId: 't-artifact', gateStatus: '未通过',
      updatedAt: '2026-07-11T09:03:00Z',
    });
    // The first section stays selected while the editor opens the first one with an artifact.
    expect(view.selectedSectionId).toBe('s1');
    expect(view.editor?.title).toBe('入海口 编辑');
  });

  it('merges engine stages and cards with the event-derived ones', async () => {
    const { view } = await load();
    expect(view.workflowStages).toHaveLength(12);
    expect(view.workflowStages[0]).toMatchObject({
      stageId: 'project_planning', status: 'not_started', ownerAgent: 'plan_agent', artifactCount: 7, issueCount: 0, stale: false,
    });
    expect(view.agentCards.map((card) => card.agentId)).toEqual(['plan_agent', 'source_agent', 'write_agent', 'review_agent']);
    expect(view.agentCards[2]).toMatchObject({
      displayName: AGENT_DISPLAY.write_agent.displayName, status: 'blocked', issueCount: 0, simulatedChargedPoints: 4,
      updatedAt: '2026-07-11T09:03:00Z', currentTask: 't-section',
    });
  });

  it('fills the overview and the project card', async () => {
    const { view } = await load();
    // No open issue on the board: the engine's count stands.
    expect(view.overview).toMatchObject({ projectId: 'p-river', projectType: 'history_book', issueCount: 3, overallProgress: 0 });
    expect(view.projects).toEqual([
      expect.objectContaining({
        name: '河流史', localPath: PROJECT, sourceCount: 2, openIssueCount: 3, hasStaleArtifacts: true,
        updatedAt: '2026-07-11T09:03:00Z',
      }),
    ]);
  });

  it('counts open and needs-confirmation board issues over the engine\'s count', async () => {
    const issues = [{ status: 'open' }, { status: 'needs_user_confirmation' }, { status: 'resolved' }];
    const { view } = await load({ get_quality_issue_board: () => ({ issues }) });
    expect(view.overview.issueCount).toBe(2);
    expect(view.qualityIssues).toHaveLength(3);
  });

  it('builds delivery, backup, fact-check and editor views', async () => {
    const { view } = await load();
    expect(view.delivery?.files).toEqual([
      { format: 'markdown', path: 'exports/d1/m.md', sha256: 'md-hash' },
      { format: 'docx', path: 'exports/d1/m.docx' },
      { format: 'manifest', path: 'exports/d1/manifest.json', sha256: 'mf-hash' },
      { format: 'zip', path: 'exports/d1/folioxen-delivery.zip', sha256: 'zip-hash' },
    ]);
    expect(view.delivery).toMatchObject({ latestPackagePath: 'exports/d1/folioxen-delivery.zip', updatedAt: '2026-07-11T10:00:00Z' });
    expect(view.backup).toMatchObject({ includedFileCount: 9, totalBytes: 900, updatedAt: '2026-07-11T11:00:00Z' });
    expect(view.backup?.backups.map((backup) => backup.status)).toEqual(['created', 'restored']);
    expect(view.backup?.excludedPathRules).toHaveLength(16);
    expect(view.factCheck).toMatchObject({ updatedAt: '2026-07-12T00:00:00Z', sourceBoundCount: 2 });
    expect(view.editor).toMatchObject({
      baseVersionNo: 2, compareVersionNo: 1, currentText: '入海口\n潮水', lockedBlockCount: 1,
      diffSummary: { addedLines: 1, unchangedLines: 2 },
      saveState: { canSave: false, blockers: ['locked_block_requires_acknowledgement'], conflict: { resolution: 'acknowledge_locked_blocks' } },
    });
    expect(view.editor?.diff.at(-1)).toEqual({ kind: 'unchanged', content: '?' });
    expect(view.editor?.lockedBlocks[0]).not.toHaveProperty('status');
    expect(view.editor?.versions[1]).toMatchObject({ createdByTaskId: 't-artifact' });
    expect(view.editor?.versions[1]).not.toHaveProperty('snapshotPath');
    expect(view.editor?.saveState.lastFailure).toMatchObject({ recoveryId: 'r1', reason: 'unknown' });
    expect(view).not.toHaveProperty('billingCenter');
  });

  it('takes each whole workspace as the engine answered it', async () => {
    const { view } = await load();
    expect(
      Object.fromEntries(Object.entries(WHOLE_WORKSPACES).map(([command, field]) => [command, view[field]])),
    ).toStrictEqual(WHOLE_WORKSPACE_RECORDS);
  });

  it('without gateway settings shows the gateway as not configured, checked at the load', async () => {
    const { bridge, view } = await load();
    expect(bridge.calls.filter((call) => call.native).map((call) => call.command)).toEqual([
      'folioxen_read_release_readiness', 'folioxen_read_launch_handoff',
    ]);
    const check = (checkId: string, label: string) => ({
      checkId, label, status: 'not_configured', httpStatus: null, latencyMs: null, message: 'Gateway尚未配置。',
      checkedAt: CHECKED_AT,
    });
    expect(view.gatewayOperations).toStrictEqual({
      gatewayUrl: null,
      status: 'not_configured',
      configured: false,
      authConfigured: false,
      realProviderConfigured: false,
      productionLaunchAllowed: null,
      latestProviderRequestId: null,
      checks: [check('health', '健康'), check('readiness', '就绪'), check('metrics', '指标')],
      metrics: null,
      alerts: [],
      diagnosticEvents: [],
      containsProviderCredentials: false,
      containsFullManuscript: false,
      containsFullSourceText: false,
      containsPaymentData: false,
      costLabel: 'unavailable',
      updatedAt: CHECKED_AT,
    });
  });

  it('without events the time comes from the first workspace present, even when empty', async () => {
    const { view } = await load({ list_agent_events: () => [], get_chapter_progress_workspace: failing('x') });
    expect(view.projects[0]!.updatedAt).toBe('');
    const health = await load({
      list_agent_events: () => [], get_chapter_progress_workspace: failing('x'), get_diagnostic_workspace: failing('y'),
    });
    expect(health.view.projects[0]!.updatedAt).toBe('2026-07-10T00:00:00Z');
  });
});

describe('loadLocalWorkbenchView: answers that do not fit', () => {
  const chapter = { chapterId: 'c1', title: '源头', targetWords: 4000, currentWords: 0, status: 'planned' };

  it.each<[string, Partial<Record<string, Handler>>, string]>([
    ['a chapter without its title', { list_chapters: () => [chapter, { ...chapter, title: undefined }] }, 'list_chapters returned an invalid response: answer[1].title is missing'],
    ['a count given as a text', { get_project_overview: () => ({ projectId: 'p-river', name: '河流史', currentStage: 'draft', currentWords: '1200' }) }, 'get_project_overview returned an invalid response: answer.currentWords is not a number'],
    ['null in place of a section', { list_sections: () => [null] }, 'list_sections returned an invalid response: answer[0] is not an object'],
    ['a dependency record without its list', { get_artifact_dependencies: () => ({ artifactId: 'a-draft', sourceIds: null, staleReasons: [] }) }, 'get_artifact_dependencies returned an invalid response: answer.sourceIds is not a list'],
    ['null in place of a locked block', { get_editor_document: () => ({ artifactId: 'a-draft', content: 'x', lockedBlocks: [null] }) }, 'get_editor_document returned an invalid response: answer.lockedBlocks[0] is not an object'],
    ['a diff line of the wrong kind', { diff_artifact_versions: () => [{ kind: 'added', content: 7 }] }, 'diff_artifact_versions returned an invalid response: answer[0].content is not a text'],
  ])('%s gives the error view naming the command', async (_case, overrides, message) => {
    const log: string[] = [];
    let shown: WorkbenchView | undefined;
    const loads = createProjectViewLoads({ setNotice: (notice) => log.push(notice), setLocalView: (view) => (shown = view) });
    await loads(createFakeBridge(engineAnswers(overrides)).client, PROJECT);
    expect(shown?.error).toBe(`本地项目读取失败：local command ${message}`);
    expect(shown?.projects[0]).toMatchObject({ name: '本地项目打开失败', localPath: PROJECT });
    expect(log.at(-1)).toBe(`本地项目读取失败：local command ${message}`);
  });
});

describe('buildLocalWorkbenchErrorView', () => {
  it('is the empty view with one card naming the folder and the error text', () => {
    const view = buildLocalWorkbenchErrorView(PROJECT, 'project manifest missing');
    expect(view.error).toBe('本地项目读取失败：project manifest missing');
    expect(view.projects).toEqual([
      expect.objectContaining({ projectId: PROJECT, localPath: PROJECT, name: '本地项目打开失败', currentStage: '无法读取' }),
    ]);
    expect(view.overview.name).toBe(EMPTY_VIEW_PROJECT_NAME);
  });
});

describe('project view loads', () => {
  function recorder() {
    const log: string[] = [];
    return {
      log,
      target: {
        setNotice: (notice: string) => log.push(`notice ${notice}`),
        setLocalView: (view: { projects: { name: string }[] } | undefined) =>
          log.push(view === undefined ? 'view cleared' : `view ${view.projects[0]?.name}`),
      },
    };
  }

  it('a failing list_sections gives the error view and the failure notice', async () => {
    const { log, target } = recorder();
    const bridge = createFakeBridge(engineAnswers({ list_sections: failing('数据库读取失败。') }));
    await createProjectViewLoads(target)(bridge.client, PROJECT);
    expect(log).toEqual([
      `notice 正在读取本地项目：${PROJECT}。`,
      'view 本地项目打开失败',
      'notice 本地项目读取失败：数据库读取失败。',
    ]);
  });

  // A load after an action leaves the action's outcome in the notice line and
  // speaks only when it fails; a load asked for by itself announces itself.
  it.each([
    ['load', 'succeeds', [`notice 正在读取本地项目：${PROJECT}。`, 'view 河流史', `notice 已从本地项目重建工作台：${PROJECT}。`]],
    ['action', 'succeeds', ['view 河流史']],
    ['action', 'fails', ['view 本地项目打开失败', 'notice 本地项目读取失败：数据库读取失败。']],
  ] as const)('a load with %s notices that %s', async (notices, outcome, expected) => {
    const { log, target } = recorder();
    const bridge = createFakeBridge(
      engineAnswers(outcome === 'fails' ? { list_sections: failing('数据库读取失败。') } : {}),
    );
    await createProjectViewLoads(target)(bridge.client, PROJECT, notices);
    expect(log).toEqual(expected);
  });

  it('of two overlapping loads only the second lands', async () => {
    const { log, target } = recorder();
    const pending: ((name: string) => void)[] = [];
    const loads = createProjectViewLoads(target, () =>
      new Promise((resolve) => pending.push((name) => resolve({ projects: [{ name }] } as never))),
    );
    const client = createFakeBridge({}).client;
    const first = loads(client, '/a');
    const second = loads(client, '/b');
    pending[1]!('B');
    pending[0]!('A');
    await Promise.all([first, second]);
    expect(log).toEqual([
      'notice 正在读取本地项目：/a。',
      'notice 正在读取本地项目：/b。',
      'view B',
      'notice 已从本地项目重建工作台：/b。',
    ]);
  });

  it('clears the view without a folder or in demo mode, and says nothing', async () => {
    const { log, target } = recorder();
    const loads = createProjectViewLoads(target);
    await loads(createFakeBridge({}).client, undefined);
    await loads(createDemoLocalCommandInvoker(), PROJECT);
    expect(log).toEqual(['view cleared', 'view cleared']);
  });

  it.each([
    ['a list of two folders', async () => ['/a', '/b'], { projectPath: '/a', notice: '已恢复最近项目：/a。' }],
    ['an empty list', async () => [], {}],
    ['a failed read', async () => Promise.reject('io'), { notice: '最近项目记录不可用，请重新选择项目目录。' }],
  ])('the recent projects: %s', async (_case, answer, expected) => {
    const bridge = createFakeBridge({}, { folioxen_list_recent_projects: answer });
    expect(await readRecentProject(bridge.client)).toEqual(expected);
  });
});
