import { describe, expect, it } from 'vitest';
import {
  countEditorDraftWords,
  countEditorParagraphs,
  editorSaveBlockers,
  extractMarkdownHeadings,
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

describe('editorSaveBlockers', () => {
  const LOCKED = 'locked_block_requires_acknowledgement';
  it.each([
    ['empty text adds empty_content', [], '  \n', [], [], ['empty_content']],
    ['text removes a listed empty_content', ['empty_content'], 'x', [], [], []],
    ['no locked blocks removes the listed lock code', [LOCKED], 'x', [], [], []],
    ['an unacknowledged block adds the lock code', [], 'x', ['a', 'b'], ['a'], [LOCKED]],
    ['acknowledging every block removes it', [LOCKED], 'x', ['a', 'b'], ['b', 'a'], []],
    ['other codes stay, in order, without repeats', ['version_conflict', 'read_only', 'version_conflict'], 'x', [], [], ['version_conflict', 'read_only']],
    ['added codes go at the end', ['read_only'], '', ['a'], [], ['read_only', 'empty_content', LOCKED]],
  ])('%s', (_case, recordBlockers, text, lockedIds, acknowledged, expected) => {
    expect(editorSaveBlockers(recordBlockers, text, lockedIds, acknowledged)).toEqual(expected);
  });
});
