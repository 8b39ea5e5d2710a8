import { buildEmptyWorkbenchView, buildWorkbenchView, type WorkbenchView } from '@folioxen/application';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { StatusPill } from '../src/components.tsx';
import {
  buildCreateProjectInput,
  buildProjectSettingsForm,
  buildUpdateSettingsInput,
  canSubmitCreateForm,
  INITIAL_CREATE_FORM,
  submitCreateForm,
  type CreateProjectForm,
} from '../src/panels/projectPanels.tsx';
import { gateTone, issuePill } from '../src/panels/qualityPanels.tsx';
import { eventDetailLine, stagePillLabel } from '../src/panels/workflowPanels.tsx';
import { WorkbenchApp } from '../src/WorkbenchApp.tsx';

const form = (changes: Partial<CreateProjectForm>): CreateProjectForm => ({ ...INITIAL_CREATE_FORM, ...changes });
const regionNames = (html: string) => [...html.matchAll(/<section class="panel[^"]*" aria-label="([^"]+)"/g)].map((match) => match[1]);

describe('the create form', () => {
  it('builds the default input', () => {
    expect(buildCreateProjectInput(INITIAL_CREATE_FORM)).toEqual({
      name: '未命名本地项目',
      projectType: 'professional_book',
      targetWords: 80000,
      initialChapterTitle: '第一章',
      initialSectionCount: 3,
    });
  });

  it.each([
    ['targetWords', '0'],
    ['targetWords', '-5'],
    ['targetWords', '12.5'],
    ['targetWords', 'many'],
    ['initialSectionCount', '25'],
    ['initialSectionCount', '0'],
    ['initialSectionCount', '2.5'],
    ['name', '   '],
    ['initialChapterTitle', ' '],
  ] as const)('refuses %s = %j', (field, value) => {
    expect(buildCreateProjectInput(form({ [field]: value }))).toBeUndefined();
    expect(canSubmitCreateForm(form({ [field]: value }), { createProject: () => {} })).toBe(false);
  });

  it('accepts 24 sections, leaves out empty numbers and trims texts', () => {
    expect(
      buildCreateProjectInput(
        form({ name: ' 书 ', targetWords: ' ', initialSectionCount: '24', timeBoundary: ' 2026 ', initialChapterTitle: ' 序 ' }),
      ),
    ).toEqual({ name: '书', projectType: 'professional_book', timeBoundary: '2026', initialChapterTitle: '序', initialSectionCount: 24 });
    expect(buildCreateProjectInput(form({ initialSectionCount: '' }))).not.toHaveProperty('initialSectionCount');
  });

  it('calls createTestProject without input when it is the only create action', () => {
    const createTestProject = vi.fn();
    submitCreateForm(INITIAL_CREATE_FORM, { createTestProject });
    expect(createTestProject).toHaveBeenCalledWith();
  });

  it('prefers createProject and cannot submit without either action', () => {
    const createProject = vi.fn();
    const createTestProject = vi.fn();
    submitCreateForm(INITIAL_CREATE_FORM, { createProject, createTestProject });
    expect(createProject).toHaveBeenCalledTimes(1);
    expect(createTestProject).not.toHaveBeenCalled();
    expect(canSubmitCreateForm(INITIAL_CREATE_FORM, {})).toBe(false);
  });
});

describe('the settings form', () => {
  const settings = buildWorkbenchView('normal').settings!;

  it('is built from the record and saves trimmed values', () => {
    const built = buildProjectSettingsForm({ ...settings, targetWords: 5000, timeBoundary: '2026' });
    expect(built).toMatchObject({ targetWords: '5000', timeBoundary: '2026' });
    expect(buildUpdateSettingsInput({ ...built, name: ` ${settings.name} `, timeBoundary: '' })).toEqual({
      name: settings.name,
      projectType: settings.projectType,
      targetWords: 5000,
    });
  });

  it.each([
    ['the engine\'s nulls', { targetWords: null, timeBoundary: null }, { targetWords: '', timeBoundary: '' }],
    ['values left out', {}, { targetWords: '', timeBoundary: '' }],
    ['a target of 1', { targetWords: 1, timeBoundary: null }, { targetWords: '1', timeBoundary: '' }],
  ])('shows a record with %s as its fields', (_case, fields, form) => {
    const { targetWords: _target, timeBoundary: _boundary, ...rest } = settings;
    expect(buildProjectSettingsForm({ ...rest, ...fields })).toMatchObject(form);
  });

  it.each([' ', ''])('refuses the name %j', (name) => {
    expect(buildUpdateSettingsInput({ ...buildProjectSettingsForm(settings), name })).toBeUndefined();
  });

  it('shows the missing folder and each validation issue', () => {
    const view: WorkbenchView = {
      ...buildWorkbenchView('normal'),
      settings: { ...settings, rootPath: '', validationIssues: [{ field: 'targetWords', message: '目标字数必须大于 0。' }] },
    };
    const html = renderToStaticMarkup(<WorkbenchApp view={view} />);
    expect(html).toContain('尚未打开本地项目');
    expect(html.match(/>! 需修正</g)).toHaveLength(2);
    expect(html).toContain('目标字数必须大于 0。');
  });
});

describe('row rules', () => {
  it.each([
    [{ status: 'stale', stale: true }, 'stale / stale'],
    [{ status: 'running', stale: false }, 'running'],
  ] as const)('stage pill label of %j', (stage, label) => {
    expect(stagePillLabel(stage)).toBe(label);
  });

  it.each([
    [{ artifactId: 'a-1' }, 'Artifact a-1 · '],
    [{ artifactId: 'a-1', issueDelta: 2, chargedPointsDelta: 5 }, 'Artifact a-1 · 问题 2 · 模拟消耗 5'],
    [{ chargedPointsDelta: 0, issueDelta: 0 }, ''],
  ])('event line of %j', (event, line) => {
    expect(eventDetailLine(event)).toBe(line);
  });

  it.each([
    [{ blocked: true, status: '已通过' }, 'blocked'],
    [{ blocked: false, status: '已通过' }, 'completed'],
    [{ blocked: false, status: '未检查' }, 'running'],
  ] as const)('gate tone of %j', (gate, tone) => {
    expect(gateTone(gate)).toBe(tone);
  });

  it.each([
    [{ blocking: true, status: 'resolved' }, { tone: 'blocked', label: '阻断' }],
    [{ blocking: false, status: 'resolved' }, { tone: 'completed', label: '已解决' }],
    [{ blocking: false, status: 'open' }, { tone: 'running', label: '未处理' }],
  ] as const)('issue pill of %j', (issue, pill) => {
    expect(issuePill(issue)).toEqual(pill);
  });

  it.each([
    ['blocked', undefined, '! blocked'],
    ['completed', '已通过', '✓ 已通过'],
    ['made_up', undefined, '○ made_up'],
  ])('a %s pill labelled %s reads %s', (tone, label, text) => {
    expect(renderToStaticMarkup(<StatusPill tone={tone} {...(label ? { label } : {})} />)).toContain(`>${text}<`);
  });
});

describe('WorkbenchApp', () => {
  const BASE_PANELS = ['项目中心', '项目概览', '四Agent协作区', '十二阶段工作流', '章节与分节', 'Agent事件时间线', 'Artifact面板', '质量门禁'];

  it('draws only the fixed panels for a view without optional workspaces, and no banner for an empty error', () => {
    const normal = buildWorkbenchView('normal');
    const fixedOnly: WorkbenchView = {
      projects: normal.projects,
      overview: normal.overview,
      agentCards: normal.agentCards,
      workflowStages: normal.workflowStages,
      chapters: normal.chapters,
      artifacts: normal.artifacts,
      events: normal.events,
      qualityGates: normal.qualityGates,
      qualityIssues: normal.qualityIssues,
      qualityIssueBoard: normal.qualityIssueBoard,
    };
    const html = renderToStaticMarkup(<WorkbenchApp view={{ ...fixedOnly, error: '' }} />);
    expect(regionNames(html)).toEqual(BASE_PANELS);
    expect(html).not.toContain('role="alert"');
  });

  it('treats a null workspace like an absent one', () => {
    const view = { ...buildWorkbenchView('normal'), settings: null } as unknown as WorkbenchView;
    expect(regionNames(renderToStaticMarkup(<WorkbenchApp view={view} />))).not.toContain('项目设置');
  });

  it('draws the optional panels in their places', () => {
    const html = renderToStaticMarkup(<WorkbenchApp view={buildWorkbenchView('normal')} />);
    expect(regionNames(html)).toEqual([
      '项目中心', '项目概览', '章节进度与工作量', '项目设置',
      'Gateway连接与运维', '发布前质量总控', '生产发布交接', '钱包与账单中心', '本地项目搜索', '本地活动与审计',
      '四Agent协作区', '十二阶段工作流', '章节与分节', 'Agent事件时间线',
      '编辑器与版本', '合稿与交付', '本地备份', '本地诊断', '项目健康与维护', '资料隐私与发送策略', '来源覆盖矩阵',
      'stale影响处置', '本地任务执行器', '任务产物提交', '任务执行审计', '任务恢复建议', '事实核查', '引用与参考文献',
      'Artifact面板', '质量门禁',
    ]);
  });

  it('shows the empty view with its banner and without an issue list', () => {
    const html = renderToStaticMarkup(<WorkbenchApp view={buildEmptyWorkbenchView()} />);
    expect(html).toContain('role="alert"');
    expect(html).toContain('当前没有本地项目。');
    expect(html).not.toContain('质量问题列表');
  });

  it('marks no section selected without a selected id', () => {
    const { selectedSectionId: _selected, ...view } = buildWorkbenchView('normal');
    expect(renderToStaticMarkup(<WorkbenchApp view={view} />)).not.toContain('section-row selected');
  });
});
