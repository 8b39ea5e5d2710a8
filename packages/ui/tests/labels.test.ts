import { describe, expect, it } from 'vitest';
import * as labels from '../src/labels.ts';

type Table = (value: string) => string;
const table = (name: string) => (labels as unknown as Record<string, Table>)[name]!;

describe('label and tone tables', () => {
  it.each([
    // Tones that differ between two tables of the same code.
    ['taskAttemptTone', 'blocked', 'waiting'],
    ['taskExecutionTone', 'blocked', 'blocked'],
    ['recoverySeverityTone', 'warning', 'running'],
    // Catch-all tones.
    ['healthTone', 'unknown', 'completed'],
    ['taskExecutionTone', 'unknown', 'waiting'],
    ['activitySeverityTone', 'info', 'completed'],
    ['gatewayStatusTone', 'not_configured', 'waiting'],
    // Listed labels.
    ['taskStatusLabel', 'writing_artifact', '写入Artifact'],
    ['sourceCoverageLabel', 'stale', 'stale影响'],
    ['chapterProgressLabel', 'in_progress', '进行中'],
    ['issueStatusLabel', 'needs_user_confirmation', '需要用户确认'],
    ['agentRoleLabel', 'review_agent', '独立审稿Agent'],
    ['projectTypeLabel', 'paper_reserved', '论文预留'],
    // Catch-all labels.
    ['activitySeverityLabel', 'info', '信息'],
    ['activitySeverityLabel', 'debug', '信息'],
    ['gatewayStatusLabel', 'exploded', '未配置'],
    ['gatewayCheckLabel', 'not_configured', '未配置'],
    ['releaseStatusLabel', 'missing', '未生成'],
    ['releaseGateLabel', 'unknown', '跳过'],
    ['launchHandoffLabel', 'unknown', '未生成'],
    ['editorConflictResolutionLabel', 'unknown', '需要处理'],
    ['editorSaveRecoveryReasonLabel', 'unknown', '保存失败恢复'],
    ['lockedBlockStatusLabel', 'requires_acknowledgement', '保存前确认'],
    // Tables without a catch-all hand an unlisted code through.
    ['agentRoleLabel', 'editor_agent', 'editor_agent'],
    ['taskStatusLabel', 'warming_up', 'warming_up'],
    ['factRiskLabel', 'extreme', 'extreme'],
    ['settingsFieldLabel', 'rootPath', 'rootPath'],
    // Billing: statement tone by substring, the first rule winning.
    ['billingStatementTone', 'payment_failed', 'failed'],
    ['billingStatementTone', 'review_pending', 'blocked'],
    ['billingStatementTone', 'active', 'blocked'],
    ['billingStatementTone', 'rejected', 'failed'],
    ['billingStatementTone', 'posted', 'completed'],
    // Billing: an unlisted code is its own label and its own tone.
    ['taskBillingStatusTone', 'preauthorized', 'blocked'],
    ['refundStatusTone', 'review_pending', 'blocked'],
    ['rechargeStatusTone', 'on_hold', 'on_hold'],
    ['refundEvidenceTone', 'blocked', 'failed'],
    ['walletHoldStatusTone', 'captured', 'completed'],
    ['billingAccountStatusTone', 'active', 'completed'],
    ['billingAccountStatusTone', 'suspended', 'blocked'],
    ['billingAccountStatusTone', 'closed', 'failed'],
    ['billingAccountStatusTone', 'frozen', 'failed'],
    ['billingStatementFilterLabel', 'wallet_holds', '冻结占用'],
    ['billingStatementFilterLabel', 'all', '全部'],
    ['billingStatementFilterLabel', 'by_task', '全部'],
    ['billingItemKindLabel', 'settlement', 'settlement'],
    ['refundReasonLabel', 'duplicate_charge', '重复扣费'],
    ['rechargeEventLabel', 'recharge_order.payment_failed', '支付失败'],
    // Object members are not codes.
    ['agentRoleLabel', 'constructor', 'constructor'],
    ['healthTone', 'toString', 'completed'],
  ])('%s(%s) -> %s', (name, value, expected) => {
    expect(table(name)(value)).toBe(expected);
  });

  it('offers the project types in their fixed order', () => {
    expect(labels.PROJECT_TYPE_OPTIONS.map((option) => option.value)).toEqual([
      'professional_book',
      'history_book',
      'research_report',
      'paper_reserved',
    ]);
  });
});
