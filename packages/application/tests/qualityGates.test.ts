import { describe, expect, it } from 'vitest';
import {
  buildQualityGatesFromIssues,
  buildQualityIssueBoard,
  isBlockingQualityIssue,
  type QualityIssueView,
} from '../src/index.ts';

function issue(fields: Partial<QualityIssueView> & Pick<QualityIssueView, 'issueId'>): QualityIssueView {
  return {
    projectId: 'project-1',
    gateId: 'review_gate',
    checkCode: 'ARGUMENT_BOUNDARY',
    severity: 'warning',
    status: 'open',
    message: `message of ${fields.issueId}`,
    locator: 'chapter-1',
    blocking: false,
    createdAt: '2026-07-11T08:00:00Z',
    ...fields,
  };
}

function gate(issues: QualityIssueView[], gateId: string) {
  return buildQualityGatesFromIssues(issues).find((candidate) => candidate.gateId === gateId)!;
}

describe('isBlockingQualityIssue', () => {
  it.each<[Partial<QualityIssueView>, boolean]>([
    [{ severity: 'warning', blocking: false }, false],
    [{ severity: 'warning', blocking: true }, true],
    [{ severity: 'major' }, true],
    [{ severity: 'critical' }, true],
    [{ severity: 'critical', status: 'needs_user_confirmation' }, true],
    [{ severity: 'critical', blocking: true, status: 'resolved' }, false],
    [{ severity: 'major', status: 'dismissed' }, false],
  ])('%j blocks: %s', (fields, expected) => {
    expect(isBlockingQualityIssue(issue({ issueId: 'i', ...fields }))).toBe(expected);
  });
});

describe('buildQualityGatesFromIssues', () => {
  it('passes the source, draft and review gates and leaves the others unchecked without issues', () => {
    expect(buildQualityGatesFromIssues([]).map((candidate) => [candidate.gateId, candidate.status, candidate.totalChecks])).toEqual([
      ['source_gate', '已通过', 3],
      ['draft_gate', '已通过', 3],
      ['review_gate', '已通过', 2],
      ['revision_gate', '未检查', 1],
      ['final_gate', '未检查', 1],
    ]);
  });

  it('asks the author to confirm an open non-blocking warning', () => {
    const review = gate([issue({ issueId: 'warn-1' })], 'review_gate');
    expect(review).toMatchObject({
      status: '需要用户确认',
      blocked: false,
      confirmationCount: 1,
      passedCount: 1,
      openIssueCount: 1,
      blockingIssueCount: 0,
      issues: ['message of warn-1'],
    });
    expect(review.checks[1]).toEqual({
      code: 'ARGUMENT_BOUNDARY',
      label: '论证边界问题已记录',
      status: '需要用户确认',
      message: 'message of warn-1',
      locator: 'chapter-1',
      issueIds: ['warn-1'],
      severity: 'warning',
    });
  });

  it('blocks a gate on a major issue whose check is not in the table, without failing a check', () => {
    const source = gate([issue({ issueId: 'major-1', gateId: 'source_gate', checkCode: 'NOT_A_CHECK', severity: 'major' })], 'source_gate');
    expect(source).toMatchObject({ status: '未通过', blocked: true, failedCount: 0, passedCount: 3, blockingIssueCount: 1 });
  });

  it('fails a check on its highest active issue and ignores closed ones', () => {
    const issues = [
      issue({ issueId: 'a', gateId: 'draft_gate', checkCode: 'UPSTREAM_STALE', severity: 'warning', message: '', locator: '' }),
      issue({ issueId: 'b', gateId: 'draft_gate', checkCode: 'UPSTREAM_STALE', severity: 'major' }),
      issue({ issueId: 'c', gateId: 'draft_gate', checkCode: 'UPSTREAM_STALE', severity: 'major' }),
      issue({ issueId: 'd', gateId: 'draft_gate', checkCode: 'UPSTREAM_STALE', severity: 'critical', status: 'resolved' }),
    ];
    const check = gate(issues, 'draft_gate').checks[2]!;
    // The first active issue gives message and locator, each only when non-empty.
    expect(check).toEqual({
      code: 'UPSTREAM_STALE',
      label: '上游依赖未过期',
      status: '未通过',
      issueIds: ['a', 'b', 'c'],
      blocking: true,
      severity: 'major',
    });
  });
});

describe('buildQualityIssueBoard', () => {
  it('orders by status, then severity, then creation, and counts', () => {
    const board = buildQualityIssueBoard([
      issue({ issueId: 'open-critical', severity: 'critical', createdAt: '2026-07-11T08:00:00Z' }),
      issue({ issueId: 'resolved-critical', severity: 'critical', status: 'resolved' }),
      issue({ issueId: 'open-warning-late', createdAt: '2026-07-11T09:00:00Z' }),
      issue({ issueId: 'open-warning-early', createdAt: '2026-07-11T07:00:00Z' }),
      issue({ issueId: 'confirm-warning', status: 'needs_user_confirmation' }),
      issue({ issueId: 'dismissed-info', status: 'dismissed', severity: 'info' }),
      issue({ issueId: 'open-critical', severity: 'info', message: 'a repeat is dropped' }),
    ]);
    expect(board.issues.map((candidate) => candidate.issueId)).toEqual([
      'confirm-warning',
      'open-critical',
      'open-warning-early',
      'open-warning-late',
      'resolved-critical',
      'dismissed-info',
    ]);
    expect({ ...board, issues: undefined }).toEqual({
      totalIssues: 6,
      openIssues: 3,
      blockingIssues: 1,
      needsConfirmation: 1,
      resolvedIssues: 1,
      criticalIssues: 1,
      issues: undefined,
    });
  });
});
