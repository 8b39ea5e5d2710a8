import { describe, expect, it } from 'vitest';
import { decodeOptionalAnswer } from '../src/localViewLoader.ts';
import { WHOLE_WORKSPACE_RECORDS } from './localProjectFixture.ts';

type WorkspaceCommand = keyof typeof WHOLE_WORKSPACE_RECORDS;
type Path = readonly (string | number)[];

/** A copy of `record` whose value at `path` is changed by `change`, given the object holding it and its key. */
function changed(record: unknown, path: Path, change: (holder: Record<string | number, unknown>, key: string | number) => void) {
  const copy = structuredClone(record) as Record<string | number, unknown>;
  let holder = copy;
  for (const step of path.slice(0, -1)) holder = holder[step] as Record<string | number, unknown>;
  const key = path.at(-1)!;
  if (!(key in holder)) throw new Error(`the fixture has no ${path.join('.')}`);
  change(holder, key);
  return copy;
}

const renamed = (path: Path) => (record: unknown) =>
  changed(record, path, (holder, key) => {
    holder[`${String(key)}_renamed`] = holder[key];
    delete holder[key];
  });
const setTo = (path: Path, value: unknown) => (record: unknown) =>
  changed(record, path, (holder, key) => {
    holder[key] = value;
  });

const COMMANDS = Object.keys(WHOLE_WORKSPACE_RECORDS) as WorkspaceCommand[];

// Per workspace a key renamed (nullable ones too: the engine writes every
// key) and a null where the view forbids one, at the top and in the items.
const FAULTS: [WorkspaceCommand, string, (record: unknown) => unknown, string][] = [
  ['get_project_settings_workspace', 'a renamed target', renamed(['targetWords']), 'answer.targetWords is missing'],
  ['get_project_settings_workspace', 'a null issue message', setTo(['validationIssues'], [{ field: 'name', message: null }]), 'answer.validationIssues[0].message is not a text'],
  ['get_project_settings_workspace', 'a null name', setTo(['name'], null), 'answer.name is not a text'],
  ['get_privacy_policy_workspace', 'a renamed send policy', renamed(['sources', 0, 'sendPolicy']), 'answer.sources[0].sendPolicy is missing'],
  ['get_privacy_policy_workspace', 'a null audit time', setTo(['auditEntries', 0, 'createdAt'], null), 'answer.auditEntries[0].createdAt is not a text'],
  ['get_project_health_workspace', 'a renamed backup time', renamed(['latestBackupAt']), 'answer.latestBackupAt is missing'],
  ['get_project_health_workspace', 'a null check message', setTo(['checks', 0, 'message'], null), 'answer.checks[0].message is not a text'],
  ['get_diagnostic_workspace', 'a renamed policy flag', renamed(['policy', 'userInitiated']), 'answer.policy.userInitiated is missing'],
  ['get_diagnostic_workspace', 'a null integrity status', setTo(['integrityChecks', 0, 'status'], null), 'answer.integrityChecks[0].status is not a text'],
  ['get_chapter_progress_workspace', 'a renamed activity time', renamed(['chapters', 0, 'lastActivityAt']), 'answer.chapters[0].lastActivityAt is missing'],
  ['get_chapter_progress_workspace', 'a null word progress', setTo(['chapters', 0, 'wordProgress'], null), 'answer.chapters[0].wordProgress is not a number'],
  ['get_chapter_progress_workspace', 'a manuscript promised away and sent', setTo(['containsFullManuscript'], true), 'answer.containsFullManuscript is not false'],
  ['get_project_activity_workspace', 'a renamed item time', renamed(['items', 0, 'occurredAt']), 'answer.items[0].occurredAt is missing'],
  ['get_project_activity_workspace', 'a null item count', setTo(['itemCount'], null), 'answer.itemCount is not a number'],
  ['get_source_coverage_workspace', 'a renamed claim id', renamed(['sources', 0, 'claims', 0, 'claimId']), 'answer.sources[0].claims[0].claimId is missing'],
  ['get_source_coverage_workspace', 'a null stale flag', setTo(['sources', 0, 'artifacts', 0, 'stale'], null), 'answer.sources[0].artifacts[0].stale is not true or false'],
  ['get_stale_remediation_workspace', 'a renamed propagation path', renamed(['items', 0, 'propagationPath']), 'answer.items[0].propagationPath is missing'],
  ['get_stale_remediation_workspace', 'a null source id', setTo(['items', 0, 'sourceIds', 0], null), 'answer.items[0].sourceIds[0] is not a text'],
  ['get_task_execution_workspace', 'a renamed runnable task', renamed(['nextRunnableTaskId']), 'answer.nextRunnableTaskId is missing'],
  ['get_task_execution_workspace', 'a null run flag', setTo(['items', 0, 'canRun'], null), 'answer.items[0].canRun is not true or false'],
  ['get_task_artifact_submission_workspace', 'a renamed suggested path', renamed(['items', 0, 'suggestedRelativePath']), 'answer.items[0].suggestedRelativePath is missing'],
  ['get_task_artifact_submission_workspace', 'a null task id', setTo(['items', 0, 'taskId'], null), 'answer.items[0].taskId is not a text'],
  ['get_task_attempt_audit_workspace', 'a renamed duration', renamed(['items', 0, 'durationMs']), 'answer.items[0].durationMs is missing'],
  ['get_task_attempt_audit_workspace', 'a null start time', setTo(['items', 0, 'startedAt'], null), 'answer.items[0].startedAt is not a text'],
  ['get_task_recovery_advice_workspace', 'a renamed command', renamed(['items', 0, 'command']), 'answer.items[0].command is missing'],
  ['get_task_recovery_advice_workspace', 'a null evidence list', setTo(['items', 0, 'evidence'], null), 'answer.items[0].evidence is not a list'],
  ['get_citation_workspace', 'a renamed source hash', renamed(['entries', 0, 'sourceSha256']), 'answer.entries[0].sourceSha256 is missing'],
  ['get_citation_workspace', 'a null file hash', setTo(['files', 0, 'sha256'], null), 'answer.files[0].sha256 is not a text'],
];

describe('the checks of the workspaces the view takes whole', () => {
  it.each(COMMANDS)('the engine\'s %s record passes as it is', (command) => {
    const record = structuredClone(WHOLE_WORKSPACE_RECORDS[command]);
    expect(decodeOptionalAnswer(command, record)).toBe(record);
  });

  it.each(FAULTS)('%s with %s fails, naming the command', (command, _fault, fault, problem) => {
    expect(() => decodeOptionalAnswer(command, fault(WHOLE_WORKSPACE_RECORDS[command]))).toThrow(
      `local command ${command} returned an invalid response: ${problem}`,
    );
  });

  it('the faults reach every workspace', () => {
    expect(new Set(FAULTS.map(([command]) => command))).toEqual(new Set(COMMANDS));
  });
});

  