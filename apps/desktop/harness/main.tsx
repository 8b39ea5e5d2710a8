// Development and browser-test entry: draws the workbench from a demo
// scenario (`?scenario=normal|gate_failed|stale|empty`) with an action table
// that records every call and lists it below the page. Built only by the
// harness config, never into the shipped page. `?actions=none` draws the page
// with an empty action table; `?draftChars=N` gives the editor a draft of N
// characters, for the typing benchmark; `?diffLines=N` gives the editor a
// version diff of N lines, mostly unchanged with an edit every few lines, the
// shape of a book's second version; `?events=N`, `?artifacts=N` and
// `?sources=N` give the view N events, N artifacts and N sources (in the
// privacy and coverage workspaces), made from its first ones; `?emptyWorkspace=field` replaces that
// workspace of the view by an empty record, the shape of a malformed answer;
// `?engineTexts` gives every id, hash and path, the section titles, source
// titles and search snippets the length they have in a real project, for the
// layout checks.
// Buttons below the page replace the view as a load would: "reload view"
// brings a fresh copy of the same record, "next editor version" a record
// whose editor has a new version, "add at head" and "remove at head" a
// record with an artifact and a source added before the first ones, or the
// first ones gone (artifacts are listed by path, so a new one may come
// first), "another project" the same record as another project's.

import {
  buildEmptyWorkbenchView,
  buildWorkbenchView,
  summarizeArtifactDiff,
  type DiffLine,
  type WorkbenchActions,
  type WorkbenchView,
} from '@folioxen/application';
import { WorkbenchApp } from '@folioxen/ui';
import '@folioxen/ui/styles.css';
import { StrictMode, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';

const SCENARIOS = ['normal', 'gate_failed', 'stale', 'empty'] as const;
type HarnessScenario = (typeof SCENARIOS)[number];

function scenarioOf(search: string): HarnessScenario {
  const requested = new URLSearchParams(search).get('scenario');
  return SCENARIOS.find((scenario) => scenario === requested) ?? 'normal';
}

function viewOf(scenario: HarnessScenario): WorkbenchView {
  return scenario === 'empty' ? buildEmptyWorkbenchView() : buildWorkbenchView(scenario);
}

/** A Markdown draft of `length` characters: headed paragraphs of mixed CJK and Latin text. */
function longDraft(length: number): string {
  const paragraph = '## 第一节 史料\n\n本章讨论地方档案与口述史料的互证方法，the state-of-the-art survey of archives.\n\n';
  return paragraph.repeat(Math.ceil(length / paragraph.length)).slice(0, length);
}

function withEmptyWorkspace(view: WorkbenchView, search: string): WorkbenchView {
  const field = new URLSearchParams(search).get('emptyWorkspace');
  return field === null ? view : ({ ...view, [field]: {} } as WorkbenchView);
}

function withDraft(view: WorkbenchView, search: string): WorkbenchView {
  const length = Number(new URLSearchParams(search).get('draftChars'));
  if (!view.editor || !Number.isInteger(length) || length <= 0) return view;
  return { ...view, editor: { ...view.editor, currentText: longDraft(length) } };
}

/** A book's paragraph, one line of its text that wraps over several lines of the diff. */
const PARAGRAPH = '地方档案与口述史料的互证，须先核对年代、人物与地名，再比较叙述的详略与立场；the survey of archives weighs each account. '.repeat(3);

/**
 * A diff of `count` lines read off `text`'s lines (repeated as needed), every
 * fifth a paragraph long enough to wrap: every seventh line was rewritten
 * (the old line removed, the new one added) and every thirteenth is new; the
 * rest are unchanged.
 */
function longDiff(text: string, count: number): DiffLine[] {
  const lines = text.split('\n');
  const diff: DiffLine[] = [];
  let oldLineNo = 0;
  let newLineNo = 0;
  for (let index = 0; diff.length < count; index += 1) {
    const line = lines[index % lines.length]!;
    const content = index % 5 === 4 ? `${line}${PARAGRAPH}` : line;
    if (index % 7 === 6) {
      diff.push({ kind: 'removed', content: `${content}（旧稿）`, oldLineNo: (oldLineNo += 1) });
      if (diff.length < count) diff.push({ kind: 'added', content, newLineNo: (newLineNo += 1) });
    } else if (index % 13 === 12) {
      diff.push({ kind: 'added', content, newLineNo: (newLineNo += 1) });
    } else {
      diff.push({ kind: 'unchanged', content, oldLineNo: (oldLineNo += 1), newLineNo: (newLineNo += 1) });
    }
  }
  return diff;
}

function withLongDiff(view: WorkbenchView, search: string): WorkbenchView {
  const count = Number(new URLSearchParams(search).get('diffLines'));
  if (!view.editor || !Number.isInteger(count) || count <= 0) return view;
  const diff = longDiff(view.editor.currentText, count);
  return { ...view, editor: { ...view.editor, diff, diffSummary: summarizeArtifactDiff(diff) } };
}

/** `count` copies of the first of `items`, each renamed by `rename` with its number. */
function repeated<Item>(items: readonly Item[], count: number, rename: (item: Item, number: number) => Item): Item[] {
  const first = items[0];
  if (first === undefined) return [];
  return Array.from({ length: count }, (_, index) => rename(first, index + 1));
}

function withLongLists(view: WorkbenchView, search: string): WorkbenchView {
  const parameters = new URLSearchParams(search);
  const eventCount = Number(parameters.get('events'));
  const artifactCount = Number(parameters.get('artifacts'));
  const changed = { ...view };
  if (Number.isInteger(eventCount) && eventCount > 0) {
    changed.events = repeated(view.events, eventCount, (event, number) => ({
      ...event,
      eventId: `long-event-${number}`,
      message: `第 ${number} 条事件`,
    }));
  }
  if (Number.isInteger(artifactCount) && artifactCount > 0) {
    changed.artifacts = repeated(view.artifacts, artifactCount, (artifact, number) => ({
      ...artifact,
      artifactId: `long-artifact-${number}`,
      name: `artifact-${number}.md`,
    }));
  }
  // A book's outline: chapters of ten sections each.
  const chapterCount = Number(parameters.get('chapters'));
  if (Number.isInteger(chapterCount) && chapterCount > 0) {
    changed.chapters = repeated(view.chapters, chapterCount, (chapter, number) => ({
      ...chapter,
      chapterId: `long-chapter-${number}`,
      title: `第 ${number} 章`,
      sections: repeated(chapter.sections, 10, (section, sectionNumber) => ({
        ...section,
        sectionId: `long-section-${number}-${sectionNumber}`,
        title: `${number}.${sectionNumber} 分节`,
      })),
    }));
  }
  const sourceCount = Number(parameters.get('sources'));
  if (Number.isInteger(sourceCount) && sourceCount > 0) {
    if (view.privacy !== undefined) {
      const sources = repeated(view.privacy.sources, sourceCount, (source, number) => ({
        ...source,
        sourceId: `long-source-${number}`,
        title: `资料 ${number}`,
      }));
      changed.privacy = { ...view.privacy, sources };
    }
    if (view.sourceCoverage !== undefined) {
      const sources = repeated(view.sourceCoverage.sources, sourceCount, (source, number) => ({
        ...source,
        sourceId: `long-source-${number}`,
        title: `资料 ${number}`,
      }));
      changed.sourceCoverage = { ...view.sourceCoverage, sources };
    }
  }
  return changed;
}

/** A text of `length` hexadecimal digits that differs for each `seed`, the shape of the engine's hashes. */
function hexOf(seed: number, length: number): string {
  let digits = '';
  for (let index = 0; digits.length < length; index += 1) digits += ((seed * 2654435761 + index * 40503) >>> 0).toString(16).padStart(8, '0');
  return digits.slice(0, length);
}

/** An id in the engine's UUID form. */
function uuidOf(seed: number): string {
  const hex = hexOf(seed, 32);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-a${hex.slice(17, 20)}-${hex.slice(20)}`;
}

/** A seed for `hexOf` that is the same for the same text. */
function seedOf(text: string): number {
  let seed = 7;
  for (const character of text) seed = (Math.imul(seed, 31) + character.codePointAt(0)!) >>> 0;
  return seed;
}

/** Fields whose values are words of a fixed vocabulary, looked up by the panels: never lengthened. */
const VOCABULARY_IDS = new Set([
  'actionId', 'adviceId', 'agentId', 'annotationId', 'blockId', 'blockerId', 'checkId', 'dependencyStageIds',
  'gateId', 'linkId', 'nextAgentId', 'prerequisiteId', 'reportId', 'stageId',
]);

/** The length an engine gives a workspace field's text, by the field's name; other fields keep theirs. */
function engineLength(key: string, value: string): string {
  if (/sha256$|^textHash$/i.test(key)) return hexOf(seedOf(value), 64);
  if (/(Id|Ids|^currentTask|^latestArtifact)$/.test(key) && !VOCABULARY_IDS.has(key)) {
    // A kind prefix ("agent_event:…", "ledger:…") stays: the panels show it.
    const prefix = /^[a-z_]+:/.exec(value)?.[0] ?? '';
    return `${prefix}${uuidOf(seedOf(value))}`;
  }
  const cut = value.lastIndexOf('/');
  if (/(Path|^path|^outputDirectory|^releaseArchive)$/.test(key) && key !== 'endpointPath' && cut >= 0) {
    // A folder named by an id, as the engine files artifacts, sources and packages.
    return `${value.slice(0, cut + 1)}${uuidOf(seedOf(value))}/${value.slice(cut + 1)}`;
  }
  if (key === 'sourceTitle') return `${value}（2019—2025 年度地方档案汇编扫描版）`;
  if (key === 'snippet') return `${value}${'其后论述政策周期、地方档案与口述史料之间的互证关系，the state-of-the-art survey of archives。'.repeat(2)}`;
  return value;
}

/** Every string of `value` at the length the engine gives it, one field at a time. */
function lengthened<Value>(value: Value, key = ''): Value {
  if (typeof value === 'string') return engineLength(key, value) as Value;
  if (Array.isArray(value)) return value.map((item) => lengthened(item, key)) as Value;
  if (value === null || typeof value !== 'object') return value;
  const record = value as Record<string, unknown>;
  const entries = Object.entries(record).map(([field, item]) =>
    // A source's title is the imported document's name, often a long one.
    field === 'title' && 'sourceId' in record ? [field, engineLength('sourceTitle', String(item))] : [field, lengthened(item, field)],
  );
  return Object.fromEntries(entries) as Value;
}

function withEngineTexts(view: WorkbenchView, search: string): WorkbenchView {
  if (!new URLSearchParams(search).has('engineTexts')) return view;
  return withEngineSections(lengthened(view));
}

/** Section titles, and the ids, hashes and paths of the crowded rows, as the first checks measured them. */
function withEngineSections(view: WorkbenchView): WorkbenchView {
  const packageId = uuidOf(99);
  return {
    ...view,
    chapters: view.chapters.map((chapter) => ({
      ...chapter,
      sections: chapter.sections.map((section, index) => ({
        ...section,
        title: `${section.title}与地方档案的长期比较`,
        ...(section.artifactId !== undefined && { artifactId: uuidOf(index + 1) }),
      })),
    })),
    artifacts: view.artifacts.map((artifact, index) => ({
      ...artifact,
      sha256: hexOf(index + 10, 64),
      path: `artifacts/chapter-1/${uuidOf(index + 10)}/${artifact.name}`,
    })),
    ...(view.delivery && {
      delivery: {
        ...view.delivery,
        files: view.delivery.files.map((file) => ({ ...file, path: `exports/${packageId}/${file.path.split('/').at(-1)}` })),
        latestPackagePath: `exports/${packageId}/folioxen-delivery-${packageId}.zip`,
      },
    }),
    ...(view.taskArtifactSubmission && {
      taskArtifactSubmission: {
        ...view.taskArtifactSubmission,
        items: view.taskArtifactSubmission.items.map((item, index) => {
          const taskId = uuidOf(index + 50);
          return { ...item, taskId, suggestedRelativePath: `artifacts/tasks/${taskId}.md` };
        }),
      },
    }),
  };
}

/** The view as the next version of the editor's artifact would bring it. */
function withNextEditorVersion(view: WorkbenchView): WorkbenchView {
  if (!view.editor) return view;
  const versionNo = view.editor.currentVersionNo + 1;
  const currentText = `# 第 ${versionNo} 版\n\n新版本的正文 arrives here.`;
  return { ...view, editor: { ...view.editor, currentText, currentVersionNo: versionNo, baseVersionNo: versionNo } };
}

/** The view with a copy of the first artifact and the first source put before them, or without the first ones. */
function withHeadEntries(view: WorkbenchView, change: 'add' | 'remove'): WorkbenchView {
  const atHead = <Item,>(items: readonly Item[], copy: (item: Item, number: number) => Item): Item[] => {
    if (change === 'remove') return items.slice(1);
    return items[0] === undefined ? [...items] : [copy(items[0], items.length), ...items];
  };
  const source = <Source extends { sourceId: string }>(first: Source, number: number): Source => ({
    ...first,
    sourceId: `head-source-${number}`,
  });
  return {
    ...view,
    artifacts: atHead(view.artifacts, (first, number) => ({ ...first, artifactId: `head-artifact-${number}`, name: `0-head-${number}.md` })),
    ...(view.privacy && { privacy: { ...view.privacy, sources: atHead(view.privacy.sources, source) } }),
    ...(view.sourceCoverage && { sourceCoverage: { ...view.sourceCoverage, sources: atHead(view.sourceCoverage.sources, source) } }),
  };
}

/** The same view as another project's, as opening one with the same records would bring it. */
function asAnotherProject(view: WorkbenchView): WorkbenchView {
  return { ...view, overview: { ...view.overview, projectId: `${view.overview.projectId}-other` } };
}

interface RecordedCall {
  name: string;
  args: unknown[];
}

/** Every property is a callback that records its name and arguments. */
function recordingActions(record: (call: RecordedCall) => void): WorkbenchActions {
  return new Proxy({} as WorkbenchActions, {
    get: (_target, name) =>
      typeof name === 'string' ? (...args: unknown[]) => record({ name, args }) : undefined,
  });
}

const NO_ACTIONS: WorkbenchActions = {};

function Harness({ scenario, search }: { scenario: HarnessScenario; search: string }) {
  const [view, setView] = useState(() =>
    withEngineTexts(
      withLongLists(withEmptyWorkspace(withLongDiff(withDraft(viewOf(scenario), search), search), search), search),
      search,
    ),
  );
  const [calls, setCalls] = useState<RecordedCall[]>([]);
  const actions = useMemo(
    () =>
      new URLSearchParams(search).get('actions') === 'none'
        ? NO_ACTIONS
        : recordingActions((call) => setCalls((previous) => [...previous, call])),
    [search],
  );
  return (
    <>
      <WorkbenchApp view={view} actions={actions} />
      <section className="panel" aria-label="recorded actions">
        <h2>recorded actions</h2>
        <button type="button" onClick={() => setView((current) => structuredClone(current))}>
          reload view
        </button>
        <button type="button" onClick={() => setView(withNextEditorVersion)}>
          next editor version
        </button>
        <button type="button" onClick={() => setView((current) => withHeadEntries(current, 'add'))}>
          add at head
        </button>
        <button type="button" onClick={() => setView((current) => withHeadEntries(current, 'remove'))}>
          remove at head
        </button>
        <button type="button" onClick={() => setView(asAnotherProject)}>
          another project
        </button>
        <table>
          <tbody>
            {calls.map((call, index) => (
              <tr key={index} data-action={call.name}>
                <td>{call.name}</td>
                <td data-args>{JSON.stringify(call.args)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </>
  );
}

const container = document.getElementById('root');
if (container === null) throw new Error('the harness document has no #root element');
createRoot(container).render(
  <StrictMode>
    <Harness scenario={scenarioOf(window.location.search)} search={window.location.search} />
  </StrictMode>,
);
