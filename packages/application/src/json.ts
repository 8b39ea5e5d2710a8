// Plain JSON values and the lenient readers that the page's normalisers share.
// A reader never fails: a value of the wrong kind reads as absent.

export type { JsonObject, JsonPrimitive, JsonValue } from '@folioxen/contracts';

/** A JSON object that is not a list (and not null). */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Exact, case-sensitive membership in a closed value set. */
export function isOneOf<const T extends string>(values: readonly T[], value: unknown): value is T {
  return typeof value === 'string' && (values as readonly string[]).includes(value);
}

/** A text of at least one character (not trimmed); anything else is absent. */
export function readText(value: unknown): string | undefined {
  return typeof value === 'string' && value.length > 0 ? value : undefined;
}

/** A finite number; anything else is absent. */
export function readNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** JavaScript truthiness: absent, null, false, 0, NaN and the empty text are false. */
export function readFlag(value: unknown): boolean {
  return Boolean(value);
}

/** A list; anything else reads as the empty list. */
export function readList(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** An object; anything else reads as the empty object. */
export function readRecord(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {};
}
