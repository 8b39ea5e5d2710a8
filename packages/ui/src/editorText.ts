// Live statistics and save rules of the editor's working text. The
// whole-text functions define the figures, each in one linear pass;
// `updatedDraftStatistics` carries a draft's figures from one copy of the text
// to the next by recounting only the stretch around what changed, so a pause
// in typing costs what the edit costs, not what the draft costs.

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
  collectHeadings(text, 0, text.length, 1, headings);
  return headings;
}

/**
 * Appends the headings of the lines from `from` (a line's start) to `to` (a
 * line's end: a line feed's index or the text's length), the first of them
 * numbered `firstLineNo`.
 */
function collectHeadings(text: string, from: number, to: number, firstLineNo: number, into: MarkdownHeading[]): void {
  let lineStart = from;
  for (let lineNo = firstLineNo; ; lineNo += 1) {
    const lineFeed = text.indexOf('\n', lineStart);
    const lineEnd = lineFeed === -1 || lineFeed > to ? to : lineFeed;
    let first = lineStart;
    while (first < lineEnd && isWhiteSpace(text.charCodeAt(first))) first += 1;
    if (first < lineEnd && text.charCodeAt(first) === HASH) {
      const match = HEADING_LINE.exec(text.slice(first, lineEnd).trim());
      if (match !== null) into.push({ level: match[1]!.length, title: match[2]!.trim(), lineNo });
    }
    if (lineEnd === to) return;
    lineStart = lineEnd + 1;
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
  return wordsIn(text, 0, text.length);
}

/**
 * The words counted from `from` up to `to`, as if the text began at `from`.
 * A joiner looks at the character after it even past `to`.
 */
function wordsIn(text: string, from: number, to: number): number {
  let count = 0;
  let inWord = false;
  for (let index = from; index < to; index += 1) {
    const code = text.charCodeAt(index);
    if (isAsciiAlphanumeric(code)) {
      if (!inWord) count += 1;
      inWord = true;
    } else if (inWord && isJoiner(code) && isAsciiAlphanumeric(text.charCodeAt(index + 1))) {
      // The joiner keeps the word open; the next run continues it.
    } else {
      inWord = false;
      if (code >= CJK_FIRST && code <= CJK_LAST) count += 1;
    }
  }
  return count;
}

function isJoiner(code: number): boolean {
  return code === HYPHEN || code === APOSTROPHE;
}

/**
 * Ends any word, whatever came before it, and continues none: neither a
 * letter, a digit nor a joiner. Counting may start afresh at such a character.
 */
function isWordBreak(code: number): boolean {
  return !isAsciiAlphanumeric(code) && !isJoiner(code);
}

const NON_SPACE = /\S/;

/**
 * Pieces between runs of two or more line feeds that hold more than white
 * space, counted in one pass: a piece is closed when a run of two or more
 * line feeds ends.
 */
export function countEditorParagraphs(text: string): number {
  return paragraphsIn(text, 0, text.length);
}

/** The paragraphs from `from` up to `to`, as if the text began at `from` and ended at `to`. */
function paragraphsIn(text: string, from: number, to: number): number {
  let count = 0;
  let pieceHasText = false;
  let lineFeeds = 0;
  for (let index = from; index < to; index += 1) {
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

/** The figures the editor shows for its working text. */
export interface DraftStatistics {
  words: number;
  paragraphs: number;
  headings: MarkdownHeading[];
  /** Line feeds plus one: kept so that an update can number lines from either end. */
  lineCount: number;
}

export function draftStatistics(text: string): DraftStatistics {
  return {
    words: countEditorDraftWords(text),
    paragraphs: countEditorParagraphs(text),
    headings: extractMarkdownHeadings(text),
    lineCount: lineFeedsIn(text, 0, text.length) + 1,
  };
}

/**
 * The figures of `text`, given those of `previousText`: equal to
 * `draftStatistics(text)`, for any two texts. Only the stretch that differs
 * between the two, widened to where each count may start afresh, is counted
 * again in both: for words, a character that breaks words on either side; for
 * paragraphs, just after two line feeds; for headings, whole lines. The rest
 * of the two texts is the same, and so is what it contributes.
 */
export function updatedDraftStatistics(previousText: string, previous: DraftStatistics, text: string): DraftStatistics {
  if (previousText === text) return previous;
  const start = commonPrefixLength(previousText, text);
  const suffix = commonSuffixLength(previousText, text, Math.min(previousText.length, text.length) - start);
  // The edit: [start, previousEnd) of the previous text became [start, end) of the new one.
  const previousEnd = previousText.length - suffix;
  const shift = text.length - previousText.length;

  let wordsFrom = start - 1;
  while (wordsFrom > 0 && !isWordBreak(previousText.charCodeAt(wordsFrom))) wordsFrom -= 1;
  wordsFrom = Math.max(wordsFrom, 0);
  let wordsTo = previousEnd;
  while (wordsTo < previousText.length && !isWordBreak(previousText.charCodeAt(wordsTo))) wordsTo += 1;
  const words =
    previous.words - wordsIn(previousText, wordsFrom, wordsTo) + wordsIn(text, wordsFrom, wordsTo + shift);

  const runBefore = start >= 2 ? previousText.lastIndexOf('\n\n', start - 2) : -1;
  const paragraphsFrom = runBefore === -1 ? 0 : runBefore + 2;
  const runAfter = previousText.indexOf('\n\n', previousEnd);
  const paragraphsTo = runAfter === -1 ? previousText.length : runAfter + 2;
  const paragraphs =
    previous.paragraphs -
    paragraphsIn(previousText, paragraphsFrom, paragraphsTo) +
    paragraphsIn(text, paragraphsFrom, paragraphsTo + shift);

  const lineStart = start === 0 ? 0 : previousText.lastIndexOf('\n', start - 1) + 1;
  const lineFeedAfter = previousText.indexOf('\n', previousEnd);
  const previousLineEnd = lineFeedAfter === -1 ? previousText.length : lineFeedAfter;
  const lineEnd = previousLineEnd + shift;
  // Line feeds before the edit's first line, counted from the nearer end of the text.
  const lineFeedsBefore =
    lineStart <= previousText.length / 2
      ? lineFeedsIn(previousText, 0, lineStart)
      : previous.lineCount - 1 - lineFeedsIn(previousText, lineStart, previousText.length);
  const firstLineNo = lineFeedsBefore + 1;
  const previousLastLineNo = firstLineNo + lineFeedsIn(previousText, lineStart, previousLineEnd);
  const lastLineNo = firstLineNo + lineFeedsIn(text, lineStart, lineEnd);
  const lineShift = lastLineNo - previousLastLineNo;
  const headings = previous.headings.slice(0, firstHeadingFrom(previous.headings, firstLineNo));
  collectHeadings(text, lineStart, lineEnd, firstLineNo, headings);
  for (const heading of previous.headings.slice(firstHeadingFrom(previous.headings, previousLastLineNo + 1))) {
    headings.push(lineShift === 0 ? heading : { ...heading, lineNo: heading.lineNo + lineShift });
  }

  return { words, paragraphs, headings, lineCount: previous.lineCount + lineShift };
}

function lineFeedsIn(text: string, from: number, to: number): number {
  let count = 0;
  for (let index = text.indexOf('\n', from); index !== -1 && index < to; index = text.indexOf('\n', index + 1)) count += 1;
  return count;
}

/** The index of the first heading on line `lineNo` or after it. */
function firstHeadingFrom(headings: readonly MarkdownHeading[], lineNo: number): number {
  let low = 0;
  let high = headings.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (headings[middle]!.lineNo < lineNo) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * How many characters the two texts share at their start. Compares halves of
 * the remaining stretch at a time, so that the comparing runs in the engine's
 * string code, not character by character here.
 */
function commonPrefixLength(left: string, right: string): number {
  let low = 0;
  let high = Math.min(left.length, right.length);
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (left.slice(low, middle) === right.slice(low, middle)) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** How many characters, at most `limit`, the two texts share at their end. */
function commonSuffixLength(left: string, right: string, limit: number): number {
  let low = 0;
  let high = limit;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (left.slice(left.length - middle, left.length - low) === right.slice(right.length - middle, right.length - low)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

export const EMPTY_CONTENT = 'empty_content';
export const LOCKED_BLOCK_BLOCKER = 'locked_block_requires_acknowledgement';

/** True when the text holds something other than white space: a draft that can be saved. */
export function hasDraftContent(text: string): boolean {
  return NON_SPACE.test(text);
}

/**
 * The save blockers: the record's codes in order without repeats, with the
 * two codes the editor can judge itself (no content, pending locked blocks)
 * added or removed from the live state. Every other code stays until a new
 * record drops it.
 */
export function editorSaveBlockers(
  recordBlockers: readonly string[],
  hasContent: boolean,
  lockedBlockIds: readonly string[],
  acknowledgedIds: readonly string[],
): string[] {
  const blockers = new Set(recordBlockers);
  if (hasContent) blockers.delete(EMPTY_CONTENT);
  else blockers.add(EMPTY_CONTENT);
  const acknowledged = new Set(acknowledgedIds);
  if (lockedBlockIds.every((blockId) => acknowledged.has(blockId))) blockers.delete(LOCKED_BLOCK_BLOCKER);
  else blockers.add(LOCKED_BLOCK_BLOCKER);
  return [...blockers];
}
