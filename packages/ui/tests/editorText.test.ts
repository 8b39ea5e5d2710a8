import { describe, expect, it } from 'vitest';
import {
  countEditorDraftWords,
  countEditorParagraphs,
  draftStatistics,
  editorSaveBlockers,
  extractMarkdownHeadings,
  hasDraftContent,
  updatedDraftStatistics,
} from '../src/editorText.ts';

describe('countEditorDraftWords', () => {
  it.each([
    ['三个字 state-of-the-art author\'s', 5],
    ['', 0],
    ['中文English混排', 5],
    ['a--b', 2],
    ["rock 'n' roll", 3],
    ['１２３ ５６', 0],
    ['v2.0 and 3-4', 4],
  ])('%j counts %i', (text, count) => {
    expect(countEditorDraftWords(text)).toBe(count);
  });
});

describe('countEditorParagraphs', () => {
  it.each([
    ['a\n\n\n\nb', 2],
    ['a\n \nb', 1],
    ['a\nb', 1],
    ['\n\n  \n\n', 0],
    ['a\n\n \n\nb\n\n', 2],
    ['\n\na', 1],
    ['a\r\n\r\nb', 1],
    ['a\n\n\u3000\u00a0\n\nb', 2],
    ['\u2028\n\n\ufeff', 0],
  ])('%j has %i paragraphs', (text, count) => {
    expect(countEditorParagraphs(text)).toBe(count);
  });
});

describe('extractMarkdownHeadings', () => {
  it('takes one to six marks, white space and a title; leading white space is allowed', () => {
    const text = ['# Title', '##', '  ## T', '####### x', '#NoSpace', '###### Six deep  '].join('\n');
    expect(extractMarkdownHeadings(text)).toEqual([
      { level: 1, title: 'Title', lineNo: 1 },
      { level: 2, title: 'T', lineNo: 3 },
      { level: 6, title: 'Six deep', lineNo: 6 },
    ]);
  });

  it.each([
    ['\u3000# 全角空格', [{ level: 1, title: '全角空格', lineNo: 1 }]],
    ['#\u00a0x\u00a0', [{ level: 1, title: 'x', lineNo: 1 }]],
    ['# a\rb', []],
    ['\t\t', []],
    ['', []],
    ['x\n\n\n## last', [{ level: 2, title: 'last', lineNo: 4 }]],
  ])('%j yields %j', (text, headings) => {
    expect(extractMarkdownHeadings(text)).toEqual(headings);
  });

  it('numbers lines across carriage returns and empty lines', () => {
    expect(extractMarkdownHeadings('\r\n\r\n# 第三行\r\n')).toEqual([{ level: 1, title: '第三行', lineNo: 3 }]);
  });
});

describe('updatedDraftStatistics', () => {
  const BOOK = '# 第一章\n\n本章讨论 state-of-the-art 方法。\n\n## 第一节\n\nauthor\'s notes, v2.0\n\n## 第二节\n\n结尾。';

  /** `text` with `removed` characters at `at` replaced by `inserted`. */
  const edit = (text: string, at: number, removed: number, inserted: string) =>
    text.slice(0, at) + inserted + text.slice(at + removed);

  // Each case edits a text; the carried-over figures must be the whole-text ones.
  it.each([
    ['typing at the end', 'abc', 'abcd'],
    ['typing at the start', 'abc def', 'xabc def'],
    ['typing into an empty draft', '', '# 标题'],
    ['clearing the draft', BOOK, ''],
    ['replacing the whole draft', 'one two', '三四 five'],
    ['no change', BOOK, BOOK],
    ['deleting inside a word', 'state-of-the-art', 'state-of-he-art'],
    ['a hyphen replaced by a space splits a word', 'well-known fact', 'well known fact'],
    ['a hyphen typed between two words joins them', 'well known', 'well-known'],
    ['a hyphen typed at a word end waits for the next letter', 'well', 'well-'],
    ['the letter after a trailing hyphen joins the word', 'well- known', 'well-known'],
    ['an apostrophe typed inside a word', 'authors notes', "author's notes"],
    ['an apostrophe deleted', "author's notes", 'authors notes'],
    ['a double hyphen is no join', 'a-b', 'a--b'],
    ['a letter typed next to a CJK character', '史料', '史a料'],
    ['CJK typed into a Latin word splits it', 'archives', 'arch史ives'],
    ['CJK deleted between two words joins them', 'ab史cd', 'abcd'],
    ['a line feed typed into a paragraph', 'one two\n\nthree', 'one\ntwo\n\nthree'],
    ['a second line feed splits a paragraph', 'one\ntwo', 'one\n\ntwo'],
    ['deleting a line feed joins two paragraphs', 'one\n\ntwo', 'one\ntwo'],
    ['a third line feed leaves the count', 'one\n\ntwo', 'one\n\n\ntwo'],
    ['white space typed between two breaks', 'a\n\n\n\nb', 'a\n\n \n\nb'],
    ['a paste across line feeds', BOOK, edit(BOOK, 10, 30, '粘贴\n\n# 新章\n\nmore-text here\n')],
    ['a deletion across paragraphs and headings', BOOK, edit(BOOK, 5, 40, '')],
    ['a heading made by a space after the marks', 'intro\n##title\nbody', 'intro\n## title\nbody'],
    ['a heading made by a mark', 'intro\n title\nbody', 'intro\n# title\nbody'],
    ['a heading unmade by a seventh mark', 'intro\n###### t\nbody', 'intro\n####### t\nbody'],
    ['a heading unmade by text before the marks', '# t\n## u', 'x# t\n## u'],
    ['a heading unmade by deleting its title', '# t\nbody', '# \nbody'],
    ['a heading retitled', '## 第一节\n正文', '## 第一节 史料\n正文'],
    ['line feeds typed above headings renumber them', BOOK, edit(BOOK, 3, 0, '\n\n\n')],
    ['a line deleted above headings renumbers them', BOOK, edit(BOOK, 0, BOOK.indexOf('\n') + 1, '')],
    ['an edit below the headings keeps them', BOOK, `${BOOK} 补充`],
    ['carriage returns around an edit', 'a\r\n\r\nb', 'a\r\n\r\n# b'],
    ['an edit in the second half of a long draft', BOOK.repeat(6), edit(BOOK.repeat(6), BOOK.length * 5 + 7, 2, '\n## 插入\n')],
  ])('%s', (_case, before, after) => {
    expect(updatedDraftStatistics(before, draftStatistics(before), after)).toEqual(draftStatistics(after));
  });

  it('follows a long run of random edits, each counted from the last', () => {
    // A small alphabet of the characters the counts turn on, so that edits
    // keep landing on word joins, paragraph breaks and heading marks.
    const ALPHABET = ['a', 'b', '1', '-', "'", ' ', '\n', '\n', '#', '史', '\u3000', '\r', '。'];
    let seed = 20_240_611;
    const random = (below: number) => {
      seed = (Math.imul(seed, 1_103_515_245) + 12_345) >>> 0;
      return (seed >>> 8) % below;
    };
    let text = BOOK;
    let statistics = draftStatistics(text);
    for (let step = 0; step < 3_000; step += 1) {
      const at = random(text.length + 1);
      const removed = random(4) === 0 ? random(Math.min(12, text.length - at) + 1) : 0;
      let inserted = '';
      for (let count = random(random(5) === 0 ? 14 : 3); count > 0; count -= 1) inserted += ALPHABET[random(ALPHABET.length)];
      const next = edit(text, at, removed, inserted);
      statistics = updatedDraftStatistics(text, statistics, next);
      text = next;
      expect(statistics, `after step ${step}: ${JSON.stringify(text)}`).toEqual(draftStatistics(text));
    }
  });
});

describe('editorSaveBlockers', () => {
  const LOCKED = 'locked_block_requires_acknowledgement';
  it.each([
    ['empty text adds empty_content', [], '  \n', [], [], ['empty_content']],
    ['white space of any kind is no content', [], '\u3000\t\u00a0', [], [], ['empty_content']],
    ['text removes a listed empty_content', ['empty_content'], 'x', [], [], []],
    ['no locked blocks removes the listed lock code', [LOCKED], 'x', [], [], []],
    ['an unacknowledged block adds the lock code', [], 'x', ['a', 'b'], ['a'], [LOCKED]],
    ['acknowledging every block removes it', [LOCKED], 'x', ['a', 'b'], ['b', 'a'], []],
    ['other codes stay, in order, without repeats', ['version_conflict', 'read_only', 'version_conflict'], 'x', [], [], ['version_conflict', 'read_only']],
    ['added codes go at the end', ['read_only'], '', ['a'], [], ['read_only', 'empty_content', LOCKED]],
  ])('%s', (_case, recordBlockers, text, lockedIds, acknowledged, expected) => {
    expect(editorSaveBlockers(recordBlockers, hasDraftContent(text), lockedIds, acknowledged)).toEqual(expected);
  });
});
