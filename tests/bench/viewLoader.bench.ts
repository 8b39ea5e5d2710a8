// The page's own share of one whole view load on a book-scale project: the
// local view loader against a bridge that answers at once, so the figure is
// the loader's mapping alone (no engine, no transport, no drawing). Book:
// 30 chapters, 300 sections, 1 500 artifacts, 20 000 events, 300 sources.
// Prints the median and range over several loads; never fails on time.
// npm run bench -- tests/bench/viewLoader.bench.ts

import { bench, describe } from 'vitest';
import { createFakeBridge } from '../../apps/desktop/tests/fakeBridge.ts';
import { engineAnswers, PROJECT } from '../../apps/desktop/tests/localProjectFixture.ts';
import { loadLocalWorkbenchView } from '../../apps/desktop/src/localViewLoader.ts';

const CHAPTERS = 30;
const SECTIONS_PER_CHAPTER = 10;
const ARTIFACTS = 1_500;
const EVENTS = 20_000;
const SOURCES = 300;
const LOADS = Number(process.env.VIEW_LOADER_BENCH_LOADS ?? 10);
const EVENT_TYPES = ['agent.started', 'artifact.generated', 'gate.passed', 'task.completed'] as const;
const AGENTS = ['plan_agent', 'source_agent', 'write_agent', 'review_agent'] as const;

const chapterId = (index: number) => `chapter-${index + 1}`;
const sectionId = (index: number) => `section-${index + 1}`;
const artifactId = (index: number) => `artifact-${index + 1}`;
const sourceId = (index: number) => `source-${index + 1}`;

function bookAnswers() {
  const sectionCount = CHAPTERS * SECTIONS_PER_CHAPTER;
  const events = Array.from({ length: EVENTS }, (_, index) => ({
    eventId: `event-${String(index).padStart(6, '0')}`,
    projectId: 'p-book',
    agentId: AGENTS[index % AGENTS.length],
    eventType: EVENT_TYPES[index % EVENT_TYPES.length],
    message: `第 ${index} 条事件：完成分节草稿`,
    occurredAt: `2026-07-${String(1 + Math.floor(index / 1000)).padStart(2, '0')}T08:${String(Math.floor(index / 60) % 60).padStart(2, '0')}:${String(index % 60).padStart(2, '0')}Z`,
    taskId: `task-${index % 900}`,
    chapterId: chapterId(index % CHAPTERS),
    sectionId: sectionId(index % sectionCount),
    artifactId: artifactId(index % ARTIFACTS),
    sourceId: index % 7 === 0 ? sourceId(index % SOURCES) : null,
    stage: 'draft',
    completedUnits: index % 10,
    totalUnits: 10,
    issueDelta: 0,
    chargedPointsDelta: 1,
    payload: {},
  }));
  return engineAnswers({
    list_agent_events: () => events,
    list_chapters: () =>
      Array.from({ length: CHAPTERS }, (_, index) => ({
        chapterId: chapterId(index), title: `第${index + 1}章`, targetWords: 8000, currentWords: 4000, status: 'drafting',
      })),
    list_sections: () =>
      Array.from({ length: sectionCount }, (_, index) => ({
        sectionId: sectionId(index), chapterId: chapterId(Math.floor(index / SECTIONS_PER_CHAPTER)),
        heading: `第${index + 1}节`, status: '已完成', artifactId: artifactId(index),
      })),
    list_artifacts: () =>
      Array.from({ length: ARTIFACTS }, (_, index) => ({
        artifactId: artifactId(index), artifactType: 'section_draft', path: `artifacts/${artifactId(index)}.md`,
        currentVersion: 10, sha256: 'f'.repeat(64), stale: index % 50 === 0,
      })),
    get_artifact_dependencies: (payload) => {
      const id = (payload as { artifactId: string }).artifactId;
      const number = Number(id.split('-')[1]);
      return { artifactId: id, sourceIds: [sourceId(number % SOURCES), sourceId((number + 1) % SOURCES)], staleReasons: [] };
    },
  });
}

async function measureLoads(): Promise<void> {
  const bridge = createFakeBridge(bookAnswers());
  const times: number[] = [];
  for (let load = 0; load < LOADS; load += 1) {
    const start = performance.now();
    await loadLocalWorkbenchView(bridge.client, PROJECT);
    times.push(performance.now() - start);
  }
  const sorted = [...times].sort((left, right) => left - right);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  console.log(
    [
      `view loader on a book (${CHAPTERS} chapters, ${CHAPTERS * SECTIONS_PER_CHAPTER} sections, ${ARTIFACTS} artifacts, ${EVENTS} events), ${LOADS} loads:`,
      `  median ${median.toFixed(1)} ms (${sorted[0]!.toFixed(1)}-${sorted.at(-1)!.toFixed(1)}), bridge answering at once`,
    ].join('\n'),
  );
}

describe('view loader', () => {
  bench('map one whole view load of a book-scale project', measureLoads, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
