// Checks of the engine's answers before the page relies on them. An answer
// comes from outside the page: a decoder checks the fields its reader uses,
// and only those, and fails with an `AnswerShapeError` naming the field and
// what was wrong with it. A decoder never copies more than the fields it
// checks and never clones nested records, since a load decodes thousands of
// answers. A record the view takes whole in its own shape is checked field by
// field through `recordOf`, which gives back the answer's own object; the
// other records a view takes whole (gates, issues, claims) are checked at
// their top only.
//
// A field read leniently (through a fallback, a value set or a text that may
// be empty) is checked only for its kind, and may be missing or null.

import type {
  ArtifactDependencyRecord,
  ArtifactRecord,
  ArtifactVersionRecord,
  ChapterRecord,
  DeliveryPackageRecord,
  DeliveryReadinessRecord,
  EditorSaveRecoveryRecord,
  FactCheckBoardRecord,
  LocalCommandName,
  LockedBlockRecord,
  ProjectBackupRecord,
  ProjectOverviewRecord,
  SectionRecord,
} from '@folioxen/contracts';
import { isRecord, type JsonObject } from '@folioxen/application';

/** An object of an answer, its fields not yet checked. */
export type Fields = Readonly<Record<string, unknown>>;

/** An answer's field of the wrong kind; `path` leads from the answer's top to it. */
export class AnswerShapeError extends Error {
  constructor(
    readonly path: string,
    readonly problem: string,
  ) {
    super(`answer${path} ${problem}`);
    this.name = 'AnswerShapeError';
  }

  /** The same fault seen from the record holding this one, under `step`. */
  within(step: string): AnswerShapeError {
    return new AnswerShapeError(`${step}${this.path}`, this.problem);
  }
}

/**
 * `decode(data)`, where a shape fault becomes the error of a read that failed:
 * its text names the command, the field and the fault.
 */
export function decodeAnswer<Decoded>(
  command: LocalCommandName,
  data: unknown,
  decode: (data: unknown) => Decoded,
): Decoded {
  try {
    return decode(data);
  } catch (error) {
    if (!(error instanceof AnswerShapeError)) throw error;
    throw new Error(`local command ${command} returned an invalid response: ${error.message}`);
  }
}

/* Checks of one value --------------------------------------------------------- */

/** A check of one value: gives the value back as `Value`, or throws an `AnswerShapeError`. */
export type Check<Value> = (value: unknown) => Value;

function kindCheck<Value>(kind: string, holds: (value: unknown) => value is Value): Check<Value> {
  return (value) => {
    if (holds(value)) return value;
    throw new AnswerShapeError('', value === undefined ? 'is missing' : `is not ${kind}`);
  };
}

export const aText: Check<string> = kindCheck('a text', (value): value is string => typeof value === 'string');
export const aCount: Check<number> = kindCheck('a number', (value): value is number => typeof value === 'number');
export const aFlag: Check<boolean> = kindCheck('true or false', (value): value is boolean => typeof value === 'boolean');
const anObject: Check<Fields> = kindCheck('an object', isRecord);
const aList: Check<readonly unknown[]> = kindCheck('a list', (value): value is readonly unknown[] => Array.isArray(value));

/** A JSON object passed on as it is. */
export const aJsonObject = anObject as Check<JsonObject>;

/**
 * A word of one of the page's value sets, checked as a text only: the engine
 * writes these words from the same sets, and a stored word outside the set
 * reaches the panel rather than taking the whole workspace out of the view.
 */
export function aWord<Word extends string>(): Check<Word> {
  return aText as Check<Word>;
}

/** The one value a field always holds, such as `false` for a flag that promises no credentials. */
export function exactly<const Value extends string | number | boolean>(expected: Value): Check<Value> {
  return (value) => {
    if (value === expected) return expected;
    throw new AnswerShapeError('', value === undefined ? 'is missing' : `is not ${JSON.stringify(expected)}`);
  };
}

/** `check`, or null in its place; the key itself must be there, as the engine writes every key. */
export function nullOr<Value>(check: Check<Value>): Check<Value | null> {
  return (value) => (value === null ? null : check(value));
}

/** `run()`, a fault of which is placed under `step` of the value holding it. */
function at<Decoded>(step: string, run: () => Decoded): Decoded {
  try {
    return run();
  } catch (error) {
    throw error instanceof AnswerShapeError ? error.within(step) : error;
  }
}

/** A list each of whose items passes `check`; the answer's own list is given back. */
export function aListOf<Item>(check: Check<Item>): Check<Item[]> {
  return (value) => {
    const items = aList(value);
    items.forEach((item, index) => at(`[${index}]`, () => check(item)));
    return items as Item[];
  };
}

/**
 * One check per field of `View`. Typed against the view, so a key the view
 * renames or adds without a check here fails to compile, and so does a check
 * that lets through what the view's field does not allow (a null, a missing
 * key).
 */
export type RecordChecks<View> = { readonly [Key in keyof View]-?: Check<View[Key]> };

/**
 * A record whose every field passes its check. The answer's own object is
 * given back, keys the view does not name included: nothing is copied.
 */
export function recordOf<View>(checks: RecordChecks<View>): Check<View> {
  const fields = Object.entries(checks) as [string, Check<unknown>][];
  return (value) => {
    const record = anObject(value);
    for (const [key, check] of fields) at(`.${key}`, () => check(record[key]));
    return record as View;
  };
}

/* Fields read one by one ---------------------------------------------------------- */

function asObject(value: unknown): Fields {
  return anObject(value);
}

export function asList(value: unknown): readonly unknown[] {
  return aList(value);
}

/** Each item of a list through `decode`; a fault names the item's place. */
export function listOf<Item>(value: unknown, decode: (item: unknown) => Item): Item[] {
  return asList(value).map((item, index) => at(`[${index}]`, () => decode(item)));
}

/** `decode` applied to one field; a fault names the field. */
function nested<Decoded>(fields: Fields, key: string, decode: (value: unknown) => Decoded): Decoded {
  return at(`.${key}`, () => decode(fields[key]));
}

function text(fields: Fields, key: string): string {
  return nested(fields, key, aText);
}

function count(fields: Fields, key: string): number {
  return nested(fields, key, aCount);
}

function flag(fields: Fields, key: string): boolean {
  return nested(fields, key, aFlag);
}

/** `check` of a field that may also be missing or null, either of which reads as null. */
function fieldOrNull<Value>(fields: Fields, key: string, check: Check<Value>): Value | null {
  return fields[key] === undefined ? null : nested(fields, key, nullOr(check));
}

/** A text, or null when the field is missing or null. */
function textOrNull(fields: Fields, key: string): string | null {
  return fieldOrNull(fields, key, aText);
}

/** A number, or null when the field is missing or null. */
function countOrNull(fields: Fields, key: string): number | null {
  return fieldOrNull(fields, key, aCount);
}

/** True or false, or null when the field is missing or null. */
function flagOrNull(fields: Fields, key: string): boolean | null {
  return fieldOrNull(fields, key, aFlag);
}

/** A list of objects, checked at their top only. */
function objectList(value: unknown): readonly Fields[] {
  return listOf(value, asObject);
}

/** A list of objects that may be missing: a missing list is empty. */
function objectListOrEmpty(fields: Fields, key: string): readonly Fields[] {
  return fields[key] === undefined ? [] : nested(fields, key, objectList);
}

/* The view's own records ------------------------------------------------------------ */

export type OverviewFields = Omit<ProjectOverviewRecord, 'projectType'> & { projectType: unknown };

export function decodeOverview(data: unknown): OverviewFields {
  const fields = asObject(data);
  return {
    projectId: text(fields, 'projectId'),
    name: text(fields, 'name'),
    projectType: fields['projectType'],
    currentStage: text(fields, 'currentStage'),
    currentWords: count(fields, 'currentWords'),
    targetWords: count(fields, 'targetWords'),
    completedTasks: count(fields, 'completedTasks'),
    runningTasks: count(fields, 'runningTasks'),
    waitingTasks: count(fields, 'waitingTasks'),
    sourceCount: count(fields, 'sourceCount'),
    issueCount: count(fields, 'issueCount'),
    staleArtifactCount: count(fields, 'staleArtifactCount'),
    simulatedChargedPoints: count(fields, 'simulatedChargedPoints'),
  };
}

/** The engine's card of an agent; every field but the id gives way to the events' figure. */
export interface AgentCardFields {
  agentId: string;
  displayName: string | null;
  status: string | null;
  currentTask: string | null;
  issueCount: number | null;
  simulatedChargedPoints: number | null;
  updatedAt: string | null;
}

export function decodeAgentCard(data: unknown): AgentCardFields {
  const fields = asObject(data);
  return {
    agentId: text(fields, 'agentId'),
    displayName: textOrNull(fields, 'displayName'),
    status: textOrNull(fields, 'status'),
    currentTask: textOrNull(fields, 'currentTask'),
    issueCount: countOrNull(fields, 'issueCount'),
    simulatedChargedPoints: countOrNull(fields, 'simulatedChargedPoints'),
    updatedAt: textOrNull(fields, 'updatedAt'),
  };
}

/** The engine's record of a stage; every field but the id gives way to the derived stage. */
export interface WorkflowStageFields {
  stageId: string;
  displayName: string | null;
  status: string | null;
  ownerAgent: string | null;
  artifactCount: number | null;
  issueCount: number | null;
  stale: boolean | null;
}

export function decodeWorkflowStage(data: unknown): WorkflowStageFields {
  const fields = asObject(data);
  return {
    stageId: text(fields, 'stageId'),
    displayName: textOrNull(fields, 'displayName'),
    status: textOrNull(fields, 'status'),
    ownerAgent: textOrNull(fields, 'ownerAgent'),
    artifactCount: countOrNull(fields, 'artifactCount'),
    issueCount: countOrNull(fields, 'issueCount'),
    stale: flagOrNull(fields, 'stale'),
  };
}

export function decodeChapter(data: unknown): ChapterRecord {
  const fields = asObject(data);
  return {
    chapterId: text(fields, 'chapterId'),
    title: text(fields, 'title'),
    targetWords: count(fields, 'targetWords'),
    currentWords: count(fields, 'currentWords'),
    status: text(fields, 'status'),
  };
}

export function decodeSection(data: unknown): SectionRecord {
  const fields = asObject(data);
  return {
    sectionId: text(fields, 'sectionId'),
    chapterId: text(fields, 'chapterId'),
    heading: text(fields, 'heading'),
    status: text(fields, 'status'),
    artifactId: textOrNull(fields, 'artifactId'),
  };
}

export function decodeArtifact(data: unknown): ArtifactRecord {
  const fields = asObject(data);
  return {
    artifactId: text(fields, 'artifactId'),
    artifactType: text(fields, 'artifactType'),
    path: text(fields, 'path'),
    currentVersion: count(fields, 'currentVersion'),
    sha256: textOrNull(fields, 'sha256'),
    stale: flag(fields, 'stale'),
  };
}

export type DependencyFields = Omit<ArtifactDependencyRecord, 'artifactId'>;

export function decodeDependencies(data: unknown): DependencyFields {
  const fields = asObject(data);
  return {
    sourceIds: nested(fields, 'sourceIds', aListOf(aText)),
    staleReasons: nested(fields, 'staleReasons', aListOf(aText)),
  };
}

/** The board, whose issues the view takes whole; the page reads each issue's status and section. */
export interface IssueBoardFields {
  board: Fields;
  issues: readonly Fields[];
}

export function decodeIssueBoard(data: unknown): IssueBoardFields {
  const board = asObject(data);
  const issues = nested(board, 'issues', (value) =>
    listOf(value, (item) => {
      const issue = asObject(item);
      text(issue, 'status');
      textOrNull(issue, 'sectionId');
      return issue;
    }),
  );
  return { board, issues };
}

/** The gates, which the view takes whole. */
export function decodeGates(data: unknown): readonly Fields[] {
  return objectList(data);
}

/* Delivery, backups and claims ------------------------------------------------------------- */

export type DeliveryReadinessFields = Omit<DeliveryReadinessRecord, 'chapters' | 'issues'> & {
  chapters: readonly Fields[];
  issues: readonly Fields[];
};

export function decodeDeliveryReadiness(data: unknown): DeliveryReadinessFields {
  const fields = asObject(data);
  return {
    ready: flag(fields, 'ready'),
    selectedChapterCount: count(fields, 'selectedChapterCount'),
    artifactCount: count(fields, 'artifactCount'),
    totalWords: count(fields, 'totalWords'),
    chapters: nested(fields, 'chapters', objectList),
    issues: nested(fields, 'issues', objectList),
  };
}

type PackageFileKey =
  | 'packagePath' | 'sha256' | 'markdownPath' | 'markdownSha256' | 'docxPath' | 'docxSha256' | 'manifestPath'
  | 'manifestSha256' | 'createdAt';

/** The files of a package; a hash or the verification report may be missing. */
export type DeliveryPackageFields = Pick<DeliveryPackageRecord, PackageFileKey | 'verificationReportPath' | 'verificationReportSha256'>;

/** The newest package (the list's first), none when the list is empty. */
export function decodeNewestPackage(data: unknown): DeliveryPackageFields | undefined {
  const packages = objectList(data);
  const newest = packages[0];
  if (newest === undefined) return undefined;
  return at('[0]', () => ({
    packagePath: text(newest, 'packagePath'),
    sha256: textOrEmpty(newest, 'sha256'),
    markdownPath: text(newest, 'markdownPath'),
    markdownSha256: textOrEmpty(newest, 'markdownSha256'),
    docxPath: text(newest, 'docxPath'),
    docxSha256: textOrEmpty(newest, 'docxSha256'),
    manifestPath: text(newest, 'manifestPath'),
    manifestSha256: textOrEmpty(newest, 'manifestSha256'),
    verificationReportPath: textOrEmpty(newest, 'verificationReportPath'),
    verificationReportSha256: textOrEmpty(newest, 'verificationReportSha256'),
    createdAt: text(newest, 'createdAt'),
  }));
}

/** A text that may be missing or null, which reads as the empty text. */
function textOrEmpty(fields: Fields, key: string): string {
  return textOrNull(fields, key) ?? '';
}

export type BackupFields = Omit<ProjectBackupRecord, 'status'> & { status: string | null };

export function decodeBackup(data: unknown): BackupFields {
  const fields = asObject(data);
  return {
    backupId: text(fields, 'backupId'),
    projectId: text(fields, 'projectId'),
    packagePath: text(fields, 'packagePath'),
    sha256: text(fields, 'sha256'),
    fileCount: count(fields, 'fileCount'),
    totalBytes: count(fields, 'totalBytes'),
    status: textOrNull(fields, 'status'),
    createdAt: text(fields, 'createdAt'),
  };
}

/** The board's counts and its claims, which the view takes whole; the page reads each claim's time. */
export type FactCheckBoardFields = Omit<FactCheckBoardRecord, 'claims' | 'totalClaims'> & {
  claims: readonly Fields[];
  claimTimes: string[];
};

export function decodeFactCheckBoard(data: unknown): FactCheckBoardFields {
  const fields = asObject(data);
  const claims = nested(fields, 'claims', objectList);
  const claimTimes = claims.map((claim, index) => at(`.claims[${index}]`, () => text(claim, 'updatedAt')));
  return {
    claims,
    claimTimes,
    pendingCount: count(fields, 'pendingCount'),
    verifiedCount: count(fields, 'verifiedCount'),
    disputedCount: count(fields, 'disputedCount'),
    rejectedCount: count(fields, 'rejectedCount'),
    highRiskPendingCount: count(fields, 'highRiskPendingCount'),
    sourceBoundCount: count(fields, 'sourceBoundCount'),
  };
}

/* The editor --------------------------------------------------------------------------- */

export interface EditorDocumentFields {
  artifactId: string;
  path: string;
  /** 0 when the answer names none. */
  currentVersionNo: number;
  content: string;
  /** 0 and the empty text when the answer names none. */
  wordCount: number;
  sha256: string;
  lockedBlocks: LockedBlockFields[];
  saveRecoveryDrafts: RecoveryDraftFields[];
}

export function decodeEditorDocument(data: unknown): EditorDocumentFields {
  const fields = asObject(data);
  return {
    artifactId: text(fields, 'artifactId'),
    path: textOrEmpty(fields, 'path'),
    currentVersionNo: countOrNull(fields, 'currentVersionNo') ?? 0,
    content: text(fields, 'content'),
    wordCount: countOrNull(fields, 'wordCount') ?? 0,
    sha256: textOrEmpty(fields, 'sha256'),
    lockedBlocks: objectListOrEmpty(fields, 'lockedBlocks').map((block, index) =>
      at(`.lockedBlocks[${index}]`, () => decodeLockedBlock(block)),
    ),
    saveRecoveryDrafts: objectListOrEmpty(fields, 'saveRecoveryDrafts').map((draft, index) =>
      at(`.saveRecoveryDrafts[${index}]`, () => decodeRecoveryDraft(draft)),
    ),
  };
}

export type LockedBlockFields = Omit<LockedBlockRecord, 'status' | 'riskLabel'> & {
  status: string | null;
  riskLabel: string | null;
};

function decodeLockedBlock(fields: Fields): LockedBlockFields {
  return {
    blockId: text(fields, 'blockId'),
    artifactId: text(fields, 'artifactId'),
    blockAnchor: text(fields, 'blockAnchor'),
    textHash: text(fields, 'textHash'),
    status: textOrNull(fields, 'status'),
    riskLabel: textOrNull(fields, 'riskLabel'),
    createdAt: text(fields, 'createdAt'),
  };
}

export type RecoveryDraftFields = Omit<EditorSaveRecoveryRecord, 'reason'> & { reason: string | null };

function decodeRecoveryDraft(fields: Fields): RecoveryDraftFields {
  return {
    recoveryId: text(fields, 'recoveryId'),
    artifactId: text(fields, 'artifactId'),
    baseVersionNo: count(fields, 'baseVersionNo'),
    currentVersionNo: count(fields, 'currentVersionNo'),
    draftPath: text(fields, 'draftPath'),
    contentSha256: text(fields, 'contentSha256'),
    wordCount: count(fields, 'wordCount'),
    reason: textOrNull(fields, 'reason'),
    message: text(fields, 'message'),
    failedAt: text(fields, 'failedAt'),
    canRetry: flag(fields, 'canRetry'),
  };
}

export function decodeVersion(data: unknown): ArtifactVersionRecord {
  const fields = asObject(data);
  return {
    artifactId: text(fields, 'artifactId'),
    versionId: text(fields, 'versionId'),
    versionNo: count(fields, 'versionNo'),
    sha256: text(fields, 'sha256'),
    wordCount: count(fields, 'wordCount'),
    createdByTaskId: textOrNull(fields, 'createdByTaskId'),
    createdAt: text(fields, 'createdAt'),
    snapshotPath: textOrEmpty(fields, 'snapshotPath'),
  };
}

/** A line of a diff; a kind outside the page's set shows as unchanged. */
export interface DiffLineFields {
  kind: string;
  content: string;
  oldLineNo: number | null;
  newLineNo: number | null;
}

export function decodeDiffLine(data: unknown): DiffLineFields {
  const fields = asObject(data);
  return {
    kind: text(fields, 'kind'),
    content: text(fields, 'content'),
    oldLineNo: countOrNull(fields, 'oldLineNo'),
    newLineNo: countOrNull(fields, 'newLineNo'),
  };
}
