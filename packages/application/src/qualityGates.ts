// The five quality gates evaluated from the findings, and the issue board.
// On real data the engine supplies both; the page evaluates them itself for the
// demo scenarios and the empty view, and shares the blocking rule with chapter
// progress.

import type { QualityGateKind, QualityIssueSeverity, QualityIssueStatus, WorkflowStage } from '@folioxen/contracts';
import type {
  GateStatusWord,
  QualityCheckView,
  QualityGateView,
  QualityIssueBoardView,
  QualityIssueView,
} from './viewTypes.ts';

export interface QualityCheckDefinition {
  code: string;
  label: string;
  /** The status the check has while no active issue concerns it. */
  defaultStatus: GateStatusWord;
}

export interface QualityGateDefinition {
  gateId: string;
  gateName: string;
  gateKind: QualityGateKind;
  blockingStage: WorkflowStage;
  checks: readonly QualityCheckDefinition[];
}

export const QUALITY_GATE_DEFINITIONS: readonly QualityGateDefinition[] = [
  {
    gateId: 'source_gate',
    gateName: '资料门禁',
    gateKind: 'source',
    blockingStage: 'source',
    checks: [
      { code: 'SOURCE_PACKET_PRESENT', label: '来源包存在', defaultStatus: '已通过' },
      { code: 'FACT_TABLE_PRESENT', label: '事实核查表存在', defaultStatus: '已通过' },
      { code: 'TIME_BOUNDARY_SET', label: '时间边界明确', defaultStatus: '已通过' },
    ],
  },
  {
    gateId: 'draft_gate',
    gateName: '初稿门禁',
    gateKind: 'draft',
    blockingStage: 'draft',
    checks: [
      { code: 'DRAFT_EXISTS', label: '初稿文件存在', defaultStatus: '已通过' },
      { code: 'SECTION_COMPLETE', label: '分节完整', defaultStatus: '已通过' },
      { code: 'UPSTREAM_STALE', label: '上游依赖未过期', defaultStatus: '已通过' },
    ],
  },
  {
    gateId: 'review_gate',
    gateName: '审稿门禁',
    gateKind: 'review',
    blockingStage: 'review',
    checks: [
      { code: 'REVIEW_REPORT_ONLY', label: '审稿Agent只输出报告', defaultStatus: '已通过' },
      { code: 'ARGUMENT_BOUNDARY', label: '论证边界问题已记录', defaultStatus: '已通过' },
    ],
  },
  {
    gateId: 'revision_gate',
    gateName: '修订门禁',
    gateKind: 'revision',
    blockingStage: 'revision',
    checks: [{ code: 'ADOPTION_DECISIONS', label: '采纳建议有状态', defaultStatus: '未检查' }],
  },
  {
    gateId: 'final_gate',
    gateName: '定稿门禁',
    gateKind: 'final',
    blockingStage: 'finalize',
    checks: [{ code: 'HIGH_RISK_FACTS', label: '高风险事实已处理', defaultStatus: '未检查' }],
  },
];

const STATUS_PRIORITY: Readonly<Record<QualityIssueStatus, number>> = {
  needs_user_confirmation: 0,
  open: 1,
  resolved: 2,
  dismissed: 3,
};

const SEVERITY_PRIORITY: Readonly<Record<QualityIssueSeverity, number>> = {
  info: 0,
  warning: 1,
  major: 2,
  critical: 3,
};

/** An issue is active until it is resolved or dismissed. */
export function isActiveQualityIssue(issue: Pick<QualityIssueView, 'status'>): boolean {
  return issue.status !== 'resolved' && issue.status !== 'dismissed';
}

/** An active issue blocks when it is flagged so or is major or critical. */
export function isBlockingQualityIssue(
  issue: Pick<QualityIssueView, 'status' | 'blocking' | 'severity'>,
): boolean {
  if (!isActiveQualityIssue(issue)) return false;
  return issue.blocking || issue.severity === 'critical' || issue.severity === 'major';
}

export function buildQualityIssueBoard(issues: readonly QualityIssueView[]): QualityIssueBoardView {
  const seen = new Set<string>();
  const kept: QualityIssueView[] = [];
  for (const issue of issues) {
    if (seen.has(issue.issueId)) continue;
    seen.add(issue.issueId);
    kept.push(issue);
  }
  // A stable sort keeps the given order among issues of equal rank.
  kept.sort(
    (left, right) =>
      STATUS_PRIORITY[left.status] - STATUS_PRIORITY[right.status] ||
      SEVERITY_PRIORITY[right.severity] - SEVERITY_PRIORITY[left.severity] ||
      compareCreatedAt(left.createdAt, right.createdAt),
  );
  return {
    totalIssues: kept.length,
    openIssues: kept.filter((issue) => issue.status === 'open').length,
    blockingIssues: kept.filter(isBlockingQualityIssue).length,
    needsConfirmation: kept.filter((issue) => issue.status === 'needs_user_confirmation').length,
    resolvedIssues: kept.filter((issue) => issue.status === 'resolved').length,
    criticalIssues: kept.filter((issue) => isActiveQualityIssue(issue) && issue.severity === 'critical').length,
    issues: kept,
  };
}

function compareCreatedAt(left: string, right: string): number {
  return left < right ? -1 : left > right ? 1 : 0;
}

/** The five gates in table order; repeated issues are evaluated as given. */
export function buildQualityGatesFromIssues(issues: readonly QualityIssueView[]): QualityGateView[] {
  return QUALITY_GATE_DEFINITIONS.map((definition) => evaluateGate(definition, issues));
}

function evaluateGate(definition: QualityGateDefinition, issues: readonly QualityIssueView[]): QualityGateView {
  const gateIssues = issues.filter((issue) => issue.gateId === definition.gateId && isActiveQualityIssue(issue));
  const checks = definition.checks.map((check) =>
    evaluateCheck(
      check,
      gateIssues.filter((issue) => issue.checkCode === check.code),
    ),
  );
  const blockingIssues = gateIssues.filter(isBlockingQualityIssue);
  const blocked = blockingIssues.length > 0;
  const countChecks = (status: GateStatusWord): number => checks.filter((check) => check.status === status).length;
  return {
    gateId: definition.gateId,
    gateName: definition.gateName,
    gateKind: definition.gateKind,
    status: gateStatus(blocked, checks),
    blocked,
    totalChecks: checks.length,
    passedCount: countChecks('已通过'),
    failedCount: countChecks('未通过'),
    confirmationCount: countChecks('需要用户确认'),
    blockingStage: definition.blockingStage,
    openIssueCount: gateIssues.length,
    blockingIssueCount: blockingIssues.length,
    issues: gateIssues.map((issue) => issue.message),
    checks,
  };
}

function evaluateCheck(definition: QualityCheckDefinition, activeIssues: readonly QualityIssueView[]): QualityCheckView {
  const first = activeIssues[0];
  if (first === undefined) {
    return { code: definition.code, label: definition.label, status: definition.defaultStatus };
  }
  const blocking = activeIssues.some(isBlockingQualityIssue);
  let severity = first.severity;
  for (const issue of activeIssues) {
    if (SEVERITY_PRIORITY[issue.severity] > SEVERITY_PRIORITY[severity]) severity = issue.severity;
  }
  return {
    code: definition.code,
    label: definition.label,
    status: blocking ? '未通过' : '需要用户确认',
    ...(first.message !== '' ? { message: first.message } : {}),
    ...(first.locator !== '' ? { locator: first.locator } : {}),
    issueIds: activeIssues.map((issue) => issue.issueId),
    ...(blocking ? { blocking: true as const } : {}),
    severity,
  };
}

function gateStatus(blocked: boolean, checks: readonly QualityCheckView[]): GateStatusWord {
  const has = (status: GateStatusWord): boolean => checks.some((check) => check.status === status);
  if (blocked || has('未通过')) return '未通过';
  if (has('需要用户确认')) return '需要用户确认';
  if (has('检查中')) return '检查中';
  if (checks.every((check) => check.status === '已通过' || check.status === '不适用')) return '已通过';
  return '未检查';
}
