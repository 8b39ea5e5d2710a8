import { describe, expect, it } from 'vitest';
import {
  buildBackupWorkspace,
  buildDeliveryWorkspace,
  buildDiagnosticWorkspace,
  buildPrivacyPolicyWorkspace,
  buildProjectHealthWorkspace,
  deliveryBlocksExport,
  type ArtifactView,
  type ChapterView,
  type DiagnosticWorkspaceView,
} from '../src/index.ts';

function chapter(fields: Partial<ChapterView> = {}): ChapterView {
  return { chapterId: 'chapter-1', title: '第一章', targetWords: 8000, currentWords: 5200, status: '定稿演示', sections: [], ...fields };
}

function finalArtifact(fields: Partial<ArtifactView> = {}): ArtifactView {
  return {
    artifactId: 'final-1',
    name: '定稿',
    artifactType: 'final',
    version: 2,
    createdByAgent: 'plan_agent',
    stage: 'finalize',
    chapterId: 'chapter-1',
    path: 'artifacts/chapter-1/final.md',
    sha256: 'sha256-final',
    createdAt: '2026-07-11T08:22:00Z',
    stale: false,
    gateStatus: '已通过',
    dependencySourceIds: [],
    dependencyArtifactIds: [],
    ...fields,
  };
}

describe('buildDeliveryWorkspace', () => {
  it.each<[string, ChapterView, ArtifactView[], number, string[]]>([
    ['a finalised chapter delivers its current words', chapter(), [finalArtifact()], 5200, []],
    ['a later version delivers a thousand words per version', chapter(), [finalArtifact({ version: 6 })], 6000, []],
    ['"已完成" counts as finalised; a finalize artifact serves', chapter({ status: '已完成' }), [finalArtifact({ artifactType: 'finalize' })], 5200, []],
    ['a draft is no delivery artifact', chapter(), [finalArtifact({ artifactType: 'draft' })], 5200, ['FINAL_ARTIFACT_MISSING']],
    ['a stale final in an unfinished chapter', chapter({ status: '部分过期' }), [finalArtifact({ stale: true })], 5200, ['CHAPTER_NOT_FINALIZED', 'ARTIFACT_STALE']],
  ])('%s', (_name, input, artifacts, words, codes) => {
    const delivery = buildDeliveryWorkspace([input], artifacts);
    expect(delivery.totalWords).toBe(words);
    expect(delivery.issues.map((issue) => issue.code)).toEqual(codes);
    expect(delivery.ready).toBe(codes.length === 0);
    expect(deliveryBlocksExport(delivery)).toBe(codes.length > 0);
    expect(delivery.files).toHaveLength(codes.length === 0 ? 5 : 0);
  });

  it('names the stale artifact and the chapter in its issue', () => {
    const [issue] = buildDeliveryWorkspace([chapter()], [finalArtifact({ stale: true })]).issues;
    expect(issue).toEqual({ code: 'ARTIFACT_STALE', severity: 'critical', message: '第一章 的定稿Artifact已过期。', chapterId: 'chapter-1', artifactId: 'final-1' });
  });

  it.each([
    ['chapter-1', 1],
    ['chapter-12', 12],
    ['part-2-chapter-3', 23],
    ['intro', 1],
    ['chapter-0', 1],
  ])('numbers chapter %s as %i', (chapterId, chapterNo) => {
    expect(buildDeliveryWorkspace([chapter({ chapterId })], []).chapters[0]!.chapterNo).toBe(chapterNo);
  });

  it('has nothing to deliver without chapters', () => {
    const delivery = buildDeliveryWorkspace([], []);
    expect(delivery.issues.map((issue) => issue.code)).toEqual(['NO_CHAPTERS_SELECTED']);
    expect(delivery).not.toHaveProperty('latestPackagePath');
  });
});

describe('backup, diagnostics and health', () => {
  const clean = buildPrivacyPolicyWorkspace([]);

  it('reports a ready, clean, backed-up project healthy', () => {
    const delivery = buildDeliveryWorkspace([chapter()], [finalArtifact()]);
    const backup = buildBackupWorkspace({ fileCount: 5, totalBytes: 4096, updatedAt: '2026-07-11T09:00:00Z' });
    const diagnostics = buildDiagnosticWorkspace(delivery, backup);
    const health = buildProjectHealthWorkspace({ artifacts: [finalArtifact()], delivery, backup, diagnostics, privacy: clean });
    expect(health.checks.map((check) => [check.checkId, check.status])).toEqual([
      ['artifact-stale-count', 'passed'],
      ['backup-latest', 'passed'],
      ['delivery-readiness', 'passed'],
      ['diagnostic-DELIVERY_READINESS', 'passed'],
      ['diagnostic-LOCAL_DB_PRESENT', 'passed'],
      ['diagnostic-PROJECT_MANIFEST_PRESENT', 'passed'],
      ['privacy-source-policy', 'passed'],
    ]);
    expect(health).toMatchObject({ overallStatus: 'passed', checkCount: 7, latestBackupAt: '2026-07-11T09:00:00Z', updatedAt: '2026-07-11T09:00:00Z' });
    expect(diagnostics.latestPackage).toMatchObject({ integrityIssueCount: 0, createdAt: '2026-07-11T09:00:00Z' });
  });

  it('warns about a blocked delivery and stale artifacts, failed checks first', () => {
    const delivery = buildDeliveryWorkspace([chapter({ status: '门禁阻塞' })], []);
    const backup = buildBackupWorkspace({ fileCount: 3, totalBytes: 1024 });
    const diagnostics = buildDiagnosticWorkspace(delivery, backup);
    expect(diagnostics.events[1]!.code).toBe('DELIVERY_BLOCKED');
    expect(diagnostics.latestPackage!.integrityIssueCount).toBe(1);
    const risky = { ...clean, providerCredentialInClient: true };
    const health = buildProjectHealthWorkspace({ artifacts: [finalArtifact({ stale: true })], delivery, backup, diagnostics, privacy: risky });
    expect(health.checks.map((check) => check.status)).toEqual(['failed', 'warning', 'warning', 'warning', 'passed', 'passed', 'passed']);
    expect(health).toMatchObject({ overallStatus: 'failed', failedCount: 1, warningCount: 3, staleArtifactCount: 1 });
  });

  it('reads the missing artifact count from the first digits of its integrity check', () => {
    const delivery = buildDeliveryWorkspace([chapter()], [finalArtifact()]);
    const backup = buildBackupWorkspace({ fileCount: 1, totalBytes: 1 });
    const diagnostics: DiagnosticWorkspaceView = {
      ...buildDiagnosticWorkspace(delivery, backup),
      integrityChecks: [{ code: 'CURRENT_ARTIFACT_FILES', status: 'warning', message: '缺少 12 个当前文件（共 40 个）' }],
    };
    expect(buildProjectHealthWorkspace({ artifacts: [], delivery, backup, diagnostics, privacy: clean }).missingArtifactCount).toBe(12);
  });
});
