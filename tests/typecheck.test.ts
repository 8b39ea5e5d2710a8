// Vitest strips types without checking them; this runs the compiler over every
// page project so a type error fails the test run like any other fault.

import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';

const root = join(import.meta.dirname, '..');
const tsc = join(root, 'node_modules/typescript/bin/tsc');
const run = promisify(execFile);

describe.concurrent('type check', () => {
  it.each(['packages/contracts', 'packages/application', 'packages/ui', 'apps/desktop', '.'])(
    '%s compiles in strict mode',
    async (project) => {
      const result = await run(process.execPath, [tsc, '-p', project, '--pretty', 'false'], { cwd: root }).then(
        () => '',
        (error: { stdout?: string }) => error.stdout ?? String(error),
      );
      expect(result).toBe('');
    },
    120_000,
  );
});
