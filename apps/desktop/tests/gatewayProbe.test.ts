import { describe, expect, it, vi } from 'vitest';
import { loadGatewayOperationsWorkspace, type GatewayFetcher } from '../src/gatewayProbe.ts';

const NOW = () => '2026-07-11T09:00:00.000Z';

interface Reply {
  status: number;
  body?: unknown;
  raw?: string;
}

/**
 * A fetcher that answers each path from the table and records every request;
 * `steps` gets "send {path}" for each request and "read {path}" for each body read.
 */
function fakeFetcher(replies: Record<string, Reply | 'unreachable'>, steps: string[] = []) {
  const calls: { url: string; headers: Record<string, string> }[] = [];
  const fetcher: GatewayFetcher = async (url, init) => {
    calls.push({ url, headers: init.headers });
    const path = new URL(url).pathname.split('/').at(-1)!;
    steps.push(`send ${path}`);
    const reply = replies[path];
    if (reply === undefined || reply === 'unreachable') throw new TypeError('connection refused');
    return {
      status: reply.status,
      ok: reply.status >= 200 && reply.status < 300,
      text: async () => {
        steps.push(`read ${path}`);
        return reply.raw ?? JSON.stringify(reply.body ?? null);
      },
    };
  };
  return { calls, fetcher };
}

/** A clock giving `readings` in turn, each reading noted in `steps`. */
function scriptedClock(readings: number[], steps: string[]) {
  return () => {
    const reading = readings.shift();
    if (reading === undefined) throw new Error('the clock was read more often than scripted');
    steps.push(`clock ${reading}`);
    return reading;
  };
}

const healthy = { status: 200, body: { providerConfigured: true } };
const ready = { status: 200, body: { ready: true, checks: [{ checkId: 'provider-configured', status: 'passed' }] } };
const metricsOk = { status: 200, body: { snapshot: { requestCount: 3, errorRate: 0.1, failedCount: 'x' }, alerts: [] } };

describe('loadGatewayOperationsWorkspace', () => {
  it.each([
    ['no address', null],
    ['an address of blanks', '   '],
    ['an address of a lone slash', '/'],
  ])('with %s sends nothing and reports not_configured', async (_case, gatewayUrl) => {
    const { fetcher, calls } = fakeFetcher({});
    const spy = vi.fn(fetcher);
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl, clientToken: 'token', fetcher: spy, now: NOW });
    expect(spy).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
    expect(view).toMatchObject({
      gatewayUrl: null,
      status: 'not_configured',
      configured: false,
      metrics: null,
      costLabel: 'unavailable',
      diagnosticEvents: [],
      productionLaunchAllowed: null,
      updatedAt: '2026-07-11T09:00:00.000Z',
    });
    expect(view.checks.map((check) => [check.checkId, check.status, check.message])).toEqual([
      ['health', 'not_configured', 'Gateway尚未配置。'],
      ['readiness', 'not_configured', 'Gateway尚未配置。'],
      ['metrics', 'not_configured', 'Gateway尚未配置。'],
    ]);
  });

  it('strips one trailing slash and sends the token only to /metrics', async () => {
    const { fetcher, calls } = fakeFetcher({ healthz: healthy, readyz: ready, metrics: metricsOk });
    const view = await loadGatewayOperationsWorkspace({
      gatewayUrl: ' http://127.0.0.1:8787/ ', clientToken: 'secret', fetcher, now: NOW,
    });
    expect(calls).toEqual([
      { url: 'http://127.0.0.1:8787/healthz', headers: {} },
      { url: 'http://127.0.0.1:8787/readyz', headers: {} },
      { url: 'http://127.0.0.1:8787/metrics', headers: { authorization: 'Bearer secret' } },
    ]);
    expect(view).toMatchObject({
      gatewayUrl: 'http://127.0.0.1:8787',
      status: 'reachable',
      realProviderConfigured: true,
      productionLaunchAllowed: true,
      costLabel: 'supplier_cost_only',
    });
    expect(view.metrics).toMatchObject({ requestCount: 3, errorRate: 0.1, failedCount: 0 });
    expect(view.checks.every((check) => check.status === 'passed' && check.message === 'Gateway检查通过。')).toBe(true);
  });

  it('without a token probes health and readiness only and reads as unauthorized', async () => {
    const { fetcher, calls } = fakeFetcher({ healthz: healthy, readyz: ready });
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl: 'http://127.0.0.1:8787', fetcher, now: NOW });
    expect(calls.map((call) => call.url.split('/').at(-1))).toEqual(['healthz', 'readyz']);
    expect(view.status).toBe('unauthorized');
    expect(view.checks[2]).toMatchObject({ checkId: 'metrics', status: 'not_configured' });
  });

  it('without a token and an unreachable gateway reads as unreachable, each attempt timed', async () => {
    const steps: string[] = [];
    const { fetcher } = fakeFetcher({ healthz: 'unreachable', readyz: 'unreachable' }, steps);
    const clock = scriptedClock([500, 507, 600, 600], steps);
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl: 'http://127.0.0.1:1', fetcher, now: NOW, clock });
    expect(view.status).toBe('unreachable');
    expect(view.checks.slice(0, 2)).toMatchObject([
      { status: 'failed', httpStatus: null, latencyMs: 7, message: '无法连接Provider Gateway。' },
      { status: 'failed', httpStatus: null, latencyMs: 0, message: '无法连接Provider Gateway。' },
    ]);
    expect(steps).toEqual(['clock 500', 'send healthz', 'clock 507', 'clock 600', 'send readyz', 'clock 600']);
  });

  it('times each request from before it is sent to after its body is read, never below 0', async () => {
    const steps: string[] = [];
    const { fetcher } = fakeFetcher({ healthz: healthy, readyz: ready, metrics: metricsOk }, steps);
    // The clock is set back during the readiness request.
    const clock = scriptedClock([1_000, 1_015, 2_000, 1_990, 3_000, 3_042], steps);
    const view = await loadGatewayOperationsWorkspace({
      gatewayUrl: 'http://127.0.0.1:8787', clientToken: 't', fetcher, now: NOW, clock,
    });
    expect(view.checks.map((check) => [check.checkId, check.latencyMs])).toEqual([
      ['health', 15],
      ['readiness', 0],
      ['metrics', 42],
    ]);
    expect(steps).toEqual([
      'clock 1000', 'send healthz', 'read healthz', 'clock 1015',
      'clock 2000', 'send readyz', 'read readyz', 'clock 1990',
      'clock 3000', 'send metrics', 'read metrics', 'clock 3042',
    ]);
  });

  it.each<[string, Reply, string, string, string]>([
    ['401', { status: 401 }, 'unauthorized', 'failed', 'Gateway鉴权失败或未配置。'],
    ['429', { status: 429 }, 'rate_limited', 'warning', 'Gateway请求被限流。'],
    ['500 with a message', { status: 500, body: { message: ' 上游故障 ' } }, 'degraded', 'failed', ' 上游故障 '],
    ['500 with a blank message', { status: 500, body: { message: '  ' } }, 'degraded', 'failed', 'Gateway检查失败：HTTP 500'],
    ['502 with a body that is no JSON', { status: 502, raw: '<html>' }, 'degraded', 'failed', 'Gateway检查失败：HTTP 502'],
  ])('metrics answering %s', async (_case, reply, status, checkStatus, message) => {
    const { fetcher } = fakeFetcher({ healthz: healthy, readyz: ready, metrics: reply });
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl: 'http://127.0.0.1:8787', clientToken: 't', fetcher, now: NOW });
    expect(view.status).toBe(status);
    expect(view.checks[2]).toMatchObject({ status: checkStatus, httpStatus: reply.status, message });
  });

  it('readiness answering 503 with a message makes one error event and a degraded gateway', async () => {
    const { fetcher } = fakeFetcher({
      healthz: healthy,
      readyz: { status: 503, body: { ready: false, message: '生产控制未就绪' } },
      metrics: metricsOk,
    });
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl: 'http://127.0.0.1:8787', clientToken: 't', fetcher, now: NOW });
    expect(view.checks[1]).toMatchObject({ status: 'failed', message: '生产控制未就绪' });
    expect(view.diagnosticEvents).toEqual([
      { eventId: 'gateway-check-readiness', severity: 'error', code: 'gateway.readiness', message: '生产控制未就绪', occurredAt: '2026-07-11T09:00:00.000Z' },
    ]);
    expect(view.status).toBe('degraded');
    expect(view.productionLaunchAllowed).toBe(false);
  });

  it('keeps well-formed alerts only; a critical one makes the provider failed', async () => {
    const alert = { alertId: 'a1', metric: 'error_rate', summary: '错误率过高', recommendedAction: '检查上游', triggeredAt: '2026-07-11T08:59:00Z' };
    const { fetcher } = fakeFetcher({
      healthz: healthy,
      readyz: ready,
      metrics: { status: 200, body: { snapshot: {}, alerts: [{ ...alert, severity: 'critical' }, { ...alert, alertId: ' ' }, 'x', { ...alert, alertId: 'a2', severity: 'CRITICAL' }] } },
    });
    const view = await loadGatewayOperationsWorkspace({ gatewayUrl: 'http://127.0.0.1:8787', clientToken: 't', fetcher, now: NOW });
    expect(view.alerts.map((item) => [item.alertId, item.severity])).toEqual([['a1', 'critical'], ['a2', 'warning']]);
    expect(view.status).toBe('provider_failed');
    expect(view.diagnosticEvents.map((event) => [event.eventId, event.severity])).toEqual([
      ['gateway-alert-a1', 'error'],
      ['gateway-alert-a2', 'warning'],
    ]);
  });
});
