// Checks of the engine's answers before the page relies on them. An answer
// comes from outside the page: a decoder checks the fields its reader uses,
// and only those, and fails with an `AnswerShapeError` naming the field and
// what was wrong with it. A decoder never copies more than the fields it
// checks and never clones nested records, since a load decodes thousands of
// answers; the records a view takes whole are checked at their top only.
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
import { isRecord } from '@folioxen/application';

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

/* Kinds ------------------------------------------------------------------------ */

function fault(key: string, value: unknown, kind: string): AnswerShapeError {
  return new AnswerShapeError(`.${key}`, value === undefined ? 'is missing' : `is not ${kind}`);
}

function asObject(value: unknown): Fields {
  if (!isRecord(value)) throw new AnswerShapeError('', 'is not an object');
  return value;
}

export function asList(value: unknown): readonly unknown[] {
  if (!Array.isArray(value)) throw new AnswerShapeError('', 'is not a list');
  return value;
}

/** Each item of a list through `decode`; a fault names the item's place. */
export function listOf<Item>(value: unknown, decode: (item: unknown) => Item): Item[] {
  const items = asList(value);
  const decoded = new Array<Item>(items.length);
  for (let index = 0; index < items.length; index += 1) {
    try {
      decoded[index] = decode(items[index]);
    } catch (error) {
      throw error instanceof AnswerShapeError ? error.within(`[${index}]`) : error;
    }
  }
  return decoded;
}

/** `decode` applied to one field; a fault names the field. */
function nested<Decoded>(fields: Fields, key: string, decode: (value: unknown) => Decoded): Decoded {
  try {
    return decode(fields[key]);
  } catch (error) {
    throw error instanceof AnswerShapeError ? error.within(`.${key}`) : error;
  }
}

function text(fields: Fields, key: string): string {
  const value = fields[key];
  if (typeof value !== 'string') throw fault(key, value, 'a text');
  return value;
}

function count(fields: Fields, key: string): number {
  const value = fields[key];
  if (typeof value !== 'number') throw fault(key, value, 'a number');
  return value;
}

function flag(fields: Fields, key: string): boolean {
  const value = fields[key];
  if (typeof value !== 'boolean') throw fault(key, value, 'true or false');
  return value;
}

/** A text, or null when the field is missing or null. */
function textOrNull(fields: Fields, key: string): string | null {
  const value = fields[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw fault(key, value, 'a text or null');
  return value;
}

/** A number, or null when the field is missing or null. */
function countOrNull(fields: Fields, key: string): number | null {
  const value = fields[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'number') throw fault(key, value, 'a number or null');
  return value;
}

/** True or false, or null when the field is missing or null. */
function flagOrNull(fields: Fields, key: string): boolean | null {
  const value = fields[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'boolean') throw fault(key, value, 'true, false or null');
  return value;
}

function textItem(value: unknown): string {
  if (typeof value !== 'string') throw new AnswerShapeError('', 'is not a text');
  return value;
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
    sourceIds: nested(fields, 'sourceIds', (value) => listOf(value, textItem)),
    staleReasons: nested(fields, 'staleReasons', (value) => listOf(value, textItem)),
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

/** A workspace the view takes whole. */
export function decodeWorkspace(data: unknown): Fields {
  return asObject(data);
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
  try {
    return {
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
    };
  } catch (error) {
    throw error instanceof AnswerShapeError ? error.within('[0]') : error;
  }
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
  const claimTimes = claims.map((claim, index) => {
    try {
      return text(claim, 'updatedAt');
    } catch (error) {
      throw error instanceof AnswerShapeError ? error.within(`.claims[${index}]`) : error;
    }
  });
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
      atItem('lockedBlocks', index, () => decodeLockedBlock(block)),
    ),
    saveRecoveryDrafts: objectListOrEmpty(fields, 'saveRecoveryDrafts').map((draft, index) =>
      atItem('saveRecoveryDrafts', index, () => decodeRecoveryDraft(draft)),
    ),
  };
}

function atItem<Decoded>(key: string, index: number, decode: () => Decoded): Decoded {
  try {
    return decode();
  } catch (error) {
    throw error instanceof AnswerShapeError ? error.within(`.${key}[${index}]`) : error;
  }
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
