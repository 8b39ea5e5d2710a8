// The shipped page in headless Chromium: built with the desktop build's own
// configuration and served from 127.0.0.1. Without a host bridge it runs on
// the demo client; with a fake bridge injected before its script runs it
// restores the most recent project and loads it as it does in the program.
// Screenshots go to $WORKBENCH_SHOTS_DIR when it is set.

import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { engineAnswers, PROJECT } from '../apps/desktop/tests/localProjectFixture.ts';
import { launchChromium, serveFolder, type FolderServer } from './support/browser.ts';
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
}

/**
 * The fixture project's answers as data, each handler called once: the reads
 * a load needs, the settings and the editor. The workspaces a panel draws
 * whole are left out (their reads fail, which only leaves the panel out),
 * since the fixture abbreviates them; the settings carry every field.
 */
const FIXTURE_READS = new Set([
  'get_project_overview', 'list_agent_events', 'get_agent_cards', 'get_workflow_stages', 'list_chapters',
  'list_sections', 'list_artifacts', 'get_quality_gates', 'get_quality_issue_board', 'get_artifact_dependencies',
  'get_project_settings_workspace', 'get_editor_document', 'list_artifact_versions', 'diff_artifact_versions',
]);

function fixtureAnswers(): Record<string, unknown> {
  const settings = {
    projectId: 'p-river', name: '河流史', projectType: 'history_book', rootPath: PROJECT,
    workflowVersion: '2026-07-10.mvp', createdAt: '2026-07-01T00:00:00Z', updatedAt: '2026-07-01T00:00:00Z',
    collaborationEnabled: false, localOnly: true, editableFields: [], validationIssues: [],
  };
  return Object.fromEntries(
    Object.entries(engineAnswers({ get_project_settings_workspace: () => settings }))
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
      if (name !== 'folioxen_local_command' || args.request === undefined) return null;
      const command = args.request.command;
      const failure = host.failures?.[command];
      if (failure !== undefined) throw failure;
      if (!(command in host.answers)) throw `unknown command: ${command}`;
      return { command, data: host.answers[command] };
    },
  };
}

async function openPage(host?: FakeHost): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  context.setDefaultTimeout(CONDITION_TIMEOUT_MS);
  const page = await context.newPage();
  if (host !== undefined) await page.addInitScript(installFakeHost, host);
  await page.goto(server.baseUrl);
  await page.getByRole('heading', { level: 1 }).waitFor();
  return page;
}

async function screenshot(page: Page, name: string): Promise<void> {
  if (shotsDir !== undefined) await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: true });
}

const notice = (page: Page) => page.locator('.notice-bar');
const region = (page: Page, name: string) => page.getByRole('region', { name, exact: true });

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
});
