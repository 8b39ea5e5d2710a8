// The harness of one browser test file: built and served before the file's
// tests, closed after them; the screenshot folder ($WORKBENCH_SHOTS_DIR),
// when set, exists by the time the tests run.

import { mkdirSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { startHarness, type Harness } from '../harnessServer.ts';
import { BROWSER_START_TIMEOUT_MS, BROWSER_TEST_TIMEOUT_MS } from './timeouts.ts';

export const shotsDir = process.env.WORKBENCH_SHOTS_DIR;

/** Registers the file's harness; the function it gives opens `?scenario=<query>` at a width. */
export function useHarness(): (query: string, width?: number) => Promise<Page> {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await startHarness();
    if (shotsDir !== undefined) mkdirSync(shotsDir, { recursive: true });
  }, BROWSER_START_TIMEOUT_MS);
  afterAll(async () => {
    await harness?.close();
  }, BROWSER_TEST_TIMEOUT_MS);
  return (query, width) => {
    if (harness === undefined) throw new Error('the harness did not start');
    return harness.open(query, width);
  };
}
