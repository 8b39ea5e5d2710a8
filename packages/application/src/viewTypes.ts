// The records the view is made of, shared by several builders: projects,
// agents, stages, chapters, artifacts, events, quality gates and the editor.
// Imports nothing of the builders, so every builder can take these types.
//
// Optional fields are left out (not set to null) by the page's own builders;
// workspace records taken unchanged from the engine may carry null instead,
// and every consumer treats null like an absent field.

import type {
  AgentCardStatus,
  AgentRole,
  DiffLineKind,
  EditorAnnotationStatus,
  EditorSaveBlocker,
  EditorSaveRecoveryRecord,
  ProjectOverviewRecord,
  ProjectType,
  QualityGateKind,
  QualityIssueBoardRecord,
  QualityIssueSeverity,
  QualityIssueStatus,
  ReviewSuggestionStatus,
  WorkbenchEventType,
  WorkbenchStageId,
  WorkbenchStageStatus,
  WorkflowStage,
} from '@folioxen/contracts';
import type { JsonObject } from './json.ts';

/** Statuses of quality gates and checks travel as these six words. */
export const GATE_STATUS_WORDS = [
  '已通过', '未通过', '需要用户确认', '检查中', '未检查', '不适用',
] as const;
export type GateStatusWord = (typeof GATE_STATUS_WORDS)[number];

/** An artifact's gate status: a gate word, or one of the two staleness words. */
export type ArtifactGateStatus = GateStatusWord | '已过期' | '需要重新检查';

export const SECTION_DISPLAY_STATUSES = [
  '未开始', '排队中', '等待资料', '正在生成', '已完成', '需要修改', '执行失败', '已锁定', '已过期',
] as const;
export type SectionDisplayStatus = (typeof SECTION_DISPLAY_STATUSES)[number];

export interface ProjectCenterItem {
  projectId: string;
  name: string;
  projectType: ProjectType;
  /** Folder of the project; the demo card carries "examples/agent-ui-demo". */
  localPath: string;
  /** A stage key or a Chinese placeholder. */
  currentStage: string;
  overallProgress: number;
  currentWords: number;
  targetWords: number;
  sourceCount: number;
  openIssueCount: number;
  /** A time, or the empty text. */
  updatedAt: string;
  hasStaleArtifacts: boolean;
}

export interface ProjectOverviewView extends Omit<ProjectOverviewRecord, 'sourceCount'> {
  /** Completed workbench stages divided by the number of stages; 0 when there are none. */
  overallProgress: number;
  /** Open plus needs-confirmation quality issues. */
  issueCount: number;
}

export interface AgentCardView {
  agentId: AgentRole;
  displayName: string;
  roleDescription: string;
  status: AgentCardStatus;
  currentTask?: string;
  currentChapter?: string;
  currentSection?: string;
  completedUnits?: number;
  totalUnits?: number;
  /** Number of distinct sources seen. */
  sourceCount?: number;
  latestArtifact?: string;
  /** Never below 0. */
  issueCount: number;
  /** Never below 0. */
  simulatedChargedPoints: number;
  nextHandoffAgent?: string;
  /** Time of the role's last event, or the empty text. */
  updatedAt: string;
}

export interface WorkflowStageView {
  stageId: WorkbenchStageId;
  displayName: string;
  workflowStage: WorkflowStage;
  ownerAgent: AgentRole;
  dependencyStageIds: WorkbenchStageId[];
  ownerAgentName: string;
  status: WorkbenchStageStatus;
  artifactCount: number;
  issueCount: number;
  stale: boolean;
  startedAt?: string;
  completedAt?: string;
}

export interface SectionView {
  sectionId: string;
  chapterId: string;
  title: string;
  status: SectionDisplayStatus;
  stale: boolean;
  issueCount: number;
  sourceIds: string[];
  artifactId?: string;
  taskId?: string;
  gateStatus?: GateStatusWord;
  updatedAt?: string;
}

export interface ChapterView {
  chapterId: string;
  title: string;
  targetWords: number;
  currentWords: number;
  /** Free text, English or Chinese as stored. */
  status: string;
  /** In outline order. */
  sections: SectionView[];
}

export interface ArtifactView {
  artifactId: string;
  name: string;
  artifactType: string;
  /** Current version number. */
  version: number;
  createdByAgent: AgentRole;
  stage: WorkflowStage;
  chapterId?: string;
  sectionId?: string;
  /** Project-relative path. */
  path: string;
  /** Empty when there is none. */
  sha256: string;
  /** A time, or the empty text. */
  createdAt: string;
  stale: boolean;
  staleReason?: string;
  gateStatus: ArtifactGateStatus;
  dependencySourceIds: string[];
  dependencyArtifactIds: string[];
}

/** One workbench event: the page's form of the engine's event record. */
export interface AgentEvent {
  eventId: string;
  projectId: string;
  taskId?: string;
  agentId: AgentRole;
  eventType: WorkbenchEventType;
  stage?: WorkflowStage;
  chapterId?: string;
  sectionId?: string;
  artifactId?: string;
  sourceId?: string;
  message: string;
  completedUnits?: number;
  totalUnits?: number;
  issueDelta?: number;
  chargedPointsDelta?: number;
  occurredAt: string;
  /** `workflow.handoff` events carry `nextAgentId` here. */
  payload?: JsonObject;
}

export interface QualityCheckView {
  code: string;
  label: string;
  status: GateStatusWord;
  message?: string;
  locator?: string;
  issueIds?: string[];
  /** Present only as true. */
  blocking?: true;
  severity?: QualityIssueSeverity;
}

export interface QualityGateView {
  gateId: string;
  gateName: string;
  gateKind: QualityGateKind;
  status: GateStatusWord;
  blocked: boolean;
  totalChecks: number;
  passedCount: number;
  failedCount: number;
  confirmationCount: number;
  blockingStage: WorkflowStage;
  openIssueCount: number;
  blockingIssueCount: number;
  /** Messages of the gate's active issues. */
  issues: string[];
  checks: QualityCheckView[];
}

export interface QualityIssueView {
  issueId: string;
  projectId: string;
  gateId: string;
  checkCode: string;
  severity: QualityIssueSeverity;
  status: QualityIssueStatus;
  message: string;
  locator: string;
  blocking: boolean;
  taskId?: string;
  artifactId?: string;
  chapterId?: string;
  sectionId?: string;
  createdAt: string;
  resolvedAt?: string;
}

export interface QualityIssueBoardView extends Omit<QualityIssueBoardRecord, 'issues'> {
  /** In board order. */
  issues: QualityIssueView[];
}

export interface DiffLine {
  kind: DiffLineKind;
  /** The line without its line break. */
  content: string;
  /** 1-based; present for `removed` and `unchanged`. */
  oldLineNo?: number;
  /** 1-based; present for `added` and `unchanged`. */
  newLineNo?: number;
}

export interface DiffSummary {
  addedLines: number;
  removedLines: number;
  unchangedLines: number;
  changedLines: number;
  totalLines: number;
  /** From 0 to 1, at most four decimals. */
  changeRatio: number;
}

export const SAVE_CONFLICT_RESOLUTIONS = [
  'reload_required', 'acknowledge_locked_blocks', 'enter_content', 'read_only',
] as const;
export type SaveConflictResolution = (typeof SAVE_CONFLICT_RESOLUTIONS)[number];

export interface EditorSaveConflict {
  baseVersionNo: number;
  currentVersionNo: number;
  reason: EditorSaveBlocker;
  message: string;
  resolution: SaveConflictResolution;
}

export const EDITOR_RECOVERY_REASONS = [
  'empty_content', 'version_conflict', 'locked_block_requires_acknowledgement', 'read_only',
  'write_failed', 'unknown',
] as const;
export type EditorRecoveryReason = (typeof EDITOR_RECOVERY_REASONS)[number];

/** A draft kept after a rejected save; its path is project-relative, under "recovery/editor/". */
export interface EditorSaveRecoveryView extends Omit<EditorSaveRecoveryRecord, 'reason'> {
  reason: EditorRecoveryReason;
}

export interface EditorSaveStateView {
  baseVersionNo: number;
  /** No blocker. */
  canSave: boolean;
  blockers: EditorSaveBlocker[];
  acknowledgedLockedBlockIds: string[];
  conflict?: EditorSaveConflict;
  /** The first recovery draft. */
  lastFailure?: EditorSaveRecoveryView;
  recoveryDrafts: EditorSaveRecoveryView[];
}

export interface EditorVersionView {
  artifactId: string;
  versionId: string;
  versionNo: number;
  sha256: string;
  wordCount: number;
  createdAt: string;
  createdByTaskId?: string;
  snapshotPath?: string;
}

export interface EditorAnnotationView {
  annotationId: string;
  projectId: string;
  artifactId: string;
  artifactVersionId: string;
  anchor: string;
  message: string;
  status: EditorAnnotationStatus;
  linkedIssueId?: string;
  createdAt: string;
  resolvedAt?: string;
}

export const REVIEW_SUGGESTION_ADOPTION_STATES = [
  'ready_to_apply', 'needs_manual_edit', 'blocked_by_lock', 'applied', 'rejected',
] as const;
export type ReviewSuggestionAdoptionState = (typeof REVIEW_SUGGESTION_ADOPTION_STATES)[number];

export interface ReviewSuggestionView {
  suggestionId: string;
  projectId: string;
  artifactId: string;
  issueId?: string;
  anchor: string;
  suggestionText: string;
  status: ReviewSuggestionStatus;
  adoptionState: ReviewSuggestionAdoptionState;
  adoptionPreview: string;
  createdAt: string;
  decidedAt?: string;
}

export const LOCKED_BLOCK_STATUSES = [
  'acknowledged', 'hash_changed', 'requires_acknowledgement',
] as const;
export type LockedBlockStatus = (typeof LOCKED_BLOCK_STATUSES)[number];

export interface LockedBlockView {
  blockId: string;
  artifactId: string;
  blockAnchor: string;
  textHash: string;
  status?: LockedBlockStatus;
  riskLabel?: string;
  createdAt: string;
}

/** The document open in the editor. */
export interface EditorWorkspaceView {
  artifactId: string;
  title: string;
  readOnly: boolean;
  currentVersionNo: number;
  /** The version the diff starts from; absent at version 1. */
  compareVersionNo?: number;
  /** The version a save is based on. */
  baseVersionNo: number;
  currentText: string;
  wordCount: number;
  sha256: string;
  versions: EditorVersionView[];
  diff: DiffLine[];
  diffSummary: DiffSummary;
  annotations: EditorAnnotationView[];
  reviewSuggestions: ReviewSuggestionView[];
  lockedBlocks: LockedBlockView[];
  lockedBlockCount: number;
  saveState: EditorSaveStateView;
}
