import { describe, expect, it } from 'vitest';
import {
  buildChapterProgressWorkspace,
  buildProjectSettingsWorkspace,
  type ArtifactView,
  type ChapterView,
  type ProjectSettingsInput,
  type QualityIssueView,
  type SectionView,
} from '../src/index.ts';

const SETTINGS: ProjectSettingsInput = {
  projectId: 'project-1',
  name: '书名',
  projectType: 'history_book',
  rootPath: '/books/one',
  workflowVersion: '2026-07-10.mvp',
  createdAt: '2026-07-11T07:30:00Z',
  updatedAt: '2026-07-11T08:00:00Z',
};

describe('buildProjectSettingsWorkspace', () => {
  it.each<[string, Partial<ProjectSettingsInput>, string[]]>([
    ['valid settings', { targetWords: 1, timeBoundary: '2026' }, []],
    ['a blank name', { name: '   ' }, ['name']],
    ['a target of 0 words', { targetWords: 0 }, ['targetWords']],
    ['no target at all', {}, []],
    ['a time boundary of exactly 64 characters', { timeBoundary: 'x'.repeat(64) }, []],
    ['a time boundary of 65 characters', { timeBoundary: 'x'.repeat(65) }, ['timeBoundary']],
    ['every fault at once, in field order', { name: '', targetWords: -5, timeBoundary: '年'.repeat(65) }, ['name', 'targetWords', 'timeBoundary']],
  ])('%s', (_name, fields, invalid) => {
    const settings = buildProjectSettingsWorkspace({ ...SETTINGS, ...fields });
    expect(settings.validationIssues.map((issue) => issue.field)).toEqual(invalid);
  });

  it('trims the name and leaves absent values out', () => {
    const settings = buildProjectSettingsWorkspace({ ...SETTINGS, name: '  书名  ', timeBoundary: '' });
    expect(settings).toMatchObject({ name: '书名', collaborationEnabled: false, localOnly: true });
    expect(settings).not.toHaveProperty('timeBoundary');
    expect(settings).not.toHaveProperty('targetWords');
    expect(settings.editableFields).toEqual(['name', 'projectType', 'targetWords', 'timeBoundary']);
    expect(buildProjectSettingsWorkspace({ ...SETTINGS, targetWords: 0 }).validationIssues[0]!.message).toBe('目标字数必须大于 0。');
  });
});

function section(sectionId: string, status: SectionView['status'], fields: Partial<SectionView> = {}): SectionView {
  return { sectionId, chapterId: 'c', title: sectionId, status, stale: false, issueCount: 0, sourceIds: [], ...fields };
}

function chapter(chapterId: string, sections: SectionView[], currentWords = 0): ChapterView {
  return { chapterId, title: chapterId, targetWords: 1000, currentWords, status: '', sections };
}

function artifact(artifactId: string, fields: Partial<ArtifactView>): ArtifactView {
  return {
    artifactId,
    name: artifactId,
    artifactType: 'draft',
    version: 1,
    createdByAgent: 'write_agent',
    stage: 'draft',
    path: `${artifactId}.md`,
    sha256: '',
    createdAt: '2026-07-11T08:00:00Z',
    stale: false,
    gateStatus: '已通过',
    dependencySourceIds: [],
    dependencyArtifactIds: [],
    ...fields,
  };
}

const BLOCKING: QualityIssueView = {
  issueId: 'i-1',
  projectId: 'p',
  gateId: 'draft_gate',
  checkCode: 'UPSTREAM_STALE',
  severity: 'major',
  status: 'open',
  message: 'm',
  locator: '',
  blocking: true,
  sectionId: 's-blocked',
  createdAt: '2026-07-11T08:00:00Z',
};

describe('buildChapterProgressWorkspace', () => {
  const progress = buildChapterProgressWorkspace({
    chapters: [
      chapter('c-done', [section('s-1', '已完成'), section('s-2', '已锁定')], 1200),
      chapter('c-blocked', [section('s-blocked', '已完成')]),
      chapter('c-empty', []),
      chapter('c-stale', [section('s-stale', '已过期')]),
      chapter('c-writing', [section('s-run', '正在生成')]),
    ],
    artifacts: [
      artifact('a-blocked', { sectionId: 's-blocked', stale: true, dependencySourceIds: ['src-1', 'src-2'] }),
      artifact('a-done', { chapterId: 'c-done', createdAt: '2026-07-11T08:30:00Z' }),
    ],
    qualityIssues: [BLOCKING, { ...BLOCKING, issueId: 'i-2', severity: 'info', blocking: false }, { ...BLOCKING, issueId: 'i-3', status: 'resolved' }],
    events: [],
  });

  it.each<[string, string, string]>([
    ['c-blocked', 'blocked', '处理 2 个未解决问题'],
    ['c-stale', 'stale', '重跑 1 个过期项'],
    ['c-writing', 'in_progress', '继续完成剩余分节'],
    ['c-empty', 'not_started', '启动章节规划'],
    ['c-done', 'completed', '可进入交付检查'],
  ])('orders and judges %s as %s', (chapterId, status, nextAction) => {
    const index = progress.chapters.findIndex((item) => item.chapterId === chapterId);
    expect(progress.chapters[index]).toMatchObject({ status, nextAction });
    expect(index).toBe(['c-blocked', 'c-stale', 'c-writing', 'c-empty', 'c-done'].indexOf(chapterId));
  });

  it('counts a blocked chapter\'s open issues, stale artifacts and sources', () => {
    expect(progress.chapters[0]).toMatchObject({ openIssueCount: 2, blockingIssueCount: 1, staleArtifactCount: 1, sourceCount: 2 });
    expect(progress.chapters.find((item) => item.chapterId === 'c-done')).toMatchObject({ wordProgress: 1, lastActivityAt: '2026-07-11T08:30:00Z' });
    expect(progress).toMatchObject({ chapterCount: 5, blockedChapterCount: 1, totalTargetWords: 5000, totalCurrentWords: 1200, overallWordProgress: 0.24, updatedAt: '2026-07-11T08:30:00Z' });
  });
});
