import { describe, expect, it } from 'vitest';
import type { EditorSaveBlocker } from '@folioxen/contracts';
import type { DiffLine } from '../src/index.ts';
import {
  buildEditorSaveConflict,
  countEditorWords,
  diffMarkdownLines,
  roundRatio,
  splitLines,
  summarizeArtifactDiff,
} from '../src/index.ts';

function compact(lines: DiffLine[]): string[] {
  const sign = { added: '+', removed: '-', unchanged: '=' } as const;
  return lines.map((line) => `${sign[line.kind]}${line.content}|${line.oldLineNo ?? ''}|${line.newLineNo ?? ''}`);
}

describe('splitLines', () => {
  it.each([
    ['', ['']],
    ['a', ['a']],
    ['a\n', ['a', '']],
    ['a\r\nb\r\n', ['a', 'b', '']],
    ['a\rb', ['a\rb']],
    ['a\r', ['a\r']],
  ])('%j splits into %j', (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });
});

describe('diffMarkdownLines', () => {
  it.each<[string, string, string, string[]]>([
    ['identical texts', 'a\nb', 'a\nb', ['=a|1|1', '=b|2|2']],
    ['one changed line: removal first', 'old', 'new', ['-old|1|', '+new||1']],
    ['CRLF against LF', 'a\r\nb\r\n', 'a\nb\n', ['=a|1|1', '=b|2|2', '=|3|3']],
    ['an inserted line', 'a\nc', 'a\nb\nc', ['=a|1|1', '+b||2', '=c|2|3']],
    ['a deleted line', 'a\nb\nc', 'a\nc', ['=a|1|1', '-b|2|', '=c|3|2']],
    ['empty to text', '', 'x', ['-|1|', '+x||1']],
    ['a tie after a common prefix', 'p\na\nx', 'p\nx\nx', ['=p|1|1', '-a|2|', '=x|3|2', '+x||3']],
    ['leftovers: removals before additions', 'a\nb', 'c', ['-a|1|', '-b|2|', '+c||1']],
  ])('%s', (_case, previous, next, expected) => {
    expect(compact(diffMarkdownLines(previous, next))).toEqual(expected);
  });

  it('identical texts have ratio 0', () => {
    expect(summarizeArtifactDiff(diffMarkdownLines('a\nb\nc', 'a\nb\nc')).changeRatio).toBe(0);
  });
});

describe('summarizeArtifactDiff', () => {
  const lines = (added: number, removed: number, unchanged: number): Pick<DiffLine, 'kind'>[] => [
    ...Array<Pick<DiffLine, 'kind'>>(added).fill({ kind: 'added' }),
    ...Array<Pick<DiffLine, 'kind'>>(removed).fill({ kind: 'removed' }),
    ...Array<Pick<DiffLine, 'kind'>>(unchanged).fill({ kind: 'unchanged' }),
  ];

  it.each([
    [0, 0, 0, 0],
    [1, 0, 2, 0.3333],
    [1, 1, 1, 0.6667],
    [1, 0, 159, 0.0063],
    [1, 0, 15, 0.0625],
    [3, 0, 0, 1],
  ])('%i added, %i removed, %i unchanged: ratio %d', (added, removed, unchanged, ratio) => {
    expect(summarizeArtifactDiff(lines(added, removed, unchanged))).toEqual({
      addedLines: added,
      removedLines: removed,
      unchangedLines: unchanged,
      changedLines: added + removed,
      totalLines: added + removed + unchanged,
      changeRatio: ratio,
    });
  });

  it.each([
    [1, 160, 0.0063],
    [1, 3, 0.3333],
    [2, 3, 0.6667],
    [1, 20000, 0.0001],
    [1, 20001, 0],
    [0, 5, 0],
    [5, 0, 0],
  ])('roundRatio(%i, %i) = %d', (numerator, denominator, expected) => {
    expect(roundRatio(numerator, denominator)).toBe(expected);
  });
});

describe('buildEditorSaveConflict', () => {
  const editor = { baseVersionNo: 3, currentVersionNo: 5 };

  it.each<[EditorSaveBlocker[], string, string, string]>([
    [['version_conflict'], 'version_conflict', 'reload_required', '当前稿件已经从 v3 更新到 v5，需要先重新载入并人工合并差异。'],
    [
      ['locked_block_requires_acknowledgement', 'empty_content'],
      'locked_block_requires_acknowledgement',
      'acknowledge_locked_blocks',
      '存在锁定段落，保存前需要逐项确认不会覆盖稳定事实或已核准段落。',
    ],
    [['empty_content', 'version_conflict'], 'empty_content', 'enter_content', '草稿内容为空，不能生成新的正式 Artifact 版本。'],
    [['read_only'], 'read_only', 'read_only', '当前 Artifact 为只读状态，不能直接保存为新版本。'],
  ])('first blocker of %j decides', (blockers, reason, resolution, message) => {
    expect(buildEditorSaveConflict(blockers, editor)).toEqual({ ...editor, reason, resolution, message });
  });

  it('gives nothing without blockers', () => {
    expect(buildEditorSaveConflict([], editor)).toBeUndefined();
  });
});

describe('countEditorWords', () => {
  it.each([
    ['1.1 初稿 well-known', 5],
    ['', 0],
    ['don\'t stop', 2],
    ['a--b', 2],
    ['well-', 1],
    ['ひらがな カタカナ 한국어', 11],
    ['第1章：Markdown 与 Word', 6],
  ])('%j counts %i', (text, count) => {
    expect(countEditorWords(text)).toBe(count);
  });
});
