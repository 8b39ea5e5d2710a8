import { describe, expect, it } from 'vitest';
import { buildLaunchHandoffWorkspace, buildReleaseReadinessWorkspace } from '../src/index.ts';

describe('buildReleaseReadinessWorkspace', () => {
  it.each<[string, unknown, string]>([
    ['"ready", which is no status', { status: 'ready' }, 'missing'],
    ['"missing"', { status: 'missing' }, 'missing'],
    ['a known status', { status: 'local_blocked' }, 'local_blocked'],
    ['a status in upper case', { status: 'PRODUCTION_READY' }, 'missing'],
  ])('a status of %s reads as %s', (_case, report, status) => {
    expect(buildReleaseReadinessWorkspace(report).status).toBe(status);
  });

  it.each<[string, unknown]>([
    ['nothing', undefined],
    ['null', null],
    ['a list', [{ status: 'production_ready' }]],
    ['a text', 'production_ready'],
    ['an empty object', {}],
  ])('%s gives the missing view with the default message', (_case, report) => {
    expect(buildReleaseReadinessWorkspace(report)).toMatchObject({
      status: 'missing',
      message: '尚未生成发布前质量总控报告。',
      generatedAt: null,
      updatedAt: '2026-07-11T08:00:00Z',
      gates: [],
      gitClean: null,
      dirtyFileCount: 0,
    });
  });

  it('still reads the other fields of a report whose status is unknown', () => {
    const view = buildReleaseReadinessWorkspace({
      status: 'ready',
      generatedAt: '2026-07-10T10:00:00Z',
      localReady: 1,
      git: { commit: 'abc', clean: 'yes', dirtyFileCount: 2 },
      security: { passed: true },
      desktopReleaseCandidate: { path: 'runtime/releases/rc.json', sha256: '', artifacts: [{ kind: 'frontend_dist', path: 'dist', fileCount: 4 }, { kind: 'x' }] },
      gates: [
        { gateId: 'lint', command: 'npm run lint', status: 'passed' },
        { gateId: 'test', command: 'npm test', status: 'failed', summary: 'Tests', error: 'boom', durationMs: 12 },
        { gateId: 'skip', command: 'x', status: 'skipped' },
        { gateId: 'bad', command: 'x', status: 'PASSED' },
        { command: 'x', status: 'passed' },
        'not an object',
      ],
      blockers: {
        local: [{ scope: 's', checkId: 'c', summary: 'm', severity: 'critical', requiredFor: 'production' }, { scope: 's', checkId: 'c', summary: 'm', severity: 'high' }],
        production: [{ scope: 's', checkId: 'p', summary: 'm', severity: 'warning' }],
      },
      externalPrerequisites: [{ prerequisiteId: 'secrets', status: 'missing', summary: 'm' }, { prerequisiteId: 'x' }],
    });
    expect(view).toMatchObject({
      status: 'missing',
      message: '尚未生成发布前质量总控报告。',
      generatedAt: '2026-07-10T10:00:00Z',
      updatedAt: '2026-07-10T10:00:00Z',
      localReady: true,
      gitCommit: 'abc',
      gitClean: null,
      dirtyFileCount: 2,
      securityPassed: true,
      desktopManifestPath: 'runtime/releases/rc.json',
      desktopManifestSha256: null,
      gateCount: 3,
      passedGateCount: 1,
      failedGateCount: 1,
      skippedGateCount: 1,
      localBlockerCount: 1,
      productionBlockerCount: 1,
    });
    expect(view.gates[0]).toEqual({
      gateId: 'lint', command: 'npm run lint', status: 'passed', durationMs: 0,
      requiredForLocalReady: false, requiredForProductionReady: false, summary: 'lint', error: null,
    });
    expect(view.gates[1]).toMatchObject({ summary: 'Tests', error: 'boom', durationMs: 12 });
    expect(view.artifacts).toEqual([
      { kind: 'frontend_dist', path: 'dist', required: false, exists: false, fileCount: 4, bytes: null, sha256: null },
    ]);
    expect(view.localBlockers).toEqual([{ scope: 's', checkId: 'c', summary: 'm', severity: 'critical', requiredFor: 'production' }]);
    expect(view.productionBlockers[0]?.requiredFor).toBe('local');
    expect(view.externalPrerequisites).toEqual([{ prerequisiteId: 'secrets', status: 'missing', summary: 'm' }]);
  });

  it('a known status with no message has a null message', () => {
    expect(buildReleaseReadinessWorkspace({ status: 'production_ready' }).message).toBeNull();
  });
});

describe('buildLaunchHandoffWorkspace', () => {
  it.each<[string, unknown, boolean]>([
    ['0', 0, true],
    ['false', false, false],
    ['"false"', 'false', true],
    ['null', null, true],
    ['absent', undefined, true],
  ])('targetMustBeEmptyForRestore %s reads %s', (_case, value, expected) => {
    const plan = value === undefined ? {} : { targetMustBeEmptyForRestore: value };
    expect(buildLaunchHandoffWorkspace({ rollbackPlan: plan }).rollbackPlan.targetMustBeEmptyForRestore).toBe(expected);
  });

  it('an absent plan takes every default', () => {
    expect(buildLaunchHandoffWorkspace({ rollbackPlan: ['x'] }).rollbackPlan).toEqual({
      previousGitCommit: null,
      releaseArchive: null,
      projectBackupCommand: 'create_project_backup',
      projectRestoreCommand: 'restore_project_backup',
      sourceRollbackCommand: 'git revert <release-commit>',
      targetMustBeEmptyForRestore: true,
      notes: [],
    });
  });

  it.each<[unknown, string]>([
    ['GO', 'GO'],
    ['HANDOFF_READY', 'HANDOFF_READY'],
    ['go', 'NO_HANDOFF'],
    [undefined, 'NO_HANDOFF'],
  ])('recommendation %j reads %s', (recommendation, expected) => {
    expect(buildLaunchHandoffWorkspace({ decision: { recommendation } }).recommendation).toBe(expected);
  });

  it('keeps well-formed items only and counts them', () => {
    const item = {
      itemId: 'launch-1', blockerId: 'b', scope: 'production', category: 'provider_gateway', owner: 'gateway_operator',
      summary: 's', requiredAction: 'a', verification: 'v', severity: 'critical', status: 'blocked',
    };
    const view = buildLaunchHandoffWorkspace({
      status: 'handoff_blocked',
      handoffItems: [item, { ...item, itemId: 'launch-2', severity: 'warning', runbook: 'docs/r.md', canProceedWithout: true }, { ...item, owner: '' }, { ...item, status: 'open' }],
      workstreams: [{ category: 'provider_gateway', status: 'blocked', owners: ['gateway_operator', 3, ''] }, { category: 'x', status: 'unknown' }],
      operatorChecklist: [{ checkId: 'c', status: 'passed', summary: 's' }, { checkId: 'd', status: 'failed', summary: 's' }],
      requiredInputs: [{ reportId: 'go_no_go', exists: 'yes' }, { path: 'x' }],
      productionBlockers: [{ scope: 's', checkId: 'c', summary: 'm', severity: 'info' }],
      decision: { summary: '' },
    });
    expect(view).toMatchObject({
      status: 'handoff_blocked',
      message: null,
      handoffItemCount: 2,
      criticalItemCount: 1,
      workstreamCount: 1,
      productionBlockerCount: 1,
      decisionSummary: '生产发布交接状态不可用。',
    });
    expect(view.handoffItems[0]).toMatchObject({ runbook: null, canProceedWithout: false });
    expect(view.handoffItems[1]).toMatchObject({ runbook: 'docs/r.md', canProceedWithout: true });
    expect(view.workstreams).toEqual([{ category: 'provider_gateway', status: 'blocked', itemCount: 0, criticalCount: 0, owners: ['gateway_operator'] }]);
    expect(view.operatorChecklist).toEqual([{ checkId: 'c', status: 'passed', summary: 's' }]);
    expect(view.requiredInputs).toEqual([{ reportId: 'go_no_go', path: null, exists: true, sha256: null }]);
  });

  it('a missing report carries the default message', () => {
    expect(buildLaunchHandoffWorkspace(null)).toMatchObject({ status: 'missing', message: '尚未生成生产发布交接包。' });
  });
});
