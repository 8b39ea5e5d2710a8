import { describe, expect, it } from 'vitest';
import {
  buildCitationWorkspace,
  buildFactCheckWorkspace,
  buildPrivacyPolicyWorkspace,
  buildSourceCoverageWorkspace,
  buildStaleRemediationWorkspace,
  type ArtifactView,
  type ClaimSourceBindingView,
  type FactClaimView,
  type PrivacySourceView,
  type SourcePolicyAuditEntryView,
} from '../src/index.ts';

function source(sourceId: string, fields: Partial<PrivacySourceView> = {}): PrivacySourceView {
  return {
    sourceId,
    managedPath: `sources/${sourceId}/file.md`,
    fileType: 'markdown',
    sha256: `sha-${sourceId}`,
    parseStatus: 'parsed',
    sendPolicy: 'local_only',
    chunkCount: 4,
    updatedAt: '2026-07-11T08:00:00Z',
    ...fields,
  };
}

function artifact(artifactId: string, fields: Partial<ArtifactView> = {}): ArtifactView {
  return {
    artifactId,
    name: artifactId,
    artifactType: 'draft',
    version: 1,
    createdByAgent: 'write_agent',
    stage: 'draft',
    chapterId: 'chapter-1',
    path: `artifacts/${artifactId}.md`,
    sha256: '',
    createdAt: '2026-07-11T08:00:00Z',
    stale: false,
    gateStatus: '已通过',
    dependencySourceIds: [],
    dependencyArtifactIds: [],
    ...fields,
  };
}

function claim(claimId: string, bindings: Omit<ClaimSourceBindingView, 'claimId'>[], fields: Partial<FactClaimView> = {}): FactClaimView {
  return {
    claimId,
    projectId: 'p',
    claimText: `text of ${claimId}`,
    verificationStatus: 'pending',
    riskLevel: 'low',
    sourceBindings: bindings.map((binding) => ({ claimId, ...binding })),
    createdAt: '2026-07-11T08:00:00Z',
    updatedAt: '2026-07-11T08:00:00Z',
    ...fields,
  };
}

describe('buildPrivacyPolicyWorkspace', () => {
  it('drops audit entries with a policy outside the send policies and orders the rest newest first', () => {
    const audits = [
      { auditId: 'b', sourceId: 's', oldPolicy: 'local_only', newPolicy: 'deny_send', createdAt: '2026-07-11T08:00:00Z' },
      { auditId: 'bogus', sourceId: 's', oldPolicy: 'send_everything', newPolicy: 'deny_send', createdAt: '2026-07-11T09:00:00Z' },
      { auditId: 'a', sourceId: 's', oldPolicy: 'allow_send', newPolicy: 'local_only', createdAt: '2026-07-11T08:00:00Z' },
    ] as SourcePolicyAuditEntryView[];
    const privacy = buildPrivacyPolicyWorkspace([source('z', { sendPolicy: 'allow_send' }), source('a'), source('z')], audits);
    expect(privacy.auditEntries.map((entry) => entry.auditId)).toEqual(['a', 'b']);
    expect(privacy.sources.map((entry) => entry.sourceId)).toEqual(['a', 'z']);
    expect([privacy.allowSendCount, privacy.localOnlyCount, privacy.sendRestrictedCount, privacy.updatedAt]).toEqual([1, 1, 1, '2026-07-11T08:00:00Z']);
  });
});

describe('buildSourceCoverageWorkspace', () => {
  it('sorts a failed parse first even when stale artifacts depend on it, and flags unused empty sources', () => {
    const privacy = buildPrivacyPolicyWorkspace([
      source('covered'),
      source('failed', { parseStatus: 'failed' }),
      source('stale'),
      source('unused', { chunkCount: 0, sendPolicy: 'allow_send' }),
    ]);
    const coverage = buildSourceCoverageWorkspace({
      privacy,
      artifacts: [
        artifact('a-stale', { stale: true, staleReason: 'source changed', dependencySourceIds: ['failed', 'stale'] }),
        artifact('a-fresh', { dependencySourceIds: ['failed', 'covered'] }),
      ],
      factCheck: buildFactCheckWorkspace([]),
    });
    expect(coverage.sources.map((entry) => [entry.sourceId, entry.status, entry.rebuildRecommended])).toEqual([
      ['failed', 'parse_failed', true],
      ['stale', 'stale', false],
      ['unused', 'unused', true],
      ['covered', 'covered', false],
    ]);
    expect(coverage.sources[0]!.artifacts.map((link) => link.artifactId)).toEqual(['a-stale', 'a-fresh']);
    expect(coverage.sources[0]!.staleReasons).toEqual(['source changed']);
    expect([coverage.restrictedSourceCount, coverage.totalArtifactLinks]).toEqual([3, 4]);
  });

  it('links each claim binding once and orders pending before verified', () => {
    const factCheck = buildFactCheckWorkspace([
      claim('c-verified', [{ sourceId: 's', chunkId: 'k1', supportType: 'supports' }], { verificationStatus: 'verified' }),
      claim('c-pending', [
        { sourceId: 's', chunkId: 'k2', supportType: 'context' },
        { sourceId: 's', chunkId: 'k2', supportType: 'context' },
        { sourceId: 's', chunkId: 'k3', supportType: 'context' },
      ]),
    ]);
    const coverage = buildSourceCoverageWorkspace({ privacy: buildPrivacyPolicyWorkspace([source('s')]), artifacts: [], factCheck });
    const entry = coverage.sources[0]!;
    expect(entry.claims.map((link) => `${link.claimId}:${link.chunkId}`)).toEqual(['c-pending:k2', 'c-pending:k3', 'c-verified:k1']);
    expect([entry.status, entry.claimCount]).toEqual(['covered', 2]);
  });
});

describe('buildStaleRemediationWorkspace', () => {
  it('reruns a section that has a task and blocks an artifact whose section has none', () => {
    const chapters = [
      {
        chapterId: 'chapter-1',
        title: '第一章',
        targetWords: 0,
        currentWords: 0,
        status: '',
        sections: [
          { sectionId: 's-1', chapterId: 'chapter-1', title: '1.1', status: '已过期' as const, stale: true, issueCount: 0, sourceIds: [], artifactId: 'a-1', taskId: 't-1' },
          { sectionId: 's-2', chapterId: 'chapter-1', title: '1.2', status: '已完成' as const, stale: false, issueCount: 0, sourceIds: [] },
        ],
      },
    ];
    const artifacts = [
      artifact('a-2', { stale: true, sectionId: 's-2', path: 'a.md', staleReason: 'upstream' }),
      artifact('a-1', { stale: true, path: 'z.md', dependencyArtifactIds: ['pack'], dependencySourceIds: ['src'], staleReason: 'source changed' }),
      artifact('fresh'),
    ];
    const sourceCoverage = buildSourceCoverageWorkspace({
      privacy: buildPrivacyPolicyWorkspace([source('src')]),
      artifacts,
      factCheck: buildFactCheckWorkspace([]),
    });
    const workspace = buildStaleRemediationWorkspace({ chapters, artifacts, sourceCoverage });
    expect(workspace.items.map((item) => [item.artifactId, item.status, item.nextAction])).toEqual([
      ['a-1', 'needs_rerun', '局部重跑分节 s-1'],
      ['a-2', 'blocked', '需要先绑定分节任务或处理上游产物'],
    ]);
    expect(workspace.items[0]).toMatchObject({
      sourceIds: ['src'],
      staleReasons: ['source changed'],
      propagationPath: ['source:src', 'artifact:pack', 'section:s-1', 'artifact:a-1'],
      latestTaskId: 't-1',
      chapterTitle: '第一章',
    });
    expect([workspace.itemCount, workspace.staleSectionCount, workspace.blockedCount]).toEqual([2, 2, 1]);
  });
});

describe('buildCitationWorkspace', () => {
  // Suffixes follow the fact-check order of the claims; the repeated binding of 政策 周期 is one entry.
  it('turns blanks and Chinese characters into hyphens and keeps claims whose ids sanitise alike', () => {
    const citations = buildCitationWorkspace(
      buildFactCheckWorkspace([
        claim('市场 规模', [{ sourceId: 'source-report', chunkId: 'k', supportType: 'supports' }]),
        claim('政策 周期', [
          { sourceId: 'source-policy', chunkId: 'k', supportType: 'supports' },
          { sourceId: 'source-policy', chunkId: 'k', supportType: 'supports' },
        ]),
        claim('市场-规模', [{ sourceId: 'other', chunkId: 'k', supportType: 'supports' }]),
      ]),
    );
    expect(citations.entries.map((entry) => [entry.claimId, entry.citationId])).toEqual([
      ['市场 规模', 'citation-------k-supports'],
      ['市场-规模', 'citation-------k-supports-2'],
      ['政策 周期', 'citation-------k-supports-3'],
    ]);
    expect(citations.entries.map((entry) => [entry.sourceTitle, entry.sourceSha256])).toEqual([
      ['行业研究报告', 'sha256-source-report-demo'],
      [undefined, 'sha256-other'],
      ['政策周期资料', 'sha256-source-policy-demo'],
    ]);
    expect([citations.exportReady, citations.files.length, citations.latestExportPath]).toEqual([
      true,
      4,
      'exports/demo-citations/folioxen-citations-demo.zip',
    ]);
  });

  it('is not ready to export while one claim has no binding', () => {
    const citations = buildCitationWorkspace(
      buildFactCheckWorkspace([claim('bound', [{ sourceId: 's', chunkId: 'k', supportType: 'supports' }]), claim('loose', [])]),
    );
    expect([citations.exportReady, citations.unsupportedClaimCount, citations.files, citations.latestExportPath]).toEqual([false, 1, [], undefined]);
  });

  it('finds no demo source for ids that name object properties', () => {
    const citations = buildCitationWorkspace(buildFactCheckWorkspace([claim('c', [{ sourceId: 'constructor', chunkId: 'k', supportType: 'context' }])]));
    expect(citations.entries[0]).not.toHaveProperty('sourceTitle');
    expect(citations.entries[0]!.sourceSha256).toBe('sha256-constructor');
  });
});
