// The page side of one whole view load, phase by phase, in the browser: the
// engine's replies (saved beforehand, served as replies.json) are parsed as
// the bridge parses them, mapped by the local view loader, drawn by the
// workbench, laid out and painted. The first load draws into an empty page;
// each later one draws over the previous view, as a reload does. The figures
// are left on `window.viewPageFigures` for the benchmark to read.

import { FOLIOXEN_HOST_COMMAND } from '@folioxen/contracts';
import { WorkbenchApp } from '@folioxen/ui';
import '@folioxen/ui/styles.css';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { createDemoLocalCommandInvoker, createHostLocalCommandInvoker } from '../../src/commandClient.ts';
import { loadLocalWorkbenchView } from '../../src/localViewLoader.ts';
import type { LoadFigures } from './figures.ts';

interface SavedReplies {
  projectPath: string;
  /** The engine's reply line of each request, by the request's JSON text. */
  replies: Record<string, string>;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function largestPanels(count: number): [string, number][] {
  return [...document.querySelectorAll('section.panel')]
    .map((panel): [string, number] => [panel.getAttribute('aria-label') ?? '', panel.getElementsByTagName('*').length])
    .sort((left, right) => right[1] - left[1])
    .slice(0, count);
}

async function measure(loads: number): Promise<LoadFigures[]> {
  const saved = (await (await fetch('./replies.json')).json()) as SavedReplies;
  const demo = createDemoLocalCommandInvoker(() => '2026-07-01T00:00:00Z');
  let parse = 0;
  const client = createHostLocalCommandInvoker(async (command, args) => {
    if (command !== FOLIOXEN_HOST_COMMAND) return demo.invokeNative(command as never, args);
    const key = JSON.stringify((args as { request: unknown }).request);
    const line = saved.replies[key];
    if (line === undefined) throw new Error(`no saved reply for ${key}`);
    const start = performance.now();
    const reply = JSON.parse(line) as { data?: unknown; error?: { message?: string } };
    parse += performance.now() - start;
    if (reply.error !== undefined) throw reply.error.message ?? 'engine error';
    return reply;
  });
  const root = createRoot(document.getElementById('root')!);
  const figures: LoadFigures[] = [];
  for (let load = 0; load < loads; load += 1) {
    await nextFrame();
    parse = 0;
    let start = performance.now();
    const view = await loadLocalWorkbenchView(client, saved.projectPath);
    const loaded = performance.now() - start;
    start = performance.now();
    flushSync(() => root.render(<WorkbenchApp view={view} actions={{}} />));
    const render = performance.now() - start;
    start = performance.now();
    void document.body.offsetHeight;
    const layout = performance.now() - start;
    start = performance.now();
    await nextFrame();
    const paint = performance.now() - start;
    figures.push({
      parse,
      mapping: loaded - parse,
      render,
      layout,
      paint,
      elements: document.getElementsByTagName('*').length,
      largestPanels: largestPanels(5),
    });
  }
  return figures;
}

const loads = Number(new URLSearchParams(window.location.search).get('loads') ?? 5);
measure(loads).then(
  (figures) => Object.assign(window, { viewPageFigures: figures }),
  (error: unknown) => Object.assign(window, { viewPageFigures: String(error) }),
);
