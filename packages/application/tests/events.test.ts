import { describe, expect, it } from 'vitest';
import type { AgentRole, WorkbenchEventType, WorkflowStage } from '@folioxen/contracts';
import type { AgentEvent } from '../src/index.ts';
import {
  aggregateAgentCards,
  buildProjectOverview,
  buildWorkflowStages,
  normalizeEvents,
} from '../src/index.ts';

let sequence = 0;
function event(
  eventType: WorkbenchEventType,
  fields: Partial<AgentEvent> & { agentId?: AgentRole; stage?: WorkflowStage } = {},
): AgentEvent {
  sequence += 1;
  return {
    eventId: `evt-${String(sequence).padStart(3, '0')}`,
    projectId: 'project-1',
    agentId: 'plan_agent',
    eventType,
    message: eventType,
    occurredAt: `2026-07-11T08:${String(sequence).padStart(2, '0')}:00Z`,
    ...fields,
  };
}

function card(events: AgentEvent[], role: AgentRole) {
  return aggregateAgentCards(events).find((candidate) => candidate.agentId === role)!;
}

function stage(events: AgentEvent[], stageId: string) {
  return buildWorkflowStages(events, []).find((candidate) => candidate.stageId === stageId)!;
}

describe('normalizeEvents', () => {
  it('keeps the first event of an id even when a later copy would sort earlier', () => {
    const first = event('task.created', { eventId: 'evt-b', occurredAt: '2026-07-11T09:00:00Z', message: 'first' });
    const copy = { ...first, occurredAt: '2026-07-11T07:00:00Z', message: 'copy' };
    const other = event('task.queued', { eventId: 'evt-a', occurredAt: '2026-07-11T08:00:00Z' });
    const result = normalizeEvents([first, copy, other]);
    expect(result.map((item) => [item.eventId, item.message])).toEqual([
      ['evt-a', 'task.queued'],
      ['evt-b', 'first'],
    ]);
  });

  it('orders by time, then by id, and leaves its input alone', () => {
    const input = [
      event('task.created', { eventId: 'evt-c', occurredAt: '2026-07-11T08:00:01Z' }),
      event('task.created', { eventId: 'evt-b', occurredAt: '2026-07-11T08:00:00Z' }),
      event('task.created', { eventId: 'evt-a', occurredAt: '2026-07-11T08:00:00Z' }),
    ];
    const before = input.map((item) => item.eventId);
    expect(normalizeEvents(input).map((item) => item.eventId)).toEqual(['evt-a', 'evt-b', 'evt-c']);
    expect(input.map((item) => item.eventId)).toEqual(before);
  });
});

describe('aggregateAgentCards', () => {
  it('with no events gives four idle cards in role order', () => {
    expect(aggregateAgentCards([])).toEqual([
      expect.objectContaining({ agentId: 'plan_agent', displayName: '总编辑Agent', status: 'idle' }),
      expect.objectContaining({ agentId: 'source_agent', displayName: '资料研究Agent', status: 'idle' }),
      expect.objectContaining({ agentId: 'write_agent', displayName: '正文写作Agent', status: 'idle' }),
      expect.objectContaining({ agentId: 'review_agent', displayName: '独立审稿Agent', status: 'idle' }),
    ]);
    for (const empty of aggregateAgentCards([])) {
      expect(empty).toEqual({
        agentId: empty.agentId,
        displayName: empty.displayName,
        roleDescription: empty.roleDescription,
        status: 'idle',
        issueCount: 0,
        simulatedChargedPoints: 0,
        updatedAt: '',
      });
    }
  });

  it.each<[WorkbenchEventType[], string]>([
    [['task.created'], 'queued'],
    [['simulation.retry_requested'], 'queued'],
    [['task.resumed'], 'queued'],
    [['agent.started'], 'running'],
    [['simulation.resumed'], 'running'],
    [['task.awaiting_user'], 'needs_confirmation'],
    [['task.paused'], 'waiting'],
    [['workflow.handoff'], 'waiting'],
    [['simulation.paused'], 'waiting'],
    [['artifact.stale'], 'blocked'],
    [['gate.failed'], 'blocked'],
    [['task.cancelled'], 'failed'],
    [['gate.passed'], 'completed'],
    [['agent.started', 'issue.found'], 'running'],
    [['agent.started', 'wallet.simulated_charged_points'], 'running'],
    [['task.completed', 'simulation.cleared'], 'completed'],
    [['task.completed', 'agent.started'], 'running'],
  ])('after %j the agent is %s', (types, expected) => {
    expect(card(types.map((type) => event(type)), 'plan_agent').status).toBe(expected);
  });

  it('clamps counters at every step', () => {
    const events = [
      event('issue.found', { issueDelta: 1, chargedPointsDelta: 5 }),
      event('issue.found', { issueDelta: -3, chargedPointsDelta: -9 }),
      event('issue.found', { issueDelta: 2, chargedPointsDelta: 4 }),
    ];
    expect(card(events, 'plan_agent')).toMatchObject({ issueCount: 2, simulatedChargedPoints: 4 });
  });

  it('takes ids only when non-empty, units when numbers, and counts distinct sources', () => {
    const events = [
      event('agent.started', {
        agentId: 'source_agent', taskId: 'task-1', chapterId: 'chapter-1', sectionId: 'section-1',
        artifactId: 'artifact-1', sourceId: 'source-a', completedUnits: 1, totalUnits: 3,
      }),
      event('source.read', { agentId: 'source_agent', taskId: '', sourceId: 'source-b' }),
      event('source.read', { agentId: 'source_agent', sourceId: 'source-a', occurredAt: '2026-07-11T09:30:00Z' }),
    ];
    expect(card(events, 'source_agent')).toMatchObject({
      currentTask: 'task-1',
      currentChapter: 'chapter-1',
      currentSection: 'section-1',
      latestArtifact: 'artifact-1',
      completedUnits: 1,
      totalUnits: 3,
      sourceCount: 2,
      updatedAt: '2026-07-11T09:30:00Z',
    });
    expect(card(events, 'plan_agent').sourceCount).toBeUndefined();
  });

  it.each<[string, AgentEvent['payload'], string | undefined]>([
    ['a text nextAgentId', { nextAgentId: 'write_agent' }, 'write_agent'],
    ['no nextAgentId', {}, 'source_agent'],
    ['a numeric nextAgentId', { nextAgentId: 7 }, 'source_agent'],
  ])('a hand-off with %s', (_case, payload, expected) => {
    const events = [
      event('workflow.handoff', { payload: { nextAgentId: 'source_agent' } }),
      event('workflow.handoff', payload === undefined ? {} : { payload }),
    ];
    expect(card(events, 'plan_agent').nextHandoffAgent).toBe(expected);
  });

  it('ignores an event of an agent outside the four roles, which still counts for its stage', () => {
    const stray = event('task.completed', { agentId: 'billing_agent' as AgentRole, stage: 'draft' });
    expect(aggregateAgentCards([stray]).every((view) => view.status === 'idle')).toBe(true);
    expect(stage([stray], 'draft_writing').status).toBe('completed');
  });
});

describe('buildWorkflowStages', () => {
  it('with no events: stage 1 not started, stages 2 to 12 waiting on their dependency', () => {
    const stages = buildWorkflowStages([], []);
    expect(stages.map((view) => view.status)).toEqual(['not_started', ...Array(11).fill('waiting_dependency')]);
    expect(stages.every((view) => view.issueCount === 0 && view.artifactCount === 0 && !view.stale)).toBe(true);
    expect(stages[1]).toMatchObject({ stageId: 'book_planning', ownerAgentName: '总编辑Agent', dependencyStageIds: ['project_planning'] });
  });

  it.each<[string, WorkflowStage, string | undefined]>([
    ['fact_check counts for source preparation', 'fact_check', 'source_preparation'],
    ['source counts for source preparation', 'source', 'source_preparation'],
    ['word_delivery counts for no stage', 'word_delivery', undefined],
  ])('%s', (_case, workflowStage, expectedStageId) => {
    const events = [event('gate.passed', { agentId: 'review_agent', stage: workflowStage, issueDelta: 2 })];
    const completed = buildWorkflowStages(events, []).filter((view) => view.status === 'completed');
    expect(completed.map((view) => view.stageId)).toEqual(expectedStageId === undefined ? [] : [expectedStageId]);
    expect(card(events, 'review_agent').status).toBe('completed');
  });

  it.each<[WorkbenchEventType[], string, boolean]>([
    [['artifact.stale', 'task.completed'], 'stale', true],
    [['task.completed', 'agent.started'], 'completed', false],
    [['task.completed', 'gate.failed'], 'blocked', false],
    [['task.paused'], 'awaiting_user', false],
    [['workflow.handoff'], 'demo', false],
    [['agent.started', 'simulation.paused'], 'running', false],
    [['task.failed', 'task.completed'], 'failed', false],
  ])('after %j the stage is %s (stale %s)', (types, status, stale) => {
    const view = stage(types.map((type) => event(type, { stage: 'draft' })), 'draft_writing');
    expect(view).toMatchObject({ status, stale });
  });

  it('stamps the first start, the last completion, and sums positive issue deltas', () => {
    const events = [
      event('artifact.generated', { stage: 'draft', occurredAt: '2026-07-11T08:00:00Z' }),
      event('task.queued', { stage: 'draft', occurredAt: '2026-07-11T08:01:00Z', issueDelta: 2 }),
      event('agent.started', { stage: 'draft', occurredAt: '2026-07-11T08:02:00Z', issueDelta: -5 }),
      event('task.completed', { stage: 'draft', occurredAt: '2026-07-11T08:03:00Z', issueDelta: 1 }),
      event('gate.passed', { stage: 'draft', occurredAt: '2026-07-11T08:04:00Z' }),
    ];
    expect(stage(events, 'draft_writing')).toMatchObject({
      startedAt: '2026-07-11T08:01:00Z',
      completedAt: '2026-07-11T08:04:00Z',
      issueCount: 3,
    });
  });

  it('counts the artifacts of each stage', () => {
    const stages = buildWorkflowStages([], [{ stage: 'draft' }, { stage: 'draft' }, { stage: 'fact_check' }]);
    expect(stages.find((view) => view.stageId === 'draft_writing')?.artifactCount).toBe(2);
    expect(stages.find((view) => view.stageId === 'source_preparation')?.artifactCount).toBe(0);
  });
});

describe('buildProjectOverview', () => {
  it('follows tasks through their events and sums chapters, stale artifacts and deltas', () => {
    const events = [
      event('agent.started', { taskId: 'task-1', stage: 'project_plan', issueDelta: 1 }),
      event('agent.started', { taskId: 'task-2', stage: 'book_outline' }),
      event('task.awaiting_user', { taskId: 'task-2', chargedPointsDelta: 4 }),
      event('task.completed', { taskId: 'task-1', stage: 'project_plan', issueDelta: -2 }),
      event('agent.started', { taskId: 'task-3', stage: 'chapter_plan' }),
    ];
    const overview = buildProjectOverview(
      events,
      [{ targetWords: 1000, currentWords: 300 }, { targetWords: 500, currentWords: 0 }],
      [{ stage: 'draft', stale: true }, { stage: 'draft', stale: false }],
    );
    expect(overview).toEqual({
      projectId: 'project-demo-folioxen',
      name: '墨岚书枢演示项目',
      projectType: 'professional_book',
      currentStage: 'chapter_plan',
      currentWords: 300,
      targetWords: 1500,
      overallProgress: 1 / 12,
      completedTasks: 1,
      runningTasks: 1,
      waitingTasks: 1,
      issueCount: 1,
      staleArtifactCount: 1,
      simulatedChargedPoints: 4,
    });
  });

  it('with no events has not started', () => {
    expect(buildProjectOverview([], [], [])).toMatchObject({ currentStage: '尚未开始', overallProgress: 0 });
  });
});
