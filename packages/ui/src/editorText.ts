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
const LINE_FEED = 0x0a;
const HASH = 0x23;
const WHITE_SPACE = /\s/;

/** White space as `String.prototype.trim` and `\s` see it, ASCII without a regular expression. */
function isWhiteSpace(code: number): boolean {
  if (code < 0x80) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  return WHITE_SPACE.test(String.fromCharCode(code));
}

/**
 * Walks the lines in place instead of splitting the text: only a line whose
 * first character after white space is "#" is cut out and matched, so a
 * keystroke in a book-length draft allocates nothing for its prose lines.
 */
export function extractMarkdownHeadings(text: string): MarkdownHeading[] {
  const headings: MarkdownHeading[] = [];
  let lineStart = 0;
  for (let lineNo = 1; ; lineNo += 1) {
    const lineFeed = text.indexOf('\n', lineStart);
    const lineEnd = lineFeed === -1 ? text.length : lineFeed;
    let first = lineStart;
    while (first < lineEnd && isWhiteSpace(text.charCodeAt(first))) first += 1;
    if (first < lineEnd && text.charCodeAt(first) === HASH) {
      const match = HEADING_LINE.exec(text.slice(first, lineEnd).trim());
      if (match !== null) headings.push({ level: match[1]!.length, title: match[2]!.trim(), lineNo });
    }
    if (lineFeed === -1) return headings;
    lineStart = lineFeed + 1;
  }
}

const CJK_FIRST = 0x4e00;
const CJK_LAST = 0x9fff;
const HYPHEN = 0x2d;
const APOSTROPHE = 0x27;

function isAsciiAlphanumeric(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
}

/**
 * CJK characters (U+4E00..U+9FFF) one by one, plus Latin words: runs of
 * ASCII letters and digits, where one "-" or one "'" between two runs joins
 * them ("state-of-the-art" and "author's" are one word each). A CJK character
 * ends a Latin word as white space would. One pass, no intermediate strings.
 */
export function countEditorDraftWords(text: string): number {
  let count = 0;
  let inWord = false;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (isAsciiAlphanumeric(code)) {
      if (!inWord) count += 1;
      inWord = true;
    } else if (inWord && (code === HYPHEN || code === APOSTROPHE) && isAsciiAlphanumeric(text.charCodeAt(index + 1))) {
      // The joiner keeps the word open; the next run continues it.
    } else {
      inWord = false;
      if (code >= CJK_FIRST && code <= CJK_LAST) count += 1;
    }
  }
  return count;
}

const NON_SPACE = /\S/;

/**
 * Pieces between runs of two or more line feeds that hold more than white
 * space, counted in one pass: a piece is closed when a run of two or more
 * line feeds ends.
 */
export function countEditorParagraphs(text: string): number {
  let count = 0;
  let pieceHasText = false;
  let lineFeeds = 0;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code === LINE_FEED) {
      lineFeeds += 1;
      continue;
    }
    if (lineFeeds >= 2) {
      if (pieceHasText) count += 1;
      pieceHasText = false;
    }
    lineFeeds = 0;
    if (!pieceHasText && !isWhiteSpace(code)) pieceHasText = true;
  }
  return pieceHasText ? count + 1 : count;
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
