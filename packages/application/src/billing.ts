// The billing centre: a points wallet with its statement, a recharge sandbox,
// refund operations and the pre-authorisation of task costs. It exists only as
// demo data: no engine command reads or changes it and it gates nothing. Its
// action records say which buttons would be enabled; they are display only.

import {
  FORMAL_BILLING_STATEMENT_ITEM_KINDS,
  type BillingCenterStatementFilter,
  type FormalBillingStatementExportFormat,
  type FormalBillingStatementExportFileKind,
  type FormalBillingStatementItemKind,
  type FormalRechargeOrderEventType,
  type FormalRechargeOrderStatus,
  type FormalRechargeSandboxAction,
  type FormalRefundOperationsAction,
  type FormalRefundReasonCode,
  type FormalRefundRequestEventType,
  type FormalRefundRequestKind,
  type FormalRefundRequestStatus,
  type FormalTaskBillingAction,
  type FormalWalletAccountStatus,
  type FormalWalletHoldEventType,
  type FormalWalletHoldStatus,
  type WorkflowStage,
} from '@folioxen/contracts';
import { compareText } from './collation.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

/** Points are counted in 书枢点. */
export const BILLING_POINTS_CURRENCY = 'FOLIOXEN_POINTS';
export const BILLING_SCHEMA_VERSION = 1;
export const BILLING_STATEMENT_LIMIT = 50;

/** The content flags every billing record carries, always false. */
export interface BillingContentFlags {
  containsProviderCredentials: false;
  containsFullManuscript: false;
  containsFullSourceText: false;
  containsPaymentData: false;
}

/** The sub-workspaces also promise to hold no payment credentials. */
export interface BillingPaymentFlags extends BillingContentFlags {
  containsPaymentCredentials: false;
}

export const BILLING_CONTENT_FLAGS: BillingContentFlags = {
  containsProviderCredentials: false,
  containsFullManuscript: false,
  containsFullSourceText: false,
  containsPaymentData: false,
};

const PAYMENT_FLAGS: BillingPaymentFlags = { ...BILLING_CONTENT_FLAGS, containsPaymentCredentials: false };

export const BILLING_CENTER_ACTION_IDS = ['refresh_billing', 'export_statement', 'view_statement_item'] as const;
export type BillingCenterActionId = (typeof BILLING_CENTER_ACTION_IDS)[number];

export interface BillingActionView<Id extends string = string> {
  actionId: Id;
  label: string;
  enabled: boolean;
  /** Why the action is disabled. */
  reason?: string;
}

export interface BillingAccountSummaryView extends BillingContentFlags {
  schemaVersion: number;
  generatedAt: string;
  walletAccountId: string;
  userId: string;
  status: FormalWalletAccountStatus;
  currency: string;
  availablePoints: number;
  heldPoints: number;
  ledgerBalancePoints: number;
  consumedPoints: number;
  refundedPoints: number;
  ledgerEntryCount: number;
  transactionCount: number;
  settlementCandidateCount: number;
  walletHoldCount: number;
  activeWalletHoldCount: number;
  rechargeOrderCount: number;
  openRechargeOrderCount: number;
  refundRequestCount: number;
  pendingRefundRequestCount: number;
  totalCreditGrantedPoints: number;
  totalUsageChargedPoints: number;
  totalUsageReversedPoints: number;
  totalManualRefundPoints: number;
  totalProviderCostFen: number;
  totalEstimatedCostFen: number;
  latestBillingActivityAt?: string;
}

export interface BillingStatementItemView extends BillingContentFlags {
  /** A kind prefix, a colon and the record id. */
  itemId: string;
  itemKind: FormalBillingStatementItemKind;
  walletAccountId: string;
  userId: string;
  occurredAt: string;
  updatedAt: string;
  title: string;
  status: string;
  pointsDelta: number;
  heldPoints: number;
  relatedLedgerEntryIds: string[];
  balanceAfterPoints?: number;
  relatedTransactionId?: string;
  reasonCharCount?: number;
  reasonSha256?: string;
  taskId?: string;
  attemptId?: string;
  settlementCandidateId?: string;
  providerRequestId?: string;
  artifactId?: string;
  relatedWalletHoldId?: string;
  relatedRechargeOrderId?: string;
  relatedRefundRequestId?: string;
  payableAmountFen?: number;
  grantPoints?: number;
  providerCostFen?: number;
  estimatedCostFen?: number;
}

export interface BillingStatementQueryView {
  walletAccountId: string;
  userId: string;
  itemKinds?: FormalBillingStatementItemKind[];
  limit: number;
}

export interface BillingStatementExportFileView {
  fileKind: FormalBillingStatementExportFileKind;
  format: FormalBillingStatementExportFormat;
  relativePath: string;
  recordCount: number;
  byteSize: number;
  sha256: string;
}

export interface BillingStatementExportPackageView {
  generatedAt: string;
  outputDirectory: string;
  manifestRelativePath: string;
  totalItemCount: number;
  exportedItemCount: number;
  packageHashSha256: string;
  files: BillingStatementExportFileView[];
}

/* Recharge sandbox */

export interface RechargeOrderView {
  rechargeOrderId: string;
  userId: string;
  walletAccountId: string;
  status: FormalRechargeOrderStatus;
  currency: 'CNY';
  payableAmountFen: number;
  grantPoints: number;
  createdAt: string;
  updatedAt: string;
  expiresAt: string;
  paidAt?: string;
  expiredAt?: string;
  paymentReferenceCharCount?: number;
  paymentReferenceSha256?: string;
  creditTransactionId?: string;
  creditLedgerEntryIds: string[];
  requiresManualConfirmation: boolean;
  canPostCredit: boolean;
  canCancel: boolean;
  canExpire: boolean;
}

export interface RechargeOrderEventView {
  eventId: string;
  rechargeOrderId: string;
  userId: string;
  walletAccountId: string;
  eventType: FormalRechargeOrderEventType;
  status: FormalRechargeOrderStatus;
  idempotencyKey: string;
  occurredAt: string;
  message: string;
  payableAmountFen?: number;
  grantPoints?: number;
  creditTransactionId?: string;
}

export interface RechargeWebhookInterfaceView {
  endpointPath: string;
  enabled: boolean;
  acceptsExternalPaymentEvents: boolean;
  signatureVerificationConfigured: boolean;
  reservedEventTypes: string[];
  safeMessage: string;
}

export interface RechargeSandboxWorkspaceView extends BillingPaymentFlags {
  schemaVersion: number;
  generatedAt: string;
  walletAccountId: string;
  userId: string;
  orders: RechargeOrderView[];
  events: RechargeOrderEventView[];
  actions: BillingActionView<FormalRechargeSandboxAction>[];
  pendingManualConfirmationCount: number;
  paidAwaitingCreditCount: number;
  creditedOrderCount: number;
  cancelledOrderCount: number;
  expiredOrderCount: number;
  webhookInterface: RechargeWebhookInterfaceView;
  paymentIntegrationEnabled: false;
  manualConfirmationRequired: true;
  executesExternalPayment: false;
  updatedAt: string;
}

/* Refund operations */

export interface RefundRequestView {
  refundRequestId: string;
  userId: string;
  walletAccountId: string;
  status: FormalRefundRequestStatus;
  refundKind: FormalRefundRequestKind;
  reasonCode: FormalRefundReasonCode;
  requestedPoints: number;
  approvedPoints?: number;
  createdAt: string;
  updatedAt: string;
  submittedAt?: string;
  approvedAt?: string;
  reversalPostedAt?: string;
  rejectedAt?: string;
  targetTransactionId?: string;
  targetLedgerEntryId?: string;
  providerRequestId?: string;
  reversalTransactionId?: string;
  rejectionCode?: string;
  reversalLedgerEntryIds: string[];
  canReview: boolean;
  canApprove: boolean;
  canReject: boolean;
  canPostReversal: boolean;
}

export interface RefundRequestEventView {
  eventId: string;
  refundRequestId: string;
  userId: string;
  walletAccountId: string;
  eventType: FormalRefundRequestEventType;
  status: FormalRefundRequestStatus;
  idempotencyKey: string;
  occurredAt: string;
  message: string;
  requestedPoints?: number;
  approvedPoints?: number;
  rejectionCode?: string;
}

export interface RefundTrustEvidenceView {
  evidenceId: string;
  evidenceKind: string;
  title: string;
  status: string;
  walletAccountId: string;
  userId: string;
  taskId?: string;
  attemptId?: string;
  providerRequestId?: string;
  settlementCandidateId?: string;
  targetLedgerEntryId?: string;
  refundRequestId?: string;
  hasCommittedArtifact: boolean;
  reversalLedgerEntryIds: string[];
  userChargedPoints: number;
  reversedPoints: number;
  hasLedgerCharge: boolean;
  hasLedgerReversal: boolean;
  billable: boolean;
  safeExplanation: string;
}

export interface RefundOperationsWorkspaceView extends BillingPaymentFlags {
  schemaVersion: number;
  generatedAt: string;
  walletAccountId: string;
  userId: string;
  requests: RefundRequestView[];
  events: RefundRequestEventView[];
  actions: BillingActionView<FormalRefundOperationsAction>[];
  trustEvidence: RefundTrustEvidenceView[];
  pendingReviewCount: number;
  approvedAwaitingReversalCount: number;
  rejectedCount: number;
  reversalPostedCount: number;
  platformFailureNotChargedCount: number;
  duplicateChargeReversalCount: number;
  externalPaymentRefundEnabled: false;
  manualReviewRequired: true;
  executesExternalPaymentRefund: false;
  updatedAt: string;
}

/* Task billing */

export const TASK_BILLING_LINK_STATUSES = [
  'preauthorized', 'charged', 'released', 'cancelled', 'expired', 'failed', 'blocked',
] as const;
export type TaskBillingLinkStatus = (typeof TASK_BILLING_LINK_STATUSES)[number];

export interface TaskBillingLinkView {
  linkId: string;
  taskId: string;
  attemptId: string;
  projectId: string;
  chapterId: string;
  sectionId: string;
  stage: WorkflowStage;
  agentRole: string;
  status: TaskBillingLinkStatus;
  walletHoldId: string;
  walletHoldStatus: FormalWalletHoldStatus;
  settlementCandidateId?: string;
  providerRequestId?: string;
  artifactId?: string;
  estimatedPoints: number;
  authorizedPoints: number;
  capturedPoints: number;
  inputTokens?: number;
  cacheCreateTokens?: number;
  cachedInputTokens?: number;
  outputTokens?: number;
  providerCostFen?: number;
  estimatedCostFen?: number;
  hasCommittedArtifact?: boolean;
  billable?: boolean;
  nonBillableReasonCode?: string;
  ledgerEntryIds: string[];
  statementItemIds: string[];
  canCapture: boolean;
  canRelease: boolean;
  safeExplanation: string;
}

export interface TaskBillingEventView {
  eventId: string;
  walletHoldId: string;
  walletAccountId: string;
  userId: string;
  eventType: FormalWalletHoldEventType;
  status: FormalWalletHoldStatus;
  taskId: string;
  attemptId: string;
  idempotencyKey: string;
  occurredAt: string;
  message: string;
  points?: number;
}

export interface TaskBillingWorkspaceView extends BillingPaymentFlags {
  schemaVersion: number;
  generatedAt: string;
  walletAccountId: string;
  userId: string;
  links: TaskBillingLinkView[];
  events: TaskBillingEventView[];
  actions: BillingActionView<FormalTaskBillingAction>[];
  linkedTaskCount: number;
  preauthorizedCount: number;
  chargedCount: number;
  releasedCount: number;
  blockedCount: number;
  totalAuthorizedPoints: number;
  totalCapturedPoints: number;
  formalLedgerBacked: true;
  externalPaymentCaptureEnabled: false;
  executesExternalPaymentCapture: false;
  updatedAt: string;
}

/* The centre */

export interface BillingCenterWorkspaceView extends BillingContentFlags {
  schemaVersion: number;
  generatedAt: string;
  walletAccountId: string;
  userId: string;
  accountSummary: BillingAccountSummaryView;
  statementQuery: BillingStatementQueryView;
  statementFilter: BillingCenterStatementFilter;
  totalItemCount: number;
  returnedItemCount: number;
  statementItems: BillingStatementItemView[];
  latestExportPackage?: BillingStatementExportPackageView;
  rechargeSandbox: RechargeSandboxWorkspaceView;
  refundOperations: RefundOperationsWorkspaceView;
  taskBilling: TaskBillingWorkspaceView;
  actions: BillingActionView<BillingCenterActionId>[];
  simulatedConsumptionIncluded: false;
  formalLedgerBacked: true;
  paymentIntegrationEnabled: false;
  rechargeSandboxOnly: true;
  updatedAt: string;
}

/* Builders ----------------------------------------------------------------- */

function action<Id extends string>(actionId: Id, label: string, enabled: boolean, reason: string): BillingActionView<Id> {
  return enabled ? { actionId, label, enabled } : { actionId, label, enabled, reason };
}

function walletBound(walletAccountId: string, userId: string): boolean {
  return walletAccountId !== '' && userId !== '';
}

/** Newest `updatedAt` first, ties by id descending. */
function byUpdatedAtDescending<T extends { updatedAt: string }>(id: (value: T) => string) {
  return (left: T, right: T): number =>
    compareText(right.updatedAt, left.updatedAt) || compareText(id(right), id(left));
}

function byOccurredAt<T extends { occurredAt: string; eventId: string }>(left: T, right: T): number {
  return compareText(left.occurredAt, right.occurredAt) || compareText(left.eventId, right.eventId);
}

interface SubWorkspaceTimes {
  generatedAt?: string;
  updatedAt?: string;
}

/** The input's time, else the last event's, else the first entry's, else the generation time. */
function subWorkspaceUpdatedAt(
  times: SubWorkspaceTimes,
  generatedAt: string,
  events: readonly { occurredAt: string }[],
  firstEntryUpdatedAt: string | undefined,
): string {
  return times.updatedAt ?? events.at(-1)?.occurredAt ?? firstEntryUpdatedAt ?? generatedAt;
}

export interface RechargeSandboxInput extends SubWorkspaceTimes {
  walletAccountId: string;
  userId: string;
  orders?: readonly RechargeOrderView[];
  events?: readonly RechargeOrderEventView[];
}

export function buildRechargeSandboxWorkspace(input: RechargeSandboxInput): RechargeSandboxWorkspaceView {
  const generatedAt = input.generatedAt ?? DEMO_UPDATED_AT;
  const orders = [...(input.orders ?? [])].sort(byUpdatedAtDescending((order) => order.rechargeOrderId));
  const events = [...(input.events ?? [])].sort(byOccurredAt);
  const hasOrder = (...statuses: FormalRechargeOrderStatus[]): boolean =>
    orders.some((order) => statuses.includes(order.status));
  const countOrders = (status: FormalRechargeOrderStatus): number =>
    orders.filter((order) => order.status === status).length;
  const bound = walletBound(input.walletAccountId, input.userId);
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt,
    walletAccountId: input.walletAccountId,
    userId: input.userId,
    orders,
    events,
    actions: [
      action('create_order', '创建沙箱充值单', bound, '未绑定钱包账户'),
      action('mark_payment_pending', '标记待支付', hasOrder('created'), '没有已创建的充值单'),
      action('manual_confirm_payment', '人工确认支付', hasOrder('payment_pending'), '没有待人工确认的充值单'),
      action('post_credit', '人工入账', hasOrder('paid'), '没有已确认待入账的充值单'),
      action('cancel_order', '取消充值单', hasOrder('created', 'payment_pending'), '没有可取消的充值单'),
      action('expire_order', '标记过期', hasOrder('created', 'payment_pending'), '没有可过期的充值单'),
    ],
    pendingManualConfirmationCount: countOrders('payment_pending'),
    paidAwaitingCreditCount: countOrders('paid'),
    creditedOrderCount: countOrders('credit_posted'),
    cancelledOrderCount: countOrders('cancelled'),
    expiredOrderCount: countOrders('expired'),
    webhookInterface: {
      endpointPath: '/v1/billing/recharge-orders/webhook',
      enabled: false,
      acceptsExternalPaymentEvents: false,
      signatureVerificationConfigured: false,
      reservedEventTypes: ['payment_succeeded', 'payment_failed', 'payment_cancelled', 'payment_expired'],
      safeMessage: '真实支付webhook尚未启用；当前只允许沙箱人工确认。',
    },
    paymentIntegrationEnabled: false,
    manualConfirmationRequired: true,
    executesExternalPayment: false,
    ...PAYMENT_FLAGS,
    updatedAt: subWorkspaceUpdatedAt(input, generatedAt, events, orders[0]?.updatedAt),
  };
}

export interface RefundOperationsInput extends SubWorkspaceTimes {
  walletAccountId: string;
  userId: string;
  requests?: readonly RefundRequestView[];
  events?: readonly RefundRequestEventView[];
  trustEvidence?: readonly RefundTrustEvidenceView[];
}

export function buildRefundOperationsWorkspace(input: RefundOperationsInput): RefundOperationsWorkspaceView {
  const generatedAt = input.generatedAt ?? DEMO_UPDATED_AT;
  const requests = [...(input.requests ?? [])].sort(byUpdatedAtDescending((request) => request.refundRequestId));
  const events = [...(input.events ?? [])].sort(byOccurredAt);
  const trustEvidence = [...(input.trustEvidence ?? [])];
  const hasRequest = (...statuses: FormalRefundRequestStatus[]): boolean =>
    requests.some((request) => statuses.includes(request.status));
  const countRequests = (...statuses: FormalRefundRequestStatus[]): number =>
    requests.filter((request) => statuses.includes(request.status)).length;
  const countEvidence = (...kinds: string[]): number =>
    trustEvidence.filter((evidence) => kinds.includes(evidence.evidenceKind)).length;
  const bound = walletBound(input.walletAccountId, input.userId);
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt,
    walletAccountId: input.walletAccountId,
    userId: input.userId,
    requests,
    events,
    actions: [
      action('create_request', '创建退款/冲正申请', bound, '未绑定钱包账户'),
      action('mark_review_pending', '提交审核', hasRequest('created'), '没有新建申请'),
      action('approve_request', '审核通过', hasRequest('created', 'review_pending'), '没有可通过的申请'),
      action('reject_request', '审核拒绝', hasRequest('created', 'review_pending'), '没有可拒绝的申请'),
      action('post_reversal', '冲正入账', hasRequest('approved'), '没有已批准待入账申请'),
    ],
    trustEvidence,
    pendingReviewCount: countRequests('created', 'review_pending'),
    approvedAwaitingReversalCount: countRequests('approved'),
    rejectedCount: countRequests('rejected'),
    reversalPostedCount: countRequests('reversal_posted'),
    platformFailureNotChargedCount: countEvidence('platform_failure_not_charged'),
    duplicateChargeReversalCount: countEvidence('duplicate_charge_reversal_available', 'duplicate_charge_reversed'),
    externalPaymentRefundEnabled: false,
    manualReviewRequired: true,
    executesExternalPaymentRefund: false,
    ...PAYMENT_FLAGS,
    updatedAt: subWorkspaceUpdatedAt(input, generatedAt, events, requests[0]?.updatedAt),
  };
}

export interface TaskBillingInput extends SubWorkspaceTimes {
  walletAccountId: string;
  userId: string;
  links?: readonly TaskBillingLinkView[];
  events?: readonly TaskBillingEventView[];
}

export function buildTaskBillingWorkspace(input: TaskBillingInput): TaskBillingWorkspaceView {
  const generatedAt = input.generatedAt ?? DEMO_UPDATED_AT;
  const links = [...(input.links ?? [])].sort((left, right) => compareText(right.linkId, left.linkId));
  const events = [...(input.events ?? [])].sort(byOccurredAt);
  const countLinks = (...statuses: TaskBillingLinkStatus[]): number =>
    links.filter((link) => statuses.includes(link.status)).length;
  const canRelease = links.some((link) => link.canRelease);
  const bound = walletBound(input.walletAccountId, input.userId);
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt,
    walletAccountId: input.walletAccountId,
    userId: input.userId,
    links,
    events,
    actions: [
      action('preauthorize_task', '任务预授权', bound, '未绑定钱包账户'),
      action('settle_task_success', '成功扣费', countLinks('preauthorized') > 0, '没有可扣费的预授权任务'),
      action('settle_task_failure', '失败释放', canRelease, '没有可释放的预授权任务'),
      action('release_task_preauth', '取消释放', canRelease, '没有可取消释放的预授权任务'),
    ],
    linkedTaskCount: links.length,
    preauthorizedCount: countLinks('preauthorized'),
    chargedCount: countLinks('charged'),
    releasedCount: countLinks('released'),
    blockedCount: countLinks('blocked', 'failed'),
    totalAuthorizedPoints: links.reduce((total, link) => total + link.authorizedPoints, 0),
    totalCapturedPoints: links.reduce((total, link) => total + link.capturedPoints, 0),
    formalLedgerBacked: true,
    externalPaymentCaptureEnabled: false,
    executesExternalPaymentCapture: false,
    ...PAYMENT_FLAGS,
    updatedAt: subWorkspaceUpdatedAt(input, generatedAt, events, undefined),
  };
}

/** The item kinds a statement filter selects. */
export function statementFilterItemKinds(filter: BillingCenterStatementFilter): FormalBillingStatementItemKind[] {
  switch (filter) {
    case 'all':
      return [...FORMAL_BILLING_STATEMENT_ITEM_KINDS];
    case 'ledger_entries':
      return ['ledger_entry'];
    case 'wallet_holds':
      return ['wallet_hold'];
    case 'recharge_orders':
      return ['recharge_order'];
    case 'refund_requests':
      return ['refund_request'];
    default: {
      const unknown: never = filter;
      return unknown;
    }
  }
}

export interface BillingCenterInput {
  accountSummary: BillingAccountSummaryView;
  statementItems: readonly BillingStatementItemView[];
  statementFilter?: BillingCenterStatementFilter;
  statementQuery?: BillingStatementQueryView;
  latestExportPackage?: BillingStatementExportPackageView;
  rechargeSandbox?: RechargeSandboxWorkspaceView;
  refundOperations?: RefundOperationsWorkspaceView;
  taskBilling?: TaskBillingWorkspaceView;
  generatedAt?: string;
  updatedAt?: string;
}

export function buildBillingCenterWorkspace(input: BillingCenterInput): BillingCenterWorkspaceView {
  const account = input.accountSummary;
  const walletAccountId = account.walletAccountId;
  const userId = account.userId;
  const statementFilter = input.statementFilter ?? 'all';
  const kinds = statementFilterItemKinds(statementFilter);
  const statementItems = input.statementItems.filter((item) => kinds.includes(item.itemKind));
  const hasItems = statementItems.length > 0;
  const generatedAt = input.generatedAt ?? account.generatedAt;
  const wallet = { walletAccountId, userId, generatedAt };
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt,
    walletAccountId,
    userId,
    accountSummary: account,
    statementQuery: input.statementQuery ?? {
      walletAccountId,
      userId,
      ...(statementFilter !== 'all' ? { itemKinds: kinds } : {}),
      limit: BILLING_STATEMENT_LIMIT,
    },
    statementFilter,
    totalItemCount: input.statementItems.length,
    returnedItemCount: statementItems.length,
    statementItems,
    ...(input.latestExportPackage !== undefined ? { latestExportPackage: input.latestExportPackage } : {}),
    rechargeSandbox: input.rechargeSandbox ?? buildRechargeSandboxWorkspace(wallet),
    refundOperations: input.refundOperations ?? buildRefundOperationsWorkspace(wallet),
    taskBilling: input.taskBilling ?? buildTaskBillingWorkspace(wallet),
    actions: [
      // Refreshing needs only a wallet; it never carries a reason.
      { actionId: 'refresh_billing', label: '刷新账单', enabled: walletAccountId !== '' },
      action('export_statement', '导出对账包', hasItems, '没有可导出的账单明细'),
      action('view_statement_item', '查看明细', hasItems, '没有可查看的账单明细'),
    ],
    simulatedConsumptionIncluded: false,
    formalLedgerBacked: true,
    paymentIntegrationEnabled: false,
    rechargeSandboxOnly: true,
    ...BILLING_CONTENT_FLAGS,
    updatedAt: input.updatedAt ?? account.latestBillingActivityAt ?? generatedAt,
  };
}

/** An account with no wallet: every number 0, every action disabled. */
export function buildEmptyBillingAccountSummary(time: string = DEMO_UPDATED_AT): BillingAccountSummaryView {
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt: time,
    walletAccountId: '',
    userId: '',
    status: 'active',
    currency: BILLING_POINTS_CURRENCY,
    availablePoints: 0,
    heldPoints: 0,
    ledgerBalancePoints: 0,
    consumedPoints: 0,
    refundedPoints: 0,
    ledgerEntryCount: 0,
    transactionCount: 0,
    settlementCandidateCount: 0,
    walletHoldCount: 0,
    activeWalletHoldCount: 0,
    rechargeOrderCount: 0,
    openRechargeOrderCount: 0,
    refundRequestCount: 0,
    pendingRefundRequestCount: 0,
    totalCreditGrantedPoints: 0,
    totalUsageChargedPoints: 0,
    totalUsageReversedPoints: 0,
    totalManualRefundPoints: 0,
    totalProviderCostFen: 0,
    totalEstimatedCostFen: 0,
    ...BILLING_CONTENT_FLAGS,
  };
}

export function buildEmptyBillingCenterWorkspace(time: string = DEMO_UPDATED_AT): BillingCenterWorkspaceView {
  return buildBillingCenterWorkspace({
    accountSummary: buildEmptyBillingAccountSummary(time),
    statementItems: [],
    generatedAt: time,
    updatedAt: time,
  });
}
