// The page and the engine must name the same commands in the same order: the
// page sends names from its list, and the engine routes names from its table.
// The engine's table is read from the built command harness, so the engine
// must be built first (scripts/test.sh builds it before the page's tests);
// FOLIOXEN_LOCAL_COMMAND_PROGRAM names another build of the harness.

import { execFileSync } from 'node:child_process';
import { LOCAL_COMMAND_NAMES } from '@folioxen/contracts';
import { describe, expect, it } from 'vitest';
import { findHarness } from './support/localCommandHarness.ts';
import { BROWSER_TEST_TIMEOUT_MS } from './support/timeouts.ts';

/** The engine's routed command names, as the built harness prints them. */
function engineCommandNames(): unknown {
  return JSON.parse(execFileSync(findHarness(), ['--command-names'], { encoding: 'utf8' }));
}

describe('the command table', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('the built harness lists the engine\'s routed commands as names', () => {
    const names = engineCommandNames();
    expect(Array.isArray(names)).toBe(true);
    expect((names as unknown[]).filter((name) => typeof name !== 'string')).toEqual([]);
    expect(names).not.toEqual([]);
  });

  it('the engine routes exactly the page\'s commands, in the page\'s order', () => {
    expect(engineCommandNames()).toEqual([...LOCAL_COMMAND_NAMES]);
  });
});
