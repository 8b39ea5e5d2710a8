// Measures the workbench's crowded boxes in headless Chromium at the
// program's window size (1280×820) and at a narrow one (760×640), with ids,
// hashes, paths and section titles as long as a real project's
// (`?engineTexts`): nothing may leave its box, and a text cut short ends in
// an ellipsis and keeps its whole text as a tooltip. Screenshots go to
// $WORKBENCH_SHOTS_DIR when it is set.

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
  [1280, 820],
  [760, 640],
] as const;

/** How a box may treat a text too long for it. */
type Cutting = 'ellipsis' | 'never';

interface BoxFault {
  box: number;
  element: string;
  fault: string;
}

/**
 * Every way the content of the boxes leaves them. An element or a text that
 * is not inside a clipping ancestor must lie within its box, and a text also
 * within the element that holds it unless that is inline; a clipping
 * ancestor whose text is cut must end in an ellipsis and carry the text as
 * its tooltip (a fixed label before the tooltip's text may be left out of
 * it), or must not cut at all when `cutting` is "never". Runs in the page.
 */
function boxFaults(boxes: Element[], cutting: Cutting): BoxFault[] {
  const faults: BoxFault[] = [];
  const slack = 0.5;
  const describe = (element: Element) =>
    `${element.tagName.toLowerCase()}${element.className ? `.${String(element.className).trim().split(/\s+/).join('.')}` : ''} "${(element.textContent ?? '').slice(0, 40)}"`;
  boxes.forEach((box, index) => {
    const frame = box.getBoundingClientRect();
    const clipperOf = (node: Node): Element | null => {
      for (let element = node.parentElement; element !== null && element !== box; element = element.parentElement) {
        if (getComputedStyle(element).overflowX !== 'visible') return element;
      }
      return null;
    };
    const outside = (rect: DOMRect) => rect.left < frame.left - slack || rect.right > frame.right + slack;
    for (const element of Array.from(box.querySelectorAll('*'))) {
      const rect = element.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0) continue;
      if (clipperOf(element) === null && outside(rect)) {
        faults.push({ box: index, element: describe(element), fault: `spans ${rect.left}-${rect.right} in ${frame.left}-${frame.right}` });
      }
      const style = getComputedStyle(element);
      if (style.overflowX === 'visible' || element.scrollWidth <= element.clientWidth + 1) continue;
      const text = (element.textContent ?? '').trim();
      const title = element.getAttribute('title') ?? '';
      if (cutting === 'never') {
        faults.push({ box: index, element: describe(element), fault: 'is cut short' });
      } else if (style.textOverflow !== 'ellipsis') {
        faults.push({ box: index, element: describe(element), fault: 'is cut without an ellipsis' });
      } else if (title === '' || !text.endsWith(title)) {
        faults.push({ box: index, element: describe(element), fault: `is cut and its tooltip is "${title}"` });
      }
    }
    const walker = box.ownerDocument.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if ((node.textContent ?? '').trim() === '' || clipperOf(node) !== null) continue;
      const range = box.ownerDocument.createRange();
      range.selectNodeContents(node);
      const rect = range.getBoundingClientRect();
      // A text also stays in its own cell: a grid cell's text may not run over the next cell.
      const parent = node.parentElement!;
      const cell = getComputedStyle(parent).display.startsWith('inline') ? box : parent;
      const cellFrame = cell.getBoundingClientRect();
      if (outside(rect) || rect.left < cellFrame.left - slack || rect.right > cellFrame.right + slack) {
        faults.push({ box: index, element: `text "${node.textContent}"`, fault: `spans ${rect.left}-${rect.right} in ${cellFrame.left}-${cellFrame.right}` });
      }
    }
  });
  return faults;
}

const BOXES: readonly [name: string, selector: string, cutting: Cutting][] = [
  ['section rows', '[aria-label="章节与分节"] .section-row', 'ellipsis'],
  ['artifact cards', '[aria-label="Artifact面板"] .artifact-row', 'ellipsis'],
  ['delivery file list', '[aria-label="合稿与交付"] .panel-columns > :last-child', 'ellipsis'],
  ['delivery file rows', '[aria-label="合稿与交付"] .file-row', 'ellipsis'],
  ['submission rows', '[aria-label="任务产物提交"] .workspace-row', 'ellipsis'],
  ['task action boxes', '.workspace-row > .action-box', 'ellipsis'],
  ['stage columns', '[aria-label="十二阶段工作流"] .stage', 'never'],
];

/** The panels the boxes belong to, as screenshots. */
const SHOT_PANELS = [
  ['章节与分节', 'sections'],
  ['Artifact面板', 'artifacts'],
  ['合稿与交付', 'delivery'],
  ['任务产物提交', 'submission'],
  ['stale影响处置', 'remediation'],
  ['十二阶段工作流', 'stages'],
  ['编辑器与版本', 'editor'],
] as const;

// A busy machine can take seconds for a step in a real browser.

describe.each(SIZES)('at %i×%i', { timeout: BROWSER_TEST_TIMEOUT_MS }, (width, height) => {
  // The checks only read the page, so one page serves them all.
  let page: Page;
  beforeAll(async () => {
    page = await openAt(width, height);
    for (const [name, file] of SHOT_PANELS) {
      if (shotsDir === undefined) break;
      await page.getByRole('region', { name, exact: true }).screenshot({ path: join(shotsDir, `layout-${file}-${width}.png`) });
    }
  }, BROWSER_TEST_TIMEOUT_MS);
  afterAll(async () => {
    await page?.context().close();
  });

  it.each(BOXES)('nothing leaves the %s', async (name, selector, cutting) => {
    const boxes = page.locator(selector);
    await expect(boxes.count(), `${name} are drawn`).resolves.toBeGreaterThan(0);
    await expect(boxes.evaluateAll(boxFaults, cutting)).resolves.toEqual([]);
  });

  it('keeps room for six characters of every section title, with the whole title as its tooltip', async () => {
    const panel = page.getByRole('region', { name: '章节与分节', exact: true });
    const cells = await panel.locator('.section-row .section-title').evaluateAll((titles) =>
      titles.map((title) => {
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
    );
    expect(cells.length).toBeGreaterThan(0);
    for (const cell of cells) {
      expect(cell.width, `the title cell of ${cell.text}`).toBeGreaterThanOrEqual(cell.six - 0.5);
      expect(cell.tooltip).toBe(cell.text);
    }
  });

  it('lets no panel, no task list and not the page scroll sideways', async () => {
    const sideways = await page.locator('.workspace-list, .panel').evaluateAll((elements) =>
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
];

/** Two-part panel layouts and the weights of their main and aside columns. */
const TWO_PART_LAYOUTS: readonly [name: string, main: number, aside: number][] = [
  ['合稿与交付', 1.4, 0.8],
  ['本地诊断', 1.15, 0.85],
  ['Gateway连接与运维', 1.15, 0.85],
  ['资料隐私与发送策略', 1.25, 0.75],
  ['引用与参考文献', 1.25, 0.75],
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

  it('weighs the two-part layouts, the version entries and the editor side column as drawn', async () => {
    const page = await openAt(1920, 1080);
    try {
      for (const [name, main, aside] of TWO_PART_LAYOUTS) {
        const [mainWidth, asideWidth] = await gridColumns(page, `[aria-label="${name}"] .panel-columns`);
        expect(asideWidth! / (mainWidth! + asideWidth!), name).toBeCloseTo(aside / (main + aside), 1);
      }
      const [number, words] = await gridColumns(page, '[aria-label="编辑器与版本"] .version-entry');
      expect([number, words]).toEqual([48, 68]);
      const [editorMain, editorSide] = await gridColumns(page, '[aria-label="编辑器与版本"] .editor-layout');
      expect(editorSide! / (editorMain! + editorSide!)).toBeCloseTo(0.65 / 2, 1);
      await page.setViewportSize({ width: 1181, height: 820 });
      const [narrowMain, narrowSide] = await gridColumns(page, '[aria-label="编辑器与版本"] .editor-layout');
      expect(narrowSide).toBeGreaterThanOrEqual(300);
      expect(narrowMain).toBeGreaterThan(narrowSide!);
    } finally {
      await page.context().close();
    }
  });
});
