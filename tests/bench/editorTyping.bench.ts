/// <reference lib="dom" />
// Typing into the editor of a 200 000-character draft in headless Chromium:
// prints the median and 95th-percentile time per keystroke, from inserting
// the character to the moment the re-rendered page has been laid out again,
// beside the same figure for a bare text area holding the same draft (the
// browser's own floor on this machine).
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
  length: number;
}

/**
 * Types `count` characters at the end of the text area named `selector`, one
 * real editing command each (the same input events a keystroke raises), and
 * times each from the insertion until a task queued after it has run and the
 * layout has been read back.
 */
function typeInPage(page: Page, selector: string, count: number): Promise<Figures> {
  return page.evaluate(
    async ({ selector, count, typed }) => {
      const area = document.querySelector(selector) as HTMLTextAreaElement;
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
      const durations: number[] = [];
      for (let index = 0; index < count; index += 1) {
        const startedAt = performance.now();
        document.execCommand('insertText', false, typed[index % typed.length]);
        await new Promise((resolve) => setTimeout(resolve, 0));
        void area.scrollHeight;
        void document.body.offsetHeight;
        durations.push(performance.now() - startedAt);
      }
      durations.sort((left, right) => left - right);
      const at = (fraction: number) => durations[Math.min(durations.length - 1, Math.floor(durations.length * fraction))]!;
      return { median: at(0.5), p95: at(0.95), max: durations.at(-1)!, length: area.value.length };
    },
    { selector, count, typed: TYPED },
  );
}

function draftOf(length: number): string {
  const paragraph = '## 第一节 史料\n\n本章讨论地方档案与口述史料的互证方法，the state-of-the-art survey of archives.\n\n';
  return paragraph.repeat(Math.ceil(length / paragraph.length)).slice(0, length);
}

async function measureTyping(): Promise<void> {
  const harness = await startHarness();
  try {
    const page = await harness.open(`normal&actions=none&draftChars=${DRAFT_CHARACTERS}`);
    const editor = await typeInPage(page, 'textarea[aria-label="本地稿件编辑区"]', KEYSTROKES);
    await page.setContent('<textarea style="width:900px;height:260px;font:14px monospace"></textarea>');
    await page.evaluate((draft) => {
      document.querySelector('textarea')!.value = draft;
    }, draftOf(DRAFT_CHARACTERS));
    const bare = await typeInPage(page, 'textarea', BASELINE_KEYSTROKES);
    await page.context().close();
    console.log(
      [
        `editor typing: ${KEYSTROKES} keystrokes into a ${DRAFT_CHARACTERS}-character draft (now ${editor.length})`,
        `  median ${editor.median.toFixed(2)} ms per keystroke (goal < ${FRAME_MS} ms, ratio ${(editor.median / FRAME_MS).toFixed(2)})`,
        `  p95 ${editor.p95.toFixed(2)} ms, max ${editor.max.toFixed(2)} ms`,
        `bare text area, same draft, ${BASELINE_KEYSTROKES} keystrokes: median ${bare.median.toFixed(2)} ms, p95 ${bare.p95.toFixed(2)} ms`,
        `  editor / bare median: ${(editor.median / bare.median).toFixed(2)}`,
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
