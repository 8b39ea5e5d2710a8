// The release-readiness and launch hand-off reports, read into fixed views.
// A report may be anything: a value that is not an object reads as an empty
// report, a malformed item is dropped, and a missing field takes its default.

import {
  LAUNCH_HANDOFF_STATUSES,
  RELEASE_GATE_STATUSES,
  RELEASE_READINESS_STATUSES,
  type LaunchHandoffStatus,
  type ReleaseReadinessStatus,
} from '@folioxen/contracts';
import { isOneOf, isRecord, readFlag, readList, readNumber, readRecord, readText } from './json.ts';
import {
  HANDOFF_RECOMMENDATIONS,
  type HandoffChecklistEntryView,
  type HandoffItemView,
  type HandoffProductionBlockerView,
  type HandoffRequiredInputView,
  type HandoffRollbackPlanView,
  type HandoffWorkstreamView,
  type LaunchHandoffWorkspaceView,
  type ReleaseArtifactView,
  type ReleaseBlockerView,
  type ReleaseGateView,
  type ReleasePrerequisiteView,
  type ReleaseReadinessWorkspaceView,
} from './reportViews.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

export const RELEASE_READINESS_MISSING_MESSAGE = '尚未生成发布前质量总控报告。';
export const LAUNCH_HANDOFF_MISSING_MESSAGE = '尚未生成生产发布交接包。';

/** Shown when the report could not be read: what is missing and how to make it. */
export const RELEASE_READINESS_UNAVAILABLE_MESSAGE =
  `${RELEASE_READINESS_MISSING_MESSAGE}请在发布工具中运行 npm run release:readiness 生成报告。`;
export const LAUNCH_HANDOFF_UNAVAILABLE_MESSAGE =
  `${LAUNCH_HANDOFF_MISSING_MESSAGE}请在发布工具中运行 npm run release:handoff 生成交接包。`;

const ITEM_SEVERITIES = ['info', 'warning', 'critical'] as const;
const HANDOFF_ITEM_STATUSES = ['blocked', 'completed', 'not_applicable'] as const;
const WORKSTREAM_STATUSES = ['blocked', 'not_blocked', 'completed'] as const;
const CHECKLIST_STATUSES = ['passed', 'blocked'] as const;

type Item = Record<string, unknown>;

/** The kept items of a list: `read` gives undefined for an item to drop. */
function keptItems<T>(value: unknown, read: (item: Item) => T | undefined): T[] {
  const kept: T[] = [];
  for (const item of readList(value)) {
    if (!isRecord(item)) continue;
    const view = read(item);
    if (view !== undefined) kept.push(view);
  }
  return kept;
}

function texts(value: unknown): string[] {
  return readList(value).flatMap((item) => {
    const text = readText(item);
    return text === undefined ? [] : [text];
  });
}

function reportStatus<const T extends string>(
  report: Item,
  statuses: readonly T[],
  missing: T,
): T {
  if (Object.keys(report).length === 0) return missing;
  const status = report['status'];
  return isOneOf(statuses, status) && status !== missing ? status : missing;
}

function readGate(item: Item): ReleaseGateView | undefined {
  const gateId = readText(item['gateId']);
  const command = readText(item['command']);
  const status = item['status'];
  if (gateId === undefined || command === undefined || !isOneOf(RELEASE_GATE_STATUSES, status)) return undefined;
  return {
    gateId,
    command,
    status,
    durationMs: readNumber(item['durationMs']) ?? 0,
    requiredForLocalReady: readFlag(item['requiredForLocalReady']),
    requiredForProductionReady: readFlag(item['requiredForProductionReady']),
    summary: readText(item['summary']) ?? gateId,
    error: readText(item['error']) ?? null,
  };
}

function readArtifact(item: Item): ReleaseArtifactView | undefined {
  const kind = readText(item['kind']);
  const path = readText(item['path']);
  if (kind === undefined || path === undefined) return undefined;
  return {
    kind,
    path,
    required: readFlag(item['required']),
    exists: readFlag(item['exists']),
    fileCount: readNumber(item['fileCount']) ?? null,
    bytes: readNumber(item['bytes']) ?? null,
    sha256: readText(item['sha256']) ?? null,
  };
}

function readProductionBlocker(item: Item): HandoffProductionBlockerView | undefined {
  const scope = readText(item['scope']);
  const checkId = readText(item['checkId']);
  const summary = readText(item['summary']);
  const severity = item['severity'];
  if (scope === undefined || checkId === undefined || summary === undefined) return undefined;
  if (!isOneOf(ITEM_SEVERITIES, severity)) return undefined;
  return { scope, checkId, severity, summary };
}

function readBlocker(item: Item): ReleaseBlockerView | undefined {
  const blocker = readProductionBlocker(item);
  if (blocker === undefined) return undefined;
  return { ...blocker, requiredFor: item['requiredFor'] === 'production' ? 'production' : 'local' };
}

function readPrerequisite(item: Item): ReleasePrerequisiteView | undefined {
  const prerequisiteId = readText(item['prerequisiteId']);
  const status = readText(item['status']);
  const summary = readText(item['summary']);
  if (prerequisiteId === undefined || status === undefined || summary === undefined) return undefined;
  return { prerequisiteId, status, summary };
}

export function buildReleaseReadinessWorkspace(value?: unknown): ReleaseReadinessWorkspaceView {
  const report = readRecord(value);
  const status: ReleaseReadinessStatus = reportStatus(report, RELEASE_READINESS_STATUSES, 'missing');
  const git = readRecord(report['git']);
  const candidate = readRecord(report['desktopReleaseCandidate']);
  const blockers = readRecord(report['blockers']);
  const gates = keptItems(report['gates'], readGate);
  const localBlockers = keptItems(blockers['local'], readBlocker);
  const productionBlockers = keptItems(blockers['production'], readBlocker);
  const generatedAt = readText(report['generatedAt']) ?? null;
  const countGates = (gateStatus: ReleaseGateView['status']) =>
    gates.filter((gate) => gate.status === gateStatus).length;

  return {
    status,
    localReady: readFlag(report['localReady']),
    localReleaseCandidateReady: readFlag(report['localReleaseCandidateReady']),
    productionLaunchAllowed: readFlag(report['productionLaunchAllowed']),
    generatedAt,
    updatedAt: generatedAt ?? DEMO_UPDATED_AT,
    message: readText(report['message']) ?? (status === 'missing' ? RELEASE_READINESS_MISSING_MESSAGE : null),
    gitCommit: readText(git['commit']) ?? null,
    gitClean: typeof git['clean'] === 'boolean' ? git['clean'] : null,
    dirtyFileCount: readNumber(git['dirtyFileCount']) ?? 0,
    gateCount: gates.length,
    passedGateCount: countGates('passed'),
    failedGateCount: countGates('failed'),
    skippedGateCount: countGates('skipped'),
    localBlockerCount: localBlockers.length,
    productionBlockerCount: productionBlockers.length,
    securityPassed: readFlag(readRecord(report['security'])['passed']),
    desktopManifestPath: readText(candidate['path']) ?? null,
    desktopManifestSha256: readText(candidate['sha256']) ?? null,
    artifacts: keptItems(candidate['artifacts'], readArtifact),
    gates,
    localBlockers,
    productionBlockers,
    externalPrerequisites: keptItems(report['externalPrerequisites'], readPrerequisite),
    containsProviderCredentials: false,
    containsFullManuscript: false,
    containsFullSourceText: false,
    containsPaymentData: false,
    includesWalletLedger: false,
  };
}

function readRequiredInput(item: Item): HandoffRequiredInputView | undefined {
  const reportId = readText(item['reportId']);
  if (reportId === undefined) return undefined;
  return {
    reportId,
    path: readText(item['path']) ?? null,
    exists: readFlag(item['exists']),
    sha256: readText(item['sha256']) ?? null,
  };
}

const HANDOFF_ITEM_TEXTS = [
  'itemId', 'blockerId', 'scope', 'category', 'owner', 'summary', 'requiredAction', 'verification',
] as const;

function readHandoffItem(item: Item): HandoffItemView | undefined {
  const fields: Partial<Record<(typeof HANDOFF_ITEM_TEXTS)[number], string>> = {};
  for (const key of HANDOFF_ITEM_TEXTS) {
    const text = readText(item[key]);
    if (text === undefined) return undefined;
    fields[key] = text;
  }
  const severity = item['severity'];
  const status = item['status'];
  if (!isOneOf(ITEM_SEVERITIES, severity) || !isOneOf(HANDOFF_ITEM_STATUSES, status)) return undefined;
  const complete = fields as Record<(typeof HANDOFF_ITEM_TEXTS)[number], string>;
  return {
    itemId: complete.itemId,
    blockerId: complete.blockerId,
    scope: complete.scope,
    category: complete.category,
    owner: complete.owner,
    summary: complete.summary,
    requiredAction: complete.requiredAction,
    verification: complete.verification,
    severity,
    status,
    runbook: readText(item['runbook']) ?? null,
    canProceedWithout: readFlag(item['canProceedWithout']),
  };
}

function readWorkstream(item: Item): HandoffWorkstreamView | undefined {
  const category = readText(item['category']);
  const status = item['status'];
  if (category === undefined || !isOneOf(WORKSTREAM_STATUSES, status)) return undefined;
  return {
    category,
    status,
    itemCount: readNumber(item['itemCount']) ?? 0,
    criticalCount: readNumber(item['criticalCount']) ?? 0,
    owners: texts(item['owners']),
  };
}

function readChecklistEntry(item: Item): HandoffChecklistEntryView | undefined {
  const checkId = readText(item['checkId']);
  const summary = readText(item['summary']);
  const status = item['status'];
  if (checkId === undefined || summary === undefined || !isOneOf(CHECKLIST_STATUSES, status)) return undefined;
  return { checkId, status, summary };
}

function readRollbackPlan(value: unknown): HandoffRollbackPlanView {
  const plan = readRecord(value);
  return {
    previousGitCommit: readText(plan['previousGitCommit']) ?? null,
    releaseArchive: readText(plan['releaseArchive']) ?? null,
    projectBackupCommand: readText(plan['projectBackupCommand']) ?? 'create_project_backup',
    projectRestoreCommand: readText(plan['projectRestoreCommand']) ?? 'restore_project_backup',
    sourceRollbackCommand: readText(plan['sourceRollbackCommand']) ?? 'git revert <release-commit>',
    // Only an explicit false lifts the rule that a restore needs an empty target.
    targetMustBeEmptyForRestore: plan['targetMustBeEmptyForRestore'] !== false,
    notes: texts(plan['notes']),
  };
}

export function buildLaunchHandoffWorkspace(value?: unknown): LaunchHandoffWorkspaceView {
  const report = readRecord(value);
  const status: LaunchHandoffStatus = reportStatus(report, LAUNCH_HANDOFF_STATUSES, 'missing');
  const decision = readRecord(report['decision']);
  const consistency = readRecord(report['inputCommitConsistency']);
  const recommendation = decision['recommendation'];
  const productionBlockers = keptItems(report['productionBlockers'], readProductionBlocker);
  const handoffItems = keptItems(report['handoffItems'], readHandoffItem);
  const workstreams = keptItems(report['workstreams'], readWorkstream);
  const generatedAt = readText(report['generatedAt']) ?? null;

  return {
    status,
    generatedAt,
    updatedAt: generatedAt ?? DEMO_UPDATED_AT,
    message: readText(report['message']) ?? (status === 'missing' ? LAUNCH_HANDOFF_MISSING_MESSAGE : null),
    handoffReady: readFlag(report['handoffReady']),
    localGo: readFlag(report['localGo']),
    productionGo: readFlag(report['productionGo']),
    localReady: readFlag(report['localReady']),
    productionLaunchAllowed: readFlag(report['productionLaunchAllowed']),
    recommendation: isOneOf(HANDOFF_RECOMMENDATIONS, recommendation) ? recommendation : 'NO_HANDOFF',
    decisionSummary: readText(decision['summary']) ?? '生产发布交接状态不可用。',
    inputCommitsConsistent: readFlag(consistency['consistent']),
    expectedCommit: readText(consistency['expectedCommit']) ?? null,
    productionBlockerCount: productionBlockers.length,
    handoffItemCount: handoffItems.length,
    workstreamCount: workstreams.length,
    criticalItemCount: handoffItems.filter((item) => item.severity === 'critical').length,
    markdownPath: readText(report['markdownPath']) ?? null,
    requiredInputs: keptItems(report['requiredInputs'], readRequiredInput),
    productionBlockers,
    handoffItems,
    workstreams,
    operatorChecklist: keptItems(report['operatorChecklist'], readChecklistEntry),
    rollbackPlan: readRollbackPlan(report['rollbackPlan']),
    containsProviderCredentials: false,
    containsFullManuscript: false,
    containsFullSourceText: false,
    containsPaymentData: false,
    includesWalletLedger: false,
    realProviderCallExecuted: false,
  };
}
