// Drives the workbench harness in headless Chromium: the built harness is
// served from 127.0.0.1 and each demo scenario is checked as the author sees
// it. Screenshots go to $WORKBENCH_SHOTS_DIR when it is set.

import AxeBuilder from '@axe-core/playwright';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { countEditorDraftWords, countEditorParagraphs, extractMarkdownHeadings } from '../packages/ui/src/editorText.ts';
import { formatGrouped } from '../packages/ui/src/format.ts';
import { describe, expect, it } from 'vitest';
import { notableViolations } from './support/axe.ts';
import { contentUnderRing, focusRingOf } from './support/focusRing.ts';
import { shotsDir, useHarness } from './support/harnessFile.ts';
import { listAtRest } from './support/listAtRest.ts';
import { BROWSER_TEST_TIMEOUT_MS } from './support/timeouts.ts';

const openHarness = useHarness();

function openScenario(scenario: string, width = 1280): Promise<Page> {
  return openHarness(scenario, width);
}

async function screenshot(page: Page, name: string, fullPage = true): Promise<void> {
  if (shotsDir !== undefined) await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage });
}

const region = (page: Page, name: string) => page.getByRole('region', { name, exact: true });

describe('workbench harness in Chromium', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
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

  it.each(['normal', 'gate_failed', 'stale', 'empty'])(
    '%s has no accessibility violation of moderate impact or above, and every panel is a region named by its title',
    async (scenario) => {
      const page = await openScenario(scenario);
      try {
        const results = await new AxeBuilder({ page }).exclude('[aria-label="recorded actions"]').analyze();
        expect(notableViolations(results.violations)).toEqual([]);
        const panels = await page.locator('.workbench-shell section.panel').evaluateAll((sections) =>
          sections.map((section) => [section.getAttribute('aria-label'), section.querySelector('h2')?.textContent]),
        );
        expect(panels.length).toBeGreaterThan(0);
        for (const [name, title] of panels) expect(name).toBe(title);
      } finally {
        await page.context().close();
      }
    },
    120_000,
  );
});

async function shotOf(page: Page, name: string, file: string): Promise<void> {
  if (shotsDir !== undefined) await region(page, name).screenshot({ path: join(shotsDir, `${file}.png`) });
}

async function recordedCalls(page: Page): Promise<string[]> {
  return page.locator('tr[data-action]').evaluateAll((rows) =>
    rows.map((row) => `${row.getAttribute('data-action')} ${row.querySelector('[data-args]')?.textContent}`),
  );
}

const pillTexts = (page: Page, name: string) => region(page, name).locator('.status-pill').allTextContents();

describe('workbench workspaces in Chromium', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('normal editor: blockers, recovery, figures; ticking and saving; clearing the text', async () => {
    const page = await openScenario('normal');
    try {
      const editor = region(page, '编辑器与版本');
      await shotOf(page, '编辑器与版本', 'editor-normal');
      const text = (await editor.textContent()) ?? '';
      for (const expected of ['锁定段落待确认', '需要确认锁定段落', '保存失败恢复可用', '71%']) expect(text).toContain(expected);
      await expect(pillTexts(page, '编辑器与版本')).resolves.toContain('! 需处理');
      await expect(editor.getByRole('group', { name: '编辑统计' }).textContent()).resolves.toContain('3/2增删行');
      const save = editor.getByRole('button', { name: '保存新版本' });
      await expect(save.isDisabled()).resolves.toBe(true);

      await editor.locator('.locked-block input').first().check();
      await expect(pillTexts(page, '编辑器与版本')).resolves.toContain('• 可保存');
      await shotOf(page, '编辑器与版本', 'editor-acknowledged');
      await save.click();
      const row = page.locator('tr[data-action="saveEditorDraft"] td[data-args]');
      const [input] = JSON.parse((await row.textContent()) ?? '') as [Record<string, unknown>];
      expect(input).toMatchObject({ acknowledgedLockedBlockIds: ['locked-stable-claim'], baseVersionNo: 2 });

      const area = editor.getByRole('textbox', { name: '本地稿件编辑区' });
      await area.fill('');
      await expect.poll(() => pillTexts(page, '编辑器与版本')).toContain('! 正文为空');
      await expect(save.isDisabled()).resolves.toBe(true);
      await shotOf(page, '编辑器与版本', 'editor-empty-text');
      await area.pressSequentially(' 史');
      await expect.poll(() => save.isEnabled()).toBe(true);
      await expect(pillTexts(page, '编辑器与版本')).resolves.not.toContain('! 正文为空');
    } finally {
      await page.context().close();
    }
  });

  it('a save pressed in the same moment as a keystroke sends the text in the box, an emptied box too', async () => {
    const page = await openScenario('normal');
    try {
      const editor = region(page, '编辑器与版本');
      await editor.locator('.locked-block input').first().check();
      await expect.poll(() => pillTexts(page, '编辑器与版本')).toContain('• 可保存');
      const saves = page.locator('tr[data-action="saveEditorDraft"] td[data-args]');
      // Types and presses save in one task, before the panel has taken its copy of the text.
      const typeAndSave = (edit: 'append' | 'clear') =>
        page.evaluate((edit) => {
          const area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="本地稿件编辑区"]')!;
          area.focus();
          if (edit === 'append') {
            area.setSelectionRange(area.value.length, area.value.length);
            document.execCommand('insertText', false, '刚写下的一句。');
          } else {
            area.select();
            document.execCommand('delete');
          }
          const save = Array.from(document.querySelectorAll('button')).find((button) => button.textContent?.includes('保存新版本'))!;
          const disabledWhenPressed = save.disabled;
          save.click();
          return { text: area.value, disabledWhenPressed };
        }, edit);

      const appended = await typeAndSave('append');
      expect(appended.text.endsWith('刚写下的一句。')).toBe(true);
      await expect(saves.count()).resolves.toBe(1);
      const [input] = JSON.parse((await saves.first().textContent()) ?? '') as [{ content: string }];
      expect(input.content).toBe(appended.text);

      // The box was emptied after the button was last drawn: the press still
      // reaches the save action, which refuses it and says why.
      const cleared = await typeAndSave('clear');
      expect(cleared).toEqual({ text: '', disabledWhenPressed: false });
      await expect(saves.count()).resolves.toBe(2);
      const [emptied] = JSON.parse((await saves.nth(1).textContent()) ?? '') as [{ content: string }];
      expect(emptied.content).toBe('');
      await expect.poll(() => pillTexts(page, '编辑器与版本')).toContain('! 正文为空');
      await expect(editor.getByRole('button', { name: '保存新版本' }).isDisabled()).resolves.toBe(true);
    } finally {
      await page.context().close();
    }
  });

  // A keystroke re-records the panel that holds the text area and the page's
  // frame. Every other panel, the side column and the diff list must be
  // stacking contexts, which the browser records once and reuses; a clip
  // around the text area, which has a compositor layer of its own, makes the
  // compositor draw the clipped area again at every keystroke. The browser's
  // form-filling helper reads the whole form of a control at each change.
  it('every panel is a layer of its own, nothing around the text area clips it, and the text area is a form of its own', async () => {
    const page = await openScenario('normal');
    try {
      const found = await page.evaluate(() => {
        const area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="本地稿件编辑区"]')!;
        const name = (element: Element) => element.getAttribute('aria-label') ?? `${element.tagName.toLowerCase()}.${element.className}`;
        const stackingContext = (element: Element) => {
          const style = getComputedStyle(element);
          return (
            style.isolation === 'isolate' ||
            (style.position !== 'static' && style.zIndex !== 'auto') ||
            style.opacity !== '1' ||
            style.transform !== 'none' ||
            style.filter !== 'none' ||
            /paint|layout|strict|content/.test(style.contain)
          );
        };
        const clips = (element: Element) => {
          const style = getComputedStyle(element);
          return style.overflowX !== 'visible' || style.overflowY !== 'visible' || /paint|strict|content/.test(style.contain) || style.clipPath !== 'none';
        };
        const layers = Array.from(document.querySelectorAll('.panel, .editor-side, .diff-list'));
        const clipping: string[] = [];
        for (let element = area.parentElement; element !== null; element = element.parentElement) {
          if (clips(element)) clipping.push(name(element));
        }
        return {
          layers: layers.length,
          notLayers: layers.filter((element) => !stackingContext(element)).map(name),
          clipping,
          formControls: area.form === null ? [] : Array.from(area.form.elements).map(name),
        };
      });
      // The panels of the two-column rows are among them.
      expect(found.layers).toBeGreaterThan(20);
      expect(found.notLayers).toEqual([]);
      expect(found.clipping).toEqual([]);
      expect(found.formControls).toEqual(['本地稿件编辑区']);
    } finally {
      await page.context().close();
    }
  });

  // Each outline entry's title is cut by a clip of its own, which the browser
  // lays out again at every keystroke: a long outline keeps only a window.
  it.each([20_000, 200_000])('a %i-character draft draws its heading outline windowed, announcing every heading', async (characters) => {
    const page = await openScenario(`normal&draftChars=${characters}`);
    try {
      const editor = region(page, '编辑器与版本');
      const headings = extractMarkdownHeadings(await editor.getByRole('textbox', { name: '本地稿件编辑区' }).inputValue());
      // The page draws a list of more than 200 entries windowed.
      expect(headings.length).toBeGreaterThan(200);
      const drawn = await editor.locator('.heading-outline li:not([aria-hidden])').count();
      expect(drawn).toBeGreaterThan(0);
      expect(drawn).toBeLessThan(Math.min(headings.length, 200));
      const entries = editor.locator('.heading-outline li[aria-setsize]');
      await expect(entries.count()).resolves.toBe(drawn);
      await expect(entries.first().getAttribute('aria-setsize')).resolves.toBe(String(headings.length));
      await expect(entries.first().textContent()).resolves.toBe(`${headings[0]!.title}第 ${headings[0]!.lineNo} 行`);
    } finally {
      await page.context().close();
    }
  });

  it('a keystroke changes nothing on the page but the text in the box; the figures follow afterwards', async () => {
    const page = await openScenario('normal&draftChars=20000');
    try {
      const editor = region(page, '编辑器与版本');
      const wordsBefore = await editor.locator('.stat-tile').first().textContent();
      // The observer sees every change React makes to the page in the
      // keystroke's own task: its records arrive before the task ends.
      const changed = await page.evaluate(async () => {
        const area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="本地稿件编辑区"]')!;
        const changes: string[] = [];
        const observer = new MutationObserver((records) => {
          for (const record of records) changes.push(`${record.type} in ${(record.target as Element).className ?? record.target.nodeName}`);
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        area.focus();
        area.setSelectionRange(area.value.length, area.value.length);
        document.execCommand('insertText', false, '史');
        for (let turn = 0; turn < 10; turn += 1) await Promise.resolve();
        observer.disconnect();
        return changes.concat(observer.takeRecords().map((record) => record.type));
      });
      expect(changed).toEqual([]);
      await expect
        .poll(() => editor.locator('.stat-tile').first().textContent())
        .not.toBe(wordsBefore);
      await expect(editor.getByText('有本地修改').count()).resolves.toBe(1);
    } finally {
      await page.context().close();
    }
  });

  it('a long heading in the outline is cut with its whole title as tooltip; its line number keeps one line', async () => {
    const page = await openScenario('normal');
    try {
      const editor = region(page, '编辑器与版本');
      const title = '第三章 地方档案、口述史料与报刊记载之间的互证方法及其在区域社会史研究中的限度';
      await editor.getByRole('textbox', { name: '本地稿件编辑区' }).fill(`导言\n\n# ${title}\n\n正文`);
      const entry = editor.locator('.heading-outline li').first();
      await expect.poll(() => entry.locator('.ellipsis').getAttribute('title')).toBe(title);
      const measured = await entry.evaluate((item) => {
        const [heading, lineNo] = Array.from(item.children) as HTMLElement[];
        return {
          lineNo: lineNo!.textContent,
          lineNoHeight: lineNo!.getBoundingClientRect().height,
          lineHeight: Number.parseFloat(getComputedStyle(lineNo!).lineHeight) || Number.parseFloat(getComputedStyle(lineNo!).fontSize) * 1.4,
          headingCut: heading!.scrollWidth > heading!.clientWidth,
          inside: item.getBoundingClientRect().right >= lineNo!.getBoundingClientRect().right - 0.5,
        };
      });
      expect(measured.lineNo).toBe('第 3 行');
      expect(measured.lineNoHeight).toBeLessThan(measured.lineHeight * 1.5);
      expect(measured.headingCut).toBe(true);
      expect(measured.inside).toBe(true);
      await shotOf(page, '编辑器与版本', 'editor-long-heading');
    } finally {
      await page.context().close();
    }
  });

  it('emptying the box and typing into it again turn the save button off and on in the keystroke\'s own task', async () => {
    const page = await openScenario('normal&draftChars=20000');
    try {
      const editor = region(page, '编辑器与版本');
      await editor.locator('.locked-block input').first().check();
      await expect.poll(() => editor.getByRole('button', { name: '保存新版本' }).isEnabled()).toBe(true);
      // Edits the box and reads the save row back after the edit's microtasks,
      // long before typing counts as paused and the panel takes its copy.
      const editAndRead = (edit: 'empty' | 'type') =>
        page.evaluate(async (edit) => {
          const area = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="本地稿件编辑区"]')!;
          area.focus();
          if (edit === 'empty') {
            area.select();
            document.execCommand('delete');
          } else {
            document.execCommand('insertText', false, '史');
          }
          for (let turn = 0; turn < 10; turn += 1) await Promise.resolve();
          const row = document.querySelector('.save-row')!;
          return {
            disabled: row.querySelector('button')!.disabled,
            pills: Array.from(row.querySelectorAll('.status-pill'), (pill) => pill.textContent),
          };
        }, edit);
      await expect(editAndRead('empty')).resolves.toEqual({ disabled: true, pills: ['! 正文为空'] });
      await expect(editAndRead('type')).resolves.toEqual({ disabled: false, pills: [] });
    } finally {
      await page.context().close();
    }
  });

  it('typing settles the figures on the typed text; a reload keeps it, a new version replaces it', async () => {
    const page = await openScenario('normal&draftChars=20000');
    try {
      const editor = region(page, '编辑器与版本');
      const area = editor.getByRole('textbox', { name: '本地稿件编辑区' });
      const outline = editor.locator('.heading-outline');
      const settledFigures = async () => {
        const text = await area.inputValue();
        const headings = extractMarkdownHeadings(text);
        const last = headings.at(-1);
        // The draft's outline is long enough to be drawn windowed: its end is
        // brought into view, and its entries announce how many there are.
        if ((await outline.count()) > 0) await outline.evaluate((list) => list.scrollIntoView({ block: 'end' }));
        const entries = outline.locator(':scope > li:not([aria-hidden])');
        const announced = (await entries.count()) === 0 ? null : await entries.first().getAttribute('aria-setsize');
        return {
          tiles: (await editor.locator('.stat-tile').allTextContents()).slice(0, 3),
          expectedTiles: [
            `${formatGrouped(countEditorDraftWords(text))}草稿字数`,
            `${countEditorParagraphs(text)}段落`,
            `${headings.length}标题`,
          ],
          outlineEntries: announced === null ? await entries.count() : Number(announced),
          lastEntry: (await entries.allTextContents()).at(-1) ?? null,
          expectedEntries: headings.length,
          expectedLastEntry: last === undefined ? null : `${last.title}第 ${last.lineNo} 行`,
        };
      };
      const expectSettled = () =>
        expect
          .poll(async () => {
            const figures = await settledFigures();
            return (
              JSON.stringify(figures.tiles) === JSON.stringify(figures.expectedTiles) &&
              figures.outlineEntries === figures.expectedEntries &&
              figures.lastEntry === figures.expectedLastEntry
            );
          })
          .toBe(true);

      await area.focus();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('\n\n## 新增 well-known 小节\n\n补充 author\'s 史料', { delay: 0 });
      await expectSettled();
      const typed = await area.inputValue();
      expect(typed.endsWith("补充 author's 史料")).toBe(true);
      await expect(editor.getByText('有本地修改').count()).resolves.toBe(1);

      await page.getByRole('button', { name: 'reload view' }).click();
      await expect(area.inputValue()).resolves.toBe(typed);
      await expect(editor.getByText('有本地修改').count()).resolves.toBe(1);

      await page.getByRole('button', { name: 'next editor version' }).click();
      await expect(area.inputValue()).resolves.toBe('# 第 3 版\n\n新版本的正文 arrives here.');
      await expect(editor.getByText('未修改').count()).resolves.toBe(1);
      await expectSettled();
      await expect(editor.locator('.stat-tile').first().textContent()).resolves.toBe('11草稿字数');
    } finally {
      await page.context().close();
    }
  });

  it('stale: three remediation rows, one section rerun, run next, critical advice first', async () => {
    const page = await openScenario('stale');
    try {
      const remediation = region(page, 'stale影响处置');
      await shotOf(page, 'stale影响处置', 'stale-remediation');
      await shotOf(page, '本地任务执行器', 'stale-task-execution');
      await shotOf(page, '任务恢复建议', 'stale-recovery-advice');
      const rows = remediation.locator('.workspace-row');
      await expect(rows.count()).resolves.toBe(3);
      const enabled = await rows.evaluateAll((elements) =>
        elements.map((element) => [
          element.querySelector('.chip-row')?.getAttribute('aria-label') ?? '',
          !(element.querySelector('.action-box button') as unknown as { disabled: boolean }).disabled,
        ]),
      );
      const enabledRows = enabled.filter(([, isEnabled]) => isEnabled).map(([path]) => path);
      expect(enabledRows).toEqual(['stale-artifact-draft-1 传播路径']);
      await remediation.getByRole('button', { name: '局部重跑', disabled: false }).click();
      await region(page, '本地任务执行器').getByRole('button', { name: '执行下一项' }).click();
      await expect(recordedCalls(page)).resolves.toEqual(['retryStaleSection ["section-1"]', 'runNextLocalTask []']);
      const severities = await region(page, '任务恢复建议').locator('.workspace-row .heading-block .status-pill').allTextContents();
      expect(severities[0]).toBe('! 严重');
    } finally {
      await page.context().close();
    }
  });

  it.each(['normal', 'stale'])('%s with an empty action table disables every task button', async (scenario) => {
    const page = await openScenario(`${scenario}&actions=none`);
    try {
      for (const name of ['stale影响处置', '本地任务执行器', '任务产物提交']) {
        const states = await region(page, name)
          .getByRole('button')
          .evaluateAll((buttons) => buttons.map((button) => (button as unknown as { disabled: boolean }).disabled));
        expect(states.every(Boolean)).toBe(true);
      }
    } finally {
      await page.context().close();
    }
  });

  it('a workspace of the wrong shape fails only its own panel', async () => {
    const page = await openScenario('stale&emptyWorkspace=taskExecution');
    try {
      const failed = page.locator('.panel-failed');
      await expect(failed.count()).resolves.toBe(1);
      await expect(failed.getByRole('alert').textContent()).resolves.toMatch(/^此面板无法显示：.+/);
      await expect(region(page, '本地任务执行器').count()).resolves.toBe(0);
      // The panels around it are drawn and still answer.
      await expect(region(page, '项目概览').count()).resolves.toBe(1);
      await expect(region(page, '任务产物提交').count()).resolves.toBe(1);
      await region(page, 'stale影响处置').getByRole('button', { name: '局部重跑', disabled: false }).click();
      await page.getByRole('toolbar', { name: '模拟控制' }).getByRole('button', { name: '开始模拟' }).click();
      await expect(recordedCalls(page)).resolves.toEqual(['retryStaleSection ["section-1"]', 'startSimulation []']);
    } finally {
      await page.context().close();
    }
  });

  it('sources: import with a chosen policy, coverage sizes, citation export ready', async () => {
    const page = await openScenario('normal');
    try {
      const privacy = region(page, '资料隐私与发送策略');
      await privacy.getByLabel('导入资料发送策略').selectOption({ label: '允许发送' });
      await privacy.getByRole('button', { name: '导入资料' }).click();
      await expect(recordedCalls(page)).resolves.toEqual(['importSources ["allow_send"]']);
      await shotOf(page, '资料隐私与发送策略', 'privacy');
      await shotOf(page, '来源覆盖矩阵', 'source-coverage');
      await shotOf(page, '引用与参考文献', 'citations');
      const coverageRows = await region(page, '来源覆盖矩阵').locator('.workspace-row').allTextContents();
      const notes = coverageRows.find((row) => row.includes('私人') || row.includes('private'));
      expect(notes).toContain('大小：2.0 KB');
      await expect(region(page, '引用与参考文献').getByRole('button', { name: '导出引用' }).isEnabled()).resolves.toBe(true);
    } finally {
      await page.context().close();
    }
  });

  it('normal: delivery, backup, diagnostics, health, search, gateway, release, hand-off and billing', async () => {
    const page = await openScenario('normal');
    try {
      const panels = [
        ['合稿与交付', 'delivery'], ['本地备份', 'backup'], ['本地诊断', 'diagnostics'], ['项目健康与维护', 'health'],
        ['本地项目搜索', 'search'], ['本地活动与审计', 'activity'], ['Gateway连接与运维', 'gateway'],
        ['发布前质量总控', 'release'], ['生产发布交接', 'handoff'], ['钱包与账单中心', 'billing'],
        ['任务执行审计', 'task-audit'], ['事实核查', 'fact-check'],
      ] as const;
      for (const [name, file] of panels) await shotOf(page, name, `normal-${file}`);
      const delivery = region(page, '合稿与交付');
      await expect(delivery.locator('.metric').first().textContent()).resolves.toBe('交付状态可导出');
      await expect(delivery.locator('.file-row').count()).resolves.toBe(5);
      await expect(delivery.textContent()).resolves.toContain('5,200');
      await expect(region(page, '本地备份').textContent()).resolves.toContain('42.6 KB');
      await expect(region(page, '本地诊断').locator('.metric', { hasText: '异常项' }).textContent()).resolves.toBe('异常项0');
      const health = region(page, '项目健康与维护');
      await expect(pillTexts(page, '项目健康与维护')).resolves.toContain('✓ 通过');
      await expect(health.locator('.item-row').count()).resolves.toBeGreaterThan(0);
      await expect(region(page, '本地项目搜索').textContent()).resolves.toContain('1 条结果');
      await expect(pillTexts(page, 'Gateway连接与运维')).resolves.toContain('✓ 可用');
      await expect(pillTexts(page, '发布前质量总控')).resolves.toContain('! 本地可交付');
      await expect(pillTexts(page, '生产发布交接')).resolves.toContain('! 可交接');
      const billing = region(page, '钱包与账单中心');
      await expect(pillTexts(page, '钱包与账单中心')).resolves.toContain('✓ 正常');
      await expect(billing.textContent()).resolves.toContain('¥0.16');
      const statement = billing.locator('.panel-columns').last().locator('> div').first();
      await expect(statement.locator('.item-row').count()).resolves.toBe(6);
    } finally {
      await page.context().close();
    }
  });

  it('gate_failed: blocked delivery, an abnormal check, a rate-limited gateway, blocked reports, paused billing', async () => {
    const page = await openScenario('gate_failed');
    try {
      for (const [name, file] of [
        ['合稿与交付', 'delivery'], ['本地诊断', 'diagnostics'], ['Gateway连接与运维', 'gateway'],
        ['发布前质量总控', 'release'], ['生产发布交接', 'handoff'], ['钱包与账单中心', 'billing'],
      ] as const) {
        await shotOf(page, name, `gate_failed-${file}`);
      }
      const delivery = region(page, '合稿与交付');
      await expect(delivery.locator('.metric').first().textContent()).resolves.toBe('交付状态阻塞');
      await expect(delivery.getByRole('button', { name: '生成交付包' }).isDisabled()).resolves.toBe(true);
      await expect(delivery.getByRole('list', { name: '交付阻塞问题' }).getByText('! 阻断').count()).resolves.toBe(2);
      await expect(region(page, '本地诊断').locator('.metric', { hasText: '异常项' }).textContent()).resolves.toBe('异常项1');
      const gateway = region(page, 'Gateway连接与运维');
      await expect(pillTexts(page, 'Gateway连接与运维')).resolves.toContain('! 被限流');
      await expect(gateway.getByRole('group', { name: 'Gateway告警' }).getByText('! 警告').count()).resolves.toBeGreaterThan(0);
      await expect(pillTexts(page, '发布前质量总控')).resolves.toContain('! 本地阻塞');
      await expect(region(page, '发布前质量总控').textContent()).resolves.toContain('有改动 2');
      await expect(pillTexts(page, '生产发布交接')).resolves.toContain('! 交接阻塞');
      await expect(pillTexts(page, '钱包与账单中心')).resolves.toContain('! 暂停');
      await expect(region(page, '钱包与账单中心').textContent()).resolves.toContain('没有账单明细');
    } finally {
      await page.context().close();
    }
  });

  it('empty: billing refresh disabled, an unconfigured gateway, reports not generated', async () => {
    const page = await openScenario('empty');
    try {
      for (const [name, file] of [['Gateway连接与运维', 'gateway'], ['发布前质量总控', 'release'], ['钱包与账单中心', 'billing']] as const) {
        await shotOf(page, name, `empty-${file}`);
      }
      await expect(region(page, '钱包与账单中心').getByRole('button', { name: '刷新' }).isDisabled()).resolves.toBe(true);
      await expect(pillTexts(page, 'Gateway连接与运维')).resolves.toContain('○ 未配置');
      await expect(region(page, 'Gateway连接与运维').textContent()).resolves.toContain('没有指标');
      await expect(pillTexts(page, '发布前质量总控')).resolves.toContain('○ 未生成');
      await expect(pillTexts(page, '生产发布交接')).resolves.toContain('○ 未生成');
    } finally {
      await page.context().close();
    }
  });
});

describe('long lists in Chromium', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  const EVENTS = 5_000;
  const ARTIFACTS = 1_500;

  /** The drawn entries of a windowed list: their positions and the list lengths they announce. */
  const drawnEntries = (page: Page, selector: string) =>
    page.$$eval(selector, (entries) =>
      entries.map((entry) => ({
        position: Number(entry.getAttribute('aria-posinset')),
        size: Number(entry.getAttribute('aria-setsize')),
        text: entry.textContent ?? '',
      })),
    );

  /**
   * Whether the entry at `position` is drawn inside the part of its scroller
   * that shows; with `wholly`, wholly inside it and wholly inside the window.
   */
  const isShown = (page: Page, selector: string, position: number, wholly = false) =>
    page.$$eval(
      selector,
      (entries, [wanted, wholly]) => {
        const entry = entries.find((candidate) => candidate.getAttribute('aria-posinset') === String(wanted));
        if (entry === undefined) return false;
        const box = entry.getBoundingClientRect();
        const scroller = entry.closest('.timeline, .diff-list')?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
        if (!wholly) return box.bottom > scroller.top && box.top < scroller.bottom;
        const inside = (top: number, bottom: number) => box.top >= top - 0.5 && box.bottom <= bottom + 0.5;
        return inside(scroller.top, scroller.bottom) && inside(0, window.innerHeight);
      },
      [position, wholly] as const,
    );

  it('draws a screenful of 5 000 events, reaches the last by scrolling and by keyboard, and announces the count', async () => {
    const page = await openScenario(`normal&events=${EVENTS}&artifacts=${ARTIFACTS}`);
    const entries = '.timeline > li[aria-posinset]';
    const first = await drawnEntries(page, entries);
    expect(first.length).toBeGreaterThan(3);
    expect(first.length).toBeLessThan(200);
    expect(first[0]).toMatchObject({ position: 1, size: EVENTS });
    expect(first[0]!.text).toContain('第 1 条事件');
    expect(first.every((entry, index) => entry.size === EVENTS && entry.position === index + 1)).toBe(true);
    expect(await page.locator('.timeline').evaluate((list) => list.scrollHeight)).toBeGreaterThan(EVENTS * 40);

    // Scrolling to the bottom: the drawn heights settle over a frame or two.
    await expect
      .poll(async () => {
        await page.locator('.timeline').evaluate((list) => list.scrollTo(0, list.scrollHeight));
        return isShown(page, entries, EVENTS);
      })
      .toBe(true);
    const last = await drawnEntries(page, entries);
    expect(last.at(-1)).toMatchObject({ position: EVENTS, size: EVENTS });
    expect(last.at(-1)!.text).toContain(`第 ${EVENTS} 条事件`);
    expect(last.length).toBeLessThan(200);

    // Home from the keyboard on the focused list brings the first entry back.
    await page.locator('.timeline').focus();
    await page.keyboard.press('Home');
    await expect.poll(() => isShown(page, entries, 1)).toBe(true);
    await page.keyboard.press('End');
    await expect.poll(() => isShown(page, entries, EVENTS)).toBe(true);
    await screenshot(page, 'long-timeline');
  });

  /**
   * Where the keys of one scrolling windowed list are tried: a book's diff at
   * the narrow window, where lines wrap and the estimated heights are wrong,
   * and a long timeline.
   */
  const KEYED_LISTS = [
    { name: '版本差异', query: 'normal&diffLines=5000', width: 760, count: 5_000, entries: '.diff-list > li[aria-posinset]' },
    { name: 'Agent事件时间线', query: 'normal&events=300', width: 1280, count: 300, entries: '.timeline > li[aria-posinset]' },
  ] as const;

  /** The position of the first entry drawn inside the part of the scrolling list that shows; 0 when none shows. */
  const firstShown = (list: Locator) =>
    list.evaluate((element) => {
      const shownBox = element.getBoundingClientRect();
      const shown = Array.from(element.querySelectorAll(':scope > [aria-posinset]')).filter((entry) => {
        const box = entry.getBoundingClientRect();
        return box.bottom > shownBox.top && box.top < shownBox.bottom;
      });
      return Number(shown[0]?.getAttribute('aria-posinset') ?? 0);
    });

  /** The list's scroll position, the page's, and whether the list holds the focus. */
  const scrollState = (page: Page, name: string) =>
    page.getByRole('list', { name, exact: true }).evaluate((list) => ({
      list: list.scrollTop,
      page: window.scrollY,
      focused: document.activeElement === list,
    }));

  /**
   * Focuses the control the Tab order reaches just before the list, without
   * scrolling, and presses Tab: the list itself must take the focus, by its
   * own place in the Tab order (the program's web view, unlike Chromium,
   * passes over a scrolling box that is not one).
   */
  async function tabInto(page: Page, list: Locator): Promise<void> {
    await expect(list.getAttribute('tabindex')).resolves.toBe('0');
    await list.evaluate((list) => {
      const focusable = Array.from(
        document.querySelectorAll<HTMLElement>('button:not(:disabled), input, textarea, select, a[href], [tabindex="0"]'),
      ).filter((element) => element.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING && !list.contains(element));
      focusable.at(-1)!.focus({ preventScroll: true });
      list.scrollIntoView({ block: 'center' });
    });
    await page.keyboard.press('Tab');
  }

  it.each(KEYED_LISTS)(
    '$name: Tab reaches the list, End and Home reach its edges at the first press, the page stays',
    async ({ name, query, width, count, entries }) => {
      const page = await openScenario(query, width);
      await tabInto(page, page.getByRole('list', { name, exact: true }));
      const before = await scrollState(page, name);
      expect(before).toMatchObject({ list: 0, focused: true });

      await page.keyboard.press('End');
      // One press: the list settles at its end as the drawn lines are measured.
      await expect.poll(() => isShown(page, entries, count)).toBe(true);
      await expect.poll(() => page.getByRole('list', { name, exact: true }).evaluate((list) => list.scrollHeight - list.clientHeight - list.scrollTop)).toBeLessThan(1);
      expect(await scrollState(page, name)).toMatchObject({ page: before.page, focused: true });
      const last = (await drawnEntries(page, entries)).at(-1)!;
      expect(last).toMatchObject({ position: count, size: count });

      await page.keyboard.press('Home');
      await expect.poll(() => isShown(page, entries, 1)).toBe(true);
      expect(await scrollState(page, name)).toEqual({ list: 0, page: before.page, focused: true });
    },
  );

  it.each(KEYED_LISTS)(
    '$name: after a click on an entry, Page Down moves the list to its last entry before the page moves',
    async ({ name, query, width, count, entries }) => {
      const page = await openScenario(query, width);
      const list = page.getByRole('list', { name, exact: true });
      // Start some way before the end, so that the presses cross the part not measured yet.
      await list.evaluate((element) => {
        element.scrollIntoView({ block: 'center' });
        element.scrollTop = Math.max(0, element.scrollHeight - 40 * element.clientHeight);
      });
      await expect.poll(async () => (await drawnEntries(page, entries)).length).toBeGreaterThan(3);
      await expect.poll(() => listAtRest(list)).toBe(true);
      // A click on an entry in the middle of the box, as the author's.
      const box = (await list.boundingBox())!;
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const start = await scrollState(page, name);
      expect(start.focused).toBe(true);
      // The scroll position itself may step back as heights measured above
      // the view replace their estimates: the entry at the top tells the move.
      let previous = await firstShown(list);
      for (let press = 0; !(await isShown(page, entries, count)); press += 1) {
        expect(press, 'Page Down presses before the last entry shows').toBeLessThan(80);
        await page.keyboard.press('PageDown');
        await expect.poll(() => listAtRest(list)).toBe(true);
        expect(await scrollState(page, name)).toMatchObject({ page: start.page, focused: true });
        const top = await firstShown(list);
        expect(top).toBeGreaterThan(previous);
        previous = top;
      }
      // Page Up takes it back the same way.
      await page.keyboard.press('PageUp');
      await expect.poll(() => listAtRest(list)).toBe(true);
      expect(await scrollState(page, name)).toMatchObject({ page: start.page, focused: true });
      expect(await firstShown(list)).toBeLessThan(previous);
    },
  );

  // The browser scrolls ahead of the page's script: a list draws further
  // ahead in the direction it moves than behind, so a flick finds entries.
  it('a long timeline draws further ahead of its box in the direction it last moved than behind it', async () => {
    const page = await openScenario(`normal&events=${EVENTS}`);
    const list = page.getByRole('list', { name: 'Agent事件时间线', exact: true });
    /** How far the drawn entries reach above and below the list's box, in pixels. */
    const drawnBeyond = () =>
      list.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const drawn = Array.from(element.querySelectorAll(':scope > [aria-posinset]'), (entry) => entry.getBoundingClientRect());
        return { above: box.top - drawn[0]!.top, below: drawn.at(-1)!.bottom - box.bottom };
      });
    await list.evaluate((element) => element.scrollIntoView({ block: 'center' }));
    for (const [moved, share] of [['down', 0.4], ['up', 0.2]] as const) {
      await list.evaluate((element, share) => {
        element.scrollTop = element.scrollHeight * share;
      }, share);
      // None of the entries drawn before the jump shows at its end: one shows once the list has drawn for it.
      await expect.poll(() => firstShown(list)).toBeGreaterThan(0);
      await expect.poll(() => listAtRest(list)).toBe(true);
      const { above, below } = await drawnBeyond();
      const [ahead, behind] = moved === 'down' ? [below, above] : [above, below];
      expect(ahead, `drawn ahead after moving ${moved}, ${behind} px behind`).toBeGreaterThan(behind + 400);
    }
  });

  // A scrolling box's Page Down goes on to the page once the box is at its
  // end, and the list's keys do as the box's own would.
  it.each(KEYED_LISTS)('$name: at the list\'s end, Page Down moves the page, the list staying at its end', async ({ name, query, width, count, entries }) => {
    const page = await openScenario(query, width);
    const list = page.getByRole('list', { name, exact: true });
    await tabInto(page, list);
    await page.keyboard.press('End');
    await expect.poll(() => isShown(page, entries, count)).toBe(true);
    await expect.poll(() => list.evaluate((element) => element.scrollHeight - element.clientHeight - element.scrollTop)).toBeLessThan(1);
    await expect.poll(() => listAtRest(list)).toBe(true);
    const atEnd = await scrollState(page, name);
    await page.keyboard.press('PageDown');
    await expect.poll(async () => (await scrollState(page, name)).page).toBeGreaterThan(atEnd.page);
    expect(await scrollState(page, name)).toMatchObject({ list: atEnd.list, focused: true });
  });

  // In a short window a scrolling list's box runs past the window's edge:
  // the list's own edge is then out of sight, and the entry must be brought
  // into the window as well.
  it.each([
    { name: '版本差异', query: 'normal&diffLines=5000', count: 5_000, entries: '.diff-list > li[aria-posinset]' },
    { name: 'Agent事件时间线', query: `normal&events=${EVENTS}`, count: EVENTS, entries: '.timeline > li[aria-posinset]' },
  ])('$name at 760×640, its box running past the window: End and Home show the edge entry in the window at the first press', async ({ name, query, count, entries }) => {
    const page = await openScenario(query, 760);
    await page.setViewportSize({ width: 760, height: 640 });
    const list = page.getByRole('list', { name, exact: true });
    /** Focuses the list without scrolling and puts its top `share` of the window's height down, above the window for a negative share. */
    const placeTop = (share: number) =>
      list.evaluate((element, share) => {
        element.focus({ preventScroll: true });
        window.scrollBy(0, element.getBoundingClientRect().top - window.innerHeight * share);
        const box = element.getBoundingClientRect();
        return { above: box.top < 0, below: box.bottom > window.innerHeight, focused: document.activeElement === element };
      }, share);

    await expect(placeTop(0.6)).resolves.toEqual({ above: false, below: true, focused: true });
    await page.keyboard.press('End');
    await expect.poll(() => isShown(page, entries, count, true)).toBe(true);

    await expect(placeTop(-0.4)).resolves.toEqual({ above: true, below: false, focused: true });
    await page.keyboard.press('Home');
    await expect.poll(() => isShown(page, entries, 1, true)).toBe(true);
  });

  it('a list in the page\'s flow: End and Home bring its last and first rows into the window at the first press', async () => {
    const page = await openScenario(`normal&artifacts=${ARTIFACTS}`);
    const list = region(page, 'Artifact面板').getByRole('list', { name: 'Artifact列表', exact: true });
    const rows = '.artifact-row[role="listitem"]';
    await tabInto(page, list);
    await expect(list.evaluate((element) => element === document.activeElement)).resolves.toBe(true);
    await page.keyboard.press('End');
    await expect.poll(() => isShown(page, rows, ARTIFACTS)).toBe(true);
    await page.keyboard.press('Home');
    await expect.poll(() => isShown(page, rows, 1)).toBe(true);
    await expect(list.evaluate((element) => element === document.activeElement)).resolves.toBe(true);
  });

  // End holds the list at its end while the drawn heights settle. A scroll
  // that the list did not make (a script, assistive technology, the page's
  // own scrollIntoView) lets go of it: the list's next drawing leaves the
  // place where that scroll put it.
  it.each([
    { name: 'Agent事件时间线', query: `normal&events=${EVENTS}`, width: 1280, count: EVENTS, entries: '.timeline > li[aria-posinset]', moved: 'list' },
    { name: '版本差异', query: 'normal&diffLines=5000', width: 760, count: 5_000, entries: '.diff-list > li[aria-posinset]', moved: 'list' },
    { name: 'Artifact列表', query: `normal&artifacts=${ARTIFACTS}`, width: 1280, count: ARTIFACTS, entries: '.artifact-row[role="listitem"]', moved: 'page' },
  ] as const)('$name: after End, a script that scrolls the $moved lets go of the last entry', async ({ name, query, width, count, entries, moved }) => {
    const page = await openScenario(query, width);
    const list = page.getByRole('list', { name, exact: true });
    await tabInto(page, list);
    await page.keyboard.press('End');
    await expect.poll(() => isShown(page, entries, count)).toBe(true);
    await expect.poll(() => listAtRest(list)).toBe(true);
    const drawnBefore = JSON.stringify(await drawnEntries(page, entries));

    await list.evaluate((element, moved) => {
      if (moved === 'list') element.scrollTop = element.scrollHeight / 2;
      // Less than the entries drawn beyond the window: the last one stays drawn.
      else window.scrollBy(0, -window.innerHeight / 3);
    }, moved);
    // The list draws the entries of the new place; a held edge would bring
    // the last entry back in the same drawing.
    await expect.poll(async () => JSON.stringify(await drawnEntries(page, entries))).not.toBe(drawnBefore);
    await expect(isShown(page, entries, count)).resolves.toBe(false);
    if (moved === 'list') {
      const top = await firstShown(list);
      expect(top).toBeGreaterThan(count / 4);
      expect(top).toBeLessThan((count * 3) / 4);
    }
  });

  it('a new diff starts at its first line; a reload of the same diff keeps the place', async () => {
    const page = await openScenario('normal&diffLines=5000');
    const list = page.getByRole('list', { name: '版本差异', exact: true });
    const entries = '.diff-list > li[aria-posinset]';
    await list.evaluate((element) => element.scrollTo(0, element.scrollHeight / 2));
    await expect.poll(() => isShown(page, entries, 1)).toBe(false);
    await expect.poll(() => listAtRest(list)).toBe(true);
    const place = await list.evaluate((element) => element.scrollTop);

    await page.getByRole('button', { name: 'reload view' }).click();
    await expect(list.evaluate((element) => element.scrollTop)).resolves.toBe(place);
    await page.getByRole('button', { name: 'next editor version' }).click();
    await expect.poll(() => list.evaluate((element) => element.scrollTop)).toBe(0);
    await expect.poll(() => isShown(page, entries, 1)).toBe(true);
    expect((await drawnEntries(page, entries))[0]).toMatchObject({ position: 1, size: 5_000 });
  });

  // A list or region that takes the focus shows it where its box is, and
  // keeps showing it while its content scrolls under the keys. The ring lies
  // clear of the list's own content: the program's web view paints a
  // scrolling box's content over the box's own painting, and a ring inside
  // the box sits under the entries, or over their first and last characters.
  it.each([
    [1280, 820],
    [760, 640],
  ])('at %ix%i the focused activity list, diff, timeline and outline are ringed clear of their content, before and after Page Down', async (width, height) => {
    const page = await openScenario('normal&draftChars=20000&diffLines=5000&events=300', width);
    await page.setViewportSize({ width, height });
    const focusables = [
      ['activity', region(page, '本地活动与审计').getByRole('group', { name: '本地活动列表', exact: true })],
      ['diff', page.getByRole('list', { name: '版本差异', exact: true })],
      ['timeline', page.getByRole('list', { name: 'Agent事件时间线', exact: true })],
      // Taller than the window, in the page's flow: its sides are read where they show.
      ['outline', page.getByRole('list', { name: 'Markdown 结构', exact: true })],
    ] as const;
    for (const [name, target] of focusables) {
      await tabInto(page, target);
      await expect(target.evaluate((element) => element === document.activeElement)).resolves.toBe(true);
      await expect.poll(() => listAtRest(target)).toBe(true);
      expect(await contentUnderRing(target), `${name} focused`).toEqual([]);
      await screenshot(page, `focus-ring-${name}-${width}x${height}`, false);
      if (name === 'outline') continue;
      const ringed = { style: 'solid', width: 2, drawn: { top: true, bottom: true, left: true, right: true } };
      expect(await focusRingOf(page, target), `${name} focused`).toEqual(ringed);
      await page.keyboard.press('PageDown');
      await expect.poll(() => target.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
      await expect.poll(() => listAtRest(target)).toBe(true);
      expect(await focusRingOf(page, target), `${name} scrolled`).toEqual(ringed);
      expect(await contentUnderRing(target), `${name} scrolled`).toEqual([]);
    }
  });

  it('draws a window of a 5 000-line version diff; scrolling its box reaches the last line, styled and numbered', async () => {
    const LINES = 5_000;
    const page = await openScenario(`normal&diffLines=${LINES}`);
    const diff = region(page, '编辑器与版本').getByRole('list', { name: '版本差异', exact: true });
    const entries = '.diff-list > li[aria-posinset]';
    /** The drawn lines with their style and their two line numbers. */
    const drawnLines = () =>
      page.$$eval(entries, (lines) =>
        lines.map((line) => ({
          position: Number(line.getAttribute('aria-posinset')),
          size: Number(line.getAttribute('aria-setsize')),
          kind: line.className,
          numbers: Array.from(line.querySelectorAll('.line-no'), (number) => number.textContent),
        })),
      );
    const first = await drawnLines();
    expect(first.length).toBeGreaterThan(3);
    expect(first.length).toBeLessThan(200);
    expect(await diff.locator('li').count()).toBeLessThan(200);
    expect(first.every((line, index) => line.size === LINES && line.position === index + 1)).toBe(true);
    // The harness rewrites every seventh line: the old line removed, the new one added.
    expect(first.slice(5, 8)).toEqual([
      { position: 6, size: LINES, kind: 'diff-line diff-unchanged', numbers: ['6', '6'] },
      { position: 7, size: LINES, kind: 'diff-line diff-removed', numbers: ['7', ''] },
      { position: 8, size: LINES, kind: 'diff-line diff-added', numbers: ['', '7'] },
    ]);
    expect(await diff.evaluate((list) => list.scrollHeight)).toBeGreaterThan(LINES * 15);

    await expect
      .poll(async () => {
        await diff.evaluate((list) => list.scrollTo(0, list.scrollHeight));
        return isShown(page, entries, LINES);
      })
      .toBe(true);
    const last = await drawnLines();
    expect(last.length).toBeLessThan(200);
    expect(last.at(-1)).toMatchObject({ position: LINES, size: LINES });
    // The drawn lines run on without a gap, each numbered one after the line before it.
    const newNumbers = last.map((line) => line.numbers[1]).filter((number) => number !== '').map(Number);
    expect(newNumbers.every((number, index) => index === 0 || number === newNumbers[index - 1]! + 1)).toBe(true);
    await screenshot(page, 'long-diff');
  });

  it('draws 1 500 artifact rows as the page scrolls and keeps a focused row drawn', async () => {
    const page = await openScenario(`normal&events=${EVENTS}&artifacts=${ARTIFACTS}`);
    const rows = '.artifact-row[role="listitem"]';
    const artifactList = region(page, 'Artifact面板').getByRole('list');
    expect(await artifactList.getByRole('listitem').count()).toBeLessThan(200);
    const first = await drawnEntries(page, rows);
    expect(first[0]).toMatchObject({ position: 1, size: ARTIFACTS });

    await region(page, 'Artifact面板').getByRole('button', { name: '预览' }).first().focus();
    await expect
      .poll(async () => {
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        return isShown(page, rows, ARTIFACTS);
      })
      .toBe(true);
    const last = await drawnEntries(page, rows);
    expect(last.at(-1)!.text).toContain(`artifact-${ARTIFACTS}.md`);
    expect(await page.evaluate(() => document.activeElement?.closest('[aria-posinset]')?.getAttribute('aria-posinset'))).toBe(
      '1',
    );

    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toContain('依赖');
  });

  // The chapters panel stands right above the editor: drawn whole, a book's
  // outline filled the part of the page the browser paints around the text
  // area at every keystroke.
  it('draws the chapters of a 300-section outline as the page scrolls, announces them, and selects a section of the last', async () => {
    const CHAPTERS = 30;
    const page = await openScenario(`normal&chapters=${CHAPTERS}`);
    const chapters = '.chapter-block[role="listitem"]';
    const first = await drawnEntries(page, chapters);
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(CHAPTERS);
    expect(first[0]).toMatchObject({ position: 1, size: CHAPTERS });
    expect(first[0]!.text).toContain('第 1 章');
    expect(first[0]!.text).toContain('1.10 分节');

    await expect
      .poll(async () => {
        await region(page, '章节与分节').evaluate((panel) => panel.scrollIntoView({ block: 'end' }));
        return (await drawnEntries(page, chapters)).at(-1)?.position;
      })
      .toBe(CHAPTERS);
    await region(page, '章节与分节').getByRole('button', { name: /^30\.10 分节/ }).click();
    expect(await recordedCalls(page)).toEqual(['selectSection ["long-section-30-10"]']);
  });

  const SOURCES = 300;

  /** Where each drawn coverage row starts, in pixels from the top of the list's content. */
  const rowTops = (page: Page) =>
    page.locator('.coverage-list').evaluate((list) =>
      Array.from(
        list.querySelectorAll('.workspace-row'),
        (row) => row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop,
      ),
    );

  /** Scrolls the coverage list to its end until the last row is drawn; the last row's place. */
  async function lastCoverageRowTop(page: Page): Promise<number> {
    await expect
      .poll(async () => {
        await page.locator('.coverage-list').evaluate((list) => list.scrollTo(0, list.scrollHeight));
        return (await drawnEntries(page, '.coverage-list > [aria-posinset]')).at(-1)?.position;
      })
      .toBe(SOURCES);
    return (await rowTops(page)).at(-1)!;
  }

  it('draws 300 coverage rows in their scrolling grid with the first row where a short list has it', async () => {
    const [shortFirst] = await rowTops(await openScenario('normal'));
    const page = await openScenario(`normal&sources=${SOURCES}`);
    const [first, second] = await rowTops(page);
    expect(first).toBeCloseTo(shortFirst!, 0);
    // The rows are copies of one source, so each row starts one row's extent after the previous one.
    const extent = second! - first!;
    const rows = '.coverage-list > [aria-posinset]';
    expect((await drawnEntries(page, rows)).length).toBeLessThan(50);

    const lastTop = await lastCoverageRowTop(page);
    const last = await drawnEntries(page, rows);
    expect(last.at(-1)).toMatchObject({ size: SOURCES });
    expect(last.at(-1)!.text).toContain(`资料 ${SOURCES}`);
    expect(lastTop).toBeCloseTo(first! + (SOURCES - 1) * extent, 0);
    // The privacy panel's rows of the same sources are windowed too, and announce the same count.
    const privacy = region(page, '资料隐私与发送策略').getByRole('listitem').first();
    expect(await privacy.getAttribute('aria-setsize')).toBe(String(SOURCES));
  });

  // Sources, like artifacts, are listed by path: one added or removed at
  // the head changes the first entry, not what the list is a view of; the
  // view of another project is another content.
  it.each([
    { change: 'add at head', count: SOURCES + 1, kept: true, then: 'keeps the place the author scrolled to' },
    { change: 'remove at head', count: SOURCES - 1, kept: true, then: 'keeps the place the author scrolled to' },
    { change: 'another project', count: SOURCES, kept: false, then: 'starts at its top' },
  ])('$change: the coverage list $then', async ({ change, count, kept }) => {
    const page = await openScenario(`normal&sources=${SOURCES}`);
    const list = page.locator('.coverage-list');
    await list.evaluate((element) => element.scrollTo(0, element.scrollHeight / 2));
    await expect.poll(() => firstShown(list)).toBeGreaterThan(SOURCES / 4);
    await expect.poll(() => listAtRest(list)).toBe(true);
    const place = await list.evaluate((element) => element.scrollTop);

    await page.getByRole('button', { name: change }).click();
    if (!kept) {
      await expect.poll(() => firstShown(list)).toBe(1);
      await expect(list.evaluate((element) => element.scrollTop)).resolves.toBe(0);
      return;
    }
    await expect.poll(async () => (await drawnEntries(page, '.coverage-list > [aria-posinset]'))[0]?.size).toBe(count);
    // The list moves by the one row at the head at most, never to its top.
    const { scrollTop, extent } = await list.evaluate((element, count) => ({
      scrollTop: element.scrollTop,
      extent: element.scrollHeight / count,
    }), count);
    expect(Math.abs(scrollTop - place)).toBeLessThanOrEqual(extent + 1);
    expect(await firstShown(list)).toBeGreaterThan(SOURCES / 4);
  });

  it('measures the rows again when the window narrows', async () => {
    const page = await openScenario(`normal&sources=${SOURCES}`, 1600);
    const [wideFirst, wideSecond] = await rowTops(page);
    await page.setViewportSize({ width: 1040, height: 900 });
    const extent = async () => {
      const [first, second] = await rowTops(page);
      return second! - first!;
    };
    await expect.poll(extent).not.toBeCloseTo(wideSecond! - wideFirst!, 0);
    const [first] = await rowTops(page);
    expect(await lastCoverageRowTop(page)).toBeCloseTo(first! + (SOURCES - 1) * (await extent()), 0);
  });
});
