// Project search (scored hits with short snippets) and the activity log (one
// newest-first list of agent events, diagnostics, backups, deliveries, citation
// exports and send-policy changes, with messages cleaned of credentials).
// Natively the engine supplies the activity; search exists only in the demo.

import type {
  AgentRole,
  ProjectActivitySeverity,
  ProjectActivityType,
  ProjectActivityWorkspaceRecord,
  ProjectSearchResultType,
  WorkbenchEventType,
} from '@folioxen/contracts';
import { compareText } from './collation.ts';
import type {
  BackupWorkspaceView,
  DeliveryWorkspaceView,
  DiagnosticWorkspaceView,
} from './deliveryWorkspaces.ts';
import { deliveryBlocksExport } from './deliveryWorkspaces.ts';
import type {
  CitationWorkspaceView,
  FactCheckWorkspaceView,
  PrivacyPolicyWorkspaceView,
} from './evidenceWorkspaces.ts';
import { normalizeEvents } from './events.ts';
import type { AgentEvent, ArtifactView } from './viewTypes.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

export interface ProjectSearchResultView {
  resultId: string;
  resultType: ProjectSearchResultType;
  title: string;
  snippet: string;
  score: number;
  sourceId?: string;
  artifactId?: string;
  claimId?: string;
  eventId?: string;
  chapterId?: string;
  path?: string;
  occurredAt?: string;
}

export interface ProjectSearchWorkspaceView {
  /** The trimmed query. */
  query: string;
  resultCount: number;
  results: ProjectSearchResultView[];
  updatedAt: string;
}

export interface ProjectActivityItemView {
  activityId: string;
  activityType: ProjectActivityType;
  severity: ProjectActivitySeverity;
  title: string;
  /** Cleaned of credentials. */
  message: string;
  occurredAt: string;
  agentId?: AgentRole | null;
  eventId?: string | null;
  taskId?: string | null;
  artifactId?: string | null;
  sourceId?: string | null;
  packagePath?: string | null;
  locator?: string | null;
}

export interface ProjectActivityWorkspaceView extends Omit<ProjectActivityWorkspaceRecord, 'items'> {
  items: ProjectActivityItemView[];
}

/** Keeps at most `limit` code points, never splitting a surrogate pair. */
function cutCodePoints(text: string, limit: number): string | undefined {
  const codePoints = Array.from(text);
  return codePoints.length > limit ? codePoints.slice(0, limit).join('') : undefined;
}

/* Search ------------------------------------------------------------------- */

const SNIPPET_LENGTH = 120;

function lowerCase(text: string): string {
  return text.toLocaleLowerCase('zh-CN');
}

function snippetOf(text: string): string {
  const flat = text.replace(/\s+/gu, ' ').trim();
  const cut = cutCodePoints(flat, SNIPPET_LENGTH);
  return cut === undefined ? flat : `${cut}...`;
}

export interface ProjectSearchInput {
  artifacts: readonly ArtifactView[];
  events: readonly AgentEvent[];
  factCheck: FactCheckWorkspaceView;
  privacy: PrivacyPolicyWorkspaceView;
  updatedAt?: string;
}

function present(...values: (string | null | undefined)[]): string {
  return values.filter((value) => value != null).join(' ');
}

function collectSearchResults(needle: string, input: ProjectSearchInput): ProjectSearchResultView[] {
  const matches = (haystack: string): boolean => lowerCase(haystack).includes(needle);
  const results: ProjectSearchResultView[] = [];
  for (const source of input.privacy.sources) {
    if (!matches(present(source.sourceId, source.title, source.managedPath, source.originalPath))) continue;
    results.push({
      resultId: `source-${source.sourceId}`,
      resultType: 'source',
      title: source.title ?? source.sourceId,
      snippet: snippetOf(`${source.fileType.toUpperCase()} · ${source.chunkCount} chunks · ${source.managedPath}`),
      score: 95,
      sourceId: source.sourceId,
      path: source.managedPath,
    });
  }
  for (const artifact of input.artifacts) {
    if (!matches(present(artifact.artifactId, artifact.artifactType, artifact.path))) continue;
    results.push({
      resultId: `artifact-${artifact.artifactId}`,
      resultType: 'artifact',
      title: artifact.artifactType,
      snippet: snippetOf(artifact.stale ? `${artifact.path} · stale` : artifact.path),
      score: artifact.stale ? 80 : 86,
      artifactId: artifact.artifactId,
      path: artifact.path,
    });
  }
  for (const claim of input.factCheck.claims) {
    if (!matches(present(claim.claimId, claim.claimText, claim.allowedExpression))) continue;
    results.push({
      resultId: `claim-${claim.claimId}`,
      resultType: 'fact_claim',
      title: '事实声明',
      snippet: snippetOf(claim.claimText),
      score: claim.verificationStatus === 'verified' ? 84 : 78,
      claimId: claim.claimId,
      ...(claim.chapterId !== undefined ? { chapterId: claim.chapterId } : {}),
    });
  }
  for (const event of normalizeEvents(input.events)) {
    if (!matches(present(event.eventId, event.eventType, event.message, event.artifactId, event.sourceId))) continue;
    results.push({
      resultId: `event-${event.eventId}`,
      resultType: 'event',
      title: event.eventType,
      snippet: snippetOf(event.message),
      score: 60,
      eventId: event.eventId,
      ...(event.artifactId !== undefined ? { artifactId: event.artifactId } : {}),
      ...(event.sourceId !== undefined ? { sourceId: event.sourceId } : {}),
      occurredAt: event.occurredAt,
    });
  }
  return results;
}

export function buildProjectSearchWorkspace(query: string, input: ProjectSearchInput): ProjectSearchWorkspaceView {
  const trimmed = query.trim();
  const updatedAt = input.updatedAt ?? DEMO_UPDATED_AT;
  if (trimmed === '') return { query: '', resultCount: 0, results: [], updatedAt };
  const seen = new Set<string>();
  const results = collectSearchResults(lowerCase(trimmed), input)
    .filter((result) => {
      if (seen.has(result.resultId)) return false;
      seen.add(result.resultId);
      return true;
    })
    .sort((left, right) => right.score - left.score || compareText(left.resultId, right.resultId));
  return { query: trimmed, resultCount: results.length, results, updatedAt };
}

/* Activity message cleaning ------------------------------------------------ */

/** Longest cleaned activity message, in code points, before "..." is added. */
export const ACTIVITY_MESSAGE_LENGTH = 180;

const PROVIDER_KEY_ASSIGNMENT = /FOLIOXEN_TEXT_PROVIDER_API_KEY\s*=\s*\S+/giu;

// A name that mentions a credential, then "=" or ":", then its value. Names
// such as access_token or client_secret carry the marker inside one word,
// which the word-boundary rule below cannot see.
const CREDENTIAL_ASSIGNMENT =
  /([A-Za-z0-9_.-]*(?:token|secret|password|passwd|api_key|apikey)[A-Za-z0-9_.-]*)(\s*[=:]\s*)\S+/giu;

// A marker word with what is attached to it; when blanks follow the word, the
// next run of non-blank characters (its value) goes too.
const MARKER_WORD = /\b(?:apikey|authorization|bearer|secret|token|api[_-]?key)\b(?:\s+\S+|\S*)/giu;

export function sanitizeActivityMessage(message: string): string {
  const cleaned = message
    .replace(PROVIDER_KEY_ASSIGNMENT, 'FOLIOXEN_TEXT_PROVIDER_API_KEY=[redacted]')
    .replace(CREDENTIAL_ASSIGNMENT, (_match, name: string, separator: string) => `${name}${separator}[redacted]`)
    .replace(MARKER_WORD, '[redacted]')
    .replace(/\s+/gu, ' ')
    .trim();
  const cut = cutCodePoints(cleaned, ACTIVITY_MESSAGE_LENGTH);
  return cut === undefined ? cleaned : `${cut}...`;
}

/* Activity ----------------------------------------------------------------- */

export interface ProjectActivityInput {
  events: readonly AgentEvent[];
  diagnostics: DiagnosticWorkspaceView;
  backup: BackupWorkspaceView;
  delivery: DeliveryWorkspaceView;
  citations: CitationWorkspaceView;
  privacy: PrivacyPolicyWorkspaceView;
  updatedAt?: string;
}

function eventSeverity(eventType: WorkbenchEventType): ProjectActivitySeverity {
  switch (eventType) {
    case 'task.failed':
    case 'task.cancelled':
    case 'gate.failed':
      return 'error';
    case 'issue.found':
    case 'task.stale':
    case 'artifact.stale':
    case 'task.awaiting_user':
      return 'warning';
    default:
      return 'info';
  }
}

function collectActivity(input: ProjectActivityInput): ProjectActivityItemView[] {
  const items: ProjectActivityItemView[] = [];
  for (const event of normalizeEvents(input.events)) {
    items.push({
      activityId: `agent_event:${event.eventId}`,
      activityType: 'agent_event',
      severity: eventSeverity(event.eventType),
      title: event.eventType,
      message: event.message,
      occurredAt: event.occurredAt,
      agentId: event.agentId,
      eventId: event.eventId,
      ...(event.taskId !== undefined ? { taskId: event.taskId } : {}),
      ...(event.artifactId !== undefined ? { artifactId: event.artifactId } : {}),
      ...(event.sourceId !== undefined ? { sourceId: event.sourceId } : {}),
      ...(event.stage !== undefined ? { locator: event.stage } : {}),
    });
  }
  for (const event of input.diagnostics.events) {
    items.push({
      activityId: `diagnostic:${event.eventId}`,
      activityType: 'diagnostic',
      severity: event.severity,
      title: `${event.component} · ${event.code}`,
      message: event.message,
      occurredAt: event.createdAt,
      eventId: event.eventId,
      locator: event.component,
    });
  }
  const diagnosticPackage = input.diagnostics.latestPackage;
  if (diagnosticPackage != null) {
    items.push({
      activityId: `diagnostic_package:${diagnosticPackage.packageId}`,
      activityType: 'diagnostic',
      severity: diagnosticPackage.integrityIssueCount > 0 ? 'warning' : 'info',
      title: '本地诊断包',
      message: `诊断包已创建，事件 ${diagnosticPackage.eventCount} 条，完整性问题 ${diagnosticPackage.integrityIssueCount} 个。`,
      occurredAt: diagnosticPackage.createdAt,
      packagePath: diagnosticPackage.packagePath,
      locator: diagnosticPackage.packageId,
    });
  }
  for (const backup of input.backup.backups) {
    items.push({
      activityId: `backup:${backup.backupId}`,
      activityType: 'backup',
      severity: backup.status === 'failed' ? 'error' : 'info',
      title: '本地备份',
      message: `备份包状态 ${backup.status}，包含 ${backup.fileCount} 个文件。`,
      occurredAt: backup.createdAt,
      packagePath: backup.packagePath,
      locator: backup.backupId,
    });
  }
  const delivery = input.delivery;
  if (delivery.latestPackagePath !== undefined) {
    items.push({
      activityId: `delivery:${delivery.latestPackagePath}`,
      activityType: 'delivery',
      severity: deliveryBlocksExport(delivery) ? 'warning' : 'info',
      title: '合稿交付包',
      message: `交付包包含 ${delivery.artifactCount} 个Artifact，合计 ${delivery.totalWords} 字。`,
      occurredAt: delivery.updatedAt,
      packagePath: delivery.latestPackagePath,
    });
  } else if (delivery.issues.length > 0) {
    items.push({
      activityId: 'delivery:readiness',
      activityType: 'delivery',
      severity: delivery.issues.some((issue) => issue.severity === 'critical') ? 'error' : 'warning',
      title: '交付检查',
      message: `交付仍有 ${delivery.issues.length} 个待处理项。`,
      occurredAt: delivery.updatedAt,
    });
  }
  const citations = input.citations;
  if (citations.latestExportPath != null) {
    items.push({
      activityId: `citation_export:${citations.latestExportPath}`,
      activityType: 'citation_export',
      severity: citations.pendingClaimCount > 0 ? 'warning' : 'info',
      title: '引用导出',
      message: `引用导出包含 ${citations.entries.length} 条引用，待核查声明 ${citations.pendingClaimCount} 条。`,
      occurredAt: citations.updatedAt,
      packagePath: citations.latestExportPath,
    });
  }
  for (const entry of input.privacy.auditEntries) {
    const change = `${entry.sourceId}: ${entry.oldPolicy} -> ${entry.newPolicy}`;
    items.push({
      activityId: `source_policy:${entry.auditId}`,
      activityType: 'source_policy',
      severity: entry.newPolicy === 'allow_send' ? 'info' : 'warning',
      title: '资料发送策略变更',
      message: entry.reason != null ? `${change}；${entry.reason}` : change,
      occurredAt: entry.createdAt,
      sourceId: entry.sourceId,
      locator: entry.auditId,
    });
  }
  return items;
}

export function buildProjectActivityWorkspace(input: ProjectActivityInput): ProjectActivityWorkspaceView {
  const seen = new Set<string>();
  const items: ProjectActivityItemView[] = [];
  for (const item of collectActivity(input)) {
    if (seen.has(item.activityId)) continue;
    seen.add(item.activityId);
    items.push({ ...item, message: sanitizeActivityMessage(item.message) });
  }
  items.sort(
    (left, right) => compareText(right.occurredAt, left.occurredAt) || compareText(left.activityId, right.activityId),
  );
  const countType = (type: ProjectActivityType): number => items.filter((item) => item.activityType === type).length;
  const countSeverity = (severity: ProjectActivitySeverity): number =>
    items.filter((item) => item.severity === severity).length;
  return {
    itemCount: items.length,
    agentEventCount: countType('agent_event'),
    diagnosticCount: countType('diagnostic'),
    backupCount: countType('backup'),
    deliveryCount: countType('delivery'),
    citationExportCount: countType('citation_export'),
    sourcePolicyAuditCount: countType('source_policy'),
    warningCount: countSeverity('warning'),
    errorCount: countSeverity('error'),
    containsRawPayload: false,
    containsProviderCredentials: false,
    containsFullManuscript: false,
    containsFullSources: false,
    items,
    updatedAt: items[0]?.occurredAt ?? input.updatedAt ?? DEMO_UPDATED_AT,
  };
}
