// The engine's own answers to the page's optional reads pass the checks the
// view loader applies to them: the engine and the page agree on every key and
// on where null may stand. The project is made and filled through the built
// command harness (a source, the simulation, a backup and a diagnostic
// package), so the lists hold items where the commands can make them.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { decodeOptionalAnswer } from '../apps/desktop/src/localViewLoader.ts';
import { OPTIONAL_READS } from '../apps/desktop/tests/localProjectFixture.ts';
import { findHarness } from './support/localCommandHarness.ts';
import { BROWSER_TEST_TIMEOUT_MS } from './support/timeouts.ts';

const folder = mkdtempSync(join(tmpdir(), 'folioxen-engine-workspaces-'));
const projectPath = join(folder, 'book');

afterAll(() => rmSync(folder, { recursive: true, force: true }));

type OptionalCommand = (typeof OPTIONAL_READS)[number][0];

/** Runs `requests` through the harness, one a line; every answer must be a success. */
function runEngine(requests: object[]): { command: string; data: unknown }[] {
  const output = execFileSync(findHarness(), ['--lines'], {
    input: requests.map((request) => JSON.stringify(request)).join('\n'),
    encoding: 'utf8',
  });
  const answers = output.trim().split('\n').map((line) => JSON.parse(line) as { command: string; data: unknown });
  expect(answers.filter((answer) => !('data' in answer))).toEqual([]);
  return answers;
}

describe('the engine\'s answers to the optional reads', { timeout: BROWSER_TEST_TIMEOUT_MS }, () => {
  it('pass the view loader\'s checks', () => {
    const source = join(folder, 'note.md');
    writeFileSync(source, '# 资料\n\n长江在 1950 年发生洪水。\n');
    runEngine([
      { command: 'create_test_project', payload: { rootPath: projectPath, name: '河流史', projectType: 'history_book' } },
      { command: 'import_sources', projectPath, payload: { paths: [source], sendPolicy: 'local_only' } },
      { command: 'simulate_agent_workflow', projectPath, payload: { scenario: 'stale' } },
      { command: 'create_project_backup', projectPath, payload: { packageName: 'backup', includeManagedSources: true } },
      { command: 'create_diagnostic_package', projectPath },
    ]);
    const answers = runEngine(
      OPTIONAL_READS.map(([command, payload]) => (payload === undefined ? { command, projectPath } : { command, projectPath, payload })),
    );
    const faults = answers.flatMap(({ command, data }) => {
      try {
        decodeOptionalAnswer(command as OptionalCommand, data);
        return [];
      } catch (error) {
        return [(error as Error).message];
      }
    });
    expect(faults).toEqual([]);
    expect(answers.map((answer) => answer.command)).toEqual(OPTIONAL_READS.map(([command]) => command));
  });
});
