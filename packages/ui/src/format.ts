// Formatters shared by every panel. Each is a pure function of its input.

/** The pill tones; a tone table may also hand an unlisted value through. */
export const TONES = [
  'completed', 'running', 'queued', 'blocked', 'failed', 'idle', 'waiting', 'needs_confirmation',
] as const;
export type Tone = (typeof TONES)[number];

/** The mark drawn before a pill's label. */
export function statusIcon(tone: string): string {
  switch (tone) {
    case 'completed':
    case '已通过':
      return '✓';
    case 'failed':
    case 'blocked':
      return '!';
    case 'running':
    case 'queued':
      return '•';
    default:
      return '○';
  }
}

/** A fraction as a whole percent, clamped to 0..100; halves round up. */
export function progressPercent(value: number): number {
  const clamped = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return Math.round(clamped * 100);
}

/** The pill tone of a workbench stage status. */
export function mapStageStatus(status: string): Tone {
  switch (status) {
    case 'completed':
      return 'completed';
    case 'blocked':
    case 'failed':
    case 'stale':
      return 'blocked';
    case 'running':
    case 'queued':
    case 'demo':
      return 'running';
    default:
      return 'idle';
  }
}

/** "3/8" when both counts are numbers, else "无". */
export function formatUnits(completed: number | undefined, total: number | undefined): string {
  return typeof completed === 'number' && typeof total === 'number' ? `${completed}/${total}` : '无';
}

/** An RFC 3339 time as "2026-07-11 08:00:00"; other texts get the same two replacements. */
export function formatTime(value: string): string {
  return value.replace('T', ' ').replace('Z', '');
}

const KIBIBYTE = 1024;
const MEBIBYTE = 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (bytes < KIBIBYTE) return `${bytes} B`;
  if (bytes < MEBIBYTE) return `${(bytes / KIBIBYTE).toFixed(1)} KB`;
  return `${(bytes / MEBIBYTE).toFixed(1)} MB`;
}

/** An amount in fen as yuan with two decimals: 12345 -> "¥123.45". */
export function formatFen(fen: number): string {
  return `¥${(fen / 100).toFixed(2)}`;
}

/** Texts up to 16 characters whole; longer ones as 12 + "..." + the last 4. */
export function shortHash(hash: string): string {
  return hash.length <= 16 ? hash : `${hash.slice(0, 12)}...${hash.slice(-4)}`;
}

const GROUPED = new Intl.NumberFormat('zh-CN');

/**
 * Counts grouped in threes for the "zh-CN" locale (12,345), through one
 * shared formatter: the editor's figures are formatted on every keystroke.
 */
export function formatGrouped(value: number): string {
  return GROUPED.format(value);
}

/** A metric value: a missing or empty text shows "无". */
export function orNone(value: string | number | null | undefined): string {
  return value === undefined || value === null || value === '' ? '无' : String(value);
}
