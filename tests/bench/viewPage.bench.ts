// The page's share of one whole view load of a book-scale project, phase by
// phase, in headless Chromium: parsing the engine's replies, the loader's
// mapping, drawing the workbench, layout and the first paint. The engine's
// replies are read once from a real engine process on a book made by the
// view-load benchmark's generator (30 chapters, 300 sections, 1 500
// artifacts, 20 000 events, 300 sources), then replayed in the page without
// any transport. Needs a built engine (build/release, or the folder in
// FOLIOXEN_BUILD). Prints medians and ranges; never fails on time.
// npm run bench -- tests/bench/viewPage.bench.ts

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { createDemoLocalCommandInvoker, createHostLocalCommandInvoker } from '../../apps/desktop/src/commandClient.ts';
import { loadLocalWorkbenchView } from '../../apps/desktop/src/localViewLoader.ts';
import { FOLIOXEN_HOST_COMMAND } from '@folioxen/contracts';
import { launchChromium, serveFolder } from '../support/browser.ts';
import { makeBookProject, missingEngine, startEngineProcess } from '../support/engine.ts';
import { buildForProduction } from '../support/productionBuild.ts';
import type { LoadFigures } from '../../apps/desktop/harness/viewPage/figures.ts';

const root = join(import.meta.dirname, '../..');
const LOADS = Number(process.env.VIEW_PAGE_BENCH_LOADS ?? 5);

/** Every reply line of one whole load, by request, read through one engine process. */
async function saveReplies(project: string): Promise<Record<string, string>> {
  const engine = startEngineProcess();
  const replies: Record<string, string> = {};
  const demo = createDemoLocalCommandInvoker();
  const client = createHostLocalCommandInvoker(async (command, args) => {
    if (command !== FOLIOXEN_HOST_COMMAND) return demo.invokeNative(command as never, args);
    const key = JSON.stringify((args as { request: unknown }).request);
    const line = await engine.send(key);
    replies[key] = line;
    const reply = JSON.parse(line) as { error?: string };
    if (reply.error !== undefined) throw reply.error;
    return reply;
  });
  try {
    await loadLocalWorkbenchView(client, project);
  } finally {
    await engine.close();
  }
  return replies;
}

const median = (values: number[]) => [...values].sort((left, right) => left - right)[Math.floor(values.length / 2)]!;

function report(figures: LoadFigures[]): string {
  const phases = ['parse', 'mapping', 'render', 'layout', 'paint'] as const;
  const rows = (label: string, samples: LoadFigures[]) =>
    [
      `  ${label}, ${samples.length} loads (median, min-max):`,
      ...phases.map((phase) => {
        const values = samples.map((sample) => sample[phase]);
        return `    ${phase.padEnd(8)} ${median(values).toFixed(1).padStart(8)} ms  (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`;
      }),
      `    ${'whole'.padEnd(8)} ${median(samples.map((sample) => phases.reduce((sum, phase) => sum + sample[phase], 0))).toFixed(1).padStart(8)} ms`,
      `    elements in the document: ${samples.at(-1)!.elements}; largest panels: ${samples
        .at(-1)!
        .largestPanels.map(([name, count]) => `${name} ${count}`)
        .join(', ')}`,
    ].join('\n');
  return [
    'the page\'s share of one whole view load of a book, in Chromium (render includes the style and layout',
    'that drawing forces, as the windowed lists measure their entries):',
    rows('first draw into an empty page', figures.slice(0, 1)),
    rows('reloads drawn over the previous view', figures.slice(1)),
  ].join('\n');
}

async function measure(): Promise<void> {
  if (missingEngine('view page bench')) return;
  const scratch = mkdtempSync(join(tmpdir(), 'folioxen-view-page-'));
  try {
    const project = makeBookProject(scratch);
    const replies = await saveReplies(project);
    const outDir = join(scratch, 'page');
    await buildForProduction(join(root, 'apps/desktop/harness/viewPage/vite.config.ts'), outDir);
    writeFileSync(join(outDir, 'replies.json'), JSON.stringify({ projectPath: project, replies }));
    const server = await serveFolder(outDir);
    const browser = await launchChromium();
    try {
      const page = await (await browser.newContext({ viewport: { width: 1600, height: 1000 } })).newPage();
      await page.goto(`${server.baseUrl}?loads=${LOADS + 1}`);
      const figures = await page.waitForFunction(() => (window as { viewPageFigures?: unknown }).viewPageFigures, null, {
        timeout: 600_000,
      });
      const value = (await figures.jsonValue()) as LoadFigures[] | string;
      console.log(typeof value === 'string' ? `view page bench failed: ${value}` : report(value));
    } finally {
      await browser.close();
      await server.close();
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

describe('view page', () => {
  bench('parse, map, draw and lay out one whole view load of a book', measure, {
    iterations: 1,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
