// Figures for the page model's heaviest pure functions at book scale:
// npm run bench
import { bench, describe } from 'vitest';
import type { AgentRole, WorkbenchEventType, WorkflowStage } from '@folioxen/contracts';
import { AGENT_ROLES, STAGES, WORKBENCH_EVENT_TYPES } from '@folioxen/contracts';
import type { AgentEvent } from '../src/index.ts';
import { aggregateAgentCards, buildWorkflowStages, countEditorWords, diffMarkdownLines } from '../src/index.ts';

function chapterText(lines: number, seed: number): string {
  const rows: string[] = [];
  for (let index = 0; index < lines; index += 1) {
    rows.push(index % 97 === seed % 97 ? `第${index}段已修订 revised-${seed}` : `第${index}段：史料与论证 paragraph ${index} well-known`);
  }
  return rows.join('\n');
}

function events(count: number): AgentEvent[] {
  return Array.from({ length: count }, (_, index) => ({
    eventId: `evt-${index.toString(16).padStart(8, '0')}`,
    projectId: 'project-bench',
    taskId: `task-${index % 200}`,
    agentId: AGENT_ROLES[index % 4] as AgentRole,
    eventType: WORKBENCH_EVENT_TYPES[index % WORKBENCH_EVENT_TYPES.length] as WorkbenchEventType,
    stage: STAGES[index % STAGES.length] as WorkflowStage,
    sourceId: `src-${index % 50}`,
    message: 'bench',
    issueDelta: (index % 3) - 1,
    occurredAt: `2026-07-11T08:${String(Math.floor(index / 60) % 60).padStart(2, '0')}:${String(index % 60).padStart(2, '0')}Z`,
  }));
}

const previous2k = chapterText(2000, 1);
const next2k = chapterText(2000, 2);
const streamOf10k = events(10_000);

describe('line diff', () => {
  bench('2,000-line chapter, about 2% of lines changed', () => {
    diffMarkdownLines(previous2k, next2k);
  });
});

describe('event stream', () => {
  bench('agent cards over 10,000 events', () => {
    aggregateAgentCards(streamOf10k);
  });
  bench('workflow stages over 10,000 events', () => {
    buildWorkflowStages(streamOf10k, []);
  });
});

describe('word count', () => {
  bench('2,000-line chapter', () => {
    countEditorWords(next2k);
  });
});
