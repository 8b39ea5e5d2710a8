import { describe, expect, it } from 'vitest';
import {
  buildBillingCenterWorkspace,
  buildEmptyBillingCenterWorkspace,
  buildRechargeSandboxWorkspace,
  buildTaskBillingWorkspace,
  demoBillingAccountSummary,
  demoBillingStatementItems,
  type RechargeOrderView,
} from '../src/index.ts';

const WALLET = { walletAccountId: 'wallet-1', userId: 'user-1' };

function enabledActions(actions: readonly { actionId: string; enabled: boolean }[]): string[] {
  return actions.filter((action) => action.enabled).map((action) => action.actionId);
}

describe('buildEmptyBillingCenterWorkspace', () => {
  it('disables every action, and only refresh carries no reason', () => {
    const billing = buildEmptyBillingCenterWorkspace('2026-07-12T00:00:00Z');
    const all = [
      ...billing.actions,
      ...billing.rechargeSandbox.actions,
      ...billing.refundOperations.actions,
      ...billing.taskBilling.actions,
    ];
    expect(enabledActions(all)).toEqual([]);
    expect(all.filter((action) => action.reason === undefined).map((action) => action.actionId)).toEqual(['refresh_billing']);
    expect([billing.generatedAt, billing.updatedAt, billing.accountSummary.currency]).toEqual([
      '2026-07-12T00:00:00Z',
      '2026-07-12T00:00:00Z',
      'FOLIOXEN_POINTS',
    ]);
  });
});

describe('buildBillingCenterWorkspace', () => {
  it.each([
    ['all', 6, ['ledger_entry', 'refund_request', 'wallet_hold', 'recharge_order']],
    ['ledger_entries', 3, ['ledger_entry']],
    ['wallet_holds', 1, ['wallet_hold']],
    ['refund_requests', 1, ['refund_request']],
  ] as const)('filters the statement by %s', (statementFilter, returned, kinds) => {
    const billing = buildBillingCenterWorkspace({
      accountSummary: demoBillingAccountSummary('normal'),
      statementItems: demoBillingStatementItems('normal'),
      statementFilter,
    });
    expect([billing.returnedItemCount, billing.totalItemCount]).toEqual([returned, 6]);
    expect(new Set(billing.statementItems.map((item) => item.itemKind))).toEqual(new Set(kinds));
    expect(enabledActions(billing.actions)).toEqual(['refresh_billing', 'export_statement', 'view_statement_item']);
    expect(billing.updatedAt).toBe('2026-07-11T08:18:00Z');
  });
});

describe('billing sub-workspaces', () => {
  const order = (rechargeOrderId: string, status: RechargeOrderView['status'], updatedAt: string): RechargeOrderView => ({
    rechargeOrderId,
    ...WALLET,
    status,
    currency: 'CNY',
    payableAmountFen: 100,
    grantPoints: 1,
    createdAt: updatedAt,
    updatedAt,
    expiresAt: updatedAt,
    creditLedgerEntryIds: [],
    requiresManualConfirmation: status === 'payment_pending',
    canPostCredit: status === 'paid',
    canCancel: status === 'created' || status === 'payment_pending',
    canExpire: status === 'created' || status === 'payment_pending',
  });

  it('lets a created order be marked pending, cancelled or expired, but not confirmed or credited', () => {
    const sandbox = buildRechargeSandboxWorkspace({ ...WALLET, orders: [order('o-1', 'created', '2026-07-11T08:00:00Z')] });
    expect(enabledActions(sandbox.actions)).toEqual(['create_order', 'mark_payment_pending', 'cancel_order', 'expire_order']);
    expect(sandbox.updatedAt).toBe('2026-07-11T08:00:00Z');
  });

  it('orders recharge orders newest first, ties by id descending', () => {
    const sandbox = buildRechargeSandboxWorkspace({
      ...WALLET,
      orders: [
        order('o-a', 'expired', '2026-07-11T08:00:00Z'),
        order('o-b', 'expired', '2026-07-11T08:00:00Z'),
        order('o-c', 'paid', '2026-07-11T09:00:00Z'),
      ],
    });
    expect(sandbox.orders.map((entry) => entry.rechargeOrderId)).toEqual(['o-c', 'o-b', 'o-a']);
    expect([sandbox.expiredOrderCount, sandbox.paidAwaitingCreditCount]).toEqual([2, 1]);
  });

  it('enables no action while the wallet has no user', () => {
    const taskBilling = buildTaskBillingWorkspace({ walletAccountId: 'wallet-1', userId: '' });
    expect(enabledActions(taskBilling.actions)).toEqual([]);
    expect(taskBilling.updatedAt).toBe('2026-07-11T08:00:00Z');
  });
});
