// The page and the engine must name the same commands in the same order: the
// page sends names from its list, and the engine routes names from its table.
// The engine's table is read from the built command harness, so the engine
// must be built first (scripts/test.sh builds it before the page's tests);
// FOLIOXEN_LOCAL_COMMAND_PROGRAM names another build of the harness.

import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { LOCAL_COMMAND_NAMES } from '@folioxen/contracts';
import { describe, expect, it } from 'vitest';
import { BROWSER_TEST_TIMEOUT_MS } from './support/timeouts.ts';

const root = join(import.meta.dirname, '..');
const BUILD_FOLDERS = ['build/release', 'build/dev', 'build/sanitize'];

/** The newest built harness, or the one the environment names. */
function findHarness(): string {
  const named = process.env['FOLIOXEN_LOCAL_COMMAND_PROGRAM'];
  if (named) return named;
  const built = BUILD_FOLDERS.map((folder) => join(root, folder, 'engine/local-core/folioxen-local-command'))
    .filter((path) => existsSync(path))
    .sort((left, right) => statSync(right).mtimeMs - statSync(left).mtimeMs);
  if (built[0] === undefined) {
    throw new Error(`no built folioxen-local-command under ${BUILD_FOLDERS.join(', ')}: build the engine first`);
  }
  return built[0];
}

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
