// View records of the three panels that show state outside the project: the
// text-provider gateway, the release-readiness report and the launch hand-off
// report. Their builders accept any JSON and never fail.

import type {
  GatewayConnectionStatus,
  GatewayEndpointCheckStatus,
  LaunchHandoffStatus,
  ReleaseGateStatus,
  ReleaseReadinessStatus,
} from '@folioxen/contracts';

export const GATEWAY_CHECK_IDS = ['health', 'readiness', 'metrics'] as const;
export type GatewayCheckId = (typeof GATEWAY_CHECK_IDS)[number];

export interface GatewayCheckView {
  checkId: GatewayCheckId;
  label: string;
  /** Never `checking`. */
  status: GatewayEndpointCheckStatus;
  httpStatus: number | null;
  latencyMs: number | null;
  message: string;
  checkedAt: string;
}

/** Counters of a metrics snapshot; each is 0 when the snapshot lacks it. */
export interface GatewayMetricSummaryView {
  requestCount: number;
  completedCount: number;
  failedCount: number;
  replayedCount: number;
  rateLimitedCount: number;
  unauthenticatedCount: number;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  /** Costs in fen, hundredths of a yuan. */
  providerCostFen: number;
  estimatedCostFen: number;
  latencyP95Ms: number;
  errorRate: number;
}

export type GatewayAlertSeverity = 'critical' | 'warning';

export interface GatewayAlertView {
  alertId: string;
  severity: GatewayAlertSeverity;
  metric: string;
  summary: string;
  recommendedAction: string;
  triggeredAt: string;
}

export interface GatewayDiagnosticEventView {
  eventId: string;
  severity: 'error' | 'warning';
  code: string;
  message: string;
  occurredAt: string;
}

export interface GatewayOperationsWorkspaceView {
  gatewayUrl: string | null;
  status: GatewayConnectionStatus;
  configured: boolean;
  authConfigured: boolean;
  realProviderConfigured: boolean;
  /** The readiness probe's `ready`; null without a readiness result. */
  productionLaunchAllowed: boolean | null;
  latestProviderRequestId: string | null;
  /** Health, readiness, metrics, in this order. */
  checks: GatewayCheckView[];
  metrics: GatewayMetricSummaryView | null;
  alerts: GatewayAlertView[];
  diagnosticEvents: GatewayDiagnosticEventView[];
  containsProviderCredentials: false;
  containsFullManuscript: false;
  containsFullSourceText: false;
  containsPaymentData: false;
  costLabel: 'supplier_cost_only' | 'unavailable';
  updatedAt: string;
}

export type ReleaseItemSeverity = 'info' | 'warning' | 'critical';

export interface ReleaseGateView {
  gateId: string;
  command: string;
  status: ReleaseGateStatus;
  durationMs: number;
  requiredForLocalReady: boolean;
  requiredForProductionReady: boolean;
  summary: string;
  error: string | null;
}

export interface ReleaseArtifactView {
  kind: string;
  path: string;
  required: boolean;
  exists: boolean;
  fileCount: number | null;
  bytes: number | null;
  sha256: string | null;
}

export interface ReleaseBlockerView {
  scope: string;
  checkId: string;
  severity: ReleaseItemSeverity;
  summary: string;
  requiredFor: 'local' | 'production';
}

export interface ReleasePrerequisiteView {
  prerequisiteId: string;
  status: string;
  summary: string;
}

export interface ReleaseReadinessWorkspaceView {
  status: ReleaseReadinessStatus;
  localReady: boolean;
  localReleaseCandidateReady: boolean;
  productionLaunchAllowed: boolean;
  generatedAt: string | null;
  updatedAt: string;
  message: string | null;
  gitCommit: string | null;
  gitClean: boolean | null;
  dirtyFileCount: number;
  gateCount: number;
  passedGateCount: number;
  failedGateCount: number;
  skippedGateCount: number;
  localBlockerCount: number;
  productionBlockerCount: number;
  securityPassed: boolean;
  desktopManifestPath: string | null;
  desktopManifestSha256: string | null;
  artifacts: ReleaseArtifactView[];
  gates: ReleaseGateView[];
  localBlockers: ReleaseBlockerView[];
  productionBlockers: ReleaseBlockerView[];
  externalPrerequisites: ReleasePrerequisiteView[];
  containsProviderCredentials: false;
  containsFullManuscript: false;
  containsFullSourceText: false;
  containsPaymentData: false;
  includesWalletLedger: false;
}

export const HANDOFF_RECOMMENDATIONS = ['GO', 'HANDOFF_READY', 'NO_HANDOFF'] as const;
export type HandoffRecommendation = (typeof HANDOFF_RECOMMENDATIONS)[number];

export interface HandoffRequiredInputView {
  reportId: string;
  path: string | null;
  exists: boolean;
  sha256: string | null;
}

export interface HandoffProductionBlockerView {
  scope: string;
  checkId: string;
  severity: ReleaseItemSeverity;
  summary: string;
}

export type HandoffItemStatus = 'blocked' | 'completed' | 'not_applicable';

export interface HandoffItemView {
  itemId: string;
  blockerId: string;
  scope: string;
  category: string;
  owner: string;
  summary: string;
  requiredAction: string;
  verification: string;
  severity: ReleaseItemSeverity;
  status: HandoffItemStatus;
  runbook: string | null;
  canProceedWithout: boolean;
}

export type HandoffWorkstreamStatus = 'blocked' | 'not_blocked' | 'completed';

export interface HandoffWorkstreamView {
  category: string;
  status: HandoffWorkstreamStatus;
  itemCount: number;
  criticalCount: number;
  owners: string[];
}

export interface HandoffChecklistEntryView {
  checkId: string;
  status: 'passed' | 'blocked';
  summary: string;
}

export interface HandoffRollbackPlanView {
  previousGitCommit: string | null;
  releaseArchive: string | null;
  projectBackupCommand: string;
  projectRestoreCommand: string;
  sourceRollbackCommand: string;
  targetMustBeEmptyForRestore: boolean;
  notes: string[];
}

export interface LaunchHandoffWorkspaceView {
  status: LaunchHandoffStatus;
  generatedAt: string | null;
  updatedAt: string;
  message: string | null;
  handoffReady: boolean;
  localGo: boolean;
  productionGo: boolean;
  localReady: boolean;
  productionLaunchAllowed: boolean;
  recommendation: HandoffRecommendation;
  decisionSummary: string;
  inputCommitsConsistent: boolean;
  expectedCommit: string | null;
  productionBlockerCount: number;
  handoffItemCount: number;
  workstreamCount: number;
  criticalItemCount: number;
  markdownPath: string | null;
  requiredInputs: HandoffRequiredInputView[];
  productionBlockers: HandoffProductionBlockerView[];
  handoffItems: HandoffItemView[];
  workstreams: HandoffWorkstreamView[];
  operatorChecklist: HandoffChecklistEntryView[];
  rollbackPlan: HandoffRollbackPlanView;
  containsProviderCredentials: false;
  containsFullManuscript: false;
  containsFullSourceText: false;
  containsPaymentData: false;
  includesWalletLedger: false;
  realProviderCallExecuted: false;
}
