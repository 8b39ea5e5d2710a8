// The shipped page in headless Chromium: built with the desktop build's own
// configuration and served from 127.0.0.1. Without a host bridge it runs on
// the demo client; with a fake bridge injected before its script runs it
// restores the most recent project and loads it as it does in the program;
// with the bridge over a real engine process, it works on projects on disk.
// Screenshots go to $WORKBENCH_SHOTS_DIR when it is set.

import AxeBuilder from '@axe-core/playwright';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PROJECT_PATH } from '../apps/desktop/src/commandClient.ts';
import { engineAnswers, PROJECT } from '../apps/desktop/tests/localProjectFixture.ts';
import { notableViolations } from './support/axe.ts';
import { focusRingOf } from './support/focusRing.ts';
import { launchChromium, serveFolder, type FolderServer } from './support/browser.ts';
import { startEngineProcess, type EngineProcess } from './support/engine.ts';
import { bridgeToEngine } from './support/engineBridge.ts';
import { findHarness } from './support/localCommandHarness.ts';
import { BROWSER_START_TIMEOUT_MS, BROWSER_TEST_TIMEOUT_MS, CONDITION_TIMEOUT_MS } from './support/timeouts.ts';

const root = join(import.meta.dirname, '..');
const outDir = mkdtempSync(join(tmpdir(), 'folioxen-desktop-page-'));
const shotsDir = process.env.WORKBENCH_SHOTS_DIR;

let server: FolderServer;
let browser: Browser;

beforeAll(async () => {
  await build({
    root: join(root, 'apps/desktop'),
    configFile: join(root, 'apps/desktop/vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  server = await serveFolder(outDir);
  browser = await launchChromium();
  if (shotsDir !== undefined) mkdirSync(shotsDir, { recursive: true });
}, BROWSER_START_TIMEOUT_MS);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(outDir, { recursive: true, force: true });
}, BROWSER_TEST_TIMEOUT_MS);

/** What the fake bridge answers; it lives in the page, so it is plain data. */
interface FakeHost {
  /** The recent list, or the text the call rejects with. */
  recent: string[] | { reject: string };
  /** Engine answers by command; a command not listed rejects with "unknown command: {}". */
  answers: Record<string, unknown>;
  /** Engine commands that reject with the given text. */
  failures?: Record<string, string>;
  /** Answers of native commands other than the recent list; null when not listed. */
  native?: Record<string, unknown>;
  /** Engine answers that replace `answers` once `command` has been sent. */
  after?: { command: string; answers: Record<string, unknown> };
}

/**
 * The fixture project's answers as data, each handler called once: the reads
 * a load needs, the settings and the editor. The other workspaces a panel
 * draws whole are left out (their reads fail, which only leaves the panel out).
 */
const FIXTURE_READS = new Set([
  'get_project_overview', 'list_agent_events', 'get_agent_cards', 'get_workflow_stages', 'list_chapters',
  'list_sections', 'list_artifacts', 'get_quality_gates', 'get_quality_issue_board', 'get_artifact_dependencies',
  'get_project_settings_workspace', 'get_editor_document', 'list_artifact_versions', 'diff_artifact_versions',
]);

function fixtureAnswers(): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(engineAnswers())
      .filter(([command]) => FIXTURE_READS.has(command))
      .map(([command, handler]) => [
        command,
        handler!({ artifactId: 'a-draft' }, { command, native: false, outstanding: 0 }),
      ]),
  );
}

function installFakeHost(host: FakeHost): void {
  const calls: unknown[] = [];
  (globalThis as { hostCalls?: unknown[] }).hostCalls = calls;
  (globalThis as { hostBridge?: unknown }).hostBridge = {
    async invoke(name: string, args: { request?: { command: string; projectPath?: string } } = {}) {
      calls.push({ name, ...args });
      if (name === 'folioxen_list_recent_projects') {
        if (Array.isArray(host.recent)) return host.recent;
        throw host.recent.reject;
      }
      if (name !== 'folioxen_local_command' || args.request === undefined) return host.native?.[name] ?? null;
      const command = args.request.command;
      const failure = host.failures?.[command];
      if (failure !== undefined) throw failure;
      const sent = (other: string) =>
        calls.some((call) => (call as { request?: { command: string } }).request?.command === other);
      const answers =
        host.after !== undefined && sent(host.after.command) ? { ...host.answers, ...host.after.answers } : host.answers;
      if (!(command in answers)) throw `unknown command: ${command}`;
      return { command, data: answers[command] };
    },
  };
}

async function openPage(host?: FakeHost, viewport = { width: 1280, height: 900 }): Promise<Page> {
  const context = await browser.newContext({ viewport });
  context.setDefaultTimeout(CONDITION_TIMEOUT_MS);
  const page = await context.newPage();
  if (host !== undefined) await page.addInitScript(installFakeHost, host);
  await page.goto(server.baseUrl);
  await page.getByRole('heading', { level: 1 }).waitFor();
  return page;
}

async function screenshot(page: Page, name: string, fullPage = true): Promise<void> {
  if (shotsDir !== undefined) await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage });
}

/** The two window sizes the author's walks use, each named as its screenshots are. */
const AUTHOR_WINDOWS = [
  ['1280x820', { width: 1280, height: 820 }],
  ['760x640', { width: 760, height: 640 }],
] as const;

const notice = (page: Page) => page.locator('.notice-bar');

/**
 * Waits until the notice line takes the focus. The bar measures its text
 * after the paint and only then, found cut, joins the Tab order and carries
 * the tooltip: the text shows a moment before a click or Tab can open it.
 */
const noticeTakesFocus = (page: Page) => expect.poll(() => notice(page).getAttribute('tabindex')).toBe('0');

const region = (page: Page, name: string) => page.getByRole('region', { name, exact: true });

/** Every call the fake host received, in order, with the engine command and folder of each. */
const hostCalls = (page: Page) =>
  page.evaluate(() =>
    (globalThis as unknown as { hostCalls: { name: string; request?: { command: string; projectPath?: string } }[] })
      .hostCalls.map((call) => ({ name: call.name, command: call.request?.command, projectPath: call.request?.projectPath, call })),
  );

describe('the shipped page without a host', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('shows the start notice above the workbench and the demo project', async () => {
    const page = await openPage();
    try {
      await screenshot(page, 'desktop-demo');
      await expect(notice(page).textContent()).resolves.toBe('本地命令工作台已载入。');
      const order = await page.locator('#root > *').evaluateAll((elements) => elements.map((element) => element.className));
      expect(order).toEqual(['notice-bar', 'workbench-shell']);
      await expect(region(page, '项目中心').locator('.project-card h3').allTextContents()).resolves.toEqual([
        '墨岚书枢演示项目',
      ]);
    } finally {
      await page.context().close();
    }
  });

  it('loads exactly one stylesheet, the workbench theme', async () => {
    const page = await openPage();
    try {
      const sheets = await page.locator('html').evaluate((element) =>
        Array.from(element.ownerDocument.styleSheets, (sheet) => sheet.href ?? 'inline'),
      );
      expect(sheets).toHaveLength(1);
      expect(sheets[0]).toMatch(/\/assets\/index-[\w-]+\.css$/);
      const background = await page.locator('.notice-bar').evaluate((element) => element.ownerDocument.defaultView!.getComputedStyle(element).backgroundColor);
      expect(background).not.toBe('rgba(0, 0, 0, 0)');
    } finally {
      await page.context().close();
    }
  });

  it.each([
    ['取消', 'gate_failed', '已通过本地命令写入模拟取消事件。（demo）'],
    ['重试', 'stale', '已通过本地命令写入模拟重试事件。（demo）'],
    ['清空事件', 'empty', '演示事件已通过本地命令清空。（demo）'],
  ])('the toolbar button %s switches the demo view to %s', async (label, scenario, text) => {
    const page = await openPage();
    try {
      await page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: label }).click();
      await expect.poll(() => notice(page).textContent()).toBe(text);
      await screenshot(page, `desktop-demo-${scenario}`);
      const gates = region(page, '质量门禁');
      const progress = region(page, '项目概览').getByRole('group', { name: '总体进度' });
      switch (scenario) {
        case 'gate_failed':
          await expect(gates.locator('.gate-block .status-pill').allTextContents()).resolves.toContain('! 未通过');
          await expect(progress.textContent()).resolves.toContain('8%');
          break;
        case 'stale': {
          const pills = await region(page, 'Artifact面板').locator('.status-pill').allTextContents();
          expect(pills.filter((pill) => pill === '! stale')).toHaveLength(3);
          break;
        }
        case 'empty':
          await expect(region(page, '项目中心').locator('.project-card').count()).resolves.toBe(0);
          await expect(gates.locator('.gate-block').count()).resolves.toBe(0);
          break;
      }
    } finally {
      await page.context().close();
    }
  });
});

describe('the shipped page: saving the editor', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('a save pressed as the box is emptied saves nothing and says why in the notice line', async () => {
    const page = await openPage();
    try {
      const editor = region(page, '编辑器与版本');
      const save = editor.getByRole('button', { name: '保存新版本' });
      await editor.locator('.locked-block input').first().check();
      await expect.poll(() => save.isEnabled()).toBe(true);
      // Empties the box and presses save in one task, before the panel has drawn the empty box.
      const disabledWhenPressed = await page.evaluate(() => {
        const area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="本地稿件编辑区"]')!;
        area.focus();
        area.select();
        document.execCommand('delete');
        const button = Array.from(document.querySelectorAll('button')).find((item) => item.textContent?.includes('保存新版本'))!;
        const disabled = button.disabled;
        button.click();
        return disabled;
      });
      expect(disabledWhenPressed).toBe(false);
      await expect.poll(() => notice(page).textContent()).toBe('无法保存新版本：正文为空。');
      await expect(save.isDisabled()).resolves.toBe(true);
      await expect(editor.locator('.status-pill').allTextContents()).resolves.toContain('! 正文为空');
      await screenshot(page, 'desktop-editor-refused-save', false);
    } finally {
      await page.context().close();
    }
  });
});

describe('the shipped page with a host', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('restores the first recent project and shows its loaded view', async () => {
    const page = await openPage({ recent: [PROJECT, '/books/other'], answers: fixtureAnswers() });
    try {
      await expect.poll(() => notice(page).textContent()).toBe(`已从本地项目重建工作台：${PROJECT}。`);
      await screenshot(page, 'desktop-fake-host');
      await expect(region(page, '项目中心').locator('.project-card h3').allTextContents()).resolves.toEqual(['河流史']);
      const paths = await page.evaluate(() =>
        (globalThis as unknown as { hostCalls: { request?: { projectPath?: string } }[] }).hostCalls
          .flatMap((call) => (call.request === undefined ? [] : [call.request.projectPath])),
      );
      expect(new Set(paths)).toEqual(new Set([PROJECT]));
    } finally {
      await page.context().close();
    }
  });

  it('shows the error view and the failure in the notice line when a required read fails', async () => {
    const page = await openPage({
      recent: [PROJECT],
      answers: fixtureAnswers(),
      failures: { list_sections: 'database is locked' },
    });
    try {
      await expect.poll(() => notice(page).textContent()).toBe('本地项目读取失败：database is locked');
      await expect(page.getByRole('alert').textContent()).resolves.toContain('database is locked');
    } finally {
      await page.context().close();
    }
  });

  it('keeps the demo view and says so when the recent list cannot be read', async () => {
    const page = await openPage({ recent: { reject: 'disk gone' }, answers: {} });
    try {
      await expect.poll(() => notice(page).textContent()).toBe('最近项目记录不可用，请重新选择项目目录。');
      await expect(region(page, '项目中心').locator('.project-card h3').allTextContents()).resolves.toEqual([
        '墨岚书枢演示项目',
      ]);
      const engineCalls = await page.evaluate(() =>
        (globalThis as unknown as { hostCalls: { name: string }[] }).hostCalls.filter(
          (call) => call.name === 'folioxen_local_command',
        ).length,
      );
      expect(engineCalls).toBe(0);
    } finally {
      await page.context().close();
    }
  });

  it('an action started after the view changed works on the new view', async () => {
    const page = await openPage({ recent: [], answers: { clear_demo_events: {}, pause_simulation: {} } });
    try {
      const toolbar = page.getByRole('toolbar', { name: '模拟控制' });
      await toolbar.getByRole('button', { name: '清空事件' }).click();
      await expect.poll(() => notice(page).textContent()).toBe('演示事件已通过本地命令清空。（native）');
      await expect.poll(() => region(page, '项目中心').locator('.project-card').count()).toBe(0);
      // The demo card was the only folder the page knew; the empty view has none.
      await toolbar.getByRole('button', { name: '暂停' }).click();
      await expect.poll(() => notice(page).textContent()).toBe('已通过本地命令写入模拟暂停事件。（native）');
      const sent = (await hostCalls(page)).filter((call) => call.command !== undefined);
      expect(sent.map((call) => [call.command, call.projectPath])).toEqual([
        ['clear_demo_events', DEMO_PROJECT_PATH],
        ['pause_simulation', undefined],
      ]);
    } finally {
      await page.context().close();
    }
  });
});

describe('the shipped page for assistive technology', () => {
  it.each([
    ['the demo view', undefined],
    ['a loaded project', { recent: [PROJECT], answers: fixtureAnswers() }],
  ] as const)('%s has one main landmark and no accessibility violation of moderate impact or above', async (_name, host) => {
    const page = await openPage(host === undefined ? undefined : { ...host, recent: [...host.recent] });
    try {
      if (host !== undefined) await expect.poll(() => notice(page).textContent()).toBe(`已从本地项目重建工作台：${PROJECT}。`);
      await expect(page.getByRole('main').count()).resolves.toBe(1);
      const results = await new AxeBuilder({ page }).analyze();
      expect(notableViolations(results.violations)).toEqual([]);
    } finally {
      await page.context().close();
    }
  }, 120_000);
});

describe('the shipped page: actions on a loaded project', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  const loaded = async (page: Page) =>
    expect.poll(() => notice(page).textContent()).toBe(`已从本地项目重建工作台：${PROJECT}。`);

  it.each([
    ['开始模拟', '开始模拟？', '旧版本仍保留在版本历史中', 'simulate_agent_workflow', '正常完成演示事件已通过本地命令重放。（native）'],
    ['清空事件', '清空事件？', '真实任务的创建、排队、开始和完成记录也会删除', 'clear_demo_events', '演示事件已通过本地命令清空。（native）'],
  ])('"%s" asks first; declining sends nothing, going ahead runs it and its notice outlasts the reload', async (label, title, phrase, command, outcome) => {
    const answers = fixtureAnswers();
    const overview = answers['get_project_overview'] as Record<string, unknown>;
    const page = await openPage({
      recent: [PROJECT],
      answers: { ...answers, [command]: {} },
      after: { command, answers: { get_project_overview: { ...overview, name: '河流史（之后）' } } },
    });
    try {
      await loaded(page);
      const button = page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: label });
      await button.click();
      const question = page.getByRole('dialog', { name: title });
      await expect(question.textContent()).resolves.toContain(phrase);
      await expect(question.getByRole('button', { name: '取消' }).evaluate((cancel) => cancel === document.activeElement)).resolves.toBe(true);
      await screenshot(page, `desktop-question-${command}`, false);
      await question.getByRole('button', { name: '取消' }).click();
      await expect(page.getByRole('dialog').count()).resolves.toBe(0);
      await page.keyboard.press('Escape');
      await button.click();
      await page.keyboard.press('Escape');
      await expect(page.getByRole('dialog').count()).resolves.toBe(0);
      expect((await hostCalls(page)).filter((call) => call.command === command)).toEqual([]);
      await expect(notice(page).textContent()).resolves.toBe(`已从本地项目重建工作台：${PROJECT}。`);

      await button.click();
      await page.getByRole('dialog', { name: title }).getByRole('button', { name: label }).click();
      // The reload's answers have arrived once the card shows the changed name.
      await expect.poll(() => region(page, '项目中心').locator('.project-card h3').allTextContents()).toEqual(['河流史（之后）']);
      await expect(notice(page).textContent()).resolves.toBe(outcome);
      const sent = (await hostCalls(page)).filter((call) => call.command === command);
      expect(sent.map((call) => call.projectPath)).toEqual([PROJECT]);
    } finally {
      await page.context().close();
    }
  });

  it.each(AUTHOR_WINDOWS)('at %s the question covers every tooltip behind it, the pressed button\'s too', async (size, viewport) => {
    const page = await openPage({ recent: [PROJECT], answers: fixtureAnswers() }, viewport);
    try {
      await loaded(page);
      const button = page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: '清空事件' });
      // The pointer rests on the button, as it does when its tooltip shows.
      await button.hover();
      await page.mouse.down();
      await page.mouse.up();
      await page.getByRole('dialog', { name: '清空事件？' }).waitFor();
      await screenshot(page, `desktop-question-over-tooltips-${size}`, false);
      // A tooltip belongs to the element under the pointer: under an open
      // question, no point of a titled element in view may reach it.
      const { checked, uncovered } = await page.evaluate(() => {
        const inView = Array.from(document.querySelectorAll<HTMLElement>('[title]')).flatMap((element) => {
          const box = element.getBoundingClientRect();
          const x = box.left + box.width / 2;
          const y = box.top + box.height / 2;
          return box.width === 0 || x < 0 || y < 0 || x >= innerWidth || y >= innerHeight ? [] : [{ element, x, y }];
        });
        return {
          checked: inView.map(({ element }) => element.title),
          uncovered: inView.flatMap(({ element, x, y }) =>
            document.elementFromPoint(x, y)?.closest('dialog[open]') ? [] : [element.title],
          ),
        };
      });
      expect(uncovered).toEqual([]);
      // What was checked: the pressed button's own tooltip among it.
      expect(checked).toContain('清空事件');
    } finally {
      await page.context().close();
    }
  });

  it('"打开项目" opens the folder picked beside the open project, and its notice outlasts the reload', async () => {
    const page = await openPage({
      recent: [PROJECT],
      answers: { ...fixtureAnswers(), open_project: {} },
      native: { folioxen_pick_project_directory: '/books/sea' },
    });
    try {
      await loaded(page);
      await region(page, '项目中心').getByRole('button', { name: '打开项目' }).click();
      await expect.poll(() => region(page, '项目中心').locator('.project-card .path-line').allTextContents()).toEqual(['/books/sea']);
      await expect(notice(page).textContent()).resolves.toBe('已通过本地命令打开项目 /books/sea。（native）');
      const calls = await hostCalls(page);
      expect(calls.find((call) => call.name === 'folioxen_pick_project_directory')?.call).toEqual({
        name: 'folioxen_pick_project_directory', startFolder: '/books',
      });
      expect(calls.find((call) => call.command === 'open_project')?.projectPath).toBe('/books/sea');
    } finally {
      await page.context().close();
    }
  });

  it('the refresh button\'s reload still announces itself', async () => {
    const page = await openPage({ recent: [PROJECT], answers: { ...fixtureAnswers(), list_projects: [] } });
    try {
      await loaded(page);
      const seen = await page.evaluate(() => {
        const texts: string[] = [];
        const bar = document.querySelector('.notice-bar')!;
        new MutationObserver(() => texts.push(bar.textContent ?? '')).observe(bar, { childList: true, characterData: true, subtree: true });
        (globalThis as { noticesSeen?: string[] }).noticesSeen = texts;
        return texts;
      });
      expect(seen).toEqual([]);
      await region(page, '项目中心').getByRole('button', { name: '刷新项目' }).click();
      // Notices set within one task reach the observer as one change, so only
      // the refresh's own notice and the load's last one are sure to be seen.
      const noticesSeen = () => page.evaluate(() => (globalThis as { noticesSeen?: string[] }).noticesSeen ?? []);
      await expect.poll(async () => (await noticesSeen()).at(-1)).toBe(`已从本地项目重建工作台：${PROJECT}。`);
      expect(await noticesSeen()).toContain('项目列表已通过本地命令刷新。（native）');
    } finally {
      await page.context().close();
    }
  });
});

describe('the shipped page: the notice line', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  /** A backup path as long as a real one in a deep folder. */
  const BACKUP_PATH = `${PROJECT}/backups/3f0c2a7e-91b4-4d6a-8e2f-5b7c1d9a0e64/folioxen-desktop-backup-2026-07-11T08-00-00Z.zip`;
  const BACKUP_NOTICE = `本地备份已生成：${BACKUP_PATH}。`;

  const openLoaded = async (width: number, height: number, failures?: Record<string, string>) => {
    const page = await openPage(
      {
        recent: [PROJECT],
        answers: { ...fixtureAnswers(), list_project_backups: [], create_project_backup: { packagePath: BACKUP_PATH } },
        ...(failures === undefined ? {} : { failures }),
      },
      { width, height },
    );
    await expect.poll(() => notice(page).textContent()).toBe(`已从本地项目重建工作台：${PROJECT}。`);
    return page;
  };

  /** The box of the element `selector` matches and the window's height, as the page measures them. */
  const boxOf = (page: Page, selector: string) =>
    page.locator(selector).evaluate((element) => {
      const { top, bottom } = element.getBoundingClientRect();
      return { top, bottom, windowHeight: window.innerHeight };
    });

  it.each([
    [1280, 820],
    [760, 640],
  ])('at %ix%i an outcome far down the page is shown in the window, one line high, and opens whole on focus', async (width, height) => {
    const page = await openLoaded(width, height);
    try {
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const create = region(page, '本地备份').getByRole('button', { name: '创建备份' });
      await create.click();
      await expect.poll(() => notice(page).textContent()).toBe(BACKUP_NOTICE);
      const scrolled = await page.evaluate(() => window.scrollY);
      expect(scrolled).toBeGreaterThan(height);
      await screenshot(page, `desktop-notice-backup-${width}x${height}`, false);
      // The bar, and the text it paints, one line at the window's top.
      const bar = await boxOf(page, '.notice-bar');
      expect(bar.top).toBe(0);
      expect(bar.bottom).toBeLessThanOrEqual(40);
      await expect(boxOf(page, '.notice-text')).resolves.toEqual(bar);
      const button = await create.evaluate((element) => element.getBoundingClientRect().top);
      expect(button).toBeGreaterThanOrEqual(bar.bottom);

      // Cut short at the narrow window: the whole text is its tooltip and opens on focus.
      const cut = await page.locator('.notice-text').evaluate((text) => text.scrollWidth > text.clientWidth);
      if (cut) {
        await noticeTakesFocus(page);
        await expect(notice(page).getAttribute('title')).resolves.toBe(BACKUP_NOTICE);
      }
      expect(cut).toBe(width < 1000);
      if (!cut) return;
      // A click where the bar is, as the author's (the locator's click would first scroll it into view).
      await page.mouse.click(width / 2, (bar.top + bar.bottom) / 2);
      await screenshot(page, `desktop-notice-open-${width}x${height}`, false);
      const open = await page.locator('.notice-text').evaluate((text) => ({
        whole: text.scrollHeight <= text.clientHeight && text.scrollWidth <= text.clientWidth,
        bottom: text.getBoundingClientRect().bottom,
      }));
      expect(open.whole).toBe(true);
      expect(open.bottom).toBeLessThan(height / 2);
      await expect(page.evaluate(() => window.scrollY)).resolves.toBe(scrolled);
      await page.keyboard.press('Escape');
      await expect.poll(() => boxOf(page, '.notice-text').then((text) => text.bottom)).toBe(bar.bottom);
    } finally {
      await page.context().close();
    }
  });

  it('a notice longer than the window opens at most 40% of it high and scrolls within', async () => {
    const failure = Array.from({ length: 60 }, (_, index) => `step ${index} of the backup failed at /books/river/backups/part-${index}.zip`).join('; ');
    const page = await openLoaded(760, 640, { create_project_backup: failure });
    try {
      await region(page, '本地备份').getByRole('button', { name: '创建备份' }).click();
      await expect.poll(() => notice(page).textContent()).toBe(`本地命令失败：${failure}`);
      await noticeTakesFocus(page);
      await page.mouse.click(380, 17);
      await expect(notice(page).getAttribute('class')).resolves.toBe('notice-bar open');
      const open = await page.locator('.notice-text').evaluate((text) => ({
        scrolls: text.scrollHeight > text.clientHeight,
        bottom: text.getBoundingClientRect().bottom,
      }));
      await screenshot(page, 'desktop-notice-long-open-760x640', false);
      expect(open.scrolls).toBe(true);
      expect(open.bottom).toBeLessThanOrEqual(640 * 0.4 + 1);
    } finally {
      await page.context().close();
    }
  });

  it.each([
    [1280, 820],
    [760, 640],
  ])('at %ix%i the ring of a notice opened by the keyboard follows its opened box', async (width, height) => {
    const failure = Array.from({ length: 4 }, (_, index) => `step ${index} of the backup failed at /books/river/backups/part-${index}.zip`).join('; ');
    const page = await openLoaded(width, height, { create_project_backup: failure });
    try {
      await region(page, '本地备份').getByRole('button', { name: '创建备份' }).click();
      await expect.poll(() => notice(page).textContent()).toBe(`本地命令失败：${failure}`);
      await noticeTakesFocus(page);
      // The bar is the first stop of the Tab order: Shift+Tab from the second.
      await page.evaluate(() => {
        const stops = Array.from(document.querySelectorAll<HTMLElement>('button:not(:disabled), input, textarea, select, [tabindex="0"]'));
        stops.find((element) => !element.classList.contains('notice-bar'))!.focus({ preventScroll: true });
      });
      await page.keyboard.press('Shift+Tab');
      await expect(notice(page).getAttribute('class')).resolves.toBe('notice-bar open');
      const text = page.locator('.notice-text');
      const opened = await boxOf(page, '.notice-text');
      expect(opened.bottom - opened.top).toBeGreaterThan(40);
      await screenshot(page, `desktop-notice-focused-${width}x${height}`, false);
      expect(await focusRingOf(page, text)).toEqual({
        style: 'solid',
        width: 2,
        drawn: { top: true, bottom: true, left: true, right: true },
      });
    } finally {
      await page.context().close();
    }
  });

  it.each([
    ['by the focus', 'focus'],
    ['by the keyboard', 'tab'],
    ['by scrollIntoView', 'scrollIntoView'],
  ] as const)('a control under the bar brought into view %s lands below it', async (_name, how) => {
    const page = await openLoaded(760, 640);
    try {
      const target = page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: '恢复' });
      // Scroll the page so that the control lies under the bar, 4 px from the window's top.
      await target.evaluate((element) => window.scrollBy(0, element.getBoundingClientRect().top - 4));
      await expect(target.evaluate((element) => element.getBoundingClientRect().top)).resolves.toBeCloseTo(4, 0);
      switch (how) {
        case 'focus':
          await target.evaluate((element) => (element as HTMLElement).focus());
          break;
        case 'tab':
          // From the control before it, focused without scrolling.
          await page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: '暂停' })
            .evaluate((element) => (element as HTMLElement).focus({ preventScroll: true }));
          await page.keyboard.press('Tab');
          await expect(target.evaluate((element) => element === document.activeElement)).resolves.toBe(true);
          break;
        case 'scrollIntoView':
          await target.evaluate((element) => element.scrollIntoView());
          break;
      }
      const bar = await boxOf(page, '.notice-bar');
      const top = await target.evaluate((element) => element.getBoundingClientRect().top);
      expect(top).toBeGreaterThanOrEqual(bar.bottom);
    } finally {
      await page.context().close();
    }
  });
});

describe('the shipped page over the real engine', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  const folder = mkdtempSync(join(tmpdir(), 'folioxen-desktop-page-engine-'));
  let engine: EngineProcess;

  beforeAll(() => {
    engine = startEngineProcess(findHarness());
  });

  afterAll(async () => {
    await engine?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  /** A project on disk with the default outline, so that the editor opens the first draft. */
  async function makeProject(name: string): Promise<string> {
    const projectPath = join(folder, name);
    await engine.ask({
      command: 'create_test_project',
      payload: { rootPath: projectPath, name, initialChapterTitle: '第一章', initialSectionCount: 3 },
    });
    return projectPath;
  }

  async function openEnginePage(recent: string[], native: Record<string, unknown>, viewport = { width: 1280, height: 820 }): Promise<Page> {
    const context = await browser.newContext({ viewport });
    context.setDefaultTimeout(CONDITION_TIMEOUT_MS);
    await bridgeToEngine(context, engine, { binding: 'folioxenTestEngine', recent, native });
    const page = await context.newPage();
    await page.goto(server.baseUrl);
    await page.getByRole('heading', { level: 1 }).waitFor();
    return page;
  }

  it.each(AUTHOR_WINDOWS)('at %s, after "清空事件" fails in the demo, the empty list\'s "打开项目" opens a project through the folder dialog', async (size, viewport) => {
    const projectPath = await makeProject(`空列表打开-${size}`);
    const page = await openEnginePage([], { folioxen_pick_project_directory: projectPath, folioxen_record_recent_project: null }, viewport);
    try {
      const centre = region(page, '项目中心');
      await expect.poll(() => centre.locator('.project-card h3').allTextContents()).toEqual(['墨岚书枢演示项目']);
      await page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: '清空事件' }).click();
      // The demo card's folder is relative and holds no project, so the engine refuses.
      await expect.poll(() => notice(page).textContent()).toMatch(/^本地命令失败：.*examples\/agent-ui-demo/);
      await expect(page.getByRole('alert').textContent()).resolves.toContain('当前没有本地项目');
      const empty = centre.locator('.empty-state');
      await expect(empty.textContent()).resolves.toContain('可新建本地项目或打开已有本地工程。');
      await expect(centre.locator('.project-card').count()).resolves.toBe(0);
      await empty.scrollIntoViewIfNeeded();
      if (shotsDir !== undefined) await empty.screenshot({ path: join(shotsDir, `desktop-empty-list-open-${size}.png`) });

      await empty.getByRole('button', { name: '打开项目' }).click();
      await expect.poll(() => centre.locator('.project-card .path-line').allTextContents()).toEqual([projectPath]);
      await expect.poll(() => notice(page).textContent()).toBe(`已通过本地命令打开项目 ${projectPath}。（native）`);
      await expect(centre.locator('.project-card h3').allTextContents()).resolves.toEqual([`空列表打开-${size}`]);
      const calls = await hostCalls(page);
      // No folder is open and no card names one, so the dialog has no start folder.
      expect(calls.filter((call) => call.name === 'folioxen_pick_project_directory').map((call) => call.call)).toEqual([
        { name: 'folioxen_pick_project_directory' },
      ]);
      expect(calls.filter((call) => call.name === 'folioxen_record_recent_project').map((call) => call.call)).toEqual([
        { name: 'folioxen_record_recent_project', path: projectPath },
      ]);
      expect(calls.filter((call) => call.command === 'open_project').map((call) => call.projectPath)).toEqual([projectPath]);
    } finally {
      await page.context().close();
    }
  });

  it.each(AUTHOR_WINDOWS)('at %s the artifact row shows each version the editor saves, with no reload', async (size, viewport) => {
    const projectPath = await makeProject(`保存后的Artifact-${size}`);
    const page = await openEnginePage([projectPath], {}, viewport);
    try {
      await expect.poll(() => notice(page).textContent()).toBe(`已从本地项目重建工作台：${projectPath}。`);
      const editor = region(page, '编辑器与版本');
      const text = editor.getByRole('textbox', { name: '本地稿件编辑区' });
      type Listed = { artifactId: string; artifactType: string; path: string; currentVersion: number; sha256: string };
      const sections = await engine.ask<{ artifactId: string | null }[]>({ command: 'list_sections', projectPath });
      const artifactId = sections.find((section) => section.artifactId !== null)!.artifactId!;
      const listed = async () =>
        (await engine.ask<Listed[]>({ command: 'list_artifacts', projectPath })).find((artifact) => artifact.artifactId === artifactId)!;
      const { path, artifactType } = await listed();
      const row = region(page, 'Artifact面板').locator('.artifact-row').filter({ has: page.locator('.path-line', { hasText: path }) });
      const rowLine = () => row.locator('.small.block').textContent();
      await expect.poll(rowLine).toBe(`v1 · ${artifactType} · ${(await listed()).sha256}`);
      const loadsBefore = (await hostCalls(page)).filter((call) => call.command === 'get_project_overview').length;

      for (const version of [2, 3]) {
        await text.click();
        await page.keyboard.press('Control+End');
        await page.keyboard.type(`\n第${version}版新增的一段。`);
        const save = editor.getByRole('button', { name: '保存新版本' });
        await expect.poll(() => save.isEnabled()).toBe(true);
        await save.click();
        await expect.poll(() => editor.locator('.metric').filter({ hasText: '基线版本' }).locator('dd').textContent()).toBe(`v${version}`);
        const saved = await listed();
        expect(saved.currentVersion).toBe(version);
        await expect.poll(rowLine).toBe(`v${version} · ${artifactType} · ${saved.sha256}`);
        await expect(notice(page).textContent()).resolves.toBe(`已保存 ${artifactId} 并回读编辑器版本。`);
      }
      // The row changed without a whole reload of the view.
      expect((await hostCalls(page)).filter((call) => call.command === 'get_project_overview').length).toBe(loadsBefore);
      await row.scrollIntoViewIfNeeded();
      if (shotsDir !== undefined) await region(page, 'Artifact面板').screenshot({ path: join(shotsDir, `desktop-artifact-after-save-${size}.png`) });
    } finally {
      await page.context().close();
    }
  });
});
