/// <reference lib="dom" />
// Typing into the editor of the page as it ships, over the real engine, in
// headless Chromium. The page is built by the desktop build's own
// configuration in production mode (what `npm run build` writes to
// apps/desktop/dist and the program embeds) into a scratch folder, served
// from 127.0.0.1, with a host bridge installed before its script runs: it
// hands every engine command to a real `folioxen-local-command --lines`
// process, answers the recent list with the bench's project (so the page
// opens it in native mode, as the program does) and refuses the two release
// reports with the host's texts for reports not yet generated. The project
// is a book (30 chapters, 1 500 artifacts, 20 000 events, 300 sources) whose
// editor draft, the artifact of its first section, is written through the
// engine's guarded save twice, an earlier wording and then the draft itself,
// so the editor shows a draft of 20 000 or 200 000 characters with the whole
// line diff from the version before beside it.
//
// Each keystroke is one real editing command (the input events a key
// raises), timed until the frame that shows it has been painted: from the
// insertion to a message-channel task queued from the next animation-frame
// callback. The callback runs at the start of the frame, before its style,
// layout and paint; a task queued from it runs only once that rendering task
// has ended, so it sees the keystroke's own frame painted on the main thread
// (raster and display happen on other threads). A zero-delay timer would be
// clamped to 4 ms this deep in nested timers. Chromium runs with its frame
// rate unlimited, so a frame starts as soon as one is asked for and a figure
// is the work of the keystroke, not the wait for the next 60 Hz tick.
//
// The editor is typed into in interleaved rounds with a bare text area of
// the same box and font holding the same draft on an empty page (editor,
// bare, bare, editor, ...), so that a busy machine weighs on both sides of a
// round alike; a round's figure is its median per keystroke, the ratio the
// median over the rounds of editor / bare. Then the longest main-thread task
// of each, while typing without a break and at a typing pause (keystrokes
// 300 ms apart, so the editor takes its copy of the text after each one). A
// long-task observer reports nothing under 50 ms, and the goal is a figure
// under 50 ms, so the figure comes from a Chromium trace instead: the
// renderer's top-level tasks (ThreadControllerImpl::RunTask, category
// "toplevel") on the thread that set the page's own marks
// (console.timeStamp, whose trace event carries the process and thread of
// the page's main thread), among those overlapping the span between the
// marks. Tracing is off while the rounds are timed. Benches print figures;
// this one never fails on time.
//
// npm run bench -- tests/bench/editorTyping.bench.ts
// (goals: editor / bare at most 1.5 at 20 000 characters, 1.3 at 200 000;
// the longest task under 50 ms at 200 000)
// EDITOR_BENCH_ROUNDS=n rounds per size (default 7);
// EDITOR_BENCH_KEYSTROKES_SCALE=f types f times the keystrokes per round;
// EDITOR_BENCH_TRACES=n traced passes per case for the longest task (default 3).
// Needs a built engine (build/release, or the folder in FOLIOXEN_BUILD).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { countEditorDraftWords } from '../../packages/ui/src/editorText.ts';
import { formatGrouped } from '../../packages/ui/src/format.ts';
import { launchChromium, serveFolder, type FolderServer } from '../support/browser.ts';
import { makeBookProject, missingEngine, startEngineProcess, type EngineProcess } from '../support/engine.ts';
import { bridgeToEngine } from '../support/engineBridge.ts';
import { buildForProduction } from '../support/productionBuild.ts';
import { BROWSER_TEST_TIMEOUT_MS, CONDITION_TIMEOUT_MS } from '../support/timeouts.ts';

const root = join(import.meta.dirname, '../..');

// A keystroke in the longer draft costs the browser ten times as much, so it
// takes fewer of them to reach a stable median.
const SIZES = [
  { characters: 20_000, goal: 1.5, keystrokes: 100 },
  { characters: 200_000, goal: 1.3, keystrokes: 40 },
] as const;
const LONGEST_TASK_GOAL = { characters: 200_000, milliseconds: 50 } as const;
const ROUNDS = Number(process.env.EDITOR_BENCH_ROUNDS ?? 7);
const KEYSTROKES_SCALE = Number(process.env.EDITOR_BENCH_KEYSTROKES_SCALE ?? 1);
const TRACES = Number(process.env.EDITOR_BENCH_TRACES ?? 3);
const WARM_UP_KEYSTROKES = 20;
/** Keystrokes of one traced pass at a typing pause, each this far from the next. */
const PAUSED_KEYSTROKES = 6;
const PAUSE_MS = 300;
const TYPED = 'abc 史料 互证，';
const EDITOR_AREA = 'textarea[aria-label="本地稿件编辑区"]';
const BARE_AREA = 'textarea';
const VIEWPORT = { width: 1280, height: 900 };
/** Frames start when asked for, not on a 60 Hz tick (see the header). */
const UNLIMITED_FRAMES = ['--disable-frame-rate-limit', '--disable-gpu-vsync'];
const TRACE_CATEGORIES = ['toplevel', 'devtools.timeline'];
/** The name under which the page reaches the engine process. */
const ENGINE_BINDING = 'folioxenBenchEngine';
/** What the host answers when the release reports have not been generated. */
const MISSING_REPORTS = {
  folioxen_read_release_readiness: '尚未生成发布前质量总控报告。请先运行 npm run release:readiness。',
  folioxen_read_launch_handoff: '尚未生成生产发布交接包。请先运行 npm run release:handoff。',
};

/**
 * The draft of `length` characters: the workbench harness's draft, a heading
 * and a paragraph over and over, so that figures compare with the harness's.
 * Its earlier wording words every hundredth paragraph differently, so the diff
 * between the two versions mixes changed lines into the unchanged ones.
 */
function draftOf(length: number, wording: 'earlier' | 'saved'): string {
  const paragraph = '## 第一节 史料\n\n本章讨论地方档案与口述史料的互证方法，the state-of-the-art survey of archives.\n\n';
  const reworded = '## 第一节 史料\n\n本章比较地方档案与口述史料的出入，a first survey of the archives.\n\n';
  const paragraphs = Math.ceil(length / paragraph.length);
  const text = Array.from({ length: paragraphs }, (_, index) =>
    wording === 'earlier' && index % 100 === 99 ? reworded : paragraph,
  ).join('');
  return text.slice(0, length);
}

/** The characters `count` keystrokes type after `typedBefore` earlier ones. */
function typedText(typedBefore: number, count: number): string {
  let text = '';
  for (let index = typedBefore; index < typedBefore + count; index += 1) text += TYPED[index % TYPED.length];
  return text;
}

interface EditorDocument {
  currentVersionNo: number;
}

interface SectionRecord {
  artifactId?: string | null;
}

/**
 * Makes the draft of the editor's artifact `characters` long at a saved
 * second version: the earlier wording and then the draft, each through the
 * engine's guarded save on the version before it. The editor opens the
 * first section that names an artifact and shows the diff of its last two
 * versions; gives the number of lines of that diff.
 */
async function saveDraft(engine: EngineProcess, projectPath: string, characters: number): Promise<number> {
  const sections = await engine.ask<SectionRecord[]>({ command: 'list_sections', projectPath });
  const artifactId = sections.find((section) => typeof section.artifactId === 'string')?.artifactId;
  if (artifactId == null) throw new Error('the bench project has no section with an artifact');
  let { currentVersionNo } = await engine.ask<EditorDocument>({
    command: 'get_editor_document',
    projectPath,
    payload: { artifactId },
  });
  for (const wording of ['earlier', 'saved'] as const) {
    const saved = await engine.ask<{ versionNo: number }>({
      command: 'save_editor_draft',
      projectPath,
      payload: { artifactId, baseVersionNo: currentVersionNo, contents: draftOf(characters, wording) },
    });
    if (saved.versionNo !== currentVersionNo + 1) {
      throw new Error(`saving the draft gave version ${saved.versionNo} after ${currentVersionNo}`);
    }
    currentVersionNo = saved.versionNo;
  }
  const diff = await engine.ask<unknown[]>({
    command: 'diff_artifact_versions',
    projectPath,
    payload: { artifactId, fromVersionNo: currentVersionNo - 1, toVersionNo: currentVersionNo },
  });
  // Every line of the draft is a line of the diff, changed or not.
  const draftLines = draftOf(characters, 'saved').split('\n').length;
  if (diff.length < draftLines) throw new Error(`the diff of the draft's versions has ${diff.length} lines, not ${draftLines}`);
  return diff.length;
}

interface Shipped {
  browser: Browser;
  server: FolderServer;
  engine: EngineProcess;
  projectPath: string;
}

/**
 * The shipped page on the bench project, once its view has loaded with the
 * draft in the editor. A load that fails, or never opens the project, stops
 * the bench with the notice line's text.
 */
async function openEditorPage({ browser, server, engine, projectPath }: Shipped, characters: number): Promise<Page> {
  const context = await browser.newContext({ viewport: VIEWPORT });
  context.setDefaultTimeout(CONDITION_TIMEOUT_MS);
  // The pickers, the reveal and the recent-list record are refused: the bench never presses their buttons.
  const missingReports = Object.fromEntries(Object.entries(MISSING_REPORTS).map(([name, text]) => [name, { reject: text }]));
  await bridgeToEngine(context, engine, { binding: ENGINE_BINDING, recent: [projectPath], native: missingReports });
  const page = await context.newPage();
  await page.goto(server.baseUrl);
  const loaded = `已从本地项目重建工作台：${projectPath}。`;
  const notice = () => page.locator('.notice-bar').textContent();
  await page
    .waitForFunction(
      (loaded) => {
        const text = document.querySelector('.notice-bar')?.textContent ?? '';
        return text === loaded || text.startsWith('本地项目读取失败');
      },
      loaded,
      { timeout: BROWSER_TEST_TIMEOUT_MS },
    )
    .catch(() => undefined);
  if ((await notice()) !== loaded) throw new Error(`the shipped page did not load the bench project: ${await notice()}`);
  const shown = () => page.$eval(EDITOR_AREA, (area) => (area as HTMLTextAreaElement).value.length).catch(() => 0);
  await page
    .waitForFunction(
      ({ selector, characters }) => (document.querySelector(selector) as HTMLTextAreaElement | null)?.value.length === characters,
      { selector: EDITOR_AREA, characters },
    )
    .catch(() => undefined);
  if ((await shown()) !== characters) {
    throw new Error(`the editor shows ${await shown()} characters, not the ${characters} of the draft`);
  }
  return page;
}

/** A page holding only a text area with the editor's box and font, holding `draft`. */
async function openBarePage(browser: Browser, editor: Page, draft: string): Promise<Page> {
  const box = await editor.$eval(EDITOR_AREA, (area) => {
    const style = getComputedStyle(area);
    return [
      'width', 'height', 'padding', 'border', 'font-family', 'font-size', 'font-weight', 'line-height', 'white-space',
      'box-sizing',
    ].map((property) => `${property}:${style.getPropertyValue(property)}`).join(';');
  });
  const page = await (await browser.newContext({ viewport: VIEWPORT })).newPage();
  await page.setContent(`<textarea spellcheck="false" style="display:block;${box}"></textarea>`);
  await page.evaluate((text) => {
    document.querySelector('textarea')!.value = text;
  }, draft);
  return page;
}

/** The document's elements, and those of the version diff among them. */
function countElements(page: Page): Promise<{ page: number; diff: number; diffLines: number }> {
  return page.evaluate(() => {
    const diff = document.querySelector('[aria-label="版本差异"]');
    return {
      page: document.getElementsByTagName('*').length,
      diff: diff === null ? 0 : diff.getElementsByTagName('*').length + 1,
      diffLines: diff === null ? 0 : diff.querySelectorAll('li').length,
    };
  });
}

interface TypingPlan {
  selector: string;
  text: string;
  /** Milliseconds from one keystroke's start to the next one's; 0 types without a break. */
  spacing: number;
  /** When given, the trace mark `${mark}:begin` is set after the first keystroke. */
  mark?: string | undefined;
}

/**
 * Types `text` at the end of the text area, one real editing command per
 * character, and gives each keystroke's time until its own frame was painted
 * (see the header). Spaced keystrokes start `spacing` ms after the previous
 * one started, the last one included; the wait is the typist's pause, not
 * part of any figure.
 */
function typeInPage(page: Page, plan: TypingPlan): Promise<number[]> {
  return page.evaluate(async ({ selector, text, spacing, mark }) => {
    const area = document.querySelector(selector) as HTMLTextAreaElement;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
    const channel = new MessageChannel();
    const painted = () =>
      new Promise<void>((resolve) => {
        requestAnimationFrame(() => {
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        });
      });
    const durations: number[] = [];
    for (const character of text) {
      // The first keystroke after the page came to the front draws it anew: the traced span starts after it.
      if (durations.length === 1 && mark !== undefined) console.timeStamp(`${mark}:begin`);
      const startedAt = performance.now();
      document.execCommand('insertText', false, character);
      await painted();
      durations.push(performance.now() - startedAt);
      if (spacing > 0) await new Promise((resolve) => setTimeout(resolve, startedAt + spacing - performance.now()));
    }
    return durations;
  }, plan);
}

/** Resolves once the editor's word count shows `words` and the frame showing it has been painted. */
function waitForWordCount(page: Page, words: string): Promise<void> {
  return page.evaluate(
    async ({ words, timeout }) => {
      const startedAt = performance.now();
      const tile = () =>
        Array.from(document.querySelectorAll('.stat-tile')).find(
          (item) => item.querySelector('.small')?.textContent === '草稿字数',
        );
      while (tile()?.querySelector('strong')?.textContent !== words) {
        if (performance.now() - startedAt > timeout) throw new Error(`the word count never showed ${words}`);
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
    },
    { words, timeout: CONDITION_TIMEOUT_MS },
  );
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { data?: { message?: string }; src_file?: string };
}

/** The steps inside a task that tell what it spent its time on: script, style, layout and the paint phases. */
const TASK_STEPS = new Set(['FunctionCall', 'UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize']);

interface LongestTask {
  milliseconds: number;
  /** Its longest step and that step's milliseconds, or where the task was posted from when it has no step. */
  part: string;
}

/**
 * The longest top-level task of the main thread that set the marks `mark`,
 * among the tasks that overlap the span between them.
 */
function longestTask(trace: Buffer, mark: string): LongestTask {
  const events = (JSON.parse(trace.toString('utf8')) as { traceEvents: TraceEvent[] }).traceEvents;
  const markOf = (label: string) => {
    const found = events.find((event) => event.name === 'TimeStamp' && event.args?.data?.message === label);
    if (found === undefined) throw new Error(`the trace holds no mark ${label}`);
    return found;
  };
  const begin = markOf(`${mark}:begin`);
  const end = markOf(`${mark}:end`);
  // Complete events ("X") carry their duration; the marks are instant events of the same thread.
  const onThread = events.filter((event) => event.pid === begin.pid && event.tid === begin.tid && event.ph === 'X');
  const longestOf = (candidates: TraceEvent[]) =>
    candidates.reduce<TraceEvent | undefined>((found, event) => (found === undefined || event.dur! > found.dur! ? event : found), undefined);
  const task = longestOf(
    onThread.filter(
      (event) => event.name === 'ThreadControllerImpl::RunTask' && event.ts + event.dur! >= begin.ts && event.ts <= end.ts,
    ),
  );
  if (task === undefined) return { milliseconds: 0, part: 'no task' };
  const step = longestOf(
    onThread.filter(
      (event) => TASK_STEPS.has(event.name) && event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!,
    ),
  );
  const postedFrom = task.args?.src_file?.split('/').at(-1) ?? 'an unknown place';
  return {
    milliseconds: task.dur! / 1000,
    part: step === undefined ? `no traced step, posted from ${postedFrom}` : `${step.name} ${(step.dur! / 1000).toFixed(1)}`,
  };
}

const median = (values: number[]) => [...values].sort((left, right) => left - right)[Math.floor(values.length / 2)]!;
const spread = (values: number[], digits: number) =>
  `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})`;

/** One side of the comparison: a page, its text area and how much has been typed into it. */
class Typist {
  private typed = 0;

  constructor(
    readonly page: Page,
    private readonly selector: string,
    private readonly draft: string,
  ) {}

  /** The median time per keystroke of `count` keystrokes; see `TypingPlan` for the rest. */
  async type(count: number, spacing = 0, mark?: string): Promise<number> {
    await this.page.bringToFront();
    const text = typedText(this.typed, count);
    const durations = await typeInPage(this.page, { selector: this.selector, text, spacing, mark });
    this.typed += count;
    return median(durations);
  }

  /** The draft's word count as the editor shows it once it has caught up with the typing. */
  words(): string {
    return formatGrouped(countEditorDraftWords(this.draft + typedText(0, this.typed)));
  }
}

/**
 * The longest main-thread task of each of `TRACES` traced passes of `count`
 * keystrokes (at least two), spaced `spacing` ms apart. In the editor a pass
 * ends once the word count has caught up with the last keystroke, so its
 * span holds the copy of the text that follows it and the recount.
 */
async function longestTasks(
  browser: Browser,
  typist: Typist,
  count: number,
  spacing: number,
  editor: boolean,
): Promise<LongestTask[]> {
  const longest: LongestTask[] = [];
  for (let pass = 0; pass < TRACES; pass += 1) {
    const mark = `folioxen-bench-${spacing}-${pass}`;
    await browser.startTracing(undefined, { categories: TRACE_CATEGORIES });
    let trace: Buffer;
    try {
      await typist.type(Math.max(2, count), spacing, mark);
      if (editor) await waitForWordCount(typist.page, typist.words());
      await typist.page.evaluate((mark) => console.timeStamp(`${mark}:end`), mark);
    } finally {
      trace = await browser.stopTracing();
    }
    longest.push(longestTask(trace, mark));
  }
  return longest;
}

/** "median (min-max; the longest one's longest step)", and the goal when `goal` is given. */
function describeTasks(tasks: LongestTask[], goal?: number): string {
  const milliseconds = tasks.map((task) => task.milliseconds);
  const worst = tasks.reduce((found, task) => (task.milliseconds > found.milliseconds ? task : found));
  const figure =
    `${median(milliseconds).toFixed(1)} ` +
    `(${Math.min(...milliseconds).toFixed(1)}-${worst.milliseconds.toFixed(1)}; ${worst.part})`;
  if (goal === undefined) return figure;
  return `${figure}, goal under ${goal} ms -- ${median(milliseconds) < goal ? 'met' : 'NOT met'}`;
}

async function measureSize(shipped: Shipped, { characters, goal, keystrokes }: (typeof SIZES)[number]) {
  const count = Math.max(1, Math.round(keystrokes * KEYSTROKES_SCALE));
  const draft = draftOf(characters, 'saved');
  const diffLines = await saveDraft(shipped.engine, shipped.projectPath, characters);
  const editorPage = await openEditorPage(shipped, characters);
  const barePage = await openBarePage(shipped.browser, editorPage, draft);
  try {
    const elements = await countElements(editorPage);
    const editor = new Typist(editorPage, EDITOR_AREA, draft);
    const bare = new Typist(barePage, BARE_AREA, draft);
    await editor.type(WARM_UP_KEYSTROKES);
    await bare.type(WARM_UP_KEYSTROKES);
    const rounds: { editor: number; bare: number }[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      // Which side goes first alternates, so that neither always follows the other.
      const bareFirst = round % 2 === 1 ? await bare.type(count) : 0;
      const editorMedian = await editor.type(count);
      rounds.push({ editor: editorMedian, bare: round % 2 === 1 ? bareFirst : await bare.type(count) });
    }
    await waitForWordCount(editorPage, editor.words());
    const longest = {
      editorTyping: await longestTasks(shipped.browser, editor, count, 0, true),
      bareTyping: await longestTasks(shipped.browser, bare, count, 0, false),
      editorPaused: await longestTasks(shipped.browser, editor, PAUSED_KEYSTROKES, PAUSE_MS, true),
      barePaused: await longestTasks(shipped.browser, bare, PAUSED_KEYSTROKES, PAUSE_MS, false),
    };
    const ratios = rounds.map((round) => round.editor / round.bare);
    const taskGoal = characters === LONGEST_TASK_GOAL.characters ? LONGEST_TASK_GOAL.milliseconds : undefined;
    return [
      `${formatGrouped(characters)}-character draft saved twice through the engine, ${formatGrouped(diffLines)} lines ` +
        `of diff from the version before; the page has ${formatGrouped(elements.page)} elements, ` +
        `${formatGrouped(elements.diff)} of them in the version diff (${formatGrouped(elements.diffLines)} lines drawn)`,
      `  ${ROUNDS} rounds of ${count} keystrokes, median ms per keystroke until its frame was painted:`,
      ...rounds.map(
        (round, index) =>
          `    round ${index + 1}: editor ${round.editor.toFixed(2)}, bare ${round.bare.toFixed(2)}, ` +
          `editor / bare ${ratios[index]!.toFixed(2)}`,
      ),
      `  editor / bare: median ${spread(ratios, 2)}, goal at most ${goal} -- ${median(ratios) <= goal ? 'met' : 'NOT met'}`,
      `  longest main-thread task, ms: median of ${TRACES} traced passes (min-max; the longest one's longest step):`,
      `    typing ${count} keystrokes without a break: editor ${describeTasks(longest.editorTyping, taskGoal)}`,
      `      bare ${describeTasks(longest.bareTyping)}`,
      `    ${PAUSED_KEYSTROKES} keystrokes ${PAUSE_MS} ms apart, each followed by the editor's copy: ` +
        `editor ${describeTasks(longest.editorPaused, taskGoal)}`,
      `      bare ${describeTasks(longest.barePaused)}`,
    ];
  } finally {
    await editorPage.context().close();
    await barePage.context().close();
  }
}

async function measureTyping(): Promise<void> {
  if (missingEngine('editor typing bench')) return;
  const scratch = mkdtempSync(join(tmpdir(), 'folioxen-editor-typing-'));
  const engine = startEngineProcess();
  let server: FolderServer | undefined;
  let browser: Browser | undefined;
  try {
    const projectPath = makeBookProject(scratch);
    const outDir = join(scratch, 'page');
    await buildForProduction(join(root, 'apps/desktop/vite.config.ts'), outDir, join(root, 'apps/desktop'));
    server = await serveFolder(outDir);
    browser = await launchChromium(UNLIMITED_FRAMES);
    const lines = ['typing into the editor of the shipped page over the engine, on a book, against a bare text area:'];
    for (const size of SIZES) lines.push(...(await measureSize({ browser, server, engine, projectPath }, size)));
    console.log(lines.join('\n'));
  } finally {
    await browser?.close();
    await server?.close();
    await engine.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

describe('editor', () => {
  bench('type into the shipped page\'s editor and a bare text area, 20 000 and 200 000 characters', measureTyping, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
