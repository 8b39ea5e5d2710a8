// The local view loader: reads one project folder through the engine and maps
// its records, field by field, into the page's one view record. Nothing is
// cached between loads; every load reads the project afresh. Where an engine
// record lacks something the page shows, it is derived from the event stream.
//
// Order of one load: one batch of 26 engine reads with the gateway probe and
// the two report reads, all started together; then one dependency read per
// artifact, started together; then up to three editor reads, one after
// another. A failed required read fails the load with its error; a failed
// optional read only leaves its workspace out. An answer that arrives but does
// not fit the record the page reads (answerDecoders.ts, workspaceDecoders.ts)
// counts as a failure of its read, with an error naming the command: it fails
// the load when the read is required, and leaves the workspace out when it is
// optional.

import {
  AGENT_CARD_STATUSES,
  AGENT_DISPLAY,
  AGENT_ROLES,
  DIFF_LINE_KINDS,
  PROJECT_TYPES,
  STAGES,
  WORKBENCH_EVENT_TYPES,
  WORKBENCH_STAGE_DEFINITIONS,
  WORKBENCH_STAGE_STATUSES,
  type AgentRole,
  type ArtifactRecord,
  type ArtifactVersionRecord,
  type ChapterRecord,
  type EditorSaveBlocker,
  type LocalCommandName,
  type LocalCommandPayload,
  type SectionRecord,
  type WorkflowStage,
} from '@folioxen/contracts';
import {
  EDITOR_RECOVERY_REASONS,
  LOCKED_BLOCK_STATUSES,
  SECTION_DISPLAY_STATUSES,
  aggregateNormalizedAgentCards,
  buildEditorSaveConflict,
  buildEmptyWorkbenchView,
  buildNormalizedWorkflowStages,
  greatestText,
  isOneOf,
  isRecord,
  normalizeEvents,
  readNumber,
  readText,
  summarizeArtifactDiff,
  type AgentCardView,
  type AgentEvent,
  type ArtifactView,
  type BackupPackageView,
  type BackupWorkspaceView,
  type ChapterView,
  type DeliveryFileView,
  type DeliveryWorkspaceView,
  type DiffLine,
  type EditorSaveRecoveryView,
  type EditorVersionView,
  type EditorWorkspaceView,
  type FactCheckWorkspaceView,
  type GateStatusWord,
  type JsonObject,
  type LockedBlockView,
  type NormalizedEvents,
  type ProjectCenterItem,
  type ProjectOverviewView,
  type QualityIssueBoardView,
  type QualityIssueView,
  type SectionDisplayStatus,
  type SectionView,
  type WorkbenchView,
  type WorkflowStageView,
} from '@folioxen/application';
import {
  asList,
  decodeAgentCard,
  decodeAnswer,
  decodeArtifact,
  decodeBackup,
  decodeChapter,
  decodeDeliveryReadiness,
  decodeDependencies,
  decodeDiffLine,
  decodeEditorDocument,
  decodeFactCheckBoard,
  decodeGates,
  decodeIssueBoard,
  decodeNewestPackage,
  decodeOverview,
  decodeSection,
  decodeVersion,
  decodeWorkflowStage,
  listOf,
  type AgentCardFields,
  type BackupFields,
  type DeliveryPackageFields,
  type DeliveryReadinessFields,
  type DependencyFields,
  type DiffLineFields,
  type EditorDocumentFields,
  type FactCheckBoardFields,
  type Fields,
  type LockedBlockFields,
  type OverviewFields,
  type RecoveryDraftFields,
  type WorkflowStageFields,
} from './answerDecoders.ts';
import type { LocalCommandInvoker, LocalCommandReply } from './commandClient.ts';
import { loadGatewayOperationsWorkspace, type GatewayConnectionOptions } from './gatewayProbe.ts';
import { loadLaunchHandoffWorkspace, loadReleaseReadinessWorkspace } from './reportLoaders.ts';
import {
  decodeChapterProgress,
  decodeCitations,
  decodeDiagnostics,
  decodePrivacyPolicy,
  decodeProjectActivity,
  decodeProjectHealth,
  decodeProjectSettings,
  decodeSourceCoverage,
  decodeStaleRemediation,
  decodeTaskArtifactSubmission,
  decodeTaskAttemptAudit,
  decodeTaskExecution,
  decodeTaskRecoveryAdvice,
} from './workspaceDecoders.ts';

export const LOCAL_PROJECT_ERROR_NAME = '本地项目打开失败';
export const LOCAL_PROJECT_ERROR_STAGE = '无法读取';

/** The path rules a backup leaves out, as the backup panel lists them. */
export const LOCAL_BACKUP_EXCLUDED_PATH_RULES = [
  '.env', '.env.*', 'logs/', 'runtime/', 'temp/', '.tmp/', 'backups/', 'diagnostics/',
  'node_modules/', 'target/', 'dist/', '.vite/', '.git/', '*.db-shm', '*.db-wal', '*.log',
] as const;

/** The seventeen reads whose failure only leaves a workspace out, in the order they are sent. */
const OPTIONAL_READS = [
  { command: 'get_project_settings_workspace', decode: decodeProjectSettings },
  { command: 'get_privacy_policy_workspace', decode: decodePrivacyPolicy },
  { command: 'get_project_health_workspace', decode: decodeProjectHealth },
  { command: 'get_diagnostic_workspace', decode: decodeDiagnostics },
  { command: 'get_chapter_progress_workspace', decode: decodeChapterProgress },
  { command: 'get_delivery_readiness', decode: decodeDeliveryReadiness, payload: { chapterIds: [] } },
  { command: 'list_delivery_packages', decode: decodeNewestPackage },
  { command: 'list_project_backups', decode: (data: unknown) => listOf(data, decodeBackup) },
  { command: 'get_project_activity_workspace', decode: decodeProjectActivity, payload: { limit: 100 } },
  { command: 'get_source_coverage_workspace', decode: decodeSourceCoverage },
  { command: 'get_stale_remediation_workspace', decode: decodeStaleRemediation },
  { command: 'get_task_execution_workspace', decode: decodeTaskExecution },
  { command: 'get_task_artifact_submission_workspace', decode: decodeTaskArtifactSubmission },
  { command: 'get_task_attempt_audit_workspace', decode: decodeTaskAttemptAudit },
  { command: 'get_task_recovery_advice_workspace', decode: decodeTaskRecoveryAdvice },
  { command: 'get_fact_check_board', decode: decodeFactCheckBoard },
  { command: 'get_citation_workspace', decode: decodeCitations },
] as const satisfies readonly OptionalReadRow[];

type OptionalReadRow = {
  [Command in LocalCommandName]: { command: Command; decode: (data: unknown) => unknown; payload?: LocalCommandPayload<Command> };
}[LocalCommandName];
type OptionalRead = (typeof OPTIONAL_READS)[number];
type OptionalCommand = OptionalRead['command'];
/** The decoded answers of the optional reads that succeeded. */
type OptionalResults = { [Read in OptionalRead as Read['command']]?: ReturnType<Read['decode']> };

const OPTIONAL_DECODERS: ReadonlyMap<OptionalCommand, (data: unknown) => unknown> = new Map(
  OPTIONAL_READS.map((row) => [row.command, row.decode]),
);

/**
 * The answer of an optional read as the loader takes it. Throws, naming the
 * command, the field and the fault, when the answer does not fit; the loader
 * then leaves the workspace out.
 */
export function decodeOptionalAnswer<Command extends OptionalCommand>(
  command: Command,
  data: unknown,
): NonNullable<OptionalResults[Command]> {
  return decodeAnswer(command, data, OPTIONAL_DECODERS.get(command)!) as NonNullable<OptionalResults[Command]>;
}

/**
 * The whole view of the project in `projectPath`. Rejects with the error of the
 * first required read to fail; the other reads still run and are dropped.
 */
export async function loadLocalWorkbenchView(
  client: LocalCommandInvoker,
  projectPath: string,
  gateway?: GatewayConnectionOptions,
): Promise<WorkbenchView> {
  const read: Read = (command, payload) =>
    client.invoke(command, payload === undefined ? { projectPath } : { projectPath, payload });
  const readRequired = <Command extends LocalCommandName, Decoded>(command: Command, decode: (data: unknown) => Decoded) =>
    read(command).then((data) => decodeAnswer(command, data, decode));

  // The nine reads without which there is no view, in the order they are sent.
  const required = Promise.all([
    readRequired('get_project_overview', decodeOverview),
    readRequired('list_agent_events', asList),
    readRequired('get_agent_cards', (data) => listOf(data, decodeAgentCard)),
    readRequired('get_workflow_stages', (data) => listOf(data, decodeWorkflowStage)),
    readRequired('list_chapters', (data) => listOf(data, decodeChapter)),
    readRequired('list_sections', (data) => listOf(data, decodeSection)),
    readRequired('list_artifacts', (data) => listOf(data, decodeArtifact)),
    readRequired('get_quality_gates', decodeGates),
    readRequired('get_quality_issue_board', decodeIssueBoard),
  ]);
  // A failed optional read, or one whose answer does not fit, is left out.
  const optional = Promise.all(
    OPTIONAL_READS.map((row) =>
      read<OptionalCommand>(row.command, 'payload' in row ? row.payload : undefined)
        .then((data) => ({ [row.command]: decodeOptionalAnswer(row.command, data) }) as OptionalResults)
        .catch((): undefined => undefined),
    ),
  );
  const reports = Promise.all([
    loadGatewayOperationsWorkspace(gateway),
    loadReleaseReadinessWorkspace(client),
    loadLaunchHandoffWorkspace(client),
  ]);
  // Handled here so that a failed required read leaves no dangling rejection.
  void optional.catch(() => undefined);
  void reports.catch(() => undefined);

  const [overviewRecord, eventList, cardList, stageList, chapterList, sectionList, artifactRecords, gates, board] =
    await required;
  const optionalResults: OptionalResults = Object.assign({}, ...(await optional));
  const [gatewayOperations, releaseReadiness, launchHandoff] = await reports;

  // Sent before all the mapping, so that the program answers them while the
  // page maps; only the artifacts' dependency fields wait for them.
  const dependencyReads = readDependencies(read, artifactRecords);
  const events = normalizeLocalEvents(eventList);
  const eventsByArtifact = groupEvents(events, 'artifactId');
  const artifacts = mapArtifacts(artifactRecords, eventsByArtifact);
  const workflowStages = mapWorkflowStages(stageList, events, artifacts);
  const qualityIssues = takenWhole<QualityIssueView[]>(board.issues);
  const eventIndex: EventIndex = { bySection: groupEvents(events, 'sectionId'), byArtifact: eventsByArtifact };
  const chapters = mapChapters(chapterList, sectionList, artifacts, eventIndex, qualityIssues);
  const overview = mapOverview(overviewRecord, workflowStages, qualityIssues);
  const agentCards = mergeAgentCards(cardList, events);
  const updatedAt = viewTimeStamp(events, optionalResults);
  addDependencies(artifacts, await dependencyReads);

  const view: WorkbenchView = {
    projects: [mapProjectCenterItem(overview, overviewRecord, projectPath, updatedAt)],
    overview,
    agentCards,
    workflowStages,
    chapters,
    artifacts,
    events,
    qualityGates: takenWhole<WorkbenchView['qualityGates']>(gates),
    qualityIssues,
    qualityIssueBoard: { ...takenWhole<QualityIssueBoardView>(board.board), issues: qualityIssues },
    gatewayOperations,
    releaseReadiness,
    launchHandoff,
  };
  assignWholeWorkspaces(view, optionalResults);
  assignBuiltWorkspaces(view, optionalResults);

  const selectedSectionId = chapters[0]?.sections[0]?.sectionId;
  if (selectedSectionId !== undefined) view.selectedSectionId = selectedSectionId;
  const editor = await loadEditorWorkspace(read, chapters, artifacts);
  if (editor !== undefined) view.editor = editor;
  return view;
}

/** The view shown when a load fails: the empty view with one card naming the folder. */
export function buildLocalWorkbenchErrorView(projectPath: string, errorText: string): WorkbenchView {
  return {
    ...buildEmptyWorkbenchView(),
    projects: [
      {
        projectId: projectPath,
        name: LOCAL_PROJECT_ERROR_NAME,
        projectType: 'professional_book',
        localPath: projectPath,
        currentStage: LOCAL_PROJECT_ERROR_STAGE,
        overallProgress: 0,
        currentWords: 0,
        targetWords: 0,
        sourceCount: 0,
        openIssueCount: 0,
        updatedAt: '',
        hasStaleArtifacts: false,
      },
    ],
    error: `本地项目读取失败：${errorText}`,
  };
}

type Read = <Command extends LocalCommandName>(
  command: Command,
  payload?: LocalCommandPayload<Command>,
) => Promise<LocalCommandReply<Command>>;

/**
 * A record of an answer that the view takes whole in its own shape. Its
 * decoder checked the fields the page reads; the rest is the engine's word.
 */
function takenWhole<View>(record: Fields | readonly Fields[]): View {
  return record as unknown as View;
}

/** The keys of `Target` that can hold a `Value`. */
type KeysHolding<Target, Value> = {
  [Key in keyof Target]-?: Value extends Target[Key] ? Key : never;
}[keyof Target] &
  string;

/** Copies each of `keys` whose value in `source` is a non-empty text; the others stay absent. */
function copyTexts<Target extends object>(target: Target, source: object, keys: readonly KeysHolding<Target, string>[]): void {
  for (const key of keys) {
    const text = readText((source as Fields)[key]);
    if (text !== undefined) (target as Record<string, unknown>)[key] = text;
  }
}

/** Copies each of `keys` whose value in `source` is a finite number; the others stay absent. */
function copyNumbers<Target extends object>(target: Target, source: object, keys: readonly KeysHolding<Target, number>[]): void {
  for (const key of keys) {
    const count = readNumber((source as Fields)[key]);
    if (count !== undefined) (target as Record<string, unknown>)[key] = count;
  }
}

/* Events ------------------------------------------------------------------- */

/** The well-formed events of the engine's list, without repeats and in stream order. */
export function normalizeLocalEvents(records: readonly unknown[]): NormalizedEvents {
  const kept: AgentEvent[] = [];
  for (const record of records) {
    const event = normalizeLocalEvent(record);
    if (event !== undefined) kept.push(event);
  }
  return normalizeEvents(kept);
}

function normalizeLocalEvent(record: unknown): AgentEvent | undefined {
  if (!isRecord(record)) return undefined;
  const eventId = readText(record['eventId']);
  const projectId = readText(record['projectId']);
  const message = readText(record['message']);
  const occurredAt = readText(record['occurredAt']);
  const agentId = record['agentId'];
  const eventType = record['eventType'];
  if (eventId === undefined || projectId === undefined || message === undefined || occurredAt === undefined) {
    return undefined;
  }
  if (!isOneOf(AGENT_ROLES, agentId) || !isOneOf(WORKBENCH_EVENT_TYPES, eventType)) return undefined;
  const event: AgentEvent = { eventId, projectId, agentId, eventType, message, occurredAt };
  copyTexts(event, record, ['taskId', 'chapterId', 'sectionId', 'artifactId', 'sourceId']);
  if (isOneOf(STAGES, record['stage'])) event.stage = record['stage'];
  copyNumbers(event, record, ['completedUnits', 'totalUnits', 'issueDelta', 'chargedPointsDelta']);
  if (isRecord(record['payload'])) event.payload = record['payload'] as JsonObject;
  return event;
}

/** The events that name each value of `key`, each list in event order. */
function groupEvents(events: readonly AgentEvent[], key: 'artifactId' | 'sectionId'): Map<string, AgentEvent[]> {
  const groups = new Map<string, AgentEvent[]>();
  for (const event of events) {
    const value = event[key];
    if (value === undefined) continue;
    const group = groups.get(value);
    if (group === undefined) groups.set(value, [event]);
    else group.push(event);
  }
  return groups;
}

const NO_EVENTS: readonly AgentEvent[] = [];

/* Artifacts ---------------------------------------------------------------- */

const NO_DEPENDENCIES: DependencyFields = { sourceIds: [], staleReasons: [] };

/** Each artifact's dependency record; a failed read reads as none. */
async function readDependencies(read: Read, artifacts: readonly ArtifactRecord[]): Promise<Map<string, DependencyFields>> {
  const answers = await Promise.all(
    artifacts.map((artifact) =>
      read('get_artifact_dependencies', { artifactId: artifact.artifactId }).then(
        (data) => decodeAnswer('get_artifact_dependencies', data, decodeDependencies),
        () => NO_DEPENDENCIES,
      ),
    ),
  );
  const byArtifact = new Map<string, DependencyFields>();
  artifacts.forEach((artifact, index) => byArtifact.set(artifact.artifactId, answers[index]!));
  return byArtifact;
}

/** The stage an artifact type belongs to; "review" is tested before "final". */
export function inferArtifactStage(artifactType: string): WorkflowStage {
  const type = artifactType.toLowerCase();
  if (type.includes('source') || type.includes('fact')) return 'source';
  if (type.includes('review_pack')) return 'review_pack';
  if (type.includes('review')) return 'review';
  if (type.includes('revision')) return 'revision';
  if (type.includes('editorial')) return 'editorial';
  if (type.includes('final')) return 'finalize';
  if (type.includes('assemble') || type.includes('delivery')) return 'assemble';
  if (type.includes('outline')) return 'book_outline';
  if (type.includes('chapter_plan')) return 'chapter_plan';
  return 'draft';
}

export function ownerAgentForStage(stage: WorkflowStage): AgentRole {
  switch (stage) {
    case 'source':
    case 'fact_check':
      return 'source_agent';
    case 'draft':
    case 'revision':
      return 'write_agent';
    case 'review':
      return 'review_agent';
    default:
      return 'plan_agent';
  }
}

/** The last non-empty segment of a path split at every slash and backslash. */
function lastPathSegment(path: string): string | undefined {
  return path
    .split(/[/\\]/)
    .filter((segment) => segment !== '')
    .at(-1);
}

/** The last non-empty value of `key` among the events, scanning from the end. */
function lastEventText(events: readonly AgentEvent[], key: 'chapterId' | 'sectionId' | 'taskId'): string | undefined {
  for (let index = events.length - 1; index >= 0; index -= 1) {
    const value = events[index]![key];
    if (value) return value;
  }
  return undefined;
}

/** The artifacts without their dependency fields, which `addDependencies` fills. */
function mapArtifacts(
  records: readonly ArtifactRecord[],
  eventsByArtifact: ReadonlyMap<string, readonly AgentEvent[]>,
): ArtifactView[] {
  return records.map((record) => {
    const { artifactId, artifactType, path, stale } = record;
    const related = eventsByArtifact.get(artifactId) ?? NO_EVENTS;
    const latest = related.at(-1);
    const stage = latest?.stage ?? inferArtifactStage(artifactType);
    const artifact: ArtifactView = {
      artifactId,
      name: lastPathSegment(path) ?? artifactType,
      artifactType,
      version: record.currentVersion,
      createdByAgent: latest?.agentId ?? ownerAgentForStage(stage),
      stage,
      path,
      sha256: record.sha256 ?? '',
      createdAt: latest?.occurredAt ?? '',
      stale,
      gateStatus: stale ? '已过期' : '未检查',
      dependencySourceIds: [],
      dependencyArtifactIds: [],
    };
    const chapterId = lastEventText(related, 'chapterId');
    if (chapterId !== undefined) artifact.chapterId = chapterId;
    const sectionId = lastEventText(related, 'sectionId');
    if (sectionId !== undefined) artifact.sectionId = sectionId;
    return artifact;
  });
}

/** Each artifact's sources and stale reason from its dependency record; none when its read failed. */
function addDependencies(artifacts: ArtifactView[], dependencies: ReadonlyMap<string, DependencyFields>): void {
  for (const artifact of artifacts) {
    const dependency = dependencies.get(artifact.artifactId);
    if (dependency === undefined) continue;
    artifact.dependencySourceIds = dependency.sourceIds;
    const staleReason = dependency.staleReasons.join('；');
    if (staleReason !== '') artifact.staleReason = staleReason;
  }
}

/* Stages, agent cards and the overview --------------------------------------- */

/** A stage the engine did not list: every field gives way to the derived stage. */
const NO_ENGINE_STAGE: Omit<WorkflowStageFields, 'stageId'> = {
  displayName: null, status: null, ownerAgent: null, artifactCount: null, issueCount: null, stale: null,
};

function mapWorkflowStages(
  records: readonly WorkflowStageFields[],
  events: NormalizedEvents,
  artifacts: readonly ArtifactView[],
): WorkflowStageView[] {
  const derived = buildNormalizedWorkflowStages(events, artifacts);
  const engineStages = new Map(records.map((record) => [record.stageId, record]));
  return WORKBENCH_STAGE_DEFINITIONS.map((definition, index): WorkflowStageView => {
    const engine = engineStages.get(definition.stageId) ?? NO_ENGINE_STAGE;
    const fallback = derived[index]!;
    const ownerAgent = isOneOf(AGENT_ROLES, engine.ownerAgent) ? engine.ownerAgent : definition.ownerAgent;
    return {
      stageId: definition.stageId,
      displayName: engine.displayName ?? definition.displayName,
      workflowStage: definition.workflowStage,
      ownerAgent,
      dependencyStageIds: [...definition.dependencyStageIds],
      ownerAgentName: AGENT_DISPLAY[definition.ownerAgent].displayName,
      status: isOneOf(WORKBENCH_STAGE_STATUSES, engine.status) ? engine.status : fallback.status,
      artifactCount: engine.artifactCount ?? fallback.artifactCount,
      issueCount: engine.issueCount ?? fallback.issueCount,
      stale: engine.stale ?? fallback.stale,
    };
  });
}

/** A card the engine did not list: every field gives way to the events' figure. */
const NO_ENGINE_CARD: Omit<AgentCardFields, 'agentId'> = {
  displayName: null, status: null, currentTask: null, issueCount: null, simulatedChargedPoints: null, updatedAt: null,
};

function mergeAgentCards(records: readonly AgentCardFields[], events: NormalizedEvents): AgentCardView[] {
  // Of two cards with the same id the later wins.
  const engineCards = new Map(records.map((record) => [record.agentId, record]));
  const derivedCards = aggregateNormalizedAgentCards(events);
  return AGENT_ROLES.map((role, index) => {
    const engine = engineCards.get(role) ?? NO_ENGINE_CARD;
    const derived = derivedCards[index]!;
    const card: AgentCardView = {
      agentId: role,
      displayName: readText(engine.displayName) ?? AGENT_DISPLAY[role].displayName,
      roleDescription: AGENT_DISPLAY[role].roleDescription,
      status: isOneOf(AGENT_CARD_STATUSES, engine.status) ? engine.status : derived.status,
      issueCount: engine.issueCount ?? derived.issueCount,
      simulatedChargedPoints: engine.simulatedChargedPoints ?? derived.simulatedChargedPoints,
      updatedAt: readText(engine.updatedAt) ?? derived.updatedAt,
    };
    const currentTask = readText(engine.currentTask ?? derived.currentTask);
    if (currentTask !== undefined) card.currentTask = currentTask;
    copyTexts(card, derived, ['currentChapter', 'currentSection', 'latestArtifact', 'nextHandoffAgent']);
    copyNumbers(card, derived, ['completedUnits', 'totalUnits', 'sourceCount']);
    return card;
  });
}

function isOpenIssue(issue: QualityIssueView): boolean {
  return issue.status === 'open' || issue.status === 'needs_user_confirmation';
}

function mapOverview(
  record: OverviewFields,
  stages: readonly WorkflowStageView[],
  issues: readonly QualityIssueView[],
): ProjectOverviewView {
  const completedStages = stages.filter((stage) => stage.status === 'completed').length;
  const openIssues = issues.filter(isOpenIssue).length;
  return {
    projectId: record.projectId,
    name: record.name,
    projectType: isOneOf(PROJECT_TYPES, record.projectType) ? record.projectType : 'professional_book',
    currentStage: record.currentStage,
    currentWords: record.currentWords,
    targetWords: record.targetWords,
    overallProgress: stages.length === 0 ? 0 : completedStages / stages.length,
    completedTasks: record.completedTasks,
    runningTasks: record.runningTasks,
    waitingTasks: record.waitingTasks,
    issueCount: openIssues === 0 ? record.issueCount : openIssues,
    staleArtifactCount: record.staleArtifactCount,
    simulatedChargedPoints: record.simulatedChargedPoints,
  };
}

/**
 * The time of the view: the newest event, else the first workspace present of
 * chapter progress, diagnostics and health (a present workspace wins even with
 * an empty time), else the empty text.
 */
function viewTimeStamp(events: readonly AgentEvent[], optional: OptionalResults): string {
  const newest = greatestText(events.map((event) => event.occurredAt));
  if (newest !== undefined) return newest;
  for (const command of ['get_chapter_progress_workspace', 'get_diagnostic_workspace', 'get_project_health_workspace'] as const) {
    const workspace = optional[command];
    if (workspace !== undefined) return workspace.updatedAt;
  }
  return '';
}

function mapProjectCenterItem(
  overview: ProjectOverviewView,
  record: OverviewFields,
  projectPath: string,
  updatedAt: string,
): ProjectCenterItem {
  return {
    projectId: overview.projectId,
    name: overview.name,
    projectType: overview.projectType,
    localPath: projectPath,
    currentStage: overview.currentStage,
    overallProgress: overview.overallProgress,
    currentWords: overview.currentWords,
    targetWords: overview.targetWords,
    sourceCount: record.sourceCount,
    openIssueCount: overview.issueCount,
    updatedAt,
    hasStaleArtifacts: overview.staleArtifactCount > 0,
  };
}

/* Chapters and sections ---------------------------------------------------- */

const SECTION_STATUS_WORDS: Readonly<Record<string, SectionDisplayStatus>> = {
  queued: '排队中',
  preparing_context: '等待资料',
  context_ready: '等待资料',
  running: '正在生成',
  streaming: '正在生成',
  writing_artifact: '正在生成',
  artifact_written: '已完成',
  gate_passed: '已完成',
  completed: '已完成',
  awaiting_user: '需要修改',
  blocked: '需要修改',
  failed: '执行失败',
  cancelled: '执行失败',
  locked: '已锁定',
  stale: '已过期',
};

/**
 * The display word of a section. The engine and the simulation store either a
 * status code or one of the display words themselves, so a display word
 * stands for itself; any other text reads as not started.
 */
export function mapSectionStatus(status: unknown, stale: boolean): SectionDisplayStatus {
  if (stale) return '已过期';
  if (isOneOf(SECTION_DISPLAY_STATUSES, status)) return status;
  if (typeof status === 'string' && Object.hasOwn(SECTION_STATUS_WORDS, status)) return SECTION_STATUS_WORDS[status]!;
  return '未开始';
}

const GATE_EVENT_WORDS: Partial<Record<AgentEvent['eventType'], GateStatusWord>> = {
  'gate.passed': '已通过',
  'gate.failed': '未通过',
  'gate.started': '检查中',
};

function latestGateStatus(events: readonly AgentEvent[]): GateStatusWord | undefined {
  for (let index = events.length - 1; index >= 0; index -= 1) {
    const word = GATE_EVENT_WORDS[events[index]!.eventType];
    if (word !== undefined) return word;
  }
  return undefined;
}

/** The events of a section and of an artifact, grouped once per load. */
interface EventIndex {
  bySection: ReadonlyMap<string, readonly AgentEvent[]>;
  byArtifact: ReadonlyMap<string, readonly AgentEvent[]>;
}

function mapSection(
  record: SectionRecord,
  artifacts: ReadonlyMap<string, ArtifactView>,
  events: EventIndex,
  issueCounts: ReadonlyMap<unknown, number>,
): SectionView {
  const { sectionId } = record;
  const artifactId = readText(record.artifactId);
  const artifact = artifactId === undefined ? undefined : artifacts.get(artifactId);
  // An event naming both the section and the artifact is listed twice.
  const related = [
    ...(events.bySection.get(sectionId) ?? NO_EVENTS),
    ...(artifact === undefined ? NO_EVENTS : (events.byArtifact.get(artifact.artifactId) ?? NO_EVENTS)),
  ];
  const stale =
    artifact?.stale === true ||
    related.some((event) => event.eventType === 'task.stale' || event.eventType === 'artifact.stale');
  const sourceIds = [...new Set(related.flatMap((event) => (event.sourceId ? [event.sourceId] : [])))];
  const section: SectionView = {
    sectionId,
    chapterId: record.chapterId,
    title: record.heading,
    status: mapSectionStatus(record.status, stale),
    stale,
    issueCount: issueCounts.get(sectionId) ?? 0,
    sourceIds,
  };
  if (artifactId !== undefined) section.artifactId = artifactId;
  const taskId = lastEventText(related, 'taskId');
  if (taskId !== undefined) section.taskId = taskId;
  const gateStatus = latestGateStatus(related);
  if (gateStatus !== undefined) section.gateStatus = gateStatus;
  const updatedAt = greatestText(related.map((event) => event.occurredAt));
  if (updatedAt !== undefined) section.updatedAt = updatedAt;
  return section;
}

function mapChapters(
  chapterRecords: readonly ChapterRecord[],
  sectionRecords: readonly SectionRecord[],
  artifacts: readonly ArtifactView[],
  events: EventIndex,
  issues: readonly QualityIssueView[],
): ChapterView[] {
  const artifactsById = new Map(artifacts.map((artifact) => [artifact.artifactId, artifact]));
  const issueCounts = new Map<unknown, number>();
  for (const issue of issues) issueCounts.set(issue.sectionId, (issueCounts.get(issue.sectionId) ?? 0) + 1);
  // Each chapter's sections in the engine's order; a section is drawn under
  // every chapter record that carries its chapter id.
  const sectionsByChapter = new Map<string, SectionRecord[]>();
  for (const section of sectionRecords) {
    const group = sectionsByChapter.get(section.chapterId);
    if (group === undefined) sectionsByChapter.set(section.chapterId, [section]);
    else group.push(section);
  }
  return chapterRecords.map((chapter) => ({
    chapterId: chapter.chapterId,
    title: chapter.title,
    targetWords: chapter.targetWords,
    currentWords: chapter.currentWords,
    status: chapter.status,
    sections: (sectionsByChapter.get(chapter.chapterId) ?? []).map((section) =>
      mapSection(section, artifactsById, events, issueCounts),
    ),
  }));
}

/* Workspaces --------------------------------------------------------------- */

/** The optional reads whose answer is itself a workspace of the view. */
type WholeWorkspaceCommand = Exclude<
  OptionalCommand,
  'get_delivery_readiness' | 'list_delivery_packages' | 'list_project_backups' | 'get_fact_check_board'
>;

/**
 * The field each whole workspace fills. Typed so that every such read has a
 * field, and a field only where the view's type holds the read's checked answer.
 */
export const WHOLE_WORKSPACES: {
  readonly [Command in WholeWorkspaceCommand]: KeysHolding<WorkbenchView, NonNullable<OptionalResults[Command]>>;
} = {
  get_project_settings_workspace: 'settings',
  get_privacy_policy_workspace: 'privacy',
  get_project_health_workspace: 'health',
  get_diagnostic_workspace: 'diagnostics',
  get_chapter_progress_workspace: 'chapterProgress',
  get_project_activity_workspace: 'activity',
  get_source_coverage_workspace: 'sourceCoverage',
  get_stale_remediation_workspace: 'staleRemediation',
  get_task_execution_workspace: 'taskExecution',
  get_task_artifact_submission_workspace: 'taskArtifactSubmission',
  get_task_attempt_audit_workspace: 'taskAttemptAudit',
  get_task_recovery_advice_workspace: 'taskRecoveryAdvice',
  get_citation_workspace: 'citations',
};

/** Each whole workspace that was read, in the field the table gives it (whose type the table's type checks). */
function assignWholeWorkspaces(view: WorkbenchView, optional: OptionalResults): void {
  for (const [command, field] of Object.entries(WHOLE_WORKSPACES) as [WholeWorkspaceCommand, keyof WorkbenchView][]) {
    const workspace = optional[command];
    if (workspace !== undefined) Object.assign(view, { [field]: workspace });
  }
}

function assignBuiltWorkspaces(view: WorkbenchView, optional: OptionalResults): void {
  const readiness = optional['get_delivery_readiness'];
  if (readiness !== undefined) view.delivery = mapDeliveryWorkspace(readiness, optional['list_delivery_packages']);
  const backups = optional['list_project_backups'];
  if (backups !== undefined) view.backup = mapBackupWorkspace(backups);
  const board = optional['get_fact_check_board'];
  if (board !== undefined) view.factCheck = mapFactCheckWorkspace(board);
}

function deliveryFile(format: DeliveryFileView['format'], path: string, sha256: string): DeliveryFileView {
  const file: DeliveryFileView = { format, path };
  const hash = readText(sha256);
  if (hash !== undefined) file.sha256 = hash;
  return file;
}

/** Readiness with the files of the newest package, when there is one. */
function mapDeliveryWorkspace(
  readiness: DeliveryReadinessFields,
  newestPackage: DeliveryPackageFields | undefined,
): DeliveryWorkspaceView {
  const files: DeliveryFileView[] = [];
  if (newestPackage !== undefined) {
    files.push(
      deliveryFile('markdown', newestPackage.markdownPath, newestPackage.markdownSha256),
      deliveryFile('docx', newestPackage.docxPath, newestPackage.docxSha256),
      deliveryFile('manifest', newestPackage.manifestPath, newestPackage.manifestSha256),
    );
    // Packages made before verification reports existed carry an empty path.
    if (readText(newestPackage.verificationReportPath) !== undefined) {
      files.push(
        deliveryFile('verification_report', newestPackage.verificationReportPath, newestPackage.verificationReportSha256),
      );
    }
    files.push(deliveryFile('zip', newestPackage.packagePath, newestPackage.sha256));
  }
  const delivery: DeliveryWorkspaceView = {
    ready: readiness.ready,
    selectedChapterCount: readiness.selectedChapterCount,
    artifactCount: readiness.artifactCount,
    totalWords: readiness.totalWords,
    chapters: takenWhole<DeliveryWorkspaceView['chapters']>(readiness.chapters),
    issues: takenWhole<DeliveryWorkspaceView['issues']>(readiness.issues),
    files,
    updatedAt: newestPackage?.createdAt ?? '',
  };
  if (newestPackage !== undefined) delivery.latestPackagePath = newestPackage.packagePath;
  return delivery;
}

function mapBackupWorkspace(records: readonly BackupFields[]): BackupWorkspaceView {
  const backups = records.map(
    (record): BackupPackageView => ({
      backupId: record.backupId,
      projectId: record.projectId,
      packagePath: record.packagePath,
      sha256: record.sha256,
      fileCount: record.fileCount,
      totalBytes: record.totalBytes,
      status: record.status === 'restored' || record.status === 'failed' ? record.status : 'created',
      createdAt: record.createdAt,
    }),
  );
  const latestBackup = backups[0];
  const backup: BackupWorkspaceView = {
    backups,
    includedFileCount: latestBackup?.fileCount ?? 0,
    totalBytes: latestBackup?.totalBytes ?? 0,
    excludedPathRules: [...LOCAL_BACKUP_EXCLUDED_PATH_RULES],
    restoreTargetMustBeEmpty: true,
    updatedAt: latestBackup?.createdAt ?? '',
  };
  if (latestBackup !== undefined) backup.latestBackup = latestBackup;
  return backup;
}

function mapFactCheckWorkspace(board: FactCheckBoardFields): FactCheckWorkspaceView {
  return {
    claims: takenWhole<FactCheckWorkspaceView['claims']>(board.claims),
    pendingCount: board.pendingCount,
    verifiedCount: board.verifiedCount,
    disputedCount: board.disputedCount,
    rejectedCount: board.rejectedCount,
    highRiskPendingCount: board.highRiskPendingCount,
    sourceBoundCount: board.sourceBoundCount,
    updatedAt: greatestText(board.claimTimes) ?? '',
  };
}

/* Editor ------------------------------------------------------------------- */

/** The first section, in chapter and then section order, that names an artifact. */
function firstEditableSection(chapters: readonly ChapterView[]): SectionView | undefined {
  for (const chapter of chapters) {
    const section = chapter.sections.find((candidate) => candidate.artifactId !== undefined);
    if (section !== undefined) return section;
  }
  return undefined;
}

/** The editor's document, its versions and the last diff, read one after another. */
async function loadEditorWorkspace(
  read: Read,
  chapters: readonly ChapterView[],
  artifacts: readonly ArtifactView[],
): Promise<EditorWorkspaceView | undefined> {
  const section = firstEditableSection(chapters);
  const artifactId = section?.artifactId ?? artifacts[0]?.artifactId;
  if (artifactId === undefined) return undefined;
  let documentAnswer: unknown;
  try {
    documentAnswer = await read('get_editor_document', { artifactId });
  } catch {
    return undefined;
  }
  const document = decodeAnswer('get_editor_document', documentAnswer, decodeEditorDocument);
  const versions = await read('list_artifact_versions', { artifactId }).catch(() => []);
  const { currentVersionNo } = document;
  const diff =
    currentVersionNo > 1
      ? await read('diff_artifact_versions', {
          artifactId,
          fromVersionNo: currentVersionNo - 1,
          toVersionNo: currentVersionNo,
        }).catch(() => [])
      : [];
  return buildEditorWorkspace(
    document,
    decodeAnswer('list_artifact_versions', versions, decodeVersions),
    decodeAnswer('diff_artifact_versions', diff, decodeDiff),
    section === undefined ? undefined : `${section.title} 编辑`,
  );
}

const decodeVersions = (data: unknown) => listOf(data, decodeVersion);
const decodeDiff = (data: unknown) => listOf(data, decodeDiffLine);

/**
 * The editor record of one engine document with its versions and the diff to
 * its current version, from the three answers. Without a `title` the editor
 * is named after the last segment of the document's path. Throws, naming the
 * command, when an answer does not fit.
 */
export function mapEditorWorkspace(
  documentAnswer: unknown,
  versionsAnswer: unknown,
  diffAnswer: unknown,
  title?: string,
): EditorWorkspaceView {
  return buildEditorWorkspace(
    decodeAnswer('get_editor_document', documentAnswer, decodeEditorDocument),
    decodeAnswer('list_artifact_versions', versionsAnswer, decodeVersions),
    decodeAnswer('diff_artifact_versions', diffAnswer, decodeDiff),
    title,
  );
}

function buildEditorWorkspace(
  document: EditorDocumentFields,
  versions: readonly ArtifactVersionRecord[],
  diffLines: readonly DiffLineFields[],
  title: string | undefined,
): EditorWorkspaceView {
  const { currentVersionNo } = document;
  const diff = diffLines.map(mapDiffLine);
  const lockedBlocks = document.lockedBlocks.map(mapLockedBlock);
  const recoveryDrafts = document.saveRecoveryDrafts.map(mapRecoveryDraft);
  const blockers: EditorSaveBlocker[] = lockedBlocks.length > 0 ? ['locked_block_requires_acknowledgement'] : [];
  const editor: EditorWorkspaceView = {
    artifactId: document.artifactId,
    title: title ?? document.path.split(/[/\\]/).at(-1)!,
    readOnly: false,
    currentVersionNo,
    baseVersionNo: currentVersionNo,
    currentText: document.content,
    wordCount: document.wordCount,
    sha256: document.sha256,
    versions: versions.map(mapVersion),
    diff,
    diffSummary: summarizeArtifactDiff(diff),
    annotations: [],
    reviewSuggestions: [],
    lockedBlocks,
    lockedBlockCount: lockedBlocks.length,
    saveState: {
      baseVersionNo: currentVersionNo,
      canSave: blockers.length === 0,
      blockers,
      acknowledgedLockedBlockIds: [],
      recoveryDrafts,
    },
  };
  if (currentVersionNo > 1) editor.compareVersionNo = currentVersionNo - 1;
  const lastFailure = recoveryDrafts[0];
  if (lastFailure !== undefined) editor.saveState.lastFailure = lastFailure;
  const conflict = buildEditorSaveConflict(blockers, editor);
  if (conflict !== undefined) editor.saveState.conflict = conflict;
  return editor;
}

function mapDiffLine(record: DiffLineFields): DiffLine {
  const line: DiffLine = {
    kind: isOneOf(DIFF_LINE_KINDS, record.kind) ? record.kind : 'unchanged',
    content: record.content,
  };
  copyNumbers(line, record, ['oldLineNo', 'newLineNo']);
  return line;
}

function mapVersion(record: ArtifactVersionRecord): EditorVersionView {
  const version: EditorVersionView = {
    artifactId: record.artifactId,
    versionId: record.versionId,
    versionNo: record.versionNo,
    sha256: record.sha256,
    wordCount: record.wordCount,
    createdAt: record.createdAt,
  };
  copyTexts(version, record, ['createdByTaskId', 'snapshotPath']);
  return version;
}

function mapLockedBlock(record: LockedBlockFields): LockedBlockView {
  const block: LockedBlockView = {
    blockId: record.blockId,
    artifactId: record.artifactId,
    blockAnchor: record.blockAnchor,
    textHash: record.textHash,
    createdAt: record.createdAt,
  };
  if (isOneOf(LOCKED_BLOCK_STATUSES, record.status)) block.status = record.status;
  copyTexts(block, record, ['riskLabel']);
  return block;
}

function mapRecoveryDraft(record: RecoveryDraftFields): EditorSaveRecoveryView {
  return {
    recoveryId: record.recoveryId,
    artifactId: record.artifactId,
    baseVersionNo: record.baseVersionNo,
    currentVersionNo: record.currentVersionNo,
    draftPath: record.draftPath,
    contentSha256: record.contentSha256,
    wordCount: record.wordCount,
    reason: isOneOf(EDITOR_RECOVERY_REASONS, record.reason) ? record.reason : 'unknown',
    message: record.message,
    failedAt: record.failedAt,
    canRetry: record.canRetry,
  };
}
