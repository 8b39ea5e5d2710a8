// Live statistics and save rules of the editor's working text. They run on
// every keystroke over the whole draft, so each is one linear pass.

export interface MarkdownHeading {
  level: number;
  title: string;
  lineNo: number;
}

// One to six "#", white space, then something: leading white space was trimmed
// away already, so "\S" marks the title's first character.
const HEADING_LINE = /^(#{1,6})\s+(\S.*)$/;

export function extractMarkdownHeadings(text: string): MarkdownHeading[] {
  const headings: MarkdownHeading[] = [];
  text.split('\n').forEach((line, index) => {
    const trimmed = line.trim();
    if (!trimmed.startsWith('#')) return;
    const match = HEADING_LINE.exec(trimmed);
    if (match !== null) headings.push({ level: match[1]!.length, title: match[2]!.trim(), lineNo: index + 1 });
  });
  return headings;
}

const CJK_CHARACTER = /[\u4e00-\u9fff]/g;
// A run of ASCII letters and digits, optionally joined to further runs by one
// "-" or one "'": "state-of-the-art" and "author's" are one word each.
const LATIN_WORD = /[A-Za-z0-9]+(?:[-'][A-Za-z0-9]+)*/g;

/** CJK characters one by one, plus Latin words once those characters are spaces. */
export function countEditorDraftWords(text: string): number {
  let cjkCount = 0;
  const latinText = text.replace(CJK_CHARACTER, () => {
    cjkCount += 1;
    return ' ';
  });
  let wordCount = 0;
  LATIN_WORD.lastIndex = 0;
  while (LATIN_WORD.exec(latinText) !== null) wordCount += 1;
  return cjkCount + wordCount;
}

const PARAGRAPH_BREAK = /\n{2,}/;
const NON_SPACE = /\S/;

/** Pieces between runs of two or more line feeds that hold more than white space. */
export function countEditorParagraphs(text: string): number {
  return text.split(PARAGRAPH_BREAK).filter((piece) => NON_SPACE.test(piece)).length;
}

export const EMPTY_CONTENT = 'empty_content';
export const LOCKED_BLOCK_BLOCKER = 'locked_block_requires_acknowledgement';

/**
 * The save blockers for the working text: the record's codes in order without
 * repeats, with the two codes the panel can judge itself (empty text, pending
 * locked blocks) added or removed from the live state. Every other code stays
 * until a new record drops it.
 */
export function editorSaveBlockers(
  recordBlockers: readonly string[],
  workingText: string,
  lockedBlockIds: readonly string[],
  acknowledgedIds: readonly string[],
): string[] {
  const blockers = new Set(recordBlockers);
  if (NON_SPACE.test(workingText)) blockers.delete(EMPTY_CONTENT);
  else blockers.add(EMPTY_CONTENT);
  const acknowledged = new Set(acknowledgedIds);
  if (lockedBlockIds.every((blockId) => acknowledged.has(blockId))) blockers.delete(LOCKED_BLOCK_BLOCKER);
  else blockers.add(LOCKED_BLOCK_BLOCKER);
  return [...blockers];
}
