// The state of the four agents and of the twelve workbench stages, derived from
// the workbench event stream. Agents and stages read the same events through
// different tables: a paused task leaves its agent `waiting` but its stage
// `awaiting_user`; a stale artifact blocks its agent but marks its stage `stale`.

import {
  AGENT_DISPLAY,
  AGENT_ROLES,
  WORKBENCH_STAGE_DEFINITIONS,
  type AgentCardStatus,
  type AgentRole,
  type WorkbenchEventType,
  type WorkbenchStageStatus,
  type WorkflowStage,
} from '@folioxen/contracts';
import { compareText } from './collation.ts';
import { isOneOf, readNumber } from './json.ts';
import type {
  AgentCardView,
  AgentEvent,
  ArtifactView,
  ChapterView,
  ProjectOverviewView,
  WorkflowStageView,
} from './viewTypes.ts';
import { DEMO_PROJECT_ID, DEMO_PROJECT_NAME } from './demo/constants.ts';

declare const inStreamOrder: unique symbol;

/**
 * Events as `normalizeEvents` returns them: no repeated `eventId`, in stream
 * order. The builders below take such a list as it is; their plain forms
 * normalize first.
 */
export type NormalizedEvents = AgentEvent[] & { readonly [inStreamOrder]: true };

/** The events without repeats of an `eventId` (the first one given wins), in stream order. */
export function normalizeEvents(events: readonly AgentEvent[]): NormalizedEvents {
  const seen = new Set<string>();
  const kept: AgentEvent[] = [];
  for (const event of events) {
    if (seen.has(event.eventId)) continue;
    seen.add(event.eventId);
    kept.push(event);
  }
  // A list already in order (the engine's, or one normalized before, as the
  // view's builders each normalize the same events again) is kept as it is:
  // checking costs one comparison per event, sorting many. Array.prototype.sort
  // is stable, so either way the comparison alone decides the order.
  return (isInOrder(kept, compareEvents) ? kept : kept.sort(compareEvents)) as NormalizedEvents;
}

function compareEvents(left: AgentEvent, right: AgentEvent): number {
  return compareText(left.occurredAt, right.occurredAt) || compareText(left.eventId, right.eventId);
}

function isInOrder<Item>(items: readonly Item[], compare: (left: Item, right: Item) => number): boolean {
  for (let index = 1; index < items.length; index += 1) {
    if (compare(items[index - 1]!, items[index]!) > 0) return false;
  }
  return true;
}

/** The agent status an event sets, or undefined when it keeps the current one. */
export function mapEventToAgentStatus(eventType: WorkbenchEventType): AgentCardStatus | undefined {
  switch (eventType) {
    case 'task.created':
    case 'task.queued':
    case 'task.retry_created':
    case 'task.recovered':
    case 'simulation.retry_requested':
    case 'task.resumed':
      return 'queued';
    case 'agent.started':
    case 'source.read':
    case 'artifact.generated':
    case 'artifact.committed':
    case 'gate.started':
    case 'simulation.resumed':
      return 'running';
    case 'task.awaiting_user':
      return 'needs_confirmation';
    case 'task.paused':
    case 'workflow.handoff':
    case 'simulation.paused':
      return 'waiting';
    case 'task.stale':
    case 'gate.failed':
    case 'artifact.stale':
      return 'blocked';
    case 'task.failed':
    case 'task.cancelled':
      return 'failed';
    case 'task.completed':
    case 'gate.passed':
      return 'completed';
    case 'issue.found':
    case 'wallet.simulated_charged_points':
    case 'simulation.cleared':
      return undefined;
    default:
      return ignoreUnknown(eventType);
  }
}

/** The stage status an event sets, or undefined when it keeps the current one. */
export function mapEventToStageStatus(eventType: WorkbenchEventType): WorkbenchStageStatus | undefined {
  switch (eventType) {
    case 'task.created':
    case 'task.queued':
    case 'task.retry_created':
    case 'task.recovered':
    case 'task.resumed':
      return 'queued';
    case 'agent.started':
    case 'source.read':
    case 'artifact.generated':
    case 'artifact.committed':
    case 'gate.started':
      return 'running';
    case 'task.awaiting_user':
    case 'task.paused':
      return 'awaiting_user';
    case 'task.stale':
    case 'gate.failed':
      return 'blocked';
    case 'task.failed':
    case 'task.cancelled':
      return 'failed';
    case 'artifact.stale':
      return 'stale';
    case 'task.completed':
    case 'gate.passed':
      return 'completed';
    case 'workflow.handoff':
      return 'demo';
    case 'issue.found':
    case 'wallet.simulated_charged_points':
    case 'simulation.paused':
    case 'simulation.resumed':
    case 'simulation.retry_requested':
    case 'simulation.cleared':
      return undefined;
    default:
      return ignoreUnknown(eventType);
  }
}

/** Higher wins: a stage's status only rises. */
export const STAGE_STATUS_PRIORITY: Readonly<Record<WorkbenchStageStatus, number>> = {
  not_started: 0,
  waiting_dependency: 1,
  demo: 2,
  queued: 3,
  running: 4,
  awaiting_user: 5,
  completed: 6,
  blocked: 7,
  failed: 8,
  stale: 9,
};

const STARTING_EVENTS: readonly WorkbenchEventType[] = ['task.created', 'task.queued', 'agent.started'];
const COMPLETING_EVENTS: readonly WorkbenchEventType[] = ['task.completed', 'gate.passed'];

/** Four cards, in the order of `AGENT_ROLES`; fields never set stay absent. */
export function aggregateAgentCards(events: readonly AgentEvent[]): AgentCardView[] {
  return aggregateNormalizedAgentCards(normalizeEvents(events));
}

/** `aggregateAgentCards` of events normalized already. */
export function aggregateNormalizedAgentCards(events: NormalizedEvents): AgentCardView[] {
  const cards = new Map<AgentRole, AgentCardView>();
  const sources = new Map<AgentRole, Set<string>>();
  for (const role of AGENT_ROLES) {
    cards.set(role, {
      agentId: role,
      displayName: AGENT_DISPLAY[role].displayName,
      roleDescription: AGENT_DISPLAY[role].roleDescription,
      status: 'idle',
      issueCount: 0,
      simulatedChargedPoints: 0,
      updatedAt: '',
    });
    sources.set(role, new Set());
  }

  for (const event of events) {
    if (!isOneOf(AGENT_ROLES, event.agentId)) continue;
    const card = cards.get(event.agentId)!;
    const status = mapEventToAgentStatus(event.eventType);
    if (status !== undefined) card.status = status;
    if (event.taskId) card.currentTask = event.taskId;
    if (event.chapterId) card.currentChapter = event.chapterId;
    if (event.sectionId) card.currentSection = event.sectionId;
    if (event.artifactId) card.latestArtifact = event.artifactId;
    const completedUnits = readNumber(event.completedUnits);
    if (completedUnits !== undefined) card.completedUnits = completedUnits;
    const totalUnits = readNumber(event.totalUnits);
    if (totalUnits !== undefined) card.totalUnits = totalUnits;
    if (event.sourceId) {
      const seen = sources.get(event.agentId)!;
      seen.add(event.sourceId);
      card.sourceCount = seen.size;
    }
    // Counters clamp at every step: -3 on 1 gives 0, and a following +2 gives 2.
    const issueDelta = readNumber(event.issueDelta);
    if (issueDelta !== undefined) card.issueCount = Math.max(0, card.issueCount + issueDelta);
    const pointsDelta = readNumber(event.chargedPointsDelta);
    if (pointsDelta !== undefined) {
      card.simulatedChargedPoints = Math.max(0, card.simulatedChargedPoints + pointsDelta);
    }
    const nextAgentId = event.payload?.['nextAgentId'];
    if (event.eventType === 'workflow.handoff' && typeof nextAgentId === 'string') {
      card.nextHandoffAgent = nextAgentId;
    }
    card.updatedAt = event.occurredAt;
  }
  return AGENT_ROLES.map((role) => cards.get(role)!);
}

/** The workflow stage an event counts for: `fact_check` counts as `source`. */
function countedStage(stage: WorkflowStage): WorkflowStage {
  return stage === 'fact_check' ? 'source' : stage;
}

/** Twelve stages, in the order of `WORKBENCH_STAGE_DEFINITIONS`. */
export function buildWorkflowStages(
  events: readonly AgentEvent[],
  artifacts: readonly Pick<ArtifactView, 'stage'>[],
): WorkflowStageView[] {
  return buildNormalizedWorkflowStages(normalizeEvents(events), artifacts);
}

/** `buildWorkflowStages` of events normalized already. */
export function buildNormalizedWorkflowStages(
  events: NormalizedEvents,
  artifacts: readonly Pick<ArtifactView, 'stage'>[],
): WorkflowStageView[] {
  const stages = WORKBENCH_STAGE_DEFINITIONS.map(
    (definition): WorkflowStageView => ({
      stageId: definition.stageId,
      displayName: definition.displayName,
      workflowStage: definition.workflowStage,
      ownerAgent: definition.ownerAgent,
      dependencyStageIds: [...definition.dependencyStageIds],
      ownerAgentName: AGENT_DISPLAY[definition.ownerAgent].displayName,
      status: 'not_started',
      artifactCount: artifacts.filter((artifact) => artifact.stage === definition.workflowStage).length,
      issueCount: 0,
      stale: false,
    }),
  );

  for (const event of events) {
    if (event.stage === undefined) continue;
    const key = countedStage(event.stage);
    // `word_delivery` (and any unknown key) has no workbench stage.
    const stage = stages.find((candidate) => candidate.workflowStage === key);
    if (stage === undefined) continue;
    if (stage.startedAt === undefined && STARTING_EVENTS.includes(event.eventType)) {
      stage.startedAt = event.occurredAt;
    }
    if (COMPLETING_EVENTS.includes(event.eventType)) stage.completedAt = event.occurredAt;
    stage.issueCount += Math.max(0, readNumber(event.issueDelta) ?? 0);
    const status = mapEventToStageStatus(event.eventType);
    if (status !== undefined && STAGE_STATUS_PRIORITY[status] >= STAGE_STATUS_PRIORITY[stage.status]) {
      stage.status = status;
      if (status === 'stale') stage.stale = true;
    }
  }

  for (const stage of stages) {
    if (stage.status === 'not_started' && stage.dependencyStageIds.length > 0) {
      stage.status = 'waiting_dependency';
    }
  }
  return stages;
}

/** The overview figures of the demo project, from its events, chapters and artifacts. */
export function buildProjectOverview(
  events: readonly AgentEvent[],
  chapters: readonly Pick<ChapterView, 'targetWords' | 'currentWords'>[],
  artifacts: readonly Pick<ArtifactView, 'stage' | 'stale'>[],
): ProjectOverviewView {
  const completed = new Set<string>();
  const running = new Set<string>();
  const waiting = new Set<string>();
  let currentStage = '尚未开始';
  let issueCount = 0;
  let simulatedChargedPoints = 0;

  for (const event of normalizeEvents(events)) {
    if (event.stage !== undefined) currentStage = event.stage;
    const taskId = event.taskId;
    if (taskId) {
      if (event.eventType === 'task.completed') {
        completed.add(taskId);
        running.delete(taskId);
        waiting.delete(taskId);
      } else if (event.eventType === 'agent.started') {
        running.add(taskId);
      } else if (event.eventType === 'task.awaiting_user') {
        waiting.add(taskId);
        running.delete(taskId);
      }
    }
    issueCount += Math.max(0, readNumber(event.issueDelta) ?? 0);
    simulatedChargedPoints += Math.max(0, readNumber(event.chargedPointsDelta) ?? 0);
  }

  const stages = buildWorkflowStages(events, artifacts);
  const completedStages = stages.filter((stage) => stage.status === 'completed').length;
  return {
    projectId: DEMO_PROJECT_ID,
    name: DEMO_PROJECT_NAME,
    projectType: 'professional_book',
    currentStage,
    currentWords: chapters.reduce((sum, chapter) => sum + chapter.currentWords, 0),
    targetWords: chapters.reduce((sum, chapter) => sum + chapter.targetWords, 0),
    overallProgress: stages.length === 0 ? 0 : completedStages / stages.length,
    completedTasks: completed.size,
    runningTasks: running.size,
    waitingTasks: waiting.size,
    issueCount,
    staleArtifactCount: artifacts.filter((artifact) => artifact.stale).length,
    simulatedChargedPoints,
  };
}

/**
 * Compile-time check that every event type is handled; an unknown type that
 * slips past the normalisers at run time changes nothing.
 */
function ignoreUnknown(_eventType: never): undefined {
  return undefined;
}
