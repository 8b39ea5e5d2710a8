// The line diff between two versions of an artifact, its one-line summary, the
// reason a save is refused, and the editor's word count.

import type { EditorSaveBlocker } from '@folioxen/contracts';
import type { DiffLine, DiffSummary, EditorSaveConflict, EditorWorkspaceView } from './viewTypes.ts';

/**
 * Lines split at every line feed; a carriage return directly before it belongs
 * to the break. A text ending in a break has a last, empty line, and the empty
 * text is one empty line.
 */
export function splitLines(text: string): string[] {
  const lines = text.split('\n');
  for (let index = 0; index < lines.length - 1; index += 1) {
    const line = lines[index]!;
    if (line.endsWith('\r')) lines[index] = line.slice(0, -1);
  }
  return lines;
}

/**
 * Longest common subsequence of lines. On a tie the removal comes before the
 * addition, so a changed line reads as its old form followed by its new form.
 */
export function diffMarkdownLines(previousText: string, nextText: string): DiffLine[] {
  const oldLines = splitLines(previousText);
  const newLines = splitLines(nextText);
  const diff: DiffLine[] = [];

  // A common prefix is what the walk below would emit as unchanged anyway;
  // taking it off first keeps the table small for the usual small edit.
  let prefix = 0;
  while (prefix < oldLines.length && prefix < newLines.length && oldLines[prefix] === newLines[prefix]) {
    diff.push({ kind: 'unchanged', content: oldLines[prefix]!, oldLineNo: prefix + 1, newLineNo: prefix + 1 });
    prefix += 1;
  }

  const oldCount = oldLines.length - prefix;
  const newCount = newLines.length - prefix;
  // Equal lines get equal numbers, so the table compares integers, not texts.
  const lineIds = new Map<string, number>();
  const idOf = (line: string) => {
    let id = lineIds.get(line);
    if (id === undefined) {
      id = lineIds.size;
      lineIds.set(line, id);
    }
    return id;
  };
  const oldIds = Int32Array.from(oldLines.slice(prefix), idOf);
  const newIds = Int32Array.from(newLines.slice(prefix), idOf);
  const width = newCount + 1;
  // lcs[i * width + j]: length of the common subsequence of old[i..] and new[j..].
  const lcs = new Uint32Array((oldCount + 1) * width);
  for (let i = oldCount - 1; i >= 0; i -= 1) {
    const row = i * width;
    const below = row + width;
    const oldId = oldIds[i];
    for (let j = newCount - 1; j >= 0; j -= 1) {
      lcs[row + j] =
        oldId === newIds[j] ? lcs[below + j + 1]! + 1 : Math.max(lcs[below + j]!, lcs[row + j + 1]!);
    }
  }

  let i = 0;
  let j = 0;
  const removed = (index: number): DiffLine => ({
    kind: 'removed',
    content: oldLines[prefix + index]!,
    oldLineNo: prefix + index + 1,
  });
  const added = (index: number): DiffLine => ({
    kind: 'added',
    content: newLines[prefix + index]!,
    newLineNo: prefix + index + 1,
  });
  while (i < oldCount && j < newCount) {
    if (oldIds[i] === newIds[j]) {
      diff.push({
        kind: 'unchanged',
        content: oldLines[prefix + i]!,
        oldLineNo: prefix + i + 1,
        newLineNo: prefix + j + 1,
      });
      i += 1;
      j += 1;
    } else if (lcs[(i + 1) * width + j]! >= lcs[i * width + j + 1]!) {
      diff.push(removed(i));
      i += 1;
    } else {
      diff.push(added(j));
      j += 1;
    }
  }
  for (; i < oldCount; i += 1) diff.push(removed(i));
  for (; j < newCount; j += 1) diff.push(added(j));
  return diff;
}

/** `numerator / denominator` rounded half up to four decimals, in integer arithmetic. */
export function roundRatio(numerator: number, denominator: number): number {
  if (denominator === 0) return 0;
  // floor(n * 10^4 / d + 1/2) without a float step: 1/160 is 62.5 ten-thousandths
  // exactly, which Math.round(0.00625 * 1e4) would misround to 62.
  const tenThousandths = Math.floor((20000 * numerator + denominator) / (2 * denominator));
  return tenThousandths / 10000;
}

export function summarizeArtifactDiff(diff: readonly Pick<DiffLine, 'kind'>[]): DiffSummary {
  let addedLines = 0;
  let removedLines = 0;
  let unchangedLines = 0;
  for (const line of diff) {
    switch (line.kind) {
      case 'added':
        addedLines += 1;
        break;
      case 'removed':
        removedLines += 1;
        break;
      case 'unchanged':
        unchangedLines += 1;
        break;
      default: {
        const unknown: never = line.kind;
        void unknown;
      }
    }
  }
  const changedLines = addedLines + removedLines;
  const totalLines = changedLines + unchangedLines;
  return {
    addedLines,
    removedLines,
    unchangedLines,
    changedLines,
    totalLines,
    changeRatio: roundRatio(changedLines, totalLines),
  };
}

/** Why a save is refused and what the author must do; only the first blocker decides. */
export function buildEditorSaveConflict(
  blockers: readonly EditorSaveBlocker[],
  editor: Pick<EditorWorkspaceView, 'baseVersionNo' | 'currentVersionNo'>,
): EditorSaveConflict | undefined {
  const first = blockers[0];
  if (first === undefined) return undefined;
  const versions = { baseVersionNo: editor.baseVersionNo, currentVersionNo: editor.currentVersionNo };
  switch (first) {
    case 'version_conflict':
      return {
        ...versions,
        reason: 'version_conflict',
        message: `当前稿件已经从 v${editor.baseVersionNo} 更新到 v${editor.currentVersionNo}，需要先重新载入并人工合并差异。`,
        resolution: 'reload_required',
      };
    case 'locked_block_requires_acknowledgement':
      return {
        ...versions,
        reason: 'locked_block_requires_acknowledgement',
        message: '存在锁定段落，保存前需要逐项确认不会覆盖稳定事实或已核准段落。',
        resolution: 'acknowledge_locked_blocks',
      };
    case 'empty_content':
      return {
        ...versions,
        reason: 'empty_content',
        message: '草稿内容为空，不能生成新的正式 Artifact 版本。',
        resolution: 'enter_content',
      };
    case 'read_only':
      return readOnlyConflict(versions);
    default: {
      const unknown: never = first;
      void unknown;
      return readOnlyConflict(versions);
    }
  }
}

function readOnlyConflict(versions: Pick<EditorSaveConflict, 'baseVersionNo' | 'currentVersionNo'>) {
  return {
    ...versions,
    reason: 'read_only',
    message: '当前 Artifact 为只读状态，不能直接保存为新版本。',
    resolution: 'read_only',
  } satisfies EditorSaveConflict;
}

const CJK_CHARACTER = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu;
// A run of ASCII letters and digits that may continue through single hyphens
// or apostrophes, each followed by more letters or digits: "well-known" is one
// word, "1.1" two.
const LATIN_WORD = /[A-Za-z0-9]+(?:['-][A-Za-z0-9]+)*/g;

/** Han, Hiragana, Katakana and Hangul characters plus Latin words. */
export function countEditorWords(content: string): number {
  return (content.match(CJK_CHARACTER)?.length ?? 0) + (content.match(LATIN_WORD)?.length ?? 0);
}
