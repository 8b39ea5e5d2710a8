/// <reference lib="dom" />
// Typing into the editor of a 200 000-character draft in headless Chromium:
// prints the median and 95th-percentile time per keystroke, from inserting
// the character to the moment the page has handled it (the React renders it
// causes, the deferred figures included) and has been laid out again, beside
// the same figure for two floors measured the same way: the editor's text
// area with its input events kept from the page (what the browser spends on
// that text area inside the workbench), and a bare text area holding the
// same draft on an empty page, and on a draft a tenth that size.
// npm run bench (goal: median under 16 ms, one frame)
// EDITOR_BENCH_KEYSTROKES=n types n characters instead of 5 000.

import type { Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { startHarness } from '../harnessServer.ts';

const DRAFT_CHARACTERS = 200_000;
const KEYSTROKES = Number(process.env.EDITOR_BENCH_KEYSTROKES ?? 5_000);
const BASELINE_KEYSTROKES = Math.min(KEYSTROKES, 500);
const FRAME_MS = 16;
const TYPED = 'abc 史料 互证，';

interface Figures {
  median: number;
  p95: number;
  max: number;
  /** Median time of the editing command alone: the input event and what the page does inside it. */
  inputMedian: number;
  length: number;
}

/**
 * Types `count` characters at the end of the text area named `selector`, one
 * real editing command each (the same input events a keystroke raises), and
 * times each from the insertion until a task queued after it has run and the
 * layout has been read back. The task is a message-channel post, not a
 * zero-delay timer: timers nested this deep are clamped to 4 ms, which would
 * add a fixed wait to every figure.
 */
function typeInPage(page: Page, selector: string, count: number): Promise<Figures> {
  return page.evaluate(
    async ({ selector, count, typed }) => {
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
      const inputDurations: number[] = [];
      for (let index = 0; index < count; index += 1) {
        const startedAt = performance.now();
        document.execCommand('insertText', false, typed[index % typed.length]);
        inputDurations.push(performance.now() - startedAt);
        await nextTask();
        void area.scrollHeight;
        void document.body.offsetHeight;
        durations.push(performance.now() - startedAt);
      }
      const sorted = (values: number[]) => [...values].sort((left, right) => left - right);
      const at = (values: number[], fraction: number) =>
        values[Math.min(values.length - 1, Math.floor(values.length * fraction))]!;
      const all = sorted(durations);
      return {
        median: at(all, 0.5),
        p95: at(all, 0.95),
        max: all.at(-1)!,
        inputMedian: at(sorted(inputDurations), 0.5),
        length: area.value.length,
      };
    },
    { selector, count, typed: TYPED },
  );
}

function draftOf(length: number): string {
  const paragraph = '## 第一节 史料\n\n本章讨论地方档案与口述史料的互证方法，the state-of-the-art survey of archives.\n\n';
  return paragraph.repeat(Math.ceil(length / paragraph.length)).slice(0, length);
}

/**
 * The browser's own cost: a bare text area holding a draft of `length`
 * characters on an otherwise empty page, typed into the same way. Its time
 * per keystroke grows with the draft, which shows what any page built on one
 * text area of that size pays before its own work.
 */
async function typeIntoBareTextArea(page: Page, length: number): Promise<Figures> {
  await page.setContent('<textarea spellcheck="false" style="width:900px;height:260px;font:14px monospace"></textarea>');
  await page.evaluate((draft) => {
    document.querySelector('textarea')!.value = draft;
  }, draftOf(length));
  return typeInPage(page, 'textarea', BASELINE_KEYSTROKES);
}

const EDITOR_AREA = 'textarea[aria-label="本地稿件编辑区"]';
const DRAFT_QUERY = `normal&actions=none&draftChars=${DRAFT_CHARACTERS}`;

function line(label: string, figures: Figures): string {
  return (
    `${label}: median ${figures.median.toFixed(2)} ms, p95 ${figures.p95.toFixed(2)} ms, ` +
    `max ${figures.max.toFixed(2)} ms (input event alone ${figures.inputMedian.toFixed(2)} ms)`
  );
}

async function measureTyping(): Promise<void> {
  const harness = await startHarness();
  try {
    let page = await harness.open(DRAFT_QUERY);
    const editor = await typeInPage(page, EDITOR_AREA, KEYSTROKES);
    await page.context().close();

    page = await harness.open(DRAFT_QUERY);
    await page.evaluate(() => window.addEventListener('input', (event) => event.stopImmediatePropagation(), true));
    const unhandled = await typeInPage(page, EDITOR_AREA, BASELINE_KEYSTROKES);

    const bare = await typeIntoBareTextArea(page, DRAFT_CHARACTERS);
    const bareTenth = await typeIntoBareTextArea(page, DRAFT_CHARACTERS / 10);
    await page.context().close();
    console.log(
      [
        `editor typing: ${KEYSTROKES} keystrokes into a ${DRAFT_CHARACTERS}-character draft (now ${editor.length})`,
        `  ${line('editor', editor)}`,
        `  goal < ${FRAME_MS} ms: median / goal ${(editor.median / FRAME_MS).toFixed(2)}`,
        `floors, ${BASELINE_KEYSTROKES} keystrokes each, same draft, same timing:`,
        `  ${line('editor text area, input kept from the page', unhandled)}`,
        `  ${line('bare text area on an empty page', bare)}`,
        `  ${line(`bare text area, ${DRAFT_CHARACTERS / 10}-character draft`, bareTenth)}`,
        `  editor - page floor: ${(editor.median - unhandled.median).toFixed(2)} ms, ` +
          `editor / bare: ${(editor.median / bare.median).toFixed(2)}`,
      ].join('\n'),
    );
  } finally {
    await harness.close();
  }
}

describe('editor', () => {
  bench('type 5 000 characters into a 200 000-character draft', measureTyping, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
