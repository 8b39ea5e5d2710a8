// Label and tone tables: each turns one code of the engine or the page into
// the Chinese text the author reads or into a pill tone. A label table hands
// an unlisted code through unchanged unless it names a catch-all label; a
// tone table gives its catch-all tone for an unlisted code.

import type { Tone } from './format.ts';

type LabelRows = Readonly<Record<string, string>>;
type PairRows = Readonly<Record<string, readonly [label: string, tone: Tone]>>;

function has(rows: object, value: string): boolean {
  return Object.prototype.hasOwnProperty.call(rows, value);
}

function labelTable(rows: LabelRows, otherLabel?: string): (value: string) => string {
  return (value) => (has(rows, value) ? rows[value]! : (otherLabel ?? value));
}

interface PairTable {
  label: (value: string) => string;
  tone: (value: string) => Tone;
}

/** One table giving both a label and a tone per code. */
function pairTable(rows: PairRows, other: { tone: Tone; label?: string }): PairTable {
  return {
    label: (value) => (has(rows, value) ? rows[value]![0] : (other.label ?? value)),
    tone: (value) => (has(rows, value) ? rows[value]![1] : other.tone),
  };
}

const sourcePolicy = pairTable(
  { allow_send: ['允许发送', 'completed'], deny_send: ['禁止发送', 'blocked'], local_only: ['仅本地', 'waiting'] },
  { tone: 'waiting' },
);
export const sourcePolicyLabel = sourcePolicy.label;
export const sourcePolicyTone = sourcePolicy.tone;

const sourceCoverage = pairTable(
  {
    covered: ['已覆盖', 'completed'],
    unused: ['未使用', 'waiting'],
    stale: ['stale影响', 'blocked'],
    parse_failed: ['解析失败', 'blocked'],
  },
  { tone: 'waiting' },
);
export const sourceCoverageLabel = sourceCoverage.label;
export const sourceCoverageTone = sourceCoverage.tone;

const staleRemediation = pairTable(
  {
    needs_rerun: ['待局部重跑', 'waiting'],
    retry_created: ['已建重试', 'running'],
    blocked: ['阻塞', 'blocked'],
    resolved: ['已解决', 'completed'],
  },
  { tone: 'waiting' },
);
export const staleRemediationLabel = staleRemediation.label;
export const staleRemediationTone = staleRemediation.tone;

const taskStatus = pairTable(
  {
    queued: ['排队中', 'waiting'],
    preparing_context: ['准备上下文', 'running'],
    running: ['运行中', 'running'],
    streaming: ['正在生成', 'running'],
    writing_artifact: ['写入Artifact', 'running'],
    gate_checking: ['门禁检查', 'running'],
    awaiting_user: ['等待确认', 'waiting'],
    blocked: ['阻塞', 'blocked'],
    paused: ['已暂停', 'waiting'],
    retrying: ['重试中', 'running'],
    completed: ['已完成', 'completed'],
    cancelled: ['已取消', 'blocked'],
    failed: ['失败', 'blocked'],
    stale: ['已过期', 'blocked'],
  },
  { tone: 'waiting' },
);
export const taskStatusLabel = taskStatus.label;
export const taskExecutionTone = taskStatus.tone;

// An attempt that is blocked waits on its task; the task itself is blocked.
const taskAttemptStatus = pairTable(
  {
    running: ['运行中', 'running'],
    succeeded: ['成功', 'completed'],
    failed: ['失败', 'blocked'],
    cancelled: ['已取消', 'blocked'],
    stale: ['已过期', 'blocked'],
    blocked: ['阻塞', 'waiting'],
  },
  { tone: 'waiting' },
);
export const taskAttemptStatusLabel = taskAttemptStatus.label;
export const taskAttemptTone = taskAttemptStatus.tone;

const recoverySeverity = pairTable(
  { critical: ['严重', 'blocked'], warning: ['警告', 'running'], info: ['提示', 'waiting'] },
  { tone: 'waiting' },
);
export const recoverySeverityLabel = recoverySeverity.label;
export const recoverySeverityTone = recoverySeverity.tone;

const healthStatus = pairTable(
  { failed: ['失败', 'failed'], warning: ['警告', 'waiting'], passed: ['通过', 'completed'] },
  { tone: 'completed' },
);
export const healthStatusLabel = healthStatus.label;
export const healthTone = healthStatus.tone;

const chapterProgress = pairTable(
  {
    not_started: ['未开始', 'waiting'],
    in_progress: ['进行中', 'running'],
    blocked: ['阻塞', 'blocked'],
    stale: ['已过期', 'blocked'],
    completed: ['已完成', 'completed'],
  },
  { tone: 'waiting' },
);
export const chapterProgressLabel = chapterProgress.label;
export const chapterProgressTone = chapterProgress.tone;

const activitySeverity = pairTable(
  { error: ['错误', 'failed'], warning: ['警告', 'blocked'] },
  { label: '信息', tone: 'completed' },
);
export const activitySeverityLabel = activitySeverity.label;
export const activitySeverityTone = activitySeverity.tone;

const gatewayStatus = pairTable(
  {
    reachable: ['可用', 'completed'],
    degraded: ['降级', 'blocked'],
    unreachable: ['不可达', 'failed'],
    unauthorized: ['鉴权失败', 'failed'],
    rate_limited: ['被限流', 'blocked'],
    provider_failed: ['供应商失败', 'failed'],
  },
  { label: '未配置', tone: 'waiting' },
);
export const gatewayStatusLabel = gatewayStatus.label;
export const gatewayStatusTone = gatewayStatus.tone;

const gatewayCheck = pairTable(
  {
    passed: ['通过', 'completed'],
    warning: ['警告', 'blocked'],
    failed: ['失败', 'failed'],
    checking: ['检查中', 'waiting'],
  },
  { label: '未配置', tone: 'waiting' },
);
export const gatewayCheckLabel = gatewayCheck.label;
export const gatewayCheckTone = gatewayCheck.tone;

const releaseStatus = pairTable(
  {
    production_ready: ['生产可放行', 'completed'],
    local_ready_production_blocked: ['本地可交付', 'blocked'],
    local_blocked: ['本地阻塞', 'failed'],
    not_evaluated: ['未完整评估', 'waiting'],
  },
  { label: '未生成', tone: 'waiting' },
);
export const releaseStatusLabel = releaseStatus.label;
export const releaseStatusTone = releaseStatus.tone;

const releaseGate = pairTable(
  { passed: ['通过', 'completed'], failed: ['失败', 'failed'] },
  { label: '跳过', tone: 'waiting' },
);
export const releaseGateLabel = releaseGate.label;
export const releaseGateTone = releaseGate.tone;

const launchHandoff = pairTable(
  {
    production_ready_handoff: ['生产可交接', 'completed'],
    handoff_ready_production_blocked: ['可交接', 'blocked'],
    handoff_blocked: ['交接阻塞', 'failed'],
  },
  { label: '未生成', tone: 'waiting' },
);
export const launchHandoffLabel = launchHandoff.label;
export const launchHandoffTone = launchHandoff.tone;

const factStatus = pairTable(
  {
    pending: ['待核查', 'waiting'],
    verified: ['已核实', 'completed'],
    disputed: ['有争议', 'blocked'],
    rejected: ['不采用', 'blocked'],
  },
  { tone: 'waiting' },
);
export const factStatusLabel = factStatus.label;
export const factStatusTone = factStatus.tone;

export const taskAttemptActionLabel = labelTable({
  start_task: '启动任务',
  submit_artifact: '提交Artifact',
  complete_task: '完成任务',
  pause_task: '暂停任务',
  resume_task: '恢复任务',
  cancel_task: '取消任务',
  fail_task: '标记失败',
  recover_task: '恢复到队列',
  retry_task: '创建重试',
  mark_stale: '标记过期',
  gate_failed: '门禁失败',
  await_user: '等待确认',
});

export const recoveryIssueLabel = labelTable({
  waiting_for_artifact: '等待Artifact',
  artifact_submitted_task_incomplete: '产物已交但任务未完成',
  task_failed: '任务失败',
  task_cancelled: '任务取消',
  task_stale: '任务过期',
  task_paused: '任务暂停',
  review_agent_body_output_contract: '审稿输出合同错误',
  retry_created_not_executed: '重试未执行',
  stale_artifact_needs_rerun: '过期产物待重跑',
  quality_gate_blocked: '门禁阻塞',
  attempt_failed: '执行失败',
});

export const agentRoleLabel = labelTable({
  plan_agent: '总编辑Agent',
  source_agent: '资料研究Agent',
  write_agent: '正文写作Agent',
  review_agent: '独立审稿Agent',
});

export const editorSaveBlockerLabel = labelTable({
  empty_content: '正文为空',
  version_conflict: '版本冲突',
  locked_block_requires_acknowledgement: '锁定段落待确认',
  read_only: '只读',
});

export const editorConflictResolutionLabel = labelTable(
  {
    reload_required: '需要重新载入',
    acknowledge_locked_blocks: '需要确认锁定段落',
    enter_content: '需要正文内容',
    read_only: '只读不可保存',
  },
  '需要处理',
);

export const editorSaveRecoveryReasonLabel = labelTable(
  {
    version_conflict: '版本冲突恢复',
    locked_block_requires_acknowledgement: '锁定段落恢复',
    empty_content: '空稿拦截',
    read_only: '只读拦截',
    write_failed: '写入失败恢复',
  },
  '保存失败恢复',
);

export const lockedBlockStatusLabel = labelTable(
  { acknowledged: '已确认', hash_changed: '内容哈希变化' },
  '保存前确认',
);

export const suggestionStatusLabel = labelTable({ proposed: '待采纳', adopted: '已采纳', rejected: '已驳回' });

export const suggestionAdoptionLabel = labelTable({
  ready_to_apply: '可采纳',
  needs_manual_edit: '需人工套用',
  blocked_by_lock: '受锁定段落限制',
  applied: '已写入草稿',
  rejected: '不采纳',
});

export const issueStatusLabel = labelTable({
  open: '未处理',
  needs_user_confirmation: '需要用户确认',
  resolved: '已解决',
  dismissed: '已忽略',
});

export const healthCategoryLabel = labelTable({
  project: '项目',
  sources: '资料',
  artifacts: 'Artifact',
  privacy: '隐私',
  delivery: '交付',
  backup: '备份',
  diagnostics: '诊断',
});

export const searchResultTypeLabel = labelTable({
  source: '资料',
  artifact: 'Artifact',
  fact_claim: '事实',
  event: '事件',
  chapter: '章节',
});

/** The project types in the order the forms offer them. */
export const PROJECT_TYPE_OPTIONS = [
  { value: 'professional_book', label: '专业图书' },
  { value: 'history_book', label: '历史图书' },
  { value: 'research_report', label: '研究报告' },
  { value: 'paper_reserved', label: '论文预留' },
] as const;

export const projectTypeLabel = labelTable(
  Object.fromEntries(PROJECT_TYPE_OPTIONS.map((option) => [option.value, option.label])),
);

export const settingsFieldLabel = labelTable({
  name: '项目名称',
  projectType: '项目类型',
  targetWords: '目标字数',
  timeBoundary: '时间边界',
});

export const launchCategoryLabel = labelTable({
  provider_gateway: 'Provider网关',
  operations: '运维',
  billing_reconciliation: '账单对账',
  desktop_distribution: '桌面分发',
  release_archive: '发布归档',
  release_decision: '发布决策',
});

export const factRiskLabel = labelTable({ high: '高', medium: '中', low: '低' });

// Billing tables: an unlisted code keeps its own text as the label and is
// used as the tone itself, which draws the plain pill.

/** Label and tone per code; an unlisted code is its own label and its own tone. */
function passThroughPairTable(rows: PairRows): { label: (value: string) => string; tone: (value: string) => string } {
  return {
    label: (value) => (has(rows, value) ? rows[value]![0] : value),
    tone: (value) => (has(rows, value) ? rows[value]![1] : value),
  };
}

export const billingAccountStatusLabel = labelTable({ active: '正常', suspended: '暂停', closed: '关闭' });

export function billingAccountStatusTone(status: string): Tone {
  if (status === 'active') return 'completed';
  return status === 'suspended' ? 'blocked' : 'failed';
}

export const billingStatementFilterLabel = labelTable(
  {
    ledger_entries: '正式流水',
    wallet_holds: '冻结占用',
    recharge_orders: '充值订单',
    refund_requests: '退款/冲正',
  },
  '全部',
);

export const billingItemKindLabel = labelTable({
  ledger_entry: '正式流水',
  wallet_hold: '冻结占用',
  recharge_order: '充值订单',
  refund_request: '退款/冲正',
});

const taskBillingStatus = passThroughPairTable({
  preauthorized: ['预授权中', 'blocked'],
  charged: ['已扣费', 'completed'],
  released: ['已释放', 'waiting'],
  cancelled: ['已取消', 'failed'],
  expired: ['已过期', 'failed'],
  failed: ['处理失败', 'failed'],
  blocked: ['未激活', 'blocked'],
});
export const taskBillingStatusLabel = taskBillingStatus.label;
export const taskBillingStatusTone = taskBillingStatus.tone;

const walletHoldStatus = passThroughPairTable({
  created: ['已创建', 'blocked'],
  active: ['已冻结', 'blocked'],
  captured: ['已确认扣费', 'completed'],
  released: ['已释放', 'waiting'],
  cancelled: ['已取消', 'failed'],
  expired: ['已过期', 'failed'],
  failed: ['处理失败', 'failed'],
});
export const taskWalletHoldStatusLabel = walletHoldStatus.label;
export const walletHoldStatusTone = walletHoldStatus.tone;

export const taskBillingEventLabel = labelTable({
  'wallet_hold.created': '创建预授权',
  'wallet_hold.activated': '冻结钱包',
  'wallet_hold.captured': '成功扣费',
  'wallet_hold.released': '释放预授权',
  'wallet_hold.cancelled': '取消预授权',
  'wallet_hold.expired': '预授权过期',
  'wallet_hold.failed': '预授权失败',
});

const rechargeStatus = passThroughPairTable({
  created: ['已创建', 'blocked'],
  payment_pending: ['待支付', 'blocked'],
  paid: ['已确认', 'blocked'],
  credit_posted: ['已入账', 'completed'],
  cancelled: ['已取消', 'failed'],
  expired: ['已过期', 'failed'],
  failed: ['支付失败', 'failed'],
});
export const rechargeStatusLabel = rechargeStatus.label;
export const rechargeStatusTone = rechargeStatus.tone;

export const rechargeEventLabel = labelTable({
  'recharge_order.created': '创建订单',
  'recharge_order.payment_pending': '等待支付',
  'recharge_order.payment_confirmed': '人工确认',
  'recharge_order.credit_posted': '点数入账',
  'recharge_order.cancelled': '订单取消',
  'recharge_order.expired': '订单过期',
  'recharge_order.payment_failed': '支付失败',
});

export const refundKindLabel = labelTable({
  usage_charge_reversal: '用量扣费冲正',
  manual_point_refund: '人工点数退款',
});

export const refundReasonLabel = labelTable({
  empty_output: '空输出',
  provider_failure: '平台失败',
  duplicate_charge: '重复扣费',
  quality_gate_failure: '门禁失败',
  operator_adjustment: '运营调整',
});

const refundStatus = passThroughPairTable({
  created: ['已创建', 'blocked'],
  review_pending: ['待审核', 'blocked'],
  approved: ['已通过', 'completed'],
  reversal_posted: ['已冲正', 'completed'],
  rejected: ['已拒绝', 'failed'],
  cancelled: ['已取消', 'failed'],
  failed: ['处理失败', 'failed'],
});
export const refundStatusLabel = refundStatus.label;
export const refundStatusTone = refundStatus.tone;

export const refundEventLabel = labelTable({
  'refund_request.created': '创建申请',
  'refund_request.review_pending': '提交审核',
  'refund_request.approved': '审核通过',
  'refund_request.rejected': '审核拒绝',
  'refund_request.cancelled': '申请取消',
  'refund_request.failed': '处理失败',
  'refund_request.reversal_posted': '冲正入账',
});

export const refundEvidenceKindLabel = labelTable({
  platform_failure_not_charged: '平台失败不扣费',
  non_billable_not_charged: '不可计费不扣费',
  duplicate_charge_reversal_available: '重复扣费可冲正',
  duplicate_charge_reversed: '重复扣费已冲正',
});

const refundEvidence = passThroughPairTable({
  passed: ['已验证', 'completed'],
  review_pending: ['待复核', 'blocked'],
  blocked: ['已阻塞', 'failed'],
});
export const refundEvidenceStatusLabel = refundEvidence.label;
export const refundEvidenceTone = refundEvidence.tone;

/** A statement status by substring, first rule first: "payment_failed" is failed, not pending. */
export function billingStatementTone(status: string): Tone {
  if (['failed', 'rejected', 'cancelled'].some((word) => status.includes(word))) return 'failed';
  if (['pending', 'active', 'review'].some((word) => status.includes(word))) return 'blocked';
  return 'completed';
}
