// The engine's command harness, built with the engine (scripts/test.sh builds
// it before the page's tests); FOLIOXEN_LOCAL_COMMAND_PROGRAM names another
// build of it. Tests that compare the page with the engine run it.

import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';

const root = join(import.meta.dirname, '../..');
const BUILD_FOLDERS = ['build/release', 'build/dev', 'build/sanitize'];

/** The newest built harness, or the one the environment names. */
export function findHarness(): string {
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
