// The sources and what rests on them: send policies, coverage, stale
// remediation, fact claims and citations. On real data the engine supplies
// these records; the builders here produce them for the demo scenarios and the
// empty view.

import {
  CITATION_EXPORT_FORMATS,
  SOURCE_SEND_POLICIES,
  type CitationExportFormat,
  type ClaimSourceSupportType,
  type FactCheckBoardRecord,
  type FactClaimStatus,
  type FactRiskLevel,
  type PrivacyPolicyWorkspaceRecord,
  type SourceCoverageStatus,
  type SourceCoverageWorkspaceRecord,
  type SourceSendPolicy,
  type StaleRemediationStatus,
  type StaleRemediationWorkspaceRecord,
} from '@folioxen/contracts';
import { compareText, greatestText } from './collation.ts';
import { isOneOf } from './json.ts';
import type { ArtifactView, ChapterView, SectionView } from './viewTypes.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

export const SOURCE_FILE_TYPES = ['docx', 'pdf', 'markdown', 'txt'] as const;
export type SourceFileType = (typeof SOURCE_FILE_TYPES)[number];

export interface PrivacySourceView {
  sourceId: string;
  title?: string | null;
  /** Project-relative managed copy. */
  managedPath: string;
  /** Path before import. */
  originalPath?: string | null;
  fileType: SourceFileType;
  sha256: string;
  /** `failed` marks a failed parse. */
  parseStatus: string;
  sendPolicy: SourceSendPolicy;
  sizeBytes?: number | null;
  modifiedAt?: string | null;
  chunkCount: number;
  updatedAt: string;
}

export interface SourcePolicyAuditEntryView {
  auditId: string;
  sourceId: string;
  oldPolicy: SourceSendPolicy;
  newPolicy: SourceSendPolicy;
  reason?: string | null;
  createdAt: string;
}

export interface PrivacyPolicyWorkspaceView
  extends Omit<
    PrivacyPolicyWorkspaceRecord,
    'sources' | 'auditEntries' | 'providerCredentialInClient' | 'fullSourceInDiagnostics'
  > {
  sources: PrivacySourceView[];
  auditEntries: SourcePolicyAuditEntryView[];
  providerCredentialInClient: boolean;
  fullSourceInDiagnostics: boolean;
}

export interface SourceArtifactLinkView {
  artifactId: string;
  artifactType: string;
  chapterId?: string | null;
  sectionId?: string | null;
  path: string;
  stale: boolean;
  staleReason?: string | null;
}

export interface SourceClaimLinkView {
  claimId: string;
  chunkId: string;
  chapterId?: string | null;
  /** The claim's verification status. */
  status: FactClaimStatus;
  supportType: ClaimSourceSupportType;
  locator?: string | null;
}

export interface SourceCoverageItemView {
  sourceId: string;
  title?: string | null;
  fileType: SourceFileType;
  managedPath: string;
  originalPath?: string | null;
  sha256: string;
  sizeBytes?: number | null;
  modifiedAt?: string | null;
  sendPolicy: SourceSendPolicy;
  parseStatus: string;
  chunkCount: number;
  artifactCount: number;
  claimCount: number;
  staleArtifactCount: number;
  status: SourceCoverageStatus;
  /** Sorted. */
  staleReasons: string[];
  rebuildRecommended: boolean;
  updatedAt: string;
  artifacts: SourceArtifactLinkView[];
  claims: SourceClaimLinkView[];
}

export interface SourceCoverageWorkspaceView extends Omit<SourceCoverageWorkspaceRecord, 'sources'> {
  sources: SourceCoverageItemView[];
}

export interface StaleRemediationItemView {
  remediationId: string;
  artifactId: string;
  artifactType: string;
  artifactPath: string;
  artifactVersion: number;
  chapterId?: string | null;
  chapterTitle?: string | null;
  sectionId?: string | null;
  sectionTitle?: string | null;
  sourceIds: string[];
  staleReasons: string[];
  propagationPath: string[];
  latestTaskId?: string | null;
  canRerunSection: boolean;
  status: StaleRemediationStatus;
  nextAction: string;
  updatedAt: string;
  /** Carried by the engine's records only. */
  retryTaskId?: string | null;
}

export interface StaleRemediationWorkspaceView extends Omit<StaleRemediationWorkspaceRecord, 'items'> {
  items: StaleRemediationItemView[];
}

export interface ClaimSourceBindingView {
  claimId: string;
  sourceId: string;
  chunkId: string;
  supportType: ClaimSourceSupportType;
  /** Such as "page:3" or "line:18". */
  locator?: string;
}

export interface FactClaimView {
  claimId: string;
  projectId: string;
  chapterId?: string;
  claimText: string;
  verificationStatus: FactClaimStatus;
  allowedExpression?: string;
  timeBoundary?: string;
  riskLevel: FactRiskLevel;
  sourceBindings: ClaimSourceBindingView[];
  createdAt: string;
  updatedAt: string;
}

export interface FactCheckWorkspaceView extends Omit<FactCheckBoardRecord, 'totalClaims' | 'claims'> {
  claims: FactClaimView[];
  updatedAt: string;
}

export interface CitationEntryView {
  citationId: string;
  claimId: string;
  chapterId?: string | null;
  claimStatus: FactClaimStatus;
  claimText: string;
  allowedExpression?: string | null;
  sourceId: string;
  sourceTitle?: string | null;
  sourcePath?: string | null;
  sourceSha256: string;
  chunkId: string;
  supportType: ClaimSourceSupportType;
  locator?: string | null;
  riskLevel: FactRiskLevel;
}

export interface CitationExportFileView {
  format: CitationExportFormat | 'zip';
  path: string;
  sha256: string;
}

export interface CitationWorkspaceView {
  entries: CitationEntryView[];
  claimCount: number;
  sourceCount: number;
  pendingClaimCount: number;
  unsupportedClaimCount: number;
  exportReady: boolean;
  formats: CitationExportFormat[];
  files: CitationExportFileView[];
  latestExportPath?: string | null;
  updatedAt: string;
}

function firstOfEach<T>(values: readonly T[], key: (value: T) => string): T[] {
  const seen = new Set<string>();
  return values.filter((value) => {
    const id = key(value);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/* Privacy ------------------------------------------------------------------ */

export function buildPrivacyPolicyWorkspace(
  sources: readonly PrivacySourceView[],
  auditEntries: readonly SourcePolicyAuditEntryView[] = [],
  updatedAt: string = DEMO_UPDATED_AT,
): PrivacyPolicyWorkspaceView {
  const kept = firstOfEach(sources, (source) => source.sourceId).sort((left, right) =>
    compareText(left.sourceId, right.sourceId),
  );
  const audits = auditEntries
    .filter((entry) => isOneOf(SOURCE_SEND_POLICIES, entry.oldPolicy) && isOneOf(SOURCE_SEND_POLICIES, entry.newPolicy))
    .sort((left, right) => compareText(right.createdAt, left.createdAt) || compareText(left.auditId, right.auditId));
  const countPolicy = (policy: SourceSendPolicy): number => kept.filter((source) => source.sendPolicy === policy).length;
  return {
    sources: kept,
    auditEntries: audits,
    totalSourceCount: kept.length,
    allowSendCount: countPolicy('allow_send'),
    denySendCount: countPolicy('deny_send'),
    localOnlyCount: countPolicy('local_only'),
    sendRestrictedCount: kept.filter((source) => source.sendPolicy !== 'allow_send').length,
    defaultPolicy: 'local_only',
    providerCredentialInClient: false,
    fullSourceInDiagnostics: false,
    updatedAt: audits[0]?.createdAt ?? kept.at(-1)?.updatedAt ?? updatedAt,
  };
}

/* Source coverage ---------------------------------------------------------- */

export interface SourceCoverageInput {
  privacy: PrivacyPolicyWorkspaceView;
  artifacts: readonly ArtifactView[];
  factCheck: FactCheckWorkspaceView;
  updatedAt?: string;
}

const CLAIM_STATUS_ORDER: Readonly<Record<FactClaimStatus, number>> = {
  pending: 0,
  disputed: 1,
  rejected: 2,
  verified: 3,
};

const COVERAGE_STATUS_ORDER: Readonly<Record<SourceCoverageStatus, number>> = {
  parse_failed: 0,
  stale: 1,
  unused: 2,
  covered: 3,
};

function artifactLink(artifact: ArtifactView): SourceArtifactLinkView {
  return {
    artifactId: artifact.artifactId,
    artifactType: artifact.artifactType,
    ...(artifact.chapterId !== undefined ? { chapterId: artifact.chapterId } : {}),
    ...(artifact.sectionId !== undefined ? { sectionId: artifact.sectionId } : {}),
    path: artifact.path,
    stale: artifact.stale,
    ...(artifact.staleReason !== undefined ? { staleReason: artifact.staleReason } : {}),
  };
}

function coverageStatus(source: PrivacySourceView, artifacts: readonly SourceArtifactLinkView[], claims: readonly SourceClaimLinkView[]): SourceCoverageStatus {
  if (source.parseStatus === 'failed') return 'parse_failed';
  if (artifacts.some((link) => link.stale)) return 'stale';
  if (artifacts.length === 0 && claims.length === 0) return 'unused';
  return 'covered';
}

function coverageItem(source: PrivacySourceView, input: SourceCoverageInput): SourceCoverageItemView {
  const artifacts = firstOfEach(
    input.artifacts.filter((artifact) => artifact.dependencySourceIds.includes(source.sourceId)),
    (artifact) => artifact.artifactId,
  )
    .map(artifactLink)
    .sort((left, right) => Number(right.stale) - Number(left.stale) || compareText(left.artifactId, right.artifactId));

  const claimLinks: SourceClaimLinkView[] = [];
  for (const claim of input.factCheck.claims) {
    for (const binding of claim.sourceBindings) {
      if (binding.sourceId !== source.sourceId) continue;
      claimLinks.push({
        claimId: claim.claimId,
        chunkId: binding.chunkId,
        ...(claim.chapterId !== undefined ? { chapterId: claim.chapterId } : {}),
        status: claim.verificationStatus,
        supportType: binding.supportType,
        ...(binding.locator !== undefined ? { locator: binding.locator } : {}),
      });
    }
  }
  const claims = firstOfEach(claimLinks, (link) => `${link.claimId}:${link.chunkId}:${link.supportType}`).sort(
    (left, right) =>
      (CLAIM_STATUS_ORDER[left.status] ?? 3) - (CLAIM_STATUS_ORDER[right.status] ?? 3) ||
      compareText(left.claimId, right.claimId) ||
      compareText(left.chunkId, right.chunkId),
  );

  const staleReasons = [
    ...new Set(artifacts.map((link) => link.staleReason ?? '').filter((reason) => reason !== '')),
  ].sort(compareText);
  return {
    sourceId: source.sourceId,
    ...(source.title !== undefined ? { title: source.title } : {}),
    fileType: source.fileType,
    managedPath: source.managedPath,
    ...(source.originalPath !== undefined ? { originalPath: source.originalPath } : {}),
    sha256: source.sha256,
    ...(source.sizeBytes !== undefined ? { sizeBytes: source.sizeBytes } : {}),
    ...(source.modifiedAt !== undefined ? { modifiedAt: source.modifiedAt } : {}),
    sendPolicy: source.sendPolicy,
    parseStatus: source.parseStatus,
    chunkCount: source.chunkCount,
    artifactCount: artifacts.length,
    claimCount: new Set(claims.map((link) => link.claimId)).size,
    staleArtifactCount: artifacts.filter((link) => link.stale).length,
    status: coverageStatus(source, artifacts, claims),
    staleReasons,
    rebuildRecommended: source.parseStatus === 'failed' || source.chunkCount === 0,
    updatedAt: source.updatedAt,
    artifacts,
    claims,
  };
}

export function buildSourceCoverageWorkspace(input: SourceCoverageInput): SourceCoverageWorkspaceView {
  const sources = firstOfEach(input.privacy.sources, (source) => source.sourceId)
    .map((source) => coverageItem(source, input))
    .sort(
      (left, right) =>
        COVERAGE_STATUS_ORDER[left.status] - COVERAGE_STATUS_ORDER[right.status] ||
        right.staleArtifactCount - left.staleArtifactCount ||
        compareText(left.sourceId, right.sourceId),
    );
  const countStatus = (status: SourceCoverageStatus): number => sources.filter((source) => source.status === status).length;
  const sum = (pick: (source: SourceCoverageItemView) => number): number =>
    sources.reduce((total, source) => total + pick(source), 0);
  return {
    totalSourceCount: sources.length,
    coveredSourceCount: countStatus('covered'),
    unusedSourceCount: countStatus('unused'),
    staleSourceCount: countStatus('stale'),
    parseFailedSourceCount: countStatus('parse_failed'),
    restrictedSourceCount: sources.filter((source) => source.sendPolicy !== 'allow_send').length,
    totalArtifactLinks: sum((source) => source.artifacts.length),
    totalClaimLinks: sum((source) => source.claims.length),
    containsFullSourceText: false,
    containsProviderCredentials: false,
    sources,
    updatedAt: greatestText(sources.map((source) => source.updatedAt)) ?? input.updatedAt ?? DEMO_UPDATED_AT,
  };
}

/* Stale remediation -------------------------------------------------------- */

export interface StaleRemediationInput {
  chapters: readonly ChapterView[];
  artifacts: readonly ArtifactView[];
  sourceCoverage?: SourceCoverageWorkspaceView;
  updatedAt?: string;
}

function sectionOfArtifact(artifact: ArtifactView, chapters: readonly ChapterView[]): SectionView | undefined {
  const sections = chapters.flatMap((chapter) => chapter.sections);
  if (artifact.sectionId !== undefined) {
    return sections.find((section) => section.sectionId === artifact.sectionId);
  }
  return sections.findLast((section) => section.artifactId === artifact.artifactId);
}

function remediationItem(artifact: ArtifactView, input: StaleRemediationInput): StaleRemediationItemView {
  const section = sectionOfArtifact(artifact, input.chapters);
  const chapter =
    artifact.chapterId !== undefined
      ? input.chapters.find((candidate) => candidate.chapterId === artifact.chapterId)
      : undefined;
  const linkingSources = (input.sourceCoverage?.sources ?? []).filter((source) =>
    source.artifacts.some((link) => link.artifactId === artifact.artifactId),
  );
  const sourceIds = [...new Set(linkingSources.map((source) => source.sourceId))].sort(compareText);
  const reasons = new Set<string>();
  for (const source of linkingSources) {
    for (const link of source.artifacts) {
      if (link.artifactId === artifact.artifactId && link.staleReason) reasons.add(link.staleReason);
    }
  }
  if (artifact.staleReason) reasons.add(artifact.staleReason);

  const taskId = section?.taskId;
  const canRerunSection = taskId !== undefined;
  const propagationPath = [
    ...sourceIds.map((sourceId) => `source:${sourceId}`),
    ...artifact.dependencyArtifactIds.map((artifactId) => `artifact:${artifactId}`),
    ...(section !== undefined ? [`section:${section.sectionId}`] : []),
    `artifact:${artifact.artifactId}`,
  ];
  let nextAction: string;
  if (!canRerunSection) nextAction = '需要先绑定分节任务或处理上游产物';
  else nextAction = section !== undefined ? `局部重跑分节 ${section.sectionId}` : '局部重跑受影响分节';

  return {
    remediationId: `stale-${artifact.artifactId}`,
    artifactId: artifact.artifactId,
    artifactType: artifact.artifactType,
    artifactPath: artifact.path,
    artifactVersion: artifact.version,
    ...(artifact.chapterId !== undefined ? { chapterId: artifact.chapterId } : {}),
    ...(chapter !== undefined ? { chapterTitle: chapter.title } : {}),
    ...(section !== undefined ? { sectionId: section.sectionId, sectionTitle: section.title } : {}),
    sourceIds,
    staleReasons: [...reasons].sort(compareText),
    propagationPath,
    ...(taskId !== undefined ? { latestTaskId: taskId } : {}),
    canRerunSection,
    status: canRerunSection ? 'needs_rerun' : 'blocked',
    nextAction,
    updatedAt: artifact.createdAt,
  };
}

export function buildStaleRemediationWorkspace(input: StaleRemediationInput): StaleRemediationWorkspaceView {
  const items = input.artifacts
    .filter((artifact) => artifact.stale)
    .map((artifact) => remediationItem(artifact, input))
    .sort(
      (left, right) =>
        Number(left.status !== 'needs_rerun') - Number(right.status !== 'needs_rerun') ||
        compareText(left.artifactPath, right.artifactPath),
    );
  const sectionIds = new Set(items.flatMap((item) => (item.sectionId !== undefined ? [item.sectionId] : [])));
  return {
    itemCount: items.length,
    staleArtifactCount: items.length,
    staleSectionCount: sectionIds.size,
    retryCreatedCount: items.filter((item) => item.status === 'retry_created').length,
    blockedCount: items.filter((item) => item.status === 'blocked').length,
    containsFullManuscript: false,
    containsProviderCredentials: false,
    items,
    updatedAt: greatestText(items.map((item) => item.updatedAt)) ?? input.updatedAt ?? DEMO_UPDATED_AT,
  };
}

/* Fact check --------------------------------------------------------------- */

export function buildFactCheckWorkspace(claims: readonly FactClaimView[]): FactCheckWorkspaceView {
  const kept = firstOfEach(claims, (claim) => claim.claimId).sort(
    (left, right) => compareText(left.updatedAt, right.updatedAt) || compareText(left.claimId, right.claimId),
  );
  const countStatus = (status: FactClaimStatus): number =>
    kept.filter((claim) => claim.verificationStatus === status).length;
  return {
    claims: kept,
    pendingCount: countStatus('pending'),
    verifiedCount: countStatus('verified'),
    disputedCount: countStatus('disputed'),
    rejectedCount: countStatus('rejected'),
    highRiskPendingCount: kept.filter((claim) => claim.verificationStatus === 'pending' && claim.riskLevel === 'high')
      .length,
    sourceBoundCount: kept.filter((claim) => claim.sourceBindings.length > 0).length,
    updatedAt: kept.at(-1)?.updatedAt ?? DEMO_UPDATED_AT,
  };
}

/* Citations ---------------------------------------------------------------- */

interface DemoCitationSource {
  title: string;
  path: string;
  sha256: string;
}

// A map, not an object: a source id such as "constructor" must find nothing.
const DEMO_CITATION_SOURCES: ReadonlyMap<string, DemoCitationSource> = new Map([
  ['source-report', { title: '行业研究报告', path: 'sources/source-report/report.pdf', sha256: 'sha256-source-report-demo' }],
  ['source-policy', { title: '政策周期资料', path: 'sources/source-policy/policy.md', sha256: 'sha256-source-policy-demo' }],
]);

const DEMO_CITATION_FILES: readonly CitationExportFileView[] = [
  { format: 'markdown', path: 'exports/demo-citations/citations.md', sha256: 'sha256-citations-markdown-demo' },
  { format: 'json', path: 'exports/demo-citations/citations.json', sha256: 'sha256-citations-json-demo' },
  { format: 'csl_json', path: 'exports/demo-citations/citations.csl.json', sha256: 'sha256-citations-csl-demo' },
  { format: 'zip', path: 'exports/demo-citations/folioxen-citations-demo.zip', sha256: 'sha256-citations-zip-demo' },
];

/** Every character but an ASCII letter, digit, "_" or "-" becomes "-". */
function citationIdOf(claimId: string, chunkId: string, supportType: string): string {
  return `citation-${claimId}-${chunkId}-${supportType}`.replace(/[^A-Za-z0-9_-]/gu, '-');
}

export function buildCitationWorkspace(
  factCheck: FactCheckWorkspaceView,
  updatedAt: string = DEMO_UPDATED_AT,
): CitationWorkspaceView {
  // Entries are told apart by their raw triple. Two different triples can
  // sanitise to one id; the later ones get "-2", "-3", ... so none is lost.
  const seenTriples = new Set<string>();
  const usedIds = new Set<string>();
  const entries: CitationEntryView[] = [];
  for (const claim of factCheck.claims) {
    for (const binding of claim.sourceBindings) {
      const triple = JSON.stringify([claim.claimId, binding.chunkId, binding.supportType]);
      if (seenTriples.has(triple)) continue;
      seenTriples.add(triple);
      const baseId = citationIdOf(claim.claimId, binding.chunkId, binding.supportType);
      let citationId = baseId;
      for (let suffix = 2; usedIds.has(citationId); suffix += 1) citationId = `${baseId}-${suffix}`;
      usedIds.add(citationId);

      const demoSource = DEMO_CITATION_SOURCES.get(binding.sourceId);
      entries.push({
        citationId,
        claimId: claim.claimId,
        ...(claim.chapterId !== undefined ? { chapterId: claim.chapterId } : {}),
        claimStatus: claim.verificationStatus,
        claimText: claim.claimText,
        ...(claim.allowedExpression !== undefined ? { allowedExpression: claim.allowedExpression } : {}),
        sourceId: binding.sourceId,
        ...(demoSource !== undefined ? { sourceTitle: demoSource.title, sourcePath: demoSource.path } : {}),
        sourceSha256: demoSource?.sha256 ?? `sha256-${binding.sourceId}`,
        chunkId: binding.chunkId,
        supportType: binding.supportType,
        ...(binding.locator !== undefined ? { locator: binding.locator } : {}),
        riskLevel: claim.riskLevel,
      });
    }
  }
  entries.sort((left, right) => compareText(left.claimId, right.claimId) || compareText(left.chunkId, right.chunkId));
  const unsupportedClaimCount = factCheck.claims.filter((claim) => claim.sourceBindings.length === 0).length;
  const exportReady = entries.length > 0 && unsupportedClaimCount === 0;
  const zip = DEMO_CITATION_FILES.find((file) => file.format === 'zip');
  return {
    entries,
    claimCount: factCheck.claims.length,
    sourceCount: new Set(entries.map((entry) => entry.sourceId)).size,
    pendingClaimCount: factCheck.pendingCount,
    unsupportedClaimCount,
    exportReady,
    formats: [...CITATION_EXPORT_FORMATS],
    files: exportReady ? DEMO_CITATION_FILES.map((file) => ({ ...file })) : [],
    ...(exportReady && zip !== undefined ? { latestExportPath: zip.path } : {}),
    updatedAt,
  };
}
