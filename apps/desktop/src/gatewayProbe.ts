// The probe of the text-provider gateway: GET /healthz and /readyz, then
// /metrics when a client token is configured, one request after the other.
// Without an address nothing is sent, which is how the desktop build runs.

import {
  buildGatewayOperationsWorkspace,
  isNonBlankText,
  isRecord,
  normalizeGatewayAlerts,
  normalizeGatewayUrl,
  readGatewayMetricSnapshot,
  readinessReportsProvider,
  type GatewayMetricsResult,
  type GatewayOperationsWorkspaceView,
} from '@folioxen/application';

/** The part of an HTTP response the probe reads. */
export interface GatewayResponse {
  readonly status: number;
  readonly ok: boolean;
  text(): Promise<string>;
}

/** A GET with request headers; the page's own `fetch` fits. */
export type GatewayFetcher = (
  url: string,
  init: { method: 'GET'; headers: Record<string, string> },
) => Promise<GatewayResponse>;

export interface GatewayConnectionOptions {
  gatewayUrl?: string | null;
  clientToken?: string | null;
  /** The HTTP call; by default the page's own. */
  fetcher?: GatewayFetcher;
  /** The check time; by default the current time. */
  now?: () => string;
  /** Milliseconds on the clock a request's latency is measured by; by default the system clock. */
  clock?: () => number;
}

interface FetchResult {
  ok: boolean;
  httpStatus: number | null;
  latencyMs: number;
  body: unknown;
  message: string;
}

export async function loadGatewayOperationsWorkspace(
  options: GatewayConnectionOptions = {},
): Promise<GatewayOperationsWorkspaceView> {
  const checkedAt = (options.now ?? currentTime)();
  const gatewayUrl = normalizeGatewayUrl(options.gatewayUrl);
  const authConfigured = isNonBlankText(options.clientToken);
  if (gatewayUrl === null) return buildGatewayOperationsWorkspace({ gatewayUrl: null, authConfigured, checkedAt });

  const fetcher = options.fetcher ?? defaultFetcher();
  if (fetcher === undefined) {
    return buildGatewayOperationsWorkspace({
      gatewayUrl,
      authConfigured,
      health: { ok: false, message: '当前运行环境不支持Gateway连接检查。' },
      checkedAt,
    });
  }

  const get = (path: string, headers: Record<string, string>) =>
    fetchJson(fetcher, options.clock ?? Date.now, `${gatewayUrl}${path}`, headers);
  const health = await get('/healthz', {});
  const readiness = await get('/readyz', {});
  let metrics: GatewayMetricsResult;
  if (authConfigured) {
    const result = await get('/metrics', {
      authorization: `Bearer ${options.clientToken ?? ''}`,
    });
    const body = isRecord(result.body) ? result.body : {};
    const snapshot = readGatewayMetricSnapshot(body['snapshot']);
    const alerts = normalizeGatewayAlerts(body['alerts']);
    metrics = {
      ok: result.ok,
      httpStatus: result.httpStatus,
      latencyMs: result.latencyMs,
      message: result.message,
      ...(snapshot === undefined ? {} : { snapshot }),
      ...(alerts === undefined ? {} : { alerts }),
    };
  } else {
    metrics = { ok: false, httpStatus: 401, latencyMs: null, message: '未配置Gateway客户端鉴权，无法读取指标。' };
  }

  const healthBody = isRecord(health.body) ? health.body : {};
  const readinessBody = isRecord(readiness.body) ? readiness.body : {};
  return buildGatewayOperationsWorkspace({
    gatewayUrl,
    authConfigured,
    health: {
      ok: health.ok,
      httpStatus: health.httpStatus,
      latencyMs: health.latencyMs,
      message: health.message,
      providerConfigured: Boolean(healthBody['providerConfigured']),
    },
    readiness: {
      ok: readiness.ok,
      httpStatus: readiness.httpStatus,
      latencyMs: readiness.latencyMs,
      message: readiness.message,
      ready: readinessBody['ready'] === true,
      providerConfigured: readinessReportsProvider(readinessBody),
    },
    metrics,
    checkedAt,
  });
}

/**
 * One GET; never rejects. No time-out is set. The latency runs from the
 * request to the end of reading its body, and is never below 0, as the system
 * clock may be set back meanwhile.
 */
async function fetchJson(
  fetcher: GatewayFetcher,
  clock: () => number,
  url: string,
  headers: Record<string, string>,
): Promise<FetchResult> {
  const started = clock();
  const elapsed = () => Math.max(0, clock() - started);
  let response: GatewayResponse;
  try {
    response = await fetcher(url, { method: 'GET', headers });
  } catch {
    return { ok: false, httpStatus: null, latencyMs: elapsed(), body: undefined, message: '无法连接Provider Gateway。' };
  }
  let body: unknown;
  try {
    const parsed: unknown = JSON.parse(await response.text());
    if (typeof parsed === 'object' && parsed !== null) body = parsed;
  } catch {
    // A body that cannot be read or parsed counts as none.
  }
  const latencyMs = elapsed();
  const ok = response.status >= 200 && response.status <= 299;
  return {
    ok,
    httpStatus: response.status,
    latencyMs,
    body,
    message: ok ? 'Gateway检查通过。' : safeErrorMessage(response.status, body),
  };
}

function safeErrorMessage(status: number, body: unknown): string {
  const message = isRecord(body) ? body['message'] : undefined;
  if (isNonBlankText(message)) return message;
  if (status === 401) return 'Gateway鉴权失败或未配置。';
  if (status === 429) return 'Gateway请求被限流。';
  return `Gateway检查失败：HTTP ${status}`;
}

function defaultFetcher(): GatewayFetcher | undefined {
  if (typeof globalThis.fetch !== 'function') return undefined;
  return (url, init) => globalThis.fetch(url, init);
}

function currentTime(): string {
  return new Date().toISOString();
}
