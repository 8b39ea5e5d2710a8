/// <reference lib="dom" />
// Typing into the editor in headless Chromium, on the workbench built with
// React's production build as the program ships it: the editor of a draft of
// 20 000 and of 200 000 characters against a bare text area of the same size
// and font holding the same draft on an empty page. The two are typed into in
// interleaved rounds (editor, bare, bare, editor, editor, ...), so that a
// busy machine weighs on both sides of each pair alike; each round's figure
// is the median time per keystroke, from inserting the character to the
// moment the page has handled it and has been laid out again. Also prints how
// long after a round's last keystroke the word count on screen caught up,
// and, typed in the same rounds, the editor with its input events kept from
// the page: what the browser spends on that text area inside the workbench,
// the floor of any editor drawn in it.
// npm run bench -- tests/bench/editorTyping.bench.ts
// (goal: editor / bare at most 1.5 at 20 000 characters, 1.3 at 200 000)
// EDITOR_BENCH_ROUNDS=n pairs per size (default 7);
// EDITOR_BENCH_KEYSTROKES_SCALE=f types f times the keystrokes per round.

import type { Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { countEditorDraftWords } from '../../packages/ui/src/editorText.ts';
import { formatGrouped } from '../../packages/ui/src/format.ts';
import { startHarness, type Harness } from '../harnessServer.ts';

// A keystroke in the longer draft costs the browser ten times as much, so it
// takes fewer of them to reach a stable median.
const SIZES = [
  { characters: 20_000, goal: 1.5, keystrokes: 200 },
  { characters: 200_000, goal: 1.3, keystrokes: 60 },
] as const;
const ROUNDS = Number(process.env.EDITOR_BENCH_ROUNDS ?? 7);
const KEYSTROKES_SCALE = Number(process.env.EDITOR_BENCH_KEYSTROKES_SCALE ?? 1);
const WARM_UP_KEYSTROKES = 40;
const TYPED = 'abc 史料 互证，';
const EDITOR_AREA = 'textarea[aria-label="本地稿件编辑区"]';

/** The harness's draft of `length` characters (apps/desktop/harness/main.tsx builds the same). */
function draftOf(length: number): string {
  const paragraph = '## 第一节 史料\n\n本章讨论地方档案与口述史料的互证方法，the state-of-the-art survey of archives.\n\n';
  return paragraph.repeat(Math.ceil(length / paragraph.length)).slice(0, length);
}

/** The characters `count` keystrokes type after `typedBefore` earlier ones. */
function typedText(typedBefore: number, count: number): string {
  let text = '';
  for (let index = typedBefore; index < typedBefore + count; index += 1) text += TYPED[index % TYPED.length];
  return text;
}

/**
 * Types `count` characters at the end of the text area `selector`, one real
 * editing command each (the same input events a keystroke raises), starting
 * at the `typedBefore`-th character of the typed sequence, and gives the
 * median time per keystroke: from the insertion until a task queued after it
 * has run and the layout has been read back. The task is a message-channel
 * post, not a zero-delay timer: timers nested this deep are clamped to 4 ms,
 * which would add a fixed wait to every figure.
 */
function typeInPage(page: Page, selector: string, typedBefore: number, count: number): Promise<number> {
  return page.evaluate(
    async ({ selector, text }) => {
      const area = document.querySelector(selector) as HTMLTextAreaElement;
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
      const channel = new MessageChannel();
      const nextTask = () =>
        new Promise<void>((resolve) => {
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        });
      const durations: number[] = [];
      for (const character of text) {
        const startedAt = performance.now();
        document.execCommand('insertText', false, character);
        await nextTask();
        void area.scrollHeight;
        void document.body.offsetHeight;
        durations.push(performance.now() - startedAt);
      }
      durations.sort((left, right) => left - right);
      return durations[Math.floor(durations.length / 2)]!;
    },
    { selector, text: typedText(typedBefore, count) },
  );
}

/** Milliseconds from now until the editor's word-count tile shows `words`. */
function waitForWordCount(page: Page, words: string): Promise<number> {
  return page.evaluate(async (words) => {
    const startedAt = performance.now();
    const tile = () =>
      Array.from(document.querySelectorAll('.stat-tile')).find((item) => item.querySelector('.small')?.textContent === '草稿字数');
    while (tile()?.querySelector('strong')?.textContent !== words) {
      if (performance.now() - startedAt > 10_000) throw new Error(`the word count never showed ${words}`);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return performance.now() - startedAt;
  }, words);
}

/** A page holding only a text area with the editor's box and font, holding `draft`. */
async function openBarePage(harness: Harness, editor: Page, draft: string): Promise<Page> {
  const box = await editor.$eval(EDITOR_AREA, (area) => {
    const style = getComputedStyle(area);
    return [
      'width', 'height', 'padding', 'border', 'font-family', 'font-size', 'font-weight', 'line-height', 'white-space',
      'box-sizing',
    ].map((property) => `${property}:${style.getPropertyValue(property)}`).join(';');
  });
  const page = await (await harness.browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await page.setContent(`<textarea spellcheck="false" style="display:block;${box}"></textarea>`);
  await page.evaluate((text) => {
    document.querySelector('textarea')!.value = text;
  }, draft);
  return page;
}

const median = (values: number[]) => [...values].sort((left, right) => left - right)[Math.floor(values.length / 2)]!;

async function measureSize(
  harness: Harness,
  { characters, goal, keystrokes }: (typeof SIZES)[number],
): Promise<string[]> {
  const count = Math.max(1, Math.round(keystrokes * KEYSTROKES_SCALE));
  const draft = draftOf(characters);
  const editor = await harness.open(`normal&actions=none&draftChars=${characters}`);
  const bare = await openBarePage(harness, editor, draft);
  const floor = await harness.open(`normal&actions=none&draftChars=${characters}`);
  await floor.evaluate(() => window.addEventListener('input', (event) => event.stopImmediatePropagation(), true));
  let editorTyped = 0;
  let bareTyped = 0;
  let floorTyped = 0;
  try {
    await typeInPage(editor, EDITOR_AREA, editorTyped, WARM_UP_KEYSTROKES);
    editorTyped += WARM_UP_KEYSTROKES;
    await typeInPage(bare, 'textarea', bareTyped, WARM_UP_KEYSTROKES);
    bareTyped += WARM_UP_KEYSTROKES;
    await typeInPage(floor, EDITOR_AREA, floorTyped, WARM_UP_KEYSTROKES);
    floorTyped += WARM_UP_KEYSTROKES;
    const typeIntoEditor = async () => {
      await editor.bringToFront();
      const median = await typeInPage(editor, EDITOR_AREA, editorTyped, count);
      editorTyped += count;
      const words = formatGrouped(countEditorDraftWords(draft + typedText(0, editorTyped)));
      return { median, settled: await waitForWordCount(editor, words) };
    };
    const typeIntoBare = async () => {
      await bare.bringToFront();
      const median = await typeInPage(bare, 'textarea', bareTyped, count);
      bareTyped += count;
      return median;
    };
    const typeIntoFloor = async () => {
      await floor.bringToFront();
      const median = await typeInPage(floor, EDITOR_AREA, floorTyped, count);
      floorTyped += count;
      return median;
    };
    const pairs: { editor: number; bare: number; floor: number; settled: number }[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      // Which side goes first alternates, so that neither always follows the other.
      let bareMedian = round % 2 === 1 ? await typeIntoBare() : 0;
      const typed = await typeIntoEditor();
      if (round % 2 === 0) bareMedian = await typeIntoBare();
      pairs.push({ editor: typed.median, bare: bareMedian, floor: await typeIntoFloor(), settled: typed.settled });
    }
    const ratios = pairs.map((pair) => pair.editor / pair.bare);
    return [
      `${characters}-character draft, ${ROUNDS} pairs of ${count} keystrokes (median ms per keystroke):`,
      ...pairs.map(
        (pair, index) =>
          `  pair ${index + 1}: editor ${pair.editor.toFixed(2)}, bare ${pair.bare.toFixed(2)}, ` +
          `editor / bare ${ratios[index]!.toFixed(2)}; word count caught up ${pair.settled.toFixed(0)} ms after the last keystroke; ` +
          `editor with its input kept from the page ${pair.floor.toFixed(2)}`,
      ),
      `  editor / bare: median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}), ` +
        `goal at most ${goal} -- ${median(ratios) <= goal ? 'met' : 'NOT met'}`,
      `  editor / the same page with its input kept from it: median ${median(pairs.map((pair) => pair.editor / pair.floor)).toFixed(2)}`,
    ];
  } finally {
    await editor.context().close();
    await bare.context().close();
    await floor.context().close();
  }
}

async function measureTyping(): Promise<void> {
  const harness = await startHarness('production');
  try {
    const lines = ['editor typing against a bare text area, React production build:'];
    for (const size of SIZES) lines.push(...(await measureSize(harness, size)));
    console.log(lines.join('\n'));
  } finally {
    await harness.close();
  }
}

describe('editor', () => {
  bench('type into the editor and a bare text area, 20 000 and 200 000 characters', measureTyping, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
