// Measures every panel of the workbench in headless Chromium, in each demo
// scenario and with windowed long lists, at a narrow window (760×640), the
// program's window size (1280×820) and a wide one (1920×1080), with ids,
// hashes, paths and titles as long as a real project's (`?engineTexts`):
// nothing may leave its box, no list may scroll sideways, and a text cut
// short ends in an ellipsis and keeps its whole text as a tooltip.
// Screenshots go to $WORKBENCH_SHOTS_DIR when it is set.

import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { shotsDir, useHarness } from './support/harnessFile.ts';
import { BROWSER_TEST_TIMEOUT_MS } from './support/timeouts.ts';

const openHarness = useHarness();

async function openAt(width: number, height: number, scenario = 'normal'): Promise<Page> {
  const page = await openHarness(`${scenario}&engineTexts`, width);
  await page.setViewportSize({ width, height });
  return page;
}

const SIZES = [
  [760, 640],
  [1280, 820],
  [1920, 1080],
] as const;

/** The demo scenarios, and the first one with lists long enough to be drawn windowed. */
const SCENARIOS = ['normal', 'gate_failed', 'stale', 'empty', 'normal&events=300&artifacts=240&sources=240'] as const;

/** Where the general rules bend. */
interface LayoutExceptions {
  /** Lists drawn to scroll sideways. */
  scrollsSideways: string;
  /** Boxes whose texts break over lines and are never cut. */
  neverCut: string;
}

const EXCEPTIONS: LayoutExceptions = {
  scrollsSideways: '.stage-strip',
  neverCut: '[aria-label="十二阶段工作流"] .stage',
};

interface LayoutFault {
  panel: string;
  element: string;
  fault: string;
}

/**
 * Every way the content of the panels leaves its boxes. An element's box is
 * its nearest ancestor that is not an inline element. An element or a text
 * must lie within its box unless the box scrolls, or an ancestor cuts it
 * short; the cells of one line of a grid or a flex row must not lie over
 * each other; a box that scrolls must not scroll sideways; a box that cuts its
 * content must end in an ellipsis and carry the text as its tooltip (a fixed
 * label before the tooltip's text may be left out of it). Runs in the page.
 */
function layoutFaults(panels: Element[], exceptions: LayoutExceptions): LayoutFault[] {
  const faults: LayoutFault[] = [];
  const slack = 0.5;
  const describe = (element: Element) =>
    `${element.tagName.toLowerCase()}${element.className ? `.${String(element.className).trim().split(/\s+/).join('.')}` : ''} "${(element.textContent ?? '').slice(0, 40)}"`;
  const overflow = (element: Element) => getComputedStyle(element).overflowX;
  const cuts = (element: Element) => overflow(element) === 'hidden' || overflow(element) === 'clip';
  const scrolls = (element: Element) => overflow(element) === 'auto' || overflow(element) === 'scroll';
  const outside = (rect: DOMRect, box: Element) => {
    const frame = box.getBoundingClientRect();
    return rect.left < frame.left - slack || rect.right > frame.right + slack;
  };
  for (const panel of panels) {
    const report = (element: string, fault: string) => faults.push({ panel: panel.getAttribute('aria-label') ?? '', element, fault });
    const boxOf = (node: Node): Element => {
      let box = node.parentElement!;
      while (box !== panel && getComputedStyle(box).display === 'inline') box = box.parentElement!;
      return box;
    };
    const cutAbove = (node: Node): boolean => {
      for (let element = node.parentElement; element !== null && element !== panel; element = element.parentElement) {
        if (cuts(element)) return true;
      }
      return false;
    };
    const leaves = (node: Node, rect: DOMRect): Element | null => {
      const box = boxOf(node);
      return !cutAbove(node) && !scrolls(box) && outside(rect, box) ? box : null;
    };
    for (const element of Array.from(panel.querySelectorAll('*'))) {
      const rect = element.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0) continue;
      const box = leaves(element, rect);
      if (box !== null) report(describe(element), `spans ${rect.left}-${rect.right} in ${describe(box)}`);
      if (element.scrollWidth <= element.clientWidth + 1) continue;
      if (scrolls(element)) {
        if (!element.matches(exceptions.scrollsSideways)) report(describe(element), 'scrolls sideways');
        continue;
      }
      if (!cuts(element)) continue;
      const text = (element.textContent ?? '').trim();
      const title = element.getAttribute('title') ?? '';
      if (element.closest(exceptions.neverCut) !== null) report(describe(element), 'is cut short');
      else if (getComputedStyle(element).textOverflow !== 'ellipsis') report(describe(element), 'is cut without an ellipsis');
      else if (title === '' || !text.endsWith(title)) report(describe(element), `is cut and its tooltip is "${title}"`);
    }
    // Cells of one line of a grid or a flex row may not lie over each other.
    for (const container of [panel, ...Array.from(panel.querySelectorAll('*'))]) {
      const display = getComputedStyle(container).display;
      if (!/grid|flex/.test(display) || cutAbove(container)) continue;
      const cells = Array.from(container.children)
        .map((cell) => ({ cell, rect: cell.getBoundingClientRect() }))
        .filter(({ rect }) => rect.width > 0 && rect.height > 0);
      cells.forEach((first, index) => {
        for (const second of cells.slice(index + 1)) {
          const across = Math.min(first.rect.right, second.rect.right) - Math.max(first.rect.left, second.rect.left);
          const down = Math.min(first.rect.bottom, second.rect.bottom) - Math.max(first.rect.top, second.rect.top);
          if (across > slack && down > slack) report(describe(second.cell), `lies over ${describe(first.cell)}`);
        }
      });
    }
    const walker = panel.ownerDocument.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if ((node.textContent ?? '').trim() === '') continue;
      const range = panel.ownerDocument.createRange();
      range.selectNodeContents(node);
      const rect = range.getBoundingClientRect();
      // A text stays in its own cell: a grid cell's text may not run over the next cell.
      const box = leaves(node, rect);
      if (box !== null) report(`text "${node.textContent}"`, `spans ${rect.left}-${rect.right} in ${describe(box)}`);
    }
  }
  return faults;
}

/** The crowded boxes the checks were first written for: each scenario "normal" draws them. */
const CROWDED_BOXES: readonly [name: string, selector: string][] = [
  ['section rows', '[aria-label="章节与分节"] .section-row'],
  ['artifact cards', '[aria-label="Artifact面板"] .artifact-row'],
  ['delivery file list', '[aria-label="合稿与交付"] .panel-columns > :last-child'],
  ['delivery file rows', '[aria-label="合稿与交付"] .file-row'],
  ['submission rows', '[aria-label="任务产物提交"] .workspace-row'],
  ['task action boxes', '.workspace-row > .action-box'],
  ['stage columns', '[aria-label="十二阶段工作流"] .stage'],
  ['search rows', '[aria-label="本地项目搜索"] .result-button'],
  ['coverage rows', '[aria-label="来源覆盖矩阵"] .coverage-row'],
  ['coverage links', '[aria-label="来源覆盖矩阵"] .coverage-link'],
  ['billing statement rows', '[aria-label="钱包与账单中心"] .statement-row'],
];

// A busy machine can take seconds for a step in a real browser.

describe.each(SIZES)('at %i×%i', { timeout: BROWSER_TEST_TIMEOUT_MS }, (width, height) => {
  // The checks only read the pages, so one page a scenario serves them all.
  const pages = new Map<string, Page>();
  beforeAll(async () => {
    for (const scenario of SCENARIOS) pages.set(scenario, await openAt(width, height, scenario));
    const page = pages.get('normal')!;
    if (shotsDir !== undefined) await page.screenshot({ path: join(shotsDir, `layout-${width}x${height}.png`) });
    const panels = page.locator('main .panel');
    const names = await panels.evaluateAll((elements) => elements.map((element) => element.getAttribute('aria-label') ?? ''));
    for (const [index, name] of names.entries()) {
      if (shotsDir === undefined) break;
      await panels.nth(index).screenshot({ path: join(shotsDir, `layout-${width}-${String(index).padStart(2, '0')}-${name}.png`) });
    }
  }, BROWSER_TEST_TIMEOUT_MS);
  afterAll(async () => {
    for (const page of pages.values()) await page.context().close();
  });

  it.each(SCENARIOS)('nothing in any panel of the %s scenario leaves its box', async (scenario) => {
    const panels = pages.get(scenario)!.locator('main .panel');
    await expect(panels.count(), 'panels are drawn').resolves.toBeGreaterThan(2);
    await expect(panels.evaluateAll(layoutFaults, EXCEPTIONS)).resolves.toEqual([]);
  });

  it.each(CROWDED_BOXES)('draws the %s the checks measure', async (name, selector) => {
    await expect(pages.get('normal')!.locator(selector).count(), `${name} are drawn`).resolves.toBeGreaterThan(0);
  });

  // A short title leaves its column at its least width, where the row's own
  // padding, taken from the edge column of the shared grid, used to eat into
  // the title; the second page cuts every title to one character to see it.
  it.each(['as drawn', 'cut to one character'])(
    'keeps room for six characters of every section title %s, with the whole title as its tooltip',
    async (titles) => {
      const page = titles === 'as drawn' ? pages.get('normal')! : await openAt(width, height);
      try {
        const panel = page.getByRole('region', { name: '章节与分节', exact: true });
        const cells = await panel.locator('.section-row .section-title').evaluateAll((titles, cut) =>
          titles.map((title) => {
            if (cut) {
              title.textContent = '短';
              title.setAttribute('title', '短');
            }
            const probe = title.ownerDocument.createElement('span');
            probe.style.font = getComputedStyle(title).font;
            probe.style.position = 'absolute';
            probe.style.whiteSpace = 'nowrap';
            probe.textContent = '分节标题六字';
            title.ownerDocument.body.append(probe);
            const six = probe.getBoundingClientRect().width;
            probe.remove();
            return { width: title.getBoundingClientRect().width, six, text: title.textContent, tooltip: title.getAttribute('title') };
          }),
          titles !== 'as drawn',
        );
        expect(cells.length).toBeGreaterThan(0);
        for (const cell of cells) {
          expect(cell.width, `the title cell of ${cell.text}`).toBeGreaterThanOrEqual(cell.six - 0.5);
          expect(cell.tooltip).toBe(cell.text);
        }
      } finally {
        if (titles !== 'as drawn') await page.context().close();
      }
    },
  );

  it.each(SCENARIOS)('lets no panel, no task list and not the page of the %s scenario scroll sideways', async (scenario) => {
    const page = pages.get(scenario)!;
    const sideways = await page.locator('main .panel, .workspace-list').evaluateAll((elements) =>
      elements
        .filter((element) => element.scrollWidth > element.clientWidth + 1)
        .map((element) => element.getAttribute('aria-label') ?? element.className),
    );
    expect(sideways).toEqual([]);
    const overhang = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overhang).toBeLessThanOrEqual(0);
  });
});

/** The number of columns an element's grid lays out, and their widths. */
const gridColumns = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((element) => getComputedStyle(element).gridTemplateColumns.split(' ').map((width) => Math.round(parseFloat(width))));

/** Grids and their column counts on wide windows and at 1180 px or less. */
const COLLAPSING_GRIDS: readonly [selector: string, wide: number, narrow: number][] = [
  ['[aria-label="编辑统计"]', 5, 2],
  ['[aria-label="项目健康与维护"] .item-row', 3, 1],
  ['[aria-label="本地活动与审计"] .activity-button', 3, 1],
  ['[aria-label="资料隐私与发送策略"] .privacy-row', 2, 1],
  ['[aria-label="引用与参考文献"] .citation-row', 2, 1],
  ['[aria-label="本地项目搜索"] .result-button', 3, 1],
  ['[aria-label="来源覆盖矩阵"] .coverage-row', 2, 1],
  ['[aria-label="来源覆盖矩阵"] .coverage-link', 3, 1],
  ['[aria-label="钱包与账单中心"] .statement-row', 3, 1],
  ['[aria-label="钱包与账单中心"] .panel-columns', 2, 1],
];

/** Two-part panel layouts and the weights of their main and aside columns. */
const TWO_PART_LAYOUTS: readonly [name: string, main: number, aside: number][] = [
  ['合稿与交付', 1.4, 0.8],
  ['本地诊断', 1.15, 0.85],
  ['Gateway连接与运维', 1.15, 0.85],
  ['资料隐私与发送策略', 1.25, 0.75],
  ['引用与参考文献', 1.25, 0.75],
  ['钱包与账单中心', 1.1, 0.9],
];

/** Rows with fixed columns: the widths of their leading columns, in pixels. */
const FIXED_COLUMNS: readonly [selector: string, widths: readonly number[]][] = [
  ['[aria-label="编辑器与版本"] .version-entry', [48, 68]],
  ['[aria-label="合稿与交付"] .file-row', [16, 72]],
  ['[aria-label="来源覆盖矩阵"] .coverage-link', [16, 92]],
  ['[aria-label="本地项目搜索"] .result-button', [88]],
];

/** Rows of a detail and an aside column: the aside's weight and its least width. */
const WEIGHED_ROWS: readonly [selector: string, detail: number, aside: number, least: number][] = [
  ['[aria-label="来源覆盖矩阵"] .coverage-row', 0.95, 1.05, 360],
  ['[aria-label="本地项目搜索"] .result-button', 1, 0.35, 160],
];

describe('the narrow rules and the proportions', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it.each([
    [1181, 'wide'],
    [1180, 'narrow'],
  ] as const)('at %i px the grids take their %s column counts', async (width, kind) => {
    const page = await openAt(width, 820);
    try {
      for (const [selector, wide, narrow] of COLLAPSING_GRIDS) {
        expect(await gridColumns(page, selector), selector).toHaveLength(kind === 'wide' ? wide : narrow);
      }
    } finally {
      await page.context().close();
    }
  });

  it('weighs the two-part layouts, the fixed and weighed row columns and the editor side column as drawn', async () => {
    const page = await openAt(1920, 1080);
    try {
      for (const [name, main, aside] of TWO_PART_LAYOUTS) {
        const [mainWidth, asideWidth] = await gridColumns(page, `[aria-label="${name}"] .panel-columns`);
        expect(asideWidth! / (mainWidth! + asideWidth!), name).toBeCloseTo(aside / (main + aside), 1);
      }
      for (const [selector, widths] of FIXED_COLUMNS) {
        expect((await gridColumns(page, selector)).slice(0, widths.length), selector).toEqual(widths);
      }
      for (const [selector, detail, aside] of WEIGHED_ROWS) {
        const [detailWidth, asideWidth] = (await gridColumns(page, selector)).slice(-2);
        expect(asideWidth! / (detailWidth! + asideWidth!), selector).toBeCloseTo(aside / (detail + aside), 1);
      }
      const [editorMain, editorSide] = await gridColumns(page, '[aria-label="编辑器与版本"] .editor-layout');
      expect(editorSide! / (editorMain! + editorSide!)).toBeCloseTo(0.65 / 2, 1);
      await page.setViewportSize({ width: 1181, height: 820 });
      const [narrowMain, narrowSide] = await gridColumns(page, '[aria-label="编辑器与版本"] .editor-layout');
      expect(narrowSide).toBeGreaterThanOrEqual(300);
      expect(narrowMain).toBeGreaterThan(narrowSide!);
      for (const [selector, , , least] of WEIGHED_ROWS) {
        expect((await gridColumns(page, selector)).at(-1), selector).toBeGreaterThanOrEqual(least);
      }
    } finally {
      await page.context().close();
    }
  });
});
