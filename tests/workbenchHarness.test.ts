// Drives the workbench harness in headless Chromium: the built harness is
// served from 127.0.0.1 and each demo scenario is checked as the author sees
// it. Screenshots go to $WORKBENCH_SHOTS_DIR when it is set.

import AxeBuilder from '@axe-core/playwright';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, serveFolder, type FolderServer } from './support/browser.ts';

const root = join(import.meta.dirname, '..');
const outDir = mkdtempSync(join(tmpdir(), 'folioxen-harness-'));
const shotsDir = process.env.WORKBENCH_SHOTS_DIR;

let server: FolderServer;
let browser: Browser;

beforeAll(async () => {
  await build({
    configFile: join(root, 'apps/desktop/harness/vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  server = await serveFolder(outDir);
  browser = await launchChromium();
  if (shotsDir !== undefined) mkdirSync(shotsDir, { recursive: true });
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  rmSync(outDir, { recursive: true, force: true });
});

async function openScenario(scenario: string, width = 1280): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${server.baseUrl}?scenario=${scenario}`);
  await page.getByRole('heading', { level: 1 }).waitFor();
  return page;
}

async function screenshot(page: Page, name: string): Promise<void> {
  if (shotsDir !== undefined) await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: true });
}

const region = (page: Page, name: string) => page.getByRole('region', { name, exact: true });

describe('workbench harness in Chromium', () => {
  it('normal: header, project, agents, stages, sections, gates and artifacts', async () => {
    const page = await openScenario('normal');
    try {
      await screenshot(page, 'normal-1280');
      await expect(page.getByRole('heading', { level: 1 }).textContent()).resolves.toBe('多 Agent 项目工作台');
      await expect(page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button').count()).resolves.toBe(6);
      const overview = region(page, '项目概览');
      await expect(overview.getByRole('group', { name: '总体进度' }).textContent()).resolves.toContain('67%');
      await expect(overview.textContent()).resolves.toContain('当前阶段：finalize');
      await expect(region(page, '四Agent协作区').locator('.agent-card').count()).resolves.toBe(4);
      const stages = region(page, '十二阶段工作流').locator('.stage');
      await expect(stages.count()).resolves.toBe(12);
      await expect(stages.nth(5).locator('.status-pill').textContent()).resolves.toBe('• running');
      const strip = region(page, '十二阶段工作流').locator('.stage-strip');
      const scrolls = await strip.evaluate((element) => element.scrollWidth > element.clientWidth);
      expect(scrolls).toBe(true);
      const selected = region(page, '章节与分节').locator('.section-row.selected');
      await expect(selected.count()).resolves.toBe(1);
      await expect(selected.getAttribute('aria-pressed')).resolves.toBe('true');
      const gates = region(page, '质量门禁');
      const pills = await gates.locator('.gate-block .status-pill').allTextContents();
      expect(pills).toContain('• 需要用户确认');
      const artifactPills = await region(page, 'Artifact面板').locator('.status-pill').allTextContents();
      expect(artifactPills).toEqual(['✓ 已通过', '✓ 已通过', '✓ 已通过', '✓ 已通过']);
    } finally {
      await page.context().close();
    }
  });

  it('gate_failed: a failed source gate with two blocking issues, 8%, stage 4 blocked', async () => {
    const page = await openScenario('gate_failed');
    try {
      await screenshot(page, 'gate_failed-1280');
      const gates = region(page, '质量门禁');
      await expect(gates.locator('.gate-block .status-pill').allTextContents()).resolves.toContain('! 未通过');
      await expect(gates.getByRole('list', { name: '质量问题列表' }).getByText('! 阻断').count()).resolves.toBe(2);
      await expect(region(page, '项目概览').getByRole('group', { name: '总体进度' }).textContent()).resolves.toContain('8%');
      const stage = region(page, '十二阶段工作流').locator('.stage').nth(3);
      await expect(stage.locator('.status-pill').textContent()).resolves.toBe('! blocked');
    } finally {
      await page.context().close();
    }
  });

  it('stale: three stale artifacts and a stale stage 4', async () => {
    const page = await openScenario('stale');
    try {
      await screenshot(page, 'stale-1280');
      const pills = await region(page, 'Artifact面板').locator('.status-pill').allTextContents();
      expect(pills.filter((text) => text === '! stale')).toHaveLength(3);
      const stage = region(page, '十二阶段工作流').locator('.stage').nth(3);
      await expect(stage.locator('.status-pill').textContent()).resolves.toBe('! stale / stale');
    } finally {
      await page.context().close();
    }
  });

  it('empty: the banner, the empty states and no gates', async () => {
    const page = await openScenario('empty');
    try {
      await screenshot(page, 'empty-1280');
      await expect(page.getByRole('alert').textContent()).resolves.toBe('当前没有本地项目。');
      for (const title of ['没有项目', '没有章节', '没有Agent事件', '没有Artifact']) {
        await expect(page.locator('.empty-state strong', { hasText: title }).count()).resolves.toBeGreaterThan(0);
      }
      await expect(region(page, '质量门禁').locator('.gate-block').count()).resolves.toBe(0);
    } finally {
      await page.context().close();
    }
  });

  it('the create form refuses 25 sections and records a valid submit', async () => {
    const page = await openScenario('normal');
    try {
      const form = page.getByRole('form', { name: '新建本地项目' });
      const submit = form.getByRole('button', { name: '新建本地项目' });
      await form.getByLabel('新建分节数量').fill('25');
      await expect(form.getByText('分节数量必须为 1 到 24 的整数。').count()).resolves.toBe(1);
      await expect(submit.isDisabled()).resolves.toBe(true);
      await screenshot(page, 'create-form-invalid');
      await form.getByLabel('新建分节数量').fill('3');
      await submit.click();
      const row = page.locator('tr[data-action="createProject"] td[data-args]');
      expect(JSON.parse((await row.textContent()) ?? '')).toEqual([
        {
          name: '未命名本地项目',
          projectType: 'professional_book',
          targetWords: 80000,
          initialChapterTitle: '第一章',
          initialSectionCount: 3,
        },
      ]);
    } finally {
      await page.context().close();
    }
  });

  it('each control calls its action with the record id', async () => {
    const page = await openScenario('normal');
    try {
      for (const label of ['开始模拟', '暂停', '恢复', '取消', '重试', '清空事件']) {
        await page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: label }).click();
      }
      await region(page, '章节与分节').locator('.section-row').nth(1).click();
      await region(page, '十二阶段工作流').getByRole('button', { name: '查看详情' }).first().click();
      await region(page, 'Artifact面板').getByRole('button', { name: '依赖' }).first().click();
      const recorded = await page.locator('tr[data-action]').evaluateAll((rows) =>
        rows.map((row) => `${row.getAttribute('data-action')} ${row.querySelector('[data-args]')?.textContent}`),
      );
      expect(recorded).toEqual([
        'startSimulation []',
        'pauseSimulation []',
        'resumeSimulation []',
        'cancelSimulation []',
        'retrySimulation []',
        'clearEvents []',
        'selectSection ["section-2"]',
        'showGate ["project_planning"]',
        'showSourceDependencies ["artifact-source-pack"]',
      ]);
    } finally {
      await page.context().close();
    }
  });

  it.each([
    [1181, 2],
    [1180, 1],
  ])('at %i px the two-column rows hold %i columns', async (width, columns) => {
    const page = await openScenario('normal', width);
    try {
      await screenshot(page, `normal-${width}`);
      const template = await page
        .locator('.two-column-row')
        .first()
        .evaluate((element) => element.ownerDocument.defaultView!.getComputedStyle(element).gridTemplateColumns);
      expect(template.split(' ')).toHaveLength(columns);
    } finally {
      await page.context().close();
    }
  });

  it('has no serious or critical accessibility violation, and every panel is a region named by its title', async () => {
    const page = await openScenario('normal');
    try {
      const results = await new AxeBuilder({ page }).exclude('[aria-label="recorded actions"]').analyze();
      const severe = results.violations
        .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
        .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
      expect(severe).toEqual([]);
      const panels = await page.locator('.workbench-shell section.panel').evaluateAll((sections) =>
        sections.map((section) => [section.getAttribute('aria-label'), section.querySelector('h2')?.textContent]),
      );
      expect(panels.length).toBeGreaterThan(0);
      for (const [name, title] of panels) expect(name).toBe(title);
    } finally {
      await page.context().close();
    }
  });
});
