import { describe, expect, it } from 'vitest';
import { buildEmptyWorkbenchView } from '../src/index.ts';

describe('buildEmptyWorkbenchView', () => {
  it('says that no project is open', () => {
    const view = buildEmptyWorkbenchView();
    expect(view.agentCards.map((card) => [card.agentId, card.status, card.updatedAt])).toEqual([
      ['plan_agent', 'idle', ''],
      ['source_agent', 'idle', ''],
      ['write_agent', 'idle', ''],
      ['review_agent', 'idle', ''],
    ]);
    expect(view.workflowStages).toHaveLength(12);
    expect(view.workflowStages[0]!.status).toBe('not_started');
    expect(view.workflowStages.slice(1).every((stage) => stage.status === 'waiting_dependency')).toBe(true);
    expect([view.qualityGates, view.chapters, view.artifacts, view.events, view.projects]).toEqual([[], [], [], [], []]);
    expect(view.qualityIssueBoard).toEqual({
      totalIssues: 0,
      openIssues: 0,
      blockingIssues: 0,
      needsConfirmation: 0,
      resolvedIssues: 0,
      criticalIssues: 0,
      issues: [],
    });
    expect(view.overview).toMatchObject({ projectId: '', name: '没有项目', currentStage: '无', overallProgress: 0 });
    expect(view.error).toBe('当前没有本地项目。');
  });

  it('carries the workspaces of an empty project and leaves the others out', () => {
    const view = buildEmptyWorkbenchView();
    for (const field of ['editor', 'delivery', 'backup', 'diagnostics', 'health', 'search', 'factCheck', 'citations', 'privacy', 'selectedSectionId'] as const) {
      expect(field in view, field).toBe(false);
    }
    expect(view.settings).toMatchObject({ rootPath: '', validationIssues: [], workflowVersion: '2026-07-10.mvp' });
    expect(view.settings).not.toHaveProperty('targetWords');
    expect(view.activity).toMatchObject({ itemCount: 0, items: [], updatedAt: '2026-07-11T08:00:00Z' });
    expect(view.chapterProgress).toMatchObject({ chapterCount: 0, overallWordProgress: 0, updatedAt: '2026-07-11T08:00:00Z' });
    expect(view.sourceCoverage).toMatchObject({ totalSourceCount: 0, updatedAt: '2026-07-11T08:00:00Z' });
    expect(view.staleRemediation).toMatchObject({ itemCount: 0, updatedAt: '2026-07-11T08:00:00Z' });
    expect(view.taskExecution).toMatchObject({ projectId: '', itemCount: 0 });
    expect(view.taskExecution).not.toHaveProperty('nextRunnableTaskId');
    expect(view.taskRecoveryAdvice).toMatchObject({ projectId: '', adviceCount: 0, updatedAt: '2026-07-11T08:00:00Z' });
    expect(view.gatewayOperations).toMatchObject({ status: 'not_configured', configured: false });
    expect(view.releaseReadiness!.status).toBe('missing');
    expect(view.launchHandoff!.status).toBe('missing');
    expect(view.billingCenter!.actions.every((action) => !action.enabled)).toBe(true);
  });

  it('returns equal but separate records', () => {
    const first = buildEmptyWorkbenchView();
    const second = buildEmptyWorkbenchView();
    expect(second).toEqual(first);
    first.agentCards[0]!.status = 'running';
    first.workflowStages.pop();
    first.billingCenter!.actions[0]!.enabled = true;
    first.settings!.editableFields.push('name');
    expect(second).toEqual(buildEmptyWorkbenchView());
  });
});
