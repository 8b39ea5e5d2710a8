import { describe, expect, it } from 'vitest';
import { buildGatewayOperationsWorkspace, normalizeGatewayUrl, type GatewayProbeInput } from '../src/index.ts';

describe('normalizeGatewayUrl', () => {
  it.each([
    [undefined, null],
    [null, null],
    ['', null],
    ['   ', null],
    ['/', null],
    [' / ', null],
    ['http://gw/', 'http://gw'],
    ['http://gw//', 'http://gw/'],
    [' http://gw ', 'http://gw'],
  ])('%j gives %j', (value, expected) => {
    expect(normalizeGatewayUrl(value)).toBe(expected);
  });
});

describe('buildGatewayOperationsWorkspace', () => {
  const base: GatewayProbeInput = {
    gatewayUrl: 'http://127.0.0.1:8787',
    authConfigured: true,
    health: { ok: true, httpStatus: 200, latencyMs: 5 },
    readiness: { ok: true, httpStatus: 200, latencyMs: 6, ready: true },
    metrics: { ok: true, httpStatus: 200, latencyMs: 7, snapshot: {} },
  };

  it('defaults the check time and lists the checks in order with their labels', () => {
    const view = buildGatewayOperationsWorkspace({ authConfigured: false });
    expect(view.updatedAt).toBe('2026-07-11T08:00:00Z');
    expect(view.checks.map((check) => [check.checkId, check.label])).toEqual([
      ['health', '健康'], ['readiness', '就绪'], ['metrics', '指标'],
    ]);
  });

  it.each<[string, Partial<GatewayProbeInput>, string]>([
    ['everything passing', {}, 'reachable'],
    ['health failed', { health: { ok: false, httpStatus: 500 } }, 'unreachable'],
    ['no client token', { authConfigured: false }, 'unauthorized'],
    ['metrics 401', { metrics: { ok: false, httpStatus: 401 } }, 'unauthorized'],
    ['metrics 429', { metrics: { ok: false, httpStatus: 429 } }, 'rate_limited'],
    ['rate-limited requests counted', { metrics: { ok: true, httpStatus: 200, snapshot: { rateLimitedCount: 2 } } }, 'rate_limited'],
    ['readiness failed', { readiness: { ok: false, httpStatus: 503 } }, 'degraded'],
    ['health 429 is a warning', { health: { ok: false, httpStatus: 429 } }, 'degraded'],
  ])('%s reads as %s', (_case, change, status) => {
    const input = { ...base, ...change } as GatewayProbeInput;
    expect(buildGatewayOperationsWorkspace(input).status).toBe(status);
  });

  it('fills absent metrics with 0 and fills check messages by outcome', () => {
    const view = buildGatewayOperationsWorkspace({
      ...base,
      health: { ok: true },
      readiness: { ok: false, httpStatus: 503 },
      metrics: { ok: true, snapshot: { requestCount: 4 } },
    });
    expect(view.metrics).toMatchObject({ requestCount: 4, latencyP95Ms: 0, providerCostFen: 0 });
    expect(view.checks.map((check) => [check.status, check.message, check.httpStatus])).toEqual([
      ['passed', '检查通过。', null],
      ['failed', '检查失败。', 503],
      ['passed', '检查通过。', null],
    ]);
  });

  it('a configured gateway without a result marks that check failed', () => {
    const view = buildGatewayOperationsWorkspace({ gatewayUrl: 'http://gw', authConfigured: true });
    expect(view.checks.map((check) => [check.status, check.message])).toEqual([
      ['failed', 'Gateway检查未返回结果。'],
      ['failed', 'Gateway检查未返回结果。'],
      ['failed', 'Gateway检查未返回结果。'],
    ]);
    expect(view.status).toBe('unreachable');
  });
});
