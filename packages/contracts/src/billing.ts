// Value sets of the billing centre's demo records. No engine command carries
// them; they type the demo data and its panels only.

export const FORMAL_BILLING_LEDGER_ENTRY_TYPES = [
  'credit.granted', 'usage.charged', 'usage.charge_reversed', 'refund.granted',
  'adjustment.debited',
] as const;
export type FormalBillingLedgerEntryType = (typeof FORMAL_BILLING_LEDGER_ENTRY_TYPES)[number];

export const FORMAL_BILLING_TRANSACTION_TYPES = [
  'credit_grant', 'usage_charge', 'usage_reversal', 'refund_grant', 'manual_adjustment',
] as const;
export type FormalBillingTransactionType = (typeof FORMAL_BILLING_TRANSACTION_TYPES)[number];

export const FORMAL_BILLING_TRANSACTION_STATUSES = ['posted', 'replayed', 'rejected'] as const;
export type FormalBillingTransactionStatus = (typeof FORMAL_BILLING_TRANSACTION_STATUSES)[number];

export const FORMAL_WALLET_ACCOUNT_STATUSES = ['active', 'suspended', 'closed'] as const;
export type FormalWalletAccountStatus = (typeof FORMAL_WALLET_ACCOUNT_STATUSES)[number];

export const FORMAL_WALLET_HOLD_STATUSES = [
  'created', 'active', 'captured', 'released', 'cancelled', 'expired', 'failed',
] as const;
export type FormalWalletHoldStatus = (typeof FORMAL_WALLET_HOLD_STATUSES)[number];

export const FORMAL_WALLET_HOLD_EVENT_TYPES = [
  'wallet_hold.created', 'wallet_hold.activated', 'wallet_hold.captured', 'wallet_hold.released',
  'wallet_hold.cancelled', 'wallet_hold.expired', 'wallet_hold.failed',
] as const;
export type FormalWalletHoldEventType = (typeof FORMAL_WALLET_HOLD_EVENT_TYPES)[number];

export const FORMAL_RECHARGE_ORDER_STATUSES = [
  'created', 'payment_pending', 'paid', 'credit_posted', 'cancelled', 'expired', 'failed',
] as const;
export type FormalRechargeOrderStatus = (typeof FORMAL_RECHARGE_ORDER_STATUSES)[number];

export const FORMAL_RECHARGE_ORDER_EVENT_TYPES = [
  'recharge_order.created', 'recharge_order.payment_pending', 'recharge_order.payment_confirmed',
  'recharge_order.credit_posted', 'recharge_order.cancelled', 'recharge_order.expired',
  'recharge_order.payment_failed',
] as const;
export type FormalRechargeOrderEventType = (typeof FORMAL_RECHARGE_ORDER_EVENT_TYPES)[number];

export const FORMAL_RECHARGE_SANDBOX_ACTIONS = [
  'create_order', 'mark_payment_pending', 'manual_confirm_payment', 'post_credit', 'cancel_order',
  'expire_order',
] as const;
export type FormalRechargeSandboxAction = (typeof FORMAL_RECHARGE_SANDBOX_ACTIONS)[number];

export const FORMAL_REFUND_REQUEST_KINDS = [
  'usage_charge_reversal', 'manual_point_refund',
] as const;
export type FormalRefundRequestKind = (typeof FORMAL_REFUND_REQUEST_KINDS)[number];

export const FORMAL_REFUND_REQUEST_STATUSES = [
  'created', 'review_pending', 'approved', 'reversal_posted', 'rejected', 'cancelled', 'failed',
] as const;
export type FormalRefundRequestStatus = (typeof FORMAL_REFUND_REQUEST_STATUSES)[number];

export const FORMAL_REFUND_REASON_CODES = [
  'empty_output', 'provider_failure', 'duplicate_charge', 'quality_gate_failure',
  'operator_adjustment',
] as const;
export type FormalRefundReasonCode = (typeof FORMAL_REFUND_REASON_CODES)[number];

export const FORMAL_REFUND_REQUEST_EVENT_TYPES = [
  'refund_request.created', 'refund_request.review_pending', 'refund_request.approved',
  'refund_request.rejected', 'refund_request.cancelled', 'refund_request.failed',
  'refund_request.reversal_posted',
] as const;
export type FormalRefundRequestEventType = (typeof FORMAL_REFUND_REQUEST_EVENT_TYPES)[number];

export const FORMAL_REFUND_OPERATIONS_ACTIONS = [
  'create_request', 'mark_review_pending', 'approve_request', 'reject_request', 'post_reversal',
] as const;
export type FormalRefundOperationsAction = (typeof FORMAL_REFUND_OPERATIONS_ACTIONS)[number];

export const FORMAL_TASK_BILLING_ACTIONS = [
  'preauthorize_task', 'settle_task_success', 'settle_task_failure', 'release_task_preauth',
] as const;
export type FormalTaskBillingAction = (typeof FORMAL_TASK_BILLING_ACTIONS)[number];

export const FORMAL_BILLING_AUDIT_EXPORT_SCOPES = [
  'wallet_summary', 'ledger_entries', 'transactions', 'settlement_candidates', 'wallet_holds',
  'recharge_orders', 'refund_requests',
] as const;
export type FormalBillingAuditExportScope = (typeof FORMAL_BILLING_AUDIT_EXPORT_SCOPES)[number];

export const FORMAL_BILLING_STATEMENT_ITEM_KINDS = [
  'ledger_entry', 'wallet_hold', 'recharge_order', 'refund_request',
] as const;
export type FormalBillingStatementItemKind = (typeof FORMAL_BILLING_STATEMENT_ITEM_KINDS)[number];

export const FORMAL_BILLING_STATEMENT_EXPORT_FORMATS = ['json', 'csv'] as const;
export type FormalBillingStatementExportFormat = (typeof FORMAL_BILLING_STATEMENT_EXPORT_FORMATS)[number];

export const FORMAL_BILLING_STATEMENT_EXPORT_FILE_KINDS = [
  'account_summary', 'statement_items_json', 'statement_items_csv',
] as const;
export type FormalBillingStatementExportFileKind = (typeof FORMAL_BILLING_STATEMENT_EXPORT_FILE_KINDS)[number];

export const BILLING_CENTER_STATEMENT_FILTERS = [
  'all', 'ledger_entries', 'wallet_holds', 'recharge_orders', 'refund_requests',
] as const;
export type BillingCenterStatementFilter = (typeof BILLING_CENTER_STATEMENT_FILTERS)[number];
