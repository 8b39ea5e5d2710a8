import { describe, expect, it } from 'vitest';
import {
  DEMO_SCENARIOS,
  buildWorkbenchView,
  demoGatewayProbeInput,
  demoLaunchHandoffReport,
  demoReleaseReadinessReport,
  type DemoScenario,
  type WorkbenchView,
} from '../src/index.ts';

function summary(view: WorkbenchView) {
  const completedStages = view.workflowStages.filter((stage) => stage.status === 'completed').length;
  const board = view.qualityIssueBoard;
  return {
    events: view.events.length,
    artifacts: view.artifacts.length,
    staleArtifacts: view.artifacts.filter((artifact) => artifact.stale).length,
    boardIssues: board.issues.map((issue) => `${issue.status}/${issue.severity}/${issue.blocking ? 'blocking' : 'not blocking'}`),
    stage: view.overview.currentStage,
    completedStages,
    progress: view.overview.overallProgress,
    tasks: [view.overview.completedTasks, view.overview.runningTasks, view.overview.waitingTasks],
    issues: view.overview.issueCount,
    points: view.overview.simulatedChargedPoints,
    sourcePreparation: view.workflowStages.find((stage) => stage.stageId === 'source_preparation')?.status,
    taskStatuses: view.taskExecution?.items.map((item) => `${item.taskId}:${item.status}`),
    retryLinks: view.taskExecution?.retryLinkCount,
  };
}

describe('buildWorkbenchView', () => {
  it.each<[DemoScenario, ReturnType<typeof summary>]>([
    [
      'normal',
      {
        events: 28,
        artifacts: 4,
        staleArtifacts: 0,
        boardIssues: ['open/warning/not blocking'],
        stage: 'finalize',
        completedStages: 8,
        progress: 8 / 12,
        tasks: [7, 0, 0],
        issues: 1,
        points: 60,
        sourcePreparation: 'completed',
        taskStatuses: [
          'task-plan:completed',
          'task-source:completed',
          'task-draft-1:completed',
          'task-local-maintenance:queued',
        ],
        retryLinks: 0,
      },
    ],
    [
      'gate_failed',
      {
        events: 12,
        artifacts: 3,
        staleArtifacts: 0,
        boardIssues: ['needs_user_confirmation/major/blocking', 'open/critical/blocking'],
        stage: 'fact_check',
        completedStages: 1,
        progress: 1 / 12,
        tasks: [1, 0, 1],
        issues: 2,
        points: 18,
        sourcePreparation: 'blocked',
        // Kept as the fixtures state it, although the events leave the source task awaiting the author.
        taskStatuses: [
          'task-plan:completed',
          'task-source:completed',
          'task-draft-1:completed',
          'task-local-maintenance:queued',
        ],
        retryLinks: 0,
      },
    ],
    [
      'stale',
      {
        events: 30,
        artifacts: 4,
        staleArtifacts: 3,
        boardIssues: ['open/major/blocking', 'open/warning/not blocking'],
        stage: 'draft',
        completedStages: 7,
        progress: 7 / 12,
        tasks: [7, 0, 0],
        issues: 2,
        points: 60,
        sourcePreparation: 'stale',
        taskStatuses: ['task-plan:completed', 'task-source:completed', 'task-draft-1:stale', 'task-retry-draft-1:queued'],
        retryLinks: 1,
      },
    ],
  ])('shows the %s scenario as its table states', (scenario, expected) => {
    expect(summary(buildWorkbenchView(scenario))).toEqual(expected);
  });

  it.each<[DemoScenario, boolean, number, number, string[]]>([
    ['normal', true, 5200, 5, []],
    ['gate_failed', false, 900, 0, ['CHAPTER_NOT_FINALIZED', 'FINAL_ARTIFACT_MISSING']],
    ['stale', false, 5200, 0, ['CHAPTER_NOT_FINALIZED', 'ARTIFACT_STALE']],
  ])('delivers %s: ready %s, %i words, %i files, issues %j', (scenario, ready, words, files, codes) => {
    const view = buildWorkbenchView(scenario);
    const delivery = view.delivery!;
    expect([delivery.ready, delivery.totalWords, delivery.files.length]).toEqual([ready, words, files]);
    expect(delivery.issues.map((issue) => issue.code)).toEqual(codes);
    expect(delivery.latestPackagePath !== undefined).toBe(ready);
    // The backup is sized from the artifacts and the delivered words, ready or not.
    expect(view.backup!.totalBytes).toBe(Math.max(1024, words * 8 + view.artifacts.length * 512));
    expect(view.backup!.includedFileCount).toBe(view.artifacts.length + 4);
    expect(view.diagnostics!.events.map((event) => event.code)).toEqual([
      'PROJECT_OPENED',
      ready ? 'DELIVERY_READY' : 'DELIVERY_BLOCKED',
    ]);
  });

  it.each<[DemoScenario, string, string, string, string, number]>([
    ['normal', 'reachable', 'local_ready_production_blocked', 'handoff_ready_production_blocked', 'HANDOFF_READY', 0],
    ['gate_failed', 'rate_limited', 'local_blocked', 'handoff_blocked', 'NO_HANDOFF', 2],
    ['stale', 'reachable', 'local_ready_production_blocked', 'handoff_ready_production_blocked', 'HANDOFF_READY', 0],
  ])('puts %s release inputs through the report normalisers', (scenario, gateway, readiness, handoff, recommendation, rateLimited) => {
    const view = buildWorkbenchView(scenario);
    expect(view.gatewayOperations!.status).toBe(gateway);
    expect(view.gatewayOperations!.metrics!.rateLimitedCount).toBe(rateLimited);
    expect(view.gatewayOperations!.alerts).toHaveLength(rateLimited > 0 ? 1 : 0);
    expect(view.releaseReadiness!.status).toBe(readiness);
    expect(view.releaseReadiness!.gateCount).toBe(10);
    expect(view.releaseReadiness!.failedGateCount).toBe(scenario === 'gate_failed' ? 1 : 0);
    expect(view.releaseReadiness!.gates[0]!.status).toBe(scenario === 'gate_failed' ? 'failed' : 'passed');
    expect(view.releaseReadiness!.localBlockerCount).toBe(scenario === 'gate_failed' ? 1 : 0);
    expect(view.releaseReadiness!.productionBlockerCount).toBe(2);
    expect(view.launchHandoff!.status).toBe(handoff);
    expect(view.launchHandoff!.recommendation).toBe(recommendation);
    expect([view.launchHandoff!.handoffItemCount, view.launchHandoff!.criticalItemCount]).toEqual([3, 2]);
  });

  it.each<[DemoScenario, [string, string, string[]][]]>([
    ['normal', [['review_gate', '需要用户确认', ['审稿指出论证边界需要在修订时收窄。']]]],
    // Given order, not board order: the confirmation comes second although the board lists it first.
    ['gate_failed', [['source_gate', '未通过', ['来源包缺失两条关键来源。', '关键数据待用户确认，写作Agent不得继续执行。']]]],
    [
      'stale',
      [
        ['draft_gate', '未通过', ['依赖来源变化后，分节初稿和送审稿需要重新检查。']],
        ['review_gate', '需要用户确认', ['审稿指出论证边界需要在修订时收窄。']],
      ],
    ],
  ])('evaluates the %s gates from the findings in their given order', (scenario, troubled) => {
    const view = buildWorkbenchView(scenario);
    const gates = view.qualityGates.filter((gate) => gate.openIssueCount > 0);
    expect(gates.map((gate) => [gate.gateId, gate.status, gate.issues])).toEqual(troubled);
    const advice = view.taskRecoveryAdvice!.items.filter((item) => item.issueType === 'quality_gate_blocked');
    expect(advice.map((item) => item.evidence).sort()).toEqual(troubled.map(([, , messages]) => messages).sort());
  });

  it('gives normal and stale the same release inputs', () => {
    expect(demoGatewayProbeInput('stale')).toEqual(demoGatewayProbeInput('normal'));
    expect(demoReleaseReadinessReport('stale')).toEqual(demoReleaseReadinessReport('normal'));
    expect(demoLaunchHandoffReport('stale')).toEqual(demoLaunchHandoffReport('normal'));
  });

  it.each<[DemoScenario, string, number, number, string]>([
    ['normal', 'all', 6, 6, 'active'],
    ['gate_failed', 'all', 0, 0, 'suspended'],
    ['stale', 'ledger_entries', 3, 6, 'active'],
  ])('filters the %s billing statement by %s: %i of %i', (scenario, filter, returned, total, accountStatus) => {
    const billing = buildWorkbenchView(scenario).billingCenter!;
    expect([billing.statementFilter, billing.returnedItemCount, billing.totalItemCount]).toEqual([filter, returned, total]);
    expect(billing.accountSummary.status).toBe(accountStatus);
    const exportAction = billing.actions.find((action) => action.actionId === 'export_statement');
    expect(exportAction?.enabled).toBe(returned > 0);
    if (filter === 'ledger_entries') {
      expect(billing.statementItems.every((item) => item.itemKind === 'ledger_entry')).toBe(true);
      expect(billing.statementQuery.itemKinds).toEqual(['ledger_entry']);
    }
  });

  it('keeps shorter billing histories in stale and none in gate_failed', () => {
    const counts = (scenario: DemoScenario) => {
      const billing = buildWorkbenchView(scenario).billingCenter!;
      return [
        billing.rechargeSandbox.orders.length,
        billing.rechargeSandbox.events.length,
        billing.refundOperations.requests.length,
        billing.refundOperations.events.length,
        billing.taskBilling.links.length,
        billing.taskBilling.events.length,
      ];
    };
    expect(counts('normal')).toEqual([3, 8, 3, 9, 3, 8]);
    expect(counts('stale')).toEqual([2, 6, 2, 6, 2, 5]);
    expect(counts('gate_failed')).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it.each(DEMO_SCENARIOS)('builds the fixed shape of every scenario (%s)', (scenario) => {
    const view = buildWorkbenchView(scenario);
    expect(view.projects).toHaveLength(1);
    expect(view.projects[0]).toMatchObject({
      localPath: 'examples/agent-ui-demo',
      sourceCount: 3,
      openIssueCount: view.overview.issueCount,
      hasStaleArtifacts: scenario === 'stale',
    });
    expect(view.chapters).toHaveLength(1);
    expect(view.chapters[0]!.sections).toHaveLength(3);
    expect(view.privacy!.sources).toHaveLength(3);
    expect(view.factCheck!.claims).toHaveLength(3);
    expect(view.citations!.exportReady).toBe(true);
    expect(view.citations!.entries).toHaveLength(3);
    expect(view.qualityIssues).toEqual(view.qualityIssueBoard.issues);
    expect(view.qualityGates).toHaveLength(5);
    expect(view.agentCards).toHaveLength(4);
    expect(view.workflowStages).toHaveLength(12);
    expect(view.selectedSectionId).toBe('section-1');
    expect(view.error).toBeUndefined();
    expect(view.settings).toMatchObject({ targetWords: 8000, timeBoundary: '2026-07-10', validationIssues: [] });
    // section-2 names an artifact that does not exist; nothing invents it.
    expect(view.artifacts.some((artifact) => artifact.artifactId === 'artifact-draft-2')).toBe(false);
  });

  it.each<[DemoScenario, string | undefined]>([
    ['normal', 'issue-review-boundary'],
    ['gate_failed', undefined],
    ['stale', 'issue-review-boundary'],
  ])('opens the revised draft in the %s editor, linked to %s', (scenario, issueId) => {
    const editor = buildWorkbenchView(scenario).editor!;
    expect(editor.annotations[0]!.linkedIssueId).toBe(issueId);
    expect(editor.reviewSuggestions[0]!.issueId).toBe(issueId);
    expect(editor.wordCount).toBe(40);
    expect(editor.diffSummary).toMatchObject({ unchangedLines: 2, removedLines: 2, addedLines: 3, changeRatio: 0.7143 });
    expect(editor.saveState).toMatchObject({
      canSave: false,
      blockers: ['locked_block_requires_acknowledgement'],
      conflict: { reason: 'locked_block_requires_acknowledgement', baseVersionNo: 2, currentVersionNo: 2 },
      lastFailure: { recoveryId: 'recovery-editor-conflict-demo', wordCount: 47 },
    });
    expect(editor.saveState.recoveryDrafts).toHaveLength(1);
  });

  it('defaults to the normal scenario and builds a new record on every call', () => {
    const first = buildWorkbenchView();
    const second = buildWorkbenchView('normal');
    expect(second).toEqual(first);
    first.chapters[0]!.sections.pop();
    expect(second.chapters[0]!.sections).toHaveLength(3);
  });

  it('shows the stale scenario with its remediation and its retry advice', () => {
    const view = buildWorkbenchView('stale');
    expect(view.staleRemediation!.items.map((item) => [item.artifactId, item.status])).toEqual([
      ['artifact-draft-1', 'needs_rerun'],
      ['artifact-final-chapter-1', 'blocked'],
      ['artifact-review', 'blocked'],
    ]);
    expect(view.sourceCoverage!.sources.map((source) => [source.sourceId, source.status])).toEqual([
      ['source-policy', 'stale'],
      ['source-report', 'stale'],
      ['source-private-notes', 'unused'],
    ]);
    // Both troubled gates are advised on: the blocked draft gate as critical,
    // the review gate that awaits confirmation as a warning.
    expect(view.taskRecoveryAdvice!.items.map((item) => item.adviceId)).toEqual([
      'advice-stale-artifact-artifact-draft-1',
      'advice-task_stale-task-draft-1',
      'advice-quality-gate-draft_gate',
      'advice-retry_created_not_executed-task-retry-draft-1',
      'advice-artifact_submitted_task_incomplete-task-draft-1',
      'advice-quality-gate-review_gate',
    ]);
  });
});
