import { describe, expect, it } from 'vitest';
import {
  buildBackupWorkspace,
  buildCitationWorkspace,
  buildDeliveryWorkspace,
  buildDiagnosticWorkspace,
  buildFactCheckWorkspace,
  buildPrivacyPolicyWorkspace,
  buildProjectActivityWorkspace,
  buildProjectSearchWorkspace,
  buildWorkbenchView,
  sanitizeActivityMessage,
  type AgentEvent,
  type ArtifactView,
  type DeliveryWorkspaceView,
} from '../src/index.ts';

describe('sanitizeActivityMessage', () => {
  it.each([
    ['a marker with its assigned value', 'token=abc done', '[redacted] done'],
    ['a marker and the value after a blank', 'Bearer xyz ok', '[redacted] ok'],
    ['an authorization header', 'Authorization: Bearer xyz', '[redacted] [redacted]'],
    ['api key spellings', 'api_key=1 api-key=2 APIKEY 3', '[redacted] [redacted] [redacted]'],
    ['the provider key variable', 'FOLIOXEN_TEXT_PROVIDER_API_KEY = sk-1 left', 'FOLIOXEN_TEXT_PROVIDER_API_KEY=[redacted] left'],
    ['a name holding a marker, with =', 'sent access_token=abc now', 'sent access_token=[redacted] now'],
    ['a name holding a marker, with a colon', 'secret_key: k end', 'secret_key: [redacted] end'],
    ['a client secret in a query', 'GET /cb?client_secret=s3&x=1', 'GET /cb?client_secret=[redacted]'],
    ['a password field', 'db_password = hunter2 ok', 'db_password = [redacted] ok'],
    ['the plural tokens', 'used 4200 tokens today', 'used 4200 tokens today'],
    ['runs of whitespace', '  a \n\t b  ', 'a b'],
  ])('cleans %s', (_name, message, expected) => {
    expect(sanitizeActivityMessage(message)).toBe(expected);
  });

  it.each([
    ['a 200-character message', 'x'.repeat(200), `${'x'.repeat(180)}...`],
    ['a 180-character message', 'x'.repeat(180), 'x'.repeat(180)],
    ['astral characters, counted whole', '𝄞'.repeat(181), `${'𝄞'.repeat(180)}...`],
  ])('cuts %s at 180 code points', (_name, message, expected) => {
    expect(sanitizeActivityMessage(message)).toBe(expected);
  });
});

function event(eventId: string, eventType: AgentEvent['eventType'], occurredAt: string, message: string = eventType): AgentEvent {
  return { eventId, projectId: 'p', agentId: 'plan_agent', eventType, message, occurredAt };
}

describe('buildProjectActivityWorkspace', () => {
  const delivery = buildDeliveryWorkspace([], []);
  const backup = buildBackupWorkspace({ fileCount: 2, totalBytes: 10 });
  const diagnostics = buildDiagnosticWorkspace(delivery, backup);
  const factCheck = buildFactCheckWorkspace([]);
  const privacy = buildPrivacyPolicyWorkspace([]);
  const citations = buildCitationWorkspace(factCheck);

  it('lists each event once, newest first, with cleaned messages and severities', () => {
    const activity = buildProjectActivityWorkspace({
      events: [
        event('e-1', 'gate.failed', '2026-07-11T09:00:00Z', 'failed with token=abc'),
        event('e-1', 'task.completed', '2026-07-11T10:00:00Z'),
        event('e-2', 'issue.found', '2026-07-11T09:30:00Z'),
      ],
      diagnostics,
      backup,
      delivery,
      citations,
      privacy,
    });
    const agentItems = activity.items.filter((item) => item.activityType === 'agent_event');
    expect(agentItems.map((item) => [item.activityId, item.severity, item.message])).toEqual([
      ['agent_event:e-2', 'warning', 'issue.found'],
      ['agent_event:e-1', 'error', 'failed with [redacted]'],
    ]);
    expect(activity.updatedAt).toBe('2026-07-11T09:30:00Z');
    // No chapters: one readiness item for the unready delivery.
    expect(activity.items.find((item) => item.activityType === 'delivery')).toMatchObject({ activityId: 'delivery:readiness', severity: 'error' });
  });

  it('adds nothing for a delivery with no package and no issues', () => {
    const quiet: DeliveryWorkspaceView = { ...delivery, issues: [] };
    const activity = buildProjectActivityWorkspace({ events: [], diagnostics, backup, delivery: quiet, citations, privacy });
    expect(activity.deliveryCount).toBe(0);
  });

  it('counts the demo activity by type', () => {
    const activity = buildWorkbenchView('normal').activity!;
    expect([
      activity.agentEventCount,
      activity.diagnosticCount,
      activity.backupCount,
      activity.deliveryCount,
      activity.citationExportCount,
      activity.sourcePolicyAuditCount,
    ]).toEqual([28, 3, 1, 1, 1, 2]);
  });
});

describe('buildProjectSearchWorkspace', () => {
  const artifact = (artifactId: string, stale: boolean): ArtifactView => ({
    artifactId,
    name: artifactId,
    artifactType: 'draft',
    version: 1,
    createdByAgent: 'write_agent',
    stage: 'draft',
    path: `artifacts/${artifactId}.md`,
    sha256: '',
    createdAt: '',
    stale,
    gateStatus: '已通过',
    dependencySourceIds: [],
    dependencyArtifactIds: [],
  });
  const input = {
    artifacts: [artifact('market-b', true), artifact('market-a', false)],
    events: [event('evt-1', 'source.read', '2026-07-11T08:00:00Z', 'read the  MARKET\n report')],
    factCheck: buildFactCheckWorkspace([]),
    privacy: buildPrivacyPolicyWorkspace([
      { sourceId: 'src-market', managedPath: 'sources/m.pdf', fileType: 'pdf', sha256: '', parseStatus: 'parsed', sendPolicy: 'allow_send', chunkCount: 3, updatedAt: '' },
    ]),
  };

  it('finds matches in any letter case and orders by score, then id', () => {
    const search = buildProjectSearchWorkspace('  Market ', input);
    expect(search.query).toBe('Market');
    expect(search.results.map((result) => [result.resultId, result.score, result.snippet])).toEqual([
      ['source-src-market', 95, 'PDF · 3 chunks · sources/m.pdf'],
      ['artifact-market-a', 86, 'artifacts/market-a.md'],
      ['artifact-market-b', 80, 'artifacts/market-b.md · stale'],
      ['event-evt-1', 60, 'read the MARKET report'],
    ]);
  });

  it('gives nothing for a blank query', () => {
    expect(buildProjectSearchWorkspace('  ', input)).toEqual({ query: '', resultCount: 0, results: [], updatedAt: '2026-07-11T08:00:00Z' });
  });
});
