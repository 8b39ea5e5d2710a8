// Builds the workbench harness, serves it from 127.0.0.1 and opens headless
// Chromium on it. Shared by the browser tests and the typing benchmark; the
// tests take the build of the test runner's mode (React's development build,
// with its warnings), the benchmark the production build the program ships.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { launchChromium, serveFolder } from './support/browser.ts';
import { buildForProduction } from './support/productionBuild.ts';
import { CONDITION_TIMEOUT_MS } from './support/timeouts.ts';

const root = join(import.meta.dirname, '..');

export interface Harness {
  browser: Browser;
  /** Opens `?scenario=<query>` at the given width and waits for the page title. */
  open(query: string, width?: number): Promise<Page>;
  close(): Promise<void>;
}

export type HarnessBuild = 'test' | 'production';

export async function startHarness(harnessBuild: HarnessBuild = 'test'): Promise<Harness> {
  const outDir = mkdtempSync(join(tmpdir(), 'folioxen-harness-'));
  const configFile = join(root, 'apps/desktop/harness/vite.config.ts');
  if (harnessBuild === 'production') await buildForProduction(configFile, outDir);
  else await build({ configFile, logLevel: 'silent', build: { outDir, emptyOutDir: true } });
  const server = await serveFolder(outDir);
  const browser = await launchChromium();
  return {
    browser,
    async open(query, width = 1280) {
      const context = await browser.newContext({ viewport: { width, height: 900 } });
      context.setDefaultTimeout(CONDITION_TIMEOUT_MS);
      const page = await context.newPage();
      await page.goto(`${server.baseUrl}?scenario=${query}`);
      await page.getByRole('heading', { level: 1 }).waitFor();
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
