// The one text comparison of the page's builders. Sorting with a single
// collator of fixed options keeps every sorted list the same on every machine,
// whatever the machine's own locale (the page's language is zh-CN); for RFC 3339 times and for ids of
// lower-case ASCII letters, digits and hyphens it agrees with code-unit order.

const collator = new Intl.Collator('zh-CN', {
  usage: 'sort',
  sensitivity: 'variant',
  numeric: false,
  ignorePunctuation: false,
  caseFirst: 'false',
});

export function compareText(left: string, right: string): number {
  return collator.compare(left, right);
}

/** Plain code-unit order, for picking the greatest time. */
export function compareCodeUnits(left: string, right: string): number {
  return left < right ? -1 : left > right ? 1 : 0;
}

/** The greatest of the texts by code-unit order, or undefined for none. */
export function greatestText(values: Iterable<string>): string | undefined {
  let greatest: string | undefined;
  for (const value of values) {
    if (greatest === undefined || compareCodeUnits(value, greatest) > 0) greatest = value;
  }
  return greatest;
}
