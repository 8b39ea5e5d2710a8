import { buildWorkbenchView, type WorkbenchView } from '@folioxen/application';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { statementAmount, statementDeltaLabel, BillingCenterPanel } from '../src/panels/billingPanels.tsx';
import { backupStatusTone, deliveryIssuePill, integrityTone } from '../src/panels/deliveryPanels.tsx';
import { activityIcon, activityReference } from '../src/panels/insightPanels.tsx';
import { gitStateText, ReleaseReadinessPanel, severityPill } from '../src/panels/reportPanels.tsx';
import {
  StaleRemediationPanel,
  TaskAttemptAuditPanel,
  TaskExecutionPanel,
  TaskRecoveryAdvicePanel,
} from '../src/panels/taskPanels.tsx';

const normal = buildWorkbenchView('normal');
const stale = buildWorkbenchView('stale');
const present = <Value,>(value: Value | undefined | null): Value => {
  if (value === undefined || value === null) throw new Error('the demo view lacks a workspace this test needs');
  return value;
};
const count = (html: string, text: string) => html.split(text).length - 1;

describe('statement rows', () => {
  it.each([
    [5, '入账'],
    [-3, '扣费'],
    [0, '状态'],
  ])('a delta of %i is labelled %s', (delta, label) => {
    expect(statementDeltaLabel(delta)).toBe(label);
  });

  it.each([
    [{ heldPoints: 0, providerCostFen: 120 }, '¥1.20'],
    [{ heldPoints: 0, providerCostFen: 120, estimatedCostFen: 30 }, '¥1.50'],
    [{ heldPoints: 0 }, '¥0.00'],
    [{ heldPoints: 40, providerCostFen: 120 }, '冻结 40'],
  ])('%j shows %s', (item, text) => {
    expect(statementAmount(item)).toBe(text);
  });
});

describe('small tables of the report and package panels', () => {
  it.each([
    [true, 0, '干净'],
    [false, 3, '有改动 3'],
    [null, 0, '未知'],
    [undefined, 2, '未知'],
  ])('gitClean %s with %i dirty files shows %s', (clean, dirty, text) => {
    expect(gitStateText(clean, dirty)).toBe(text);
  });

  it.each([
    ['critical', 'failed', '严重'],
    ['warning', 'blocked', '警告'],
    ['info', 'waiting', '信息'],
  ])('severity %s draws a %s pill "%s"', (severity, tone, label) => {
    expect(severityPill(severity)).toEqual({ tone, label });
  });

  it.each([
    ['critical', 'blocked', '阻断'],
    ['warning', 'waiting', '提示'],
  ])('a delivery issue of severity %s draws %s "%s"', (severity, tone, label) => {
    expect(deliveryIssuePill(severity)).toEqual({ tone, label });
  });

  it.each([
    ['created', 'completed'],
    ['failed', 'failed'],
    ['verified', 'running'],
  ])('a backup with status %s has the tone %s', (status, tone) => {
    expect(backupStatusTone(status)).toBe(tone);
  });

  it('counts integrity checks that did not pass as abnormal and tones them by status', () => {
    expect(['passed', 'warning', 'failed'].map(integrityTone)).toEqual(['completed', 'waiting', 'failed']);
  });

  it.each([
    ['diagnostic', 'shield'],
    ['source_policy', 'shield'],
    ['backup', 'archive'],
    ['delivery', 'package'],
    ['citation_export', 'document'],
    ['agent_event', 'history'],
    ['something_new', 'history'],
  ])('activity type %s draws the %s icon', (type, icon) => {
    expect(activityIcon(type)).toBe(icon);
  });

  it('shows the artifact id of an activity item without path or locator, with the activity id as tooltip', () => {
    const item = { ...present(normal.activity).items[0]!, artifactId: 'artifact-1', activityId: 'activity-9' };
    delete item.packagePath;
    delete item.locator;
    expect(activityReference(item)).toEqual({ text: 'artifact-1', tooltip: 'activity-9' });
  });
});

describe('task panels', () => {
  // The engine answers null when nothing can run: a new project, or every task completed.
  it.each([
    ['missing', undefined, true],
    ['null', null, true],
    ['empty', '', true],
    ['a task id', 'task-7', false],
  ])('" 执行下一项" with the next runnable task %s', (_case, nextRunnableTaskId, disabled) => {
    const execution = { ...present(stale.taskExecution) };
    delete execution.nextRunnableTaskId;
    if (nextRunnableTaskId !== undefined) execution.nextRunnableTaskId = nextRunnableTaskId;
    const html = renderToStaticMarkup(
      <TaskExecutionPanel execution={execution} actions={{ runNextLocalTask: () => {} }} />,
    );
    const runNext = html.match(/<button[^>]*>(?:(?!<\/button>).)*? 执行下一项<\/button>/)?.[0];
    expect(runNext).toBeDefined();
    expect(runNext!.includes('disabled=""')).toBe(disabled);
  });

  // The page's own rows leave the section out; the engine's carry null.
  it.each(['absent', null] as const)('disables the section rerun of a row whose section is %s even when it may rerun', (sectionId) => {
    const remediation = present(stale.staleRemediation);
    const item = { ...remediation.items[0]!, canRerunSection: true };
    if (sectionId === null) item.sectionId = null;
    else delete item.sectionId;
    const html = renderToStaticMarkup(
      <StaleRemediationPanel remediation={{ ...remediation, items: [item] }} actions={{ retryStaleSection: () => {} }} />,
    );
    expect(html).toMatch(/<button[^>]*disabled=""[^>]*>.*? 局部重跑<\/button>/);
  });

  it('shows an unfinished attempt as still running without a duration', () => {
    const audit = present(normal.taskAttemptAudit);
    const item = { ...audit.items[0]!, message: 'm' };
    delete item.finishedAt;
    delete item.durationMs;
    const html = renderToStaticMarkup(<TaskAttemptAuditPanel audit={{ ...audit, items: [item] }} />);
    expect(html).toContain('仍在执行或等待产物');
    expect(html).toContain('耗时未结束');
  });

  it('lists only the first three evidence lines of an advice row', () => {
    const advice = present(stale.taskRecoveryAdvice);
    const item = { ...advice.items[0]!, evidence: ['e1', 'e2', 'e3', 'e4', 'e5'] };
    const html = renderToStaticMarkup(<TaskRecoveryAdvicePanel advice={{ ...advice, items: [item] }} />);
    expect([...html.matchAll(/<li>(e\d)<\/li>/g)].map((match) => match[1])).toEqual(['e1', 'e2', 'e3']);
  });
});

describe('list limits', () => {
  it('shows eight of eleven release gates and the six local blockers before the first two production ones', () => {
    const readiness = present(normal.releaseReadiness);
    const gate = readiness.gates[0]!;
    const blocker = (requiredFor: 'local' | 'production', index: number) => ({
      scope: 'release', checkId: `${requiredFor}-${index}`, severity: 'warning' as const,
      summary: `${requiredFor} blocker ${index}`, requiredFor,
    });
    const html = renderToStaticMarkup(
      <ReleaseReadinessPanel
        readiness={{
          ...readiness,
          gates: Array.from({ length: 11 }, (_, index) => ({ ...gate, gateId: `gate-${index}` })),
          localBlockers: Array.from({ length: 6 }, (_, index) => blocker('local', index)),
          productionBlockers: Array.from({ length: 5 }, (_, index) => blocker('production', index)),
        }}
        actions={{}}
      />,
    );
    expect(count(html, '<strong>gate-')).toBe(8);
    expect(html).toContain('local blocker 5');
    expect(html).toContain('production blocker 1');
    expect(html).not.toContain('production blocker 2');
  });

  it('shows the last eight of ten task billing events in their order and the last six recharge events', () => {
    const billing = present(normal.billingCenter);
    const taskEvent = present(billing.taskBilling.events[0]);
    const rechargeEvent = present(billing.rechargeSandbox.events[0]);
    const view: NonNullable<WorkbenchView['billingCenter']> = {
      ...billing,
      taskBilling: {
        ...billing.taskBilling,
        events: Array.from({ length: 10 }, (_, index) => ({ ...taskEvent, eventId: `t${index}`, message: `task event ${index}` })),
      },
      rechargeSandbox: {
        ...billing.rechargeSandbox,
        events: Array.from({ length: 7 }, (_, index) => ({ ...rechargeEvent, eventId: `r${index}`, message: `order event ${index}` })),
      },
    };
    const html = renderToStaticMarkup(<BillingCenterPanel billing={view} actions={{}} />);
    const shown = [...html.matchAll(/task event (\d)/g)].map((match) => Number(match[1]));
    expect(shown).toEqual([2, 3, 4, 5, 6, 7, 8, 9]);
    expect([...html.matchAll(/order event (\d)/g)].map((match) => Number(match[1]))).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('disables refresh without an enabled refresh action', () => {
    const billing = present(normal.billingCenter);
    const refreshDisabled = (actions: typeof billing.actions) =>
      /<button[^>]*disabled=""[^>]*>.*? 刷新<\/button>/.test(
        renderToStaticMarkup(<BillingCenterPanel billing={{ ...billing, actions }} actions={{}} />),
      );
    expect(refreshDisabled([])).toBe(true);
    expect(refreshDisabled([{ actionId: 'refresh_billing', label: '刷新', enabled: false }])).toBe(true);
    expect(refreshDisabled([{ actionId: 'refresh_billing', label: '刷新', enabled: true }])).toBe(false);
  });
});
