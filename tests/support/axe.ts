// What the accessibility checks of the browser tests hold the page to: no
// axe violation of moderate impact or above.

import type { Result } from 'axe-core';

const NOTABLE_IMPACTS: ReadonlySet<string> = new Set(['moderate', 'serious', 'critical']);

/** Each violation of moderate impact or above as its rule id and the elements it names. */
export function notableViolations(violations: readonly Result[]): string[] {
  return violations
    .filter((violation) => NOTABLE_IMPACTS.has(violation.impact ?? ''))
    .map((violation) => `${violation.id} (${violation.impact}): ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}
