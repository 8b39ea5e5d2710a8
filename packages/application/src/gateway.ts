// The text-provider gateway's view, built from the results of the three probe
// requests (or from none). The probe itself lives with the desktop front end;
// everything here is pure and never fails.

import type { GatewayConnectionStatus, GatewayEndpointCheckStatus } from '@folioxen/contracts';
import { isRecord, readList, readNumber } from './json.ts';
import type {
  GatewayAlertView,
  GatewayCheckId,
  GatewayCheckView,
  GatewayDiagnosticEventView,
  GatewayMetricSummaryView,
  GatewayOperationsWorkspaceView,
} from './reportViews.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

/** What one probe request gave. */
export interface GatewayEndpointResult {
  ok: boolean;
  httpStatus?: number | null;
  latencyMs?: number | null;
  message?: string;
}

export interface GatewayHealthResult extends GatewayEndpointResult {
  providerConfigured?: boolean;
}

export interface GatewayReadinessResult extends GatewayHealthResult {
  ready?: boolean;
}

export interface GatewayMetricsResult extends GatewayEndpointResult {
  snapshot?: Partial<GatewayMetricSummaryView>;
  alerts?: GatewayAlertView[];
}

export interface GatewayProbeInput {
  gatewayUrl?: string | null;
  authConfigured: boolean;
  health?: GatewayHealthResult;
  readiness?: GatewayReadinessResult;
  metrics?: GatewayMetricsResult;
  latestProviderRequestId?: string | null;
  /** Defaults to `DEMO_UPDATED_AT`. */
  checkedAt?: string;
}

export const GATEWAY_METRIC_KEYS = [
  'requestCount', 'completedCount', 'failedCount', 'replayedCount', 'rateLimitedCount',
  'unauthenticatedCount', 'inputTokens', 'cachedInputTokens', 'outputTokens', 'providerCostFen',
  'estimatedCostFen', 'latencyP95Ms', 'errorRate',
] as const satisfies readonly (keyof GatewayMetricSummaryView)[];

const CHECK_LABELS: Readonly<Record<GatewayCheckId, string>> = {
  health: '健康',
  readiness: '就绪',
  metrics: '指标',
};

/**
 * The address trimmed, with one trailing "/" removed; empty or absent gives
 * null, and so does a lone "/", which would otherwise send the probe to the
 * page's own origin while the view reports no gateway.
 */
export function normalizeGatewayUrl(value: string | null | undefined): string | null {
  const trimmed = (value ?? '').trim();
  const address = trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
  return address === '' ? null : address;
}

/** The alerts of a metrics answer; items missing a required text are dropped. */
export function normalizeGatewayAlerts(value: unknown): GatewayAlertView[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const alerts: GatewayAlertView[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const { alertId, metric, summary, recommendedAction, triggeredAt } = item;
    if (
      !isNonBlankText(alertId) || !isNonBlankText(metric) || !isNonBlankText(summary) ||
      !isNonBlankText(recommendedAction) || !isNonBlankText(triggeredAt)
    ) {
      continue;
    }
    alerts.push({
      alertId,
      severity: item['severity'] === 'critical' ? 'critical' : 'warning',
      metric,
      summary,
      recommendedAction,
      triggeredAt,
    });
  }
  return alerts;
}

/** The metric keys of a snapshot whose values are finite numbers; nothing when it is no object. */
export function readGatewayMetricSnapshot(value: unknown): Partial<GatewayMetricSummaryView> | undefined {
  if (!isRecord(value)) return undefined;
  const snapshot: Partial<GatewayMetricSummaryView> = {};
  for (const key of GATEWAY_METRIC_KEYS) {
    const number = readNumber(value[key]);
    if (number !== undefined) snapshot[key] = number;
  }
  return snapshot;
}

/** Whether a readiness answer lists the check "provider-configured" as passed. */
export function readinessReportsProvider(body: unknown): boolean {
  if (!isRecord(body)) return false;
  return readList(body['checks']).some(
    (check) => isRecord(check) && check['checkId'] === 'provider-configured' && check['status'] === 'passed',
  );
}

export function isNonBlankText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export function buildGatewayOperationsWorkspace(input: GatewayProbeInput): GatewayOperationsWorkspaceView {
  const gatewayUrl = input.gatewayUrl ?? null;
  const configured = typeof gatewayUrl === 'string' && gatewayUrl !== '';
  const checkedAt = input.checkedAt ?? DEMO_UPDATED_AT;
  const checks = [
    gatewayCheck('health', configured, input.health, checkedAt),
    gatewayCheck('readiness', configured, input.readiness, checkedAt),
    gatewayCheck('metrics', configured && input.authConfigured, input.metrics, checkedAt),
  ];
  const snapshot = input.metrics?.snapshot;
  const metrics = snapshot === undefined ? null : metricSummary(snapshot);
  const alerts = input.metrics?.alerts ?? [];

  const diagnosticEvents: GatewayDiagnosticEventView[] = [];
  for (const check of checks) {
    if (check.status !== 'failed' && check.status !== 'warning') continue;
    diagnosticEvents.push({
      eventId: `gateway-check-${check.checkId}`,
      severity: check.status === 'failed' ? 'error' : 'warning',
      code: `gateway.${check.checkId}`,
      message: check.message,
      occurredAt: check.checkedAt,
    });
  }
  for (const alert of alerts) {
    diagnosticEvents.push({
      eventId: `gateway-alert-${alert.alertId}`,
      severity: alert.severity === 'critical' ? 'error' : 'warning',
      code: alert.alertId,
      message: alert.summary,
      occurredAt: alert.triggeredAt,
    });
  }

  return {
    gatewayUrl,
    status: deriveGatewayStatus(configured, input.authConfigured, checks, metrics, alerts),
    configured,
    authConfigured: input.authConfigured,
    realProviderConfigured: Boolean(input.health?.providerConfigured || input.readiness?.providerConfigured),
    productionLaunchAllowed: input.readiness === undefined ? null : input.readiness.ready === true,
    latestProviderRequestId: input.latestProviderRequestId ?? null,
    checks,
    metrics,
    alerts,
    diagnosticEvents,
    containsProviderCredentials: false,
    containsFullManuscript: false,
    containsFullSourceText: false,
    containsPaymentData: false,
    costLabel: metrics === null ? 'unavailable' : 'supplier_cost_only',
    updatedAt: checkedAt,
  };
}

function gatewayCheck(
  checkId: GatewayCheckId,
  configured: boolean,
  result: GatewayEndpointResult | undefined,
  checkedAt: string,
): GatewayCheckView {
  const base = { checkId, label: CHECK_LABELS[checkId], checkedAt };
  if (!configured) {
    return { ...base, status: 'not_configured', httpStatus: null, latencyMs: null, message: 'Gateway尚未配置。' };
  }
  if (result === undefined) {
    return { ...base, status: 'failed', httpStatus: null, latencyMs: null, message: 'Gateway检查未返回结果。' };
  }
  return {
    ...base,
    status: gatewayCheckStatus(result),
    httpStatus: result.httpStatus ?? null,
    latencyMs: result.latencyMs ?? null,
    message: result.message || (result.ok ? '检查通过。' : '检查失败。'),
  };
}

function gatewayCheckStatus(result: GatewayEndpointResult): GatewayEndpointCheckStatus {
  if (result.httpStatus === 401) return 'failed';
  if (result.httpStatus === 429) return 'warning';
  return result.ok ? 'passed' : 'failed';
}

function metricSummary(snapshot: Partial<GatewayMetricSummaryView>): GatewayMetricSummaryView {
  const summary = {} as GatewayMetricSummaryView;
  for (const key of GATEWAY_METRIC_KEYS) summary[key] = snapshot[key] ?? 0;
  return summary;
}

function deriveGatewayStatus(
  configured: boolean,
  authConfigured: boolean,
  checks: readonly GatewayCheckView[],
  metrics: GatewayMetricSummaryView | null,
  alerts: readonly GatewayAlertView[],
): GatewayConnectionStatus {
  const [health, , metricsCheck] = checks;
  if (!configured) return 'not_configured';
  if (health?.status === 'failed') return 'unreachable';
  if (!authConfigured || metricsCheck?.httpStatus === 401) return 'unauthorized';
  if (metricsCheck?.httpStatus === 429 || (metrics?.rateLimitedCount ?? 0) > 0) return 'rate_limited';
  if (alerts.some((alert) => alert.severity === 'critical')) return 'provider_failed';
  if (checks.some((check) => check.status === 'failed' || check.status === 'warning')) return 'degraded';
  return 'reachable';
}
