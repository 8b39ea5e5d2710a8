// Every fixture of the demo project, by scenario: chapters, artifacts, quality
// findings, events, scheduled tasks, sources, fact claims, the editor
// document, the billing centre's data and the release inputs. The builders of
// this package turn these plain records into the scenario views; nothing here
// computes anything.

import type { AgentRole, WorkbenchEventType, WorkflowStage } from '@folioxen/contracts';
import type {
  BillingAccountSummaryView,
  BillingStatementExportPackageView,
  BillingStatementItemView,
  RechargeOrderEventView,
  RechargeOrderView,
  RefundRequestEventView,
  RefundRequestView,
  RefundTrustEvidenceView,
  TaskBillingEventView,
  TaskBillingLinkView,
} from '../billing.ts';
import { BILLING_CONTENT_FLAGS, BILLING_POINTS_CURRENCY, BILLING_SCHEMA_VERSION } from '../billing.ts';
import type { FactClaimView, PrivacySourceView, SourcePolicyAuditEntryView } from '../evidenceWorkspaces.ts';
import type { GatewayProbeInput } from '../gateway.ts';
import type { JsonObject } from '../json.ts';
import type { ScheduledTask, TaskRetryLink } from '../taskWorkspaces.ts';
import type {
  AgentEvent,
  ArtifactView,
  ChapterView,
  EditorAnnotationView,
  EditorSaveRecoveryView,
  EditorVersionView,
  LockedBlockView,
  QualityIssueView,
  ReviewSuggestionView,
  SectionView,
} from '../viewTypes.ts';
import { DEMO_PROJECT_ID, DEMO_UPDATED_AT } from './constants.ts';

/** The scenarios the demo builds from fixtures; `empty` is the empty view. */
export const DEMO_SCENARIOS = ['normal', 'gate_failed', 'stale'] as const;
export type DemoScenario = (typeof DEMO_SCENARIOS)[number];

export const DEMO_PROJECT_PATH = 'examples/agent-ui-demo';
export const DEMO_PROJECT_CREATED_AT = '2026-07-11T07:30:00Z';
export const DEMO_TIME_BOUNDARY = '2026-07-10';
export const DEMO_SEARCH_QUERY = '结构性增长';
export const DEMO_SELECTED_SECTION_ID = 'section-1';
export const DEMO_SOURCE_COUNT = 3;

/** A time of the demo day, 2026-07-11 (UTC), given as hh:mm:ss. */
function at(clock: string): string {
  return `2026-07-11T${clock}Z`;
}

/* Chapter, sections and artifacts ------------------------------------------ */

const CHAPTER_ID = 'chapter-1';

function section(fields: Omit<SectionView, 'chapterId' | 'stale' | 'issueCount' | 'sourceIds'> & Partial<SectionView>): SectionView {
  return { chapterId: CHAPTER_ID, stale: false, issueCount: 0, sourceIds: [], ...fields };
}

export function demoChapters(scenario: DemoScenario): ChapterView[] {
  const failed = scenario === 'gate_failed';
  const stale = scenario === 'stale';
  const draftGate = failed ? '未通过' : '已通过';
  return [
    {
      chapterId: CHAPTER_ID,
      title: '第一章 产业拐点与核心判断',
      targetWords: 8000,
      currentWords: failed ? 900 : 5200,
      status: failed ? '门禁阻塞' : stale ? '部分过期' : '定稿演示',
      sections: [
        section({
          sectionId: 'section-1',
          title: '1.1 产业背景',
          status: stale ? '已过期' : '已完成',
          stale,
          sourceIds: ['source-policy', 'source-report'],
          artifactId: 'artifact-draft-1',
          taskId: 'task-draft-1',
          gateStatus: draftGate,
        }),
        section({
          sectionId: 'section-2',
          title: '1.2 主判断',
          status: failed ? '执行失败' : '已完成',
          issueCount: failed ? 2 : 0,
          sourceIds: ['source-report'],
          // No artifact of this id exists; the views must cope with the dangling reference.
          artifactId: 'artifact-draft-2',
          taskId: 'task-draft-2',
          gateStatus: draftGate,
        }),
        section({ sectionId: 'section-3', title: '1.3 风险边界', status: '等待资料', sourceIds: ['source-policy'] }),
      ],
    },
  ];
}

interface DemoArtifactRow {
  artifactId: string;
  name: string;
  artifactType: string;
  agent: AgentRole;
  stage: WorkflowStage;
  path: string;
  created: string;
  sha256: string;
  sources: string[];
  dependsOn: string[];
  /** The version and the stale reason in `stale`, or undefined when it never goes stale there. */
  staleVersion?: number;
  staleReason?: string;
}

const ARTIFACT_ROWS: readonly DemoArtifactRow[] = [
  {
    artifactId: 'artifact-source-pack',
    name: '第一章来源包',
    artifactType: 'source_packet',
    agent: 'source_agent',
    stage: 'source',
    path: 'artifacts/chapter-1/source-pack.md',
    created: '08:02:00',
    sha256: 'sha256-source-pack-demo',
    sources: ['source-policy', 'source-report'],
    dependsOn: [],
  },
  {
    artifactId: 'artifact-draft-1',
    name: '1.1 初稿',
    artifactType: 'draft',
    agent: 'write_agent',
    stage: 'draft',
    path: 'artifacts/chapter-1/section-1-draft.md',
    created: '08:08:00',
    sha256: 'sha256-draft-1-demo',
    sources: ['source-policy', 'source-report'],
    dependsOn: ['artifact-source-pack'],
    staleVersion: 2,
    staleReason: '依赖来源 source-policy 已重新导入，需重跑本分节及下游送审稿。',
  },
  {
    artifactId: 'artifact-review',
    name: '第一章审稿报告',
    artifactType: 'review_report',
    agent: 'review_agent',
    stage: 'review',
    path: 'artifacts/chapter-1/review.md',
    created: '08:14:00',
    sha256: 'sha256-review-demo',
    sources: [],
    dependsOn: ['artifact-draft-1'],
    staleVersion: 1,
    staleReason: '上游初稿 artifact-draft-1 已过期。',
  },
  {
    artifactId: 'artifact-final-chapter-1',
    name: '第一章定稿',
    artifactType: 'final',
    agent: 'plan_agent',
    stage: 'finalize',
    path: 'artifacts/chapter-1/final.md',
    created: '08:22:00',
    sha256: 'sha256-final-chapter-1-demo',
    sources: [],
    dependsOn: ['artifact-review'],
    staleVersion: 2,
    staleReason: '上游来源变更后定稿需重新生成。',
  },
];

export function demoArtifacts(scenario: DemoScenario): ArtifactView[] {
  return ARTIFACT_ROWS.filter(
    (row) => !(scenario === 'gate_failed' && row.artifactId === 'artifact-final-chapter-1'),
  ).map((row): ArtifactView => {
    const stale = scenario === 'stale' && row.staleReason !== undefined;
    return {
      artifactId: row.artifactId,
      name: row.name,
      artifactType: row.artifactType,
      version: stale ? (row.staleVersion ?? 1) : 1,
      createdByAgent: row.agent,
      stage: row.stage,
      chapterId: CHAPTER_ID,
      path: row.path,
      sha256: row.sha256,
      createdAt: at(row.created),
      stale,
      ...(stale && row.staleReason !== undefined ? { staleReason: row.staleReason } : {}),
      gateStatus: stale ? '需要重新检查' : '已通过',
      dependencySourceIds: [...row.sources],
      dependencyArtifactIds: [...row.dependsOn],
    };
  });
}

/* Quality findings --------------------------------------------------------- */

export const DEMO_BASE_ISSUE_ID = 'issue-review-boundary';

function issue(fields: Omit<QualityIssueView, 'projectId' | 'chapterId' | 'createdAt'>): QualityIssueView {
  return { projectId: DEMO_PROJECT_ID, chapterId: CHAPTER_ID, createdAt: at('08:12:30'), ...fields };
}

export function demoQualityIssues(scenario: DemoScenario): QualityIssueView[] {
  const base = issue({
    issueId: DEMO_BASE_ISSUE_ID,
    gateId: 'review_gate',
    checkCode: 'ARGUMENT_BOUNDARY',
    severity: 'warning',
    status: 'open',
    message: '审稿指出论证边界需要在修订时收窄。',
    locator: 'chapter-1:section-1',
    blocking: false,
    artifactId: 'artifact-review',
    sectionId: 'section-1',
  });
  switch (scenario) {
    case 'normal':
      return [base];
    case 'stale':
      return [
        base,
        issue({
          issueId: 'issue-stale-draft',
          gateId: 'draft_gate',
          checkCode: 'UPSTREAM_STALE',
          severity: 'major',
          status: 'open',
          message: '依赖来源变化后，分节初稿和送审稿需要重新检查。',
          locator: 'chapter-1:section-1',
          blocking: true,
          artifactId: 'artifact-draft-1',
          sectionId: 'section-1',
        }),
      ];
    case 'gate_failed':
      return [
        issue({
          issueId: 'issue-source-missing',
          gateId: 'source_gate',
          checkCode: 'SOURCE_PACKET_PRESENT',
          severity: 'critical',
          status: 'open',
          message: '来源包缺失两条关键来源。',
          locator: 'chapter-1',
          blocking: true,
        }),
        issue({
          issueId: 'issue-fact-pending',
          gateId: 'source_gate',
          checkCode: 'FACT_TABLE_PRESENT',
          severity: 'major',
          status: 'needs_user_confirmation',
          message: '关键数据待用户确认，写作Agent不得继续执行。',
          locator: 'chapter-1:fact-table',
          blocking: true,
        }),
      ];
    default: {
      const unknown: never = scenario;
      return unknown;
    }
  }
}

/* Events ------------------------------------------------------------------- */

interface DemoEventRow {
  id: string;
  type: WorkbenchEventType;
  agent: AgentRole;
  stage: WorkflowStage;
  task: string;
  time: string;
  message: string;
  units?: [number, number];
  sourceId?: string;
  artifactId?: string;
  points?: number;
  issues?: number;
  nextAgentId?: AgentRole;
}

const OPENING_EVENTS: readonly DemoEventRow[] = [
  { id: 'evt-001', type: 'task.created', agent: 'plan_agent', stage: 'chapter_plan', task: 'task-plan', time: '08:00:00', message: '创建章节规划任务' },
  { id: 'evt-002', type: 'agent.started', agent: 'plan_agent', stage: 'chapter_plan', task: 'task-plan', time: '08:00:20', units: [1, 3], message: '总编辑开始整理章节规划' },
  { id: 'evt-003', type: 'task.completed', agent: 'plan_agent', stage: 'chapter_plan', task: 'task-plan', time: '08:01:00', units: [3, 3], message: '章节规划完成' },
  { id: 'evt-004', type: 'workflow.handoff', agent: 'plan_agent', stage: 'source', task: 'task-plan', time: '08:01:05', nextAgentId: 'source_agent', message: '交接给资料研究Agent' },
  { id: 'evt-005', type: 'task.created', agent: 'source_agent', stage: 'source', task: 'task-source', time: '08:01:10', message: '创建来源准备任务' },
  { id: 'evt-006', type: 'source.read', agent: 'source_agent', stage: 'source', task: 'task-source', time: '08:01:40', sourceId: 'source-policy', units: [1, 3], message: '读取政策资料' },
  { id: 'evt-007', type: 'source.read', agent: 'source_agent', stage: 'source', task: 'task-source', time: '08:02:00', sourceId: 'source-report', units: [2, 3], message: '读取行业报告' },
  { id: 'evt-008', type: 'artifact.committed', agent: 'source_agent', stage: 'source', task: 'task-source', time: '08:02:30', artifactId: 'artifact-source-pack', units: [3, 3], message: '来源包写入成功' },
  { id: 'evt-009', type: 'wallet.simulated_charged_points', agent: 'source_agent', stage: 'source', task: 'task-source', time: '08:02:31', points: 18, message: '模拟消耗增加' },
  { id: 'evt-010', type: 'gate.started', agent: 'source_agent', stage: 'fact_check', task: 'task-source', time: '08:03:00', message: '开始资料门禁' },
];

const GATE_FAILED_EVENTS: readonly DemoEventRow[] = [
  { id: 'evt-011-f', type: 'gate.failed', agent: 'source_agent', stage: 'fact_check', task: 'task-source', time: '08:03:40', issues: 2, message: '资料门禁未通过：来源包缺失，关键数据待核查' },
  { id: 'evt-012-f', type: 'task.awaiting_user', agent: 'source_agent', stage: 'fact_check', task: 'task-source', time: '08:03:50', message: '等待用户补充来源后再继续' },
];

const COMPLETED_RUN_EVENTS: readonly DemoEventRow[] = [
  { id: 'evt-011', type: 'gate.passed', agent: 'source_agent', stage: 'fact_check', task: 'task-source', time: '08:03:40', message: '资料门禁通过' },
  { id: 'evt-012', type: 'workflow.handoff', agent: 'source_agent', stage: 'draft', task: 'task-source', time: '08:03:50', nextAgentId: 'write_agent', message: '交接给正文写作Agent' },
  { id: 'evt-013', type: 'task.created', agent: 'write_agent', stage: 'draft', task: 'task-draft-1', time: '08:04:00', message: '创建分节初稿任务' },
  { id: 'evt-014', type: 'agent.started', agent: 'write_agent', stage: 'draft', task: 'task-draft-1', time: '08:04:30', units: [0, 2], message: '分节 1.1 正在生成' },
  { id: 'evt-015', type: 'artifact.committed', agent: 'write_agent', stage: 'draft', task: 'task-draft-1', time: '08:08:00', artifactId: 'artifact-draft-1', units: [1, 2], message: '1.1 初稿落盘成功' },
  { id: 'evt-016', type: 'wallet.simulated_charged_points', agent: 'write_agent', stage: 'draft', task: 'task-draft-1', time: '08:08:02', points: 42, message: '模拟消耗增加' },
  { id: 'evt-017', type: 'task.completed', agent: 'write_agent', stage: 'draft', task: 'task-draft-1', time: '08:08:10', units: [2, 2], message: '分节初稿完成' },
  { id: 'evt-018', type: 'workflow.handoff', agent: 'write_agent', stage: 'review_pack', task: 'task-draft-1', time: '08:09:00', nextAgentId: 'plan_agent', message: '交接给总编辑整理送审稿' },
  { id: 'evt-019', type: 'artifact.committed', agent: 'plan_agent', stage: 'review_pack', task: 'task-review-pack', time: '08:10:00', artifactId: 'artifact-review-pack', message: '送审整理完成' },
  { id: 'evt-020', type: 'workflow.handoff', agent: 'plan_agent', stage: 'review', task: 'task-review-pack', time: '08:10:10', nextAgentId: 'review_agent', message: '交接给独立审稿Agent' },
  { id: 'evt-021', type: 'agent.started', agent: 'review_agent', stage: 'review', task: 'task-review', time: '08:11:00', units: [1, 4], message: '独立审稿开始' },
  { id: 'evt-022', type: 'issue.found', agent: 'review_agent', stage: 'review', task: 'task-review', time: '08:12:30', issues: 1, message: '发现一个论证边界问题' },
  { id: 'evt-023', type: 'artifact.committed', agent: 'review_agent', stage: 'review', task: 'task-review', time: '08:14:00', artifactId: 'artifact-review', units: [4, 4], message: '审稿报告写入成功' },
  { id: 'evt-024', type: 'task.completed', agent: 'review_agent', stage: 'review', task: 'task-review', time: '08:14:10', message: '审稿完成' },
  { id: 'evt-025', type: 'task.completed', agent: 'plan_agent', stage: 'adoption', task: 'task-adoption', time: '08:15:00', message: '采纳判断演示完成' },
  { id: 'evt-026', type: 'task.completed', agent: 'write_agent', stage: 'revision', task: 'task-revision', time: '08:16:00', message: '二次修订演示完成' },
  { id: 'evt-027', type: 'task.completed', agent: 'plan_agent', stage: 'editorial', task: 'task-editorial', time: '08:17:00', message: '三修审校演示完成' },
  { id: 'evt-028', type: 'task.completed', agent: 'plan_agent', stage: 'finalize', task: 'task-finalize', time: '08:18:00', message: '章节定稿演示完成' },
];

const STALE_EVENTS: readonly DemoEventRow[] = [
  { id: 'evt-029-s', type: 'artifact.stale', agent: 'source_agent', stage: 'source', task: 'task-source-refresh', time: '08:20:00', artifactId: 'artifact-draft-1', sourceId: 'source-policy', issues: 1, message: '依赖来源 source-policy 重新导入，初稿与审稿报告已过期' },
  { id: 'evt-030-s', type: 'simulation.retry_requested', agent: 'write_agent', stage: 'draft', task: 'task-retry-draft-1', time: '08:20:20', artifactId: 'artifact-draft-1', message: '已创建模拟重试事件，等待 Task 008 调度器接管' },
];

function demoEvent(row: DemoEventRow): AgentEvent {
  const payload: JsonObject = row.nextAgentId !== undefined ? { nextAgentId: row.nextAgentId } : {};
  return {
    eventId: row.id,
    projectId: DEMO_PROJECT_ID,
    taskId: row.task,
    agentId: row.agent,
    eventType: row.type,
    stage: row.stage,
    chapterId: CHAPTER_ID,
    ...(row.artifactId !== undefined ? { artifactId: row.artifactId } : {}),
    ...(row.sourceId !== undefined ? { sourceId: row.sourceId } : {}),
    message: row.message,
    ...(row.units !== undefined ? { completedUnits: row.units[0], totalUnits: row.units[1] } : {}),
    ...(row.issues !== undefined ? { issueDelta: row.issues } : {}),
    ...(row.points !== undefined ? { chargedPointsDelta: row.points } : {}),
    occurredAt: at(row.time),
    payload,
  };
}

export function demoEvents(scenario: DemoScenario): AgentEvent[] {
  const rows =
    scenario === 'gate_failed'
      ? [...OPENING_EVENTS, ...GATE_FAILED_EVENTS]
      : scenario === 'stale'
        ? [...OPENING_EVENTS, ...COMPLETED_RUN_EVENTS, ...STALE_EVENTS]
        : [...OPENING_EVENTS, ...COMPLETED_RUN_EVENTS];
  return rows.map(demoEvent);
}

/* Scheduled tasks ---------------------------------------------------------- */

interface DemoTaskFields {
  taskId: string;
  status: ScheduledTask['status'];
  stage: WorkflowStage;
  agentRole: AgentRole;
  created: string;
  sectionId?: string;
  retryOfTaskId?: string;
  outputContract?: JsonObject;
  unitStatus: ScheduledTask['units'][number]['status'];
  unitArtifactVersionId?: string;
  completed?: string;
}

function demoTask(fields: DemoTaskFields): ScheduledTask {
  return {
    taskId: fields.taskId,
    projectId: DEMO_PROJECT_ID,
    chapterId: CHAPTER_ID,
    ...(fields.sectionId !== undefined ? { sectionId: fields.sectionId } : {}),
    stage: fields.stage,
    agentRole: fields.agentRole,
    status: fields.status,
    idempotencyKey: `${fields.taskId}:demo`,
    ...(fields.retryOfTaskId !== undefined ? { retryOfTaskId: fields.retryOfTaskId } : {}),
    inputArtifactIds: [],
    allowedSourceIds: ['source-policy'],
    forbiddenSourceIds: [],
    outputContract: fields.outputContract ?? {},
    units: [
      {
        unitId: `${fields.taskId}:unit-1`,
        taskId: fields.taskId,
        unitType: 'section',
        unitOrder: 1,
        label: fields.sectionId ?? fields.stage,
        status: fields.unitStatus,
        ...(fields.unitArtifactVersionId !== undefined ? { artifactVersionId: fields.unitArtifactVersionId } : {}),
      },
    ],
    estimatedPoints: 20,
    chargedPoints: 0,
    createdAt: at(fields.created),
    ...(fields.completed !== undefined ? { completedAt: at(fields.completed) } : {}),
  };
}

function draftContract(taskId: string): JsonObject {
  return { requiresArtifact: true, artifactType: 'draft', relativePath: `artifacts/tasks/${taskId}.md` };
}

export function demoScheduledTasks(scenario: DemoScenario): ScheduledTask[] {
  const stale = scenario === 'stale';
  const tasks: ScheduledTask[] = [
    demoTask({ taskId: 'task-plan', status: 'completed', stage: 'chapter_plan', agentRole: 'plan_agent', created: '08:00:00', unitStatus: 'gate_passed', completed: '08:01:00' }),
    demoTask({ taskId: 'task-source', status: 'completed', stage: 'source', agentRole: 'source_agent', created: '08:01:10', unitStatus: 'gate_passed', completed: '08:03:40' }),
    demoTask({
      taskId: 'task-draft-1',
      status: stale ? 'stale' : 'completed',
      stage: 'draft',
      agentRole: 'write_agent',
      created: '08:04:00',
      sectionId: 'section-1',
      outputContract: draftContract('task-draft-1'),
      unitStatus: stale ? 'stale' : 'gate_passed',
      unitArtifactVersionId: 'artifact-draft-1-version-2',
      ...(stale ? {} : { completed: '08:08:10' }),
    }),
  ];
  if (stale) {
    tasks.push(
      demoTask({
        taskId: 'task-retry-draft-1',
        status: 'queued',
        stage: 'draft',
        agentRole: 'write_agent',
        created: '08:20:20',
        sectionId: 'section-1',
        retryOfTaskId: 'task-draft-1',
        outputContract: draftContract('task-retry-draft-1'),
        unitStatus: 'queued',
      }),
    );
  } else {
    tasks.push(
      demoTask({ taskId: 'task-local-maintenance', status: 'queued', stage: 'editorial', agentRole: 'plan_agent', created: '08:19:00', unitStatus: 'queued' }),
    );
  }
  return tasks;
}

export function demoRetryLinks(scenario: DemoScenario): TaskRetryLink[] {
  return scenario === 'stale'
    ? [{ originalTaskId: 'task-draft-1', retryTaskId: 'task-retry-draft-1', reason: 'source_changed', createdAt: at('08:20:20') }]
    : [];
}

/* Sources and fact claims -------------------------------------------------- */

export function demoSources(scenario: DemoScenario): PrivacySourceView[] {
  const source = (fields: Omit<PrivacySourceView, 'sha256' | 'parseStatus'>): PrivacySourceView => ({
    ...fields,
    sha256: `sha256-${fields.sourceId}-demo`,
    parseStatus: 'parsed',
  });
  return [
    source({
      sourceId: 'source-policy',
      title: '政策周期资料',
      managedPath: 'sources/source-policy/policy.md',
      originalPath: '/local/demo/policy.md',
      fileType: 'markdown',
      sendPolicy: scenario === 'gate_failed' ? 'deny_send' : 'local_only',
      sizeBytes: 4096,
      modifiedAt: at('07:50:00'),
      chunkCount: 8,
      updatedAt: at('08:01:00'),
    }),
    source({
      sourceId: 'source-report',
      title: '行业研究报告',
      managedPath: 'sources/source-report/report.pdf',
      originalPath: '/local/demo/report.pdf',
      fileType: 'pdf',
      sendPolicy: 'allow_send',
      sizeBytes: 8192,
      modifiedAt: at('07:45:00'),
      chunkCount: 18,
      updatedAt: at('08:00:00'),
    }),
    source({
      sourceId: 'source-private-notes',
      title: '作者私人访谈摘记',
      managedPath: 'sources/source-private-notes/notes.txt',
      originalPath: '/local/demo/notes.txt',
      fileType: 'txt',
      sendPolicy: 'deny_send',
      sizeBytes: 2048,
      modifiedAt: at('07:40:00'),
      chunkCount: 5,
      updatedAt: at('08:02:00'),
    }),
  ];
}

export function demoPolicyAudits(scenario: DemoScenario): SourcePolicyAuditEntryView[] {
  return [
    {
      auditId: 'policy-audit-001',
      sourceId: 'source-policy',
      oldPolicy: 'allow_send',
      newPolicy: scenario === 'gate_failed' ? 'deny_send' : 'local_only',
      reason: '政策资料改为受限发送，后续仅展示策略事件。',
      createdAt: at('08:02:30'),
    },
    {
      auditId: 'policy-audit-002',
      sourceId: 'source-private-notes',
      oldPolicy: 'local_only',
      newPolicy: 'deny_send',
      reason: '私人访谈摘记禁止发送。',
      createdAt: at('08:03:30'),
    },
  ];
}

export function demoFactClaims(scenario: DemoScenario): FactClaimView[] {
  const claim = (fields: Omit<FactClaimView, 'projectId' | 'chapterId'>): FactClaimView => ({
    projectId: DEMO_PROJECT_ID,
    chapterId: CHAPTER_ID,
    ...fields,
  });
  return [
    claim({
      claimId: 'claim-market-size',
      claimText: '2026年行业需求仍处于结构性增长阶段。',
      verificationStatus: scenario === 'normal' ? 'verified' : 'pending',
      allowedExpression: '限定为可观察到的结构性增长，不表达确定性预测。',
      timeBoundary: '2026',
      riskLevel: 'high',
      sourceBindings: [
        { claimId: 'claim-market-size', sourceId: 'source-report', chunkId: 'chunk-report-001', supportType: 'supports', locator: 'page:3' },
      ],
      createdAt: at('08:03:00'),
      updatedAt: at('08:04:00'),
    }),
    claim({
      claimId: 'claim-policy-cycle',
      claimText: '政策周期会改变企业扩张节奏。',
      verificationStatus: 'pending',
      timeBoundary: '2026',
      riskLevel: 'medium',
      sourceBindings: [
        { claimId: 'claim-policy-cycle', sourceId: 'source-policy', chunkId: 'chunk-policy-002', supportType: 'context', locator: 'line:18' },
      ],
      createdAt: at('08:05:00'),
      updatedAt: at('08:05:30'),
    }),
    claim({
      claimId: 'claim-outdated-number',
      claimText: '旧版资料中的市场规模数字可直接引用。',
      verificationStatus: 'disputed',
      riskLevel: 'high',
      sourceBindings: [
        { claimId: 'claim-outdated-number', sourceId: 'source-report', chunkId: 'chunk-report-009', supportType: 'contradicts', locator: 'page:12' },
      ],
      createdAt: at('08:06:00'),
      updatedAt: at('08:07:00'),
    }),
  ];
}

/* Editor document ---------------------------------------------------------- */

export const DEMO_EDITOR_ARTIFACT_ID = 'artifact-draft-1';
export const DEMO_EDITOR_TITLE = '1.1 初稿编辑';
export const DEMO_EDITOR_PREVIOUS_TEXT = ['# 1.1 产业背景', '', '产业进入快速增长阶段。', '风险边界尚未展开。'].join('\n');
export const DEMO_EDITOR_CURRENT_TEXT = [
  '# 1.1 产业背景',
  '',
  '产业进入结构性增长阶段。',
  '风险边界需要结合政策周期说明。',
  '本段保留待核查事实。',
].join('\n');
/** The rejected draft: the current text plus one line the author had not saved. */
export const DEMO_EDITOR_RECOVERY_TEXT = `${DEMO_EDITOR_CURRENT_TEXT}\n本地未提交修订。`;

export function demoEditorVersions(currentSha256: string): EditorVersionView[] {
  return [
    {
      artifactId: DEMO_EDITOR_ARTIFACT_ID,
      versionId: 'version-draft-1-v1',
      versionNo: 1,
      sha256: 'sha256-draft-1-demo-v1',
      wordCount: 420,
      createdAt: at('08:08:00'),
      createdByTaskId: 'task-draft-1',
      snapshotPath: 'versions/artifact-draft-1/0001.md',
    },
    {
      artifactId: DEMO_EDITOR_ARTIFACT_ID,
      versionId: 'version-draft-1-v2',
      versionNo: 2,
      sha256: currentSha256,
      wordCount: 468,
      createdAt: at('08:16:00'),
      createdByTaskId: 'task-revision',
      snapshotPath: 'versions/artifact-draft-1/0002.md',
    },
  ];
}

/** The annotation, linked to the base issue when the board holds it. */
export function demoEditorAnnotation(linkedIssueId: string | undefined): EditorAnnotationView {
  return {
    annotationId: 'annotation-boundary',
    projectId: DEMO_PROJECT_ID,
    artifactId: DEMO_EDITOR_ARTIFACT_ID,
    artifactVersionId: 'version-draft-1-v2',
    anchor: 'chapter-1:section-1:p3',
    message: '这里需要把政策周期作为限定条件。',
    status: 'open',
    ...(linkedIssueId !== undefined ? { linkedIssueId } : {}),
    createdAt: at('08:12:30'),
  };
}

export function demoReviewSuggestion(issueId: string | undefined): ReviewSuggestionView {
  return {
    suggestionId: 'suggestion-boundary',
    projectId: DEMO_PROJECT_ID,
    artifactId: DEMO_EDITOR_ARTIFACT_ID,
    ...(issueId !== undefined ? { issueId } : {}),
    anchor: 'chapter-1:section-1:p3',
    suggestionText: '将“快速增长”改为“结构性增长”，并补充政策周期限制。',
    status: 'proposed',
    adoptionState: 'needs_manual_edit',
    adoptionPreview: '建议采纳后仍需人工检查政策周期限定，不自动改写锁定段落。',
    createdAt: at('08:14:10'),
  };
}

export function demoLockedBlock(): LockedBlockView {
  return {
    blockId: 'locked-stable-claim',
    artifactId: DEMO_EDITOR_ARTIFACT_ID,
    blockAnchor: 'chapter-1:section-1:p5',
    textHash: 'sha256-locked-stable-claim-demo',
    status: 'requires_acknowledgement',
    riskLabel: '稳定事实段落，保存前需要人工确认',
    createdAt: at('08:15:30'),
  };
}

export function demoRecoveryDraft(wordCount: number): EditorSaveRecoveryView {
  return {
    recoveryId: 'recovery-editor-conflict-demo',
    artifactId: DEMO_EDITOR_ARTIFACT_ID,
    baseVersionNo: 1,
    currentVersionNo: 2,
    draftPath: 'recovery/editor/artifact-draft-1/recovery-editor-conflict-demo.md',
    contentSha256: 'sha256-recovery-editor-conflict-demo',
    wordCount,
    reason: 'version_conflict',
    message: '保存被版本冲突拦截，草稿已保存在本地恢复文件中。',
    failedAt: at('08:18:40'),
    canRetry: true,
  };
}

/* Billing centre ----------------------------------------------------------- */

export const DEMO_WALLET_ACCOUNT_ID = 'wallet-demo-folioxen';
export const DEMO_USER_ID = 'user-demo-local';

const WALLET = { walletAccountId: DEMO_WALLET_ACCOUNT_ID, userId: DEMO_USER_ID };

export function demoBillingAccountSummary(scenario: DemoScenario): BillingAccountSummaryView {
  const failed = scenario === 'gate_failed';
  const value = (normal: number, gateFailed = 0): number => (failed ? gateFailed : normal);
  return {
    schemaVersion: BILLING_SCHEMA_VERSION,
    generatedAt: DEMO_UPDATED_AT,
    ...WALLET,
    status: failed ? 'suspended' : 'active',
    currency: BILLING_POINTS_CURRENCY,
    availablePoints: value(406),
    heldPoints: value(60),
    ledgerBalancePoints: value(466),
    consumedPoints: value(42),
    refundedPoints: value(8),
    ledgerEntryCount: value(3),
    transactionCount: value(3),
    settlementCandidateCount: value(3, 1),
    walletHoldCount: value(3),
    activeWalletHoldCount: value(1),
    rechargeOrderCount: value(1),
    openRechargeOrderCount: value(1),
    refundRequestCount: value(1),
    pendingRefundRequestCount: value(1),
    totalCreditGrantedPoints: value(500),
    totalUsageChargedPoints: value(42),
    totalUsageReversedPoints: value(8),
    totalManualRefundPoints: 0,
    totalProviderCostFen: value(16),
    totalEstimatedCostFen: value(18, 12),
    latestBillingActivityAt: at(failed ? '08:13:00' : '08:18:00'),
    ...BILLING_CONTENT_FLAGS,
  };
}

function statementItem(
  fields: Omit<BillingStatementItemView, keyof typeof WALLET | 'updatedAt' | 'pointsDelta' | 'heldPoints' | 'relatedLedgerEntryIds' | keyof typeof BILLING_CONTENT_FLAGS> &
    Partial<Pick<BillingStatementItemView, 'pointsDelta' | 'heldPoints' | 'relatedLedgerEntryIds'>>,
): BillingStatementItemView {
  return {
    ...WALLET,
    pointsDelta: 0,
    heldPoints: 0,
    relatedLedgerEntryIds: [],
    updatedAt: fields.occurredAt,
    ...fields,
    ...BILLING_CONTENT_FLAGS,
  };
}

/** Newest first; none in `gate_failed`. */
export function demoBillingStatementItems(scenario: DemoScenario): BillingStatementItemView[] {
  if (scenario === 'gate_failed') return [];
  return [
    statementItem({
      itemId: 'refund_request:refund-demo-001',
      itemKind: 'refund_request',
      occurredAt: at('08:18:00'),
      title: '退款/冲正请求审核中',
      status: 'review_pending',
      relatedRefundRequestId: 'refund-demo-001',
      reasonCharCount: 18,
      reasonSha256: 'sha256-demo-refund-reason-001',
      taskId: 'task-draft-1',
    }),
    statementItem({
      itemId: 'ledger:ledger-demo-reversal-001',
      itemKind: 'ledger_entry',
      occurredAt: at('08:16:00'),
      title: '用量扣费冲正',
      status: 'posted',
      pointsDelta: 8,
      balanceAfterPoints: 466,
      relatedTransactionId: 'txn-demo-reversal-001',
      relatedLedgerEntryIds: ['ledger-demo-usage-001'],
      taskId: 'task-draft-1',
    }),
    statementItem({
      itemId: 'wallet_hold:hold-demo-001',
      itemKind: 'wallet_hold',
      occurredAt: at('08:10:00'),
      title: '钱包点数已冻结',
      status: 'active',
      heldPoints: 60,
      relatedWalletHoldId: 'hold-demo-001',
      taskId: 'task-draft-2',
      settlementCandidateId: 'settlement-demo-002',
    }),
    statementItem({
      itemId: 'ledger:ledger-demo-usage-001',
      itemKind: 'ledger_entry',
      occurredAt: at('08:08:02'),
      title: '正式用量扣费',
      status: 'posted',
      pointsDelta: -42,
      balanceAfterPoints: 458,
      relatedTransactionId: 'txn-demo-usage-001',
      taskId: 'task-draft-1',
      attemptId: 'attempt-demo-draft-1',
      settlementCandidateId: 'settlement-demo-001',
      providerRequestId: 'pr_demo_draft_001',
      artifactId: 'artifact-draft-1',
      providerCostFen: 16,
      estimatedCostFen: 18,
    }),
    statementItem({
      itemId: 'recharge_order:recharge-demo-001',
      itemKind: 'recharge_order',
      occurredAt: at('07:58:00'),
      title: '充值订单等待支付确认',
      status: 'payment_pending',
      relatedRechargeOrderId: 'recharge-demo-001',
      payableAmountFen: 5000,
      grantPoints: 500,
    }),
    statementItem({
      itemId: 'ledger:ledger-demo-credit-001',
      itemKind: 'ledger_entry',
      occurredAt: at('07:55:00'),
      title: '正式点数入账',
      status: 'posted',
      pointsDelta: 500,
      balanceAfterPoints: 500,
      relatedTransactionId: 'txn-demo-credit-001',
    }),
  ];
}

export function demoBillingStatementFilter(scenario: DemoScenario): 'all' | 'ledger_entries' {
  return scenario === 'stale' ? 'ledger_entries' : 'all';
}

export function demoBillingUpdatedAt(scenario: DemoScenario): string {
  return scenario === 'gate_failed' ? DEMO_UPDATED_AT : at('08:18:00');
}

export function demoBillingExportPackage(scenario: DemoScenario): BillingStatementExportPackageView | undefined {
  if (scenario === 'gate_failed') return undefined;
  return {
    generatedAt: at('08:19:00'),
    outputDirectory: 'exports/billing/statement-demo',
    manifestRelativePath: 'manifest.json',
    totalItemCount: 6,
    exportedItemCount: 6,
    packageHashSha256: 'sha256-demo-billing-export-package',
    files: [
      { fileKind: 'account_summary', format: 'json', relativePath: 'account-summary.json', recordCount: 1, byteSize: 1180, sha256: 'sha256-demo-billing-account-summary' },
      { fileKind: 'statement_items_json', format: 'json', relativePath: 'statement-items.json', recordCount: 6, byteSize: 4096, sha256: 'sha256-demo-billing-statement-json' },
      { fileKind: 'statement_items_csv', format: 'csv', relativePath: 'statement-items.csv', recordCount: 6, byteSize: 1320, sha256: 'sha256-demo-billing-statement-csv' },
    ],
  };
}

function rechargeOrder(
  fields: Omit<RechargeOrderView, keyof typeof WALLET | 'currency' | 'creditLedgerEntryIds' | 'requiresManualConfirmation' | 'canPostCredit' | 'canCancel' | 'canExpire'> &
    Partial<Pick<RechargeOrderView, 'creditLedgerEntryIds'>>,
): RechargeOrderView {
  const open = fields.status === 'created' || fields.status === 'payment_pending';
  return {
    ...WALLET,
    currency: 'CNY',
    creditLedgerEntryIds: [],
    ...fields,
    requiresManualConfirmation: fields.status === 'payment_pending',
    canPostCredit: fields.status === 'paid',
    canCancel: open,
    canExpire: open,
  };
}

function rechargeEvent(
  eventNo: number,
  rechargeOrderId: string,
  eventType: RechargeOrderEventView['eventType'],
  status: RechargeOrderEventView['status'],
  time: string,
  message: string,
): RechargeOrderEventView {
  const eventId = `recharge-event-demo-${String(eventNo).padStart(3, '0')}`;
  return { eventId, rechargeOrderId, ...WALLET, eventType, status, idempotencyKey: `sandbox:${eventId}`, occurredAt: at(time), message };
}

const RECHARGE_ORDERS: readonly RechargeOrderView[] = [
  rechargeOrder({
    rechargeOrderId: 'recharge-demo-credited-001',
    status: 'credit_posted',
    payableAmountFen: 50000,
    grantPoints: 500,
    createdAt: at('07:50:00'),
    updatedAt: at('07:54:00'),
    expiresAt: at('08:50:00'),
    paidAt: at('07:53:00'),
    paymentReferenceCharCount: 24,
    paymentReferenceSha256: 'sha256-demo-payment-reference-001',
    creditTransactionId: 'txn-demo-credit-001',
    creditLedgerEntryIds: ['ledger-demo-credit-001'],
  }),
  rechargeOrder({
    rechargeOrderId: 'recharge-demo-pending-001',
    status: 'payment_pending',
    payableAmountFen: 19900,
    grantPoints: 199,
    createdAt: at('08:05:00'),
    updatedAt: at('08:06:00'),
    expiresAt: at('09:05:00'),
  }),
  rechargeOrder({
    rechargeOrderId: 'recharge-demo-expired-001',
    status: 'expired',
    payableAmountFen: 9900,
    grantPoints: 99,
    createdAt: at('07:30:00'),
    updatedAt: at('07:45:00'),
    expiresAt: at('07:45:00'),
    expiredAt: at('07:45:00'),
  }),
];

const RECHARGE_EVENTS: readonly RechargeOrderEventView[] = [
  rechargeEvent(1, 'recharge-demo-credited-001', 'recharge_order.created', 'created', '07:50:00', '创建沙箱充值单'),
  rechargeEvent(2, 'recharge-demo-credited-001', 'recharge_order.payment_pending', 'payment_pending', '07:51:00', '充值单等待人工确认支付'),
  rechargeEvent(3, 'recharge-demo-credited-001', 'recharge_order.payment_confirmed', 'paid', '07:53:00', '运营人员已人工确认支付'),
  rechargeEvent(4, 'recharge-demo-credited-001', 'recharge_order.credit_posted', 'credit_posted', '07:54:00', '充值书枢点已入账'),
  rechargeEvent(5, 'recharge-demo-pending-001', 'recharge_order.created', 'created', '08:05:00', '创建沙箱充值单'),
  rechargeEvent(6, 'recharge-demo-pending-001', 'recharge_order.payment_pending', 'payment_pending', '08:06:00', '充值单等待人工确认支付'),
  rechargeEvent(7, 'recharge-demo-expired-001', 'recharge_order.created', 'created', '07:30:00', '创建沙箱充值单'),
  rechargeEvent(8, 'recharge-demo-expired-001', 'recharge_order.expired', 'expired', '07:45:00', '充值单超时未支付，已标记过期'),
];

function refundRequest(
  fields: Omit<RefundRequestView, keyof typeof WALLET | 'reversalLedgerEntryIds' | 'canReview' | 'canApprove' | 'canReject' | 'canPostReversal'> &
    Partial<Pick<RefundRequestView, 'reversalLedgerEntryIds'>>,
): RefundRequestView {
  const reviewable = fields.status === 'created' || fields.status === 'review_pending';
  return {
    ...WALLET,
    reversalLedgerEntryIds: [],
    ...fields,
    canReview: fields.status === 'created',
    canApprove: reviewable,
    canReject: reviewable,
    canPostReversal: fields.status === 'approved',
  };
}

function refundEvent(
  eventNo: number,
  refundRequestId: string,
  eventType: RefundRequestEventView['eventType'],
  status: RefundRequestEventView['status'],
  time: string,
  message: string,
): RefundRequestEventView {
  const eventId = `refund-event-demo-${String(eventNo).padStart(3, '0')}`;
  return { eventId, refundRequestId, ...WALLET, eventType, status, idempotencyKey: `refund-ops:${eventId}`, occurredAt: at(time), message };
}

const REFUND_REQUESTS: readonly RefundRequestView[] = [
  refundRequest({
    refundRequestId: 'refund-demo-posted-001',
    status: 'reversal_posted',
    refundKind: 'usage_charge_reversal',
    reasonCode: 'duplicate_charge',
    requestedPoints: 8,
    approvedPoints: 8,
    createdAt: at('08:15:00'),
    updatedAt: at('08:16:00'),
    submittedAt: at('08:15:10'),
    approvedAt: at('08:15:30'),
    reversalPostedAt: at('08:16:00'),
    targetTransactionId: 'txn-demo-usage-001',
    targetLedgerEntryId: 'ledger-demo-usage-001',
    reversalTransactionId: 'txn-demo-reversal-001',
    reversalLedgerEntryIds: ['ledger-demo-reversal-001'],
  }),
  refundRequest({
    refundRequestId: 'refund-demo-review-001',
    status: 'review_pending',
    refundKind: 'manual_point_refund',
    reasonCode: 'provider_failure',
    requestedPoints: 12,
    createdAt: at('08:17:00'),
    updatedAt: at('08:18:00'),
    submittedAt: at('08:18:00'),
    providerRequestId: 'pr_demo_failed_001',
  }),
  refundRequest({
    refundRequestId: 'refund-demo-rejected-001',
    status: 'rejected',
    refundKind: 'usage_charge_reversal',
    reasonCode: 'quality_gate_failure',
    requestedPoints: 3,
    createdAt: at('08:09:00'),
    updatedAt: at('08:11:00'),
    submittedAt: at('08:09:30'),
    rejectedAt: at('08:11:00'),
    targetLedgerEntryId: 'ledger-demo-usage-001',
    rejectionCode: 'insufficient_evidence',
  }),
];

const REFUND_EVENTS: readonly RefundRequestEventView[] = [
  refundEvent(1, 'refund-demo-posted-001', 'refund_request.created', 'created', '08:15:00', '创建重复扣费冲正申请'),
  refundEvent(2, 'refund-demo-posted-001', 'refund_request.review_pending', 'review_pending', '08:15:10', '申请已提交人工审核'),
  refundEvent(3, 'refund-demo-posted-001', 'refund_request.approved', 'approved', '08:15:30', '审核通过，等待冲正入账'),
  refundEvent(4, 'refund-demo-posted-001', 'refund_request.reversal_posted', 'reversal_posted', '08:16:00', '冲正流水已入账，退回8书枢点'),
  refundEvent(5, 'refund-demo-review-001', 'refund_request.created', 'created', '08:17:00', '创建平台失败点数退款申请'),
  refundEvent(6, 'refund-demo-review-001', 'refund_request.review_pending', 'review_pending', '08:18:00', '申请已提交人工审核'),
  refundEvent(7, 'refund-demo-rejected-001', 'refund_request.created', 'created', '08:09:00', '创建门禁失败冲正申请'),
  refundEvent(8, 'refund-demo-rejected-001', 'refund_request.review_pending', 'review_pending', '08:09:30', '申请已提交人工审核'),
  refundEvent(9, 'refund-demo-rejected-001', 'refund_request.rejected', 'rejected', '08:11:00', '证据不足，申请已拒绝'),
];

const REFUND_TRUST_EVIDENCE: readonly RefundTrustEvidenceView[] = [
  {
    evidenceId: 'evidence-demo-platform-failure-001',
    evidenceKind: 'platform_failure_not_charged',
    title: '平台失败未扣费',
    status: 'passed',
    ...WALLET,
    taskId: 'task-provider-failed',
    attemptId: 'attempt-demo-provider-failed',
    providerRequestId: 'pr_demo_failed_001',
    settlementCandidateId: 'settlement-demo-003',
    hasCommittedArtifact: false,
    reversalLedgerEntryIds: [],
    userChargedPoints: 0,
    reversedPoints: 0,
    hasLedgerCharge: false,
    hasLedgerReversal: false,
    billable: false,
    safeExplanation: '供应商请求失败且没有写入正式Artifact，未扣除书枢点。',
  },
  {
    evidenceId: 'evidence-demo-duplicate-charge-001',
    evidenceKind: 'duplicate_charge_reversed',
    title: '重复扣费已冲正',
    status: 'passed',
    ...WALLET,
    taskId: 'task-draft-1',
    attemptId: 'attempt-demo-draft-1',
    providerRequestId: 'pr_demo_draft_001',
    settlementCandidateId: 'settlement-demo-001',
    targetLedgerEntryId: 'ledger-demo-usage-001',
    refundRequestId: 'refund-demo-posted-001',
    hasCommittedArtifact: true,
    reversalLedgerEntryIds: ['ledger-demo-reversal-001'],
    userChargedPoints: 8,
    reversedPoints: 8,
    hasLedgerCharge: true,
    hasLedgerReversal: true,
    billable: true,
    safeExplanation: '重复扣除的8书枢点已通过冲正流水退回。',
  },
];

function taskBillingLink(
  fields: Omit<TaskBillingLinkView, 'projectId' | 'chapterId' | 'ledgerEntryIds' | 'statementItemIds' | 'canCapture' | 'canRelease'> &
    Partial<Pick<TaskBillingLinkView, 'ledgerEntryIds' | 'statementItemIds' | 'canCapture' | 'canRelease'>>,
): TaskBillingLinkView {
  return {
    projectId: DEMO_PROJECT_ID,
    chapterId: CHAPTER_ID,
    ledgerEntryIds: [],
    statementItemIds: [],
    canCapture: false,
    canRelease: false,
    ...fields,
  };
}

function taskBillingEvent(
  eventNo: number,
  walletHoldId: string,
  eventType: TaskBillingEventView['eventType'],
  status: TaskBillingEventView['status'],
  task: { taskId: string; attemptId: string },
  time: string,
  message: string,
  points: number,
): TaskBillingEventView {
  const eventId = `task-billing-event-demo-${String(eventNo).padStart(3, '0')}`;
  return {
    eventId,
    walletHoldId,
    ...WALLET,
    eventType,
    status,
    ...task,
    idempotencyKey: `task-billing:${eventId}`,
    occurredAt: at(time),
    message,
    points,
  };
}

const TASK_BILLING_LINKS: readonly TaskBillingLinkView[] = [
  taskBillingLink({
    linkId: 'task-billing:hold-demo-captured-001',
    taskId: 'task-draft-1',
    attemptId: 'attempt-demo-draft-1',
    sectionId: 'section-1',
    stage: 'draft',
    agentRole: 'write_agent',
    status: 'charged',
    walletHoldId: 'hold-demo-captured-001',
    walletHoldStatus: 'captured',
    settlementCandidateId: 'settlement-demo-001',
    providerRequestId: 'pr_demo_draft_001',
    artifactId: 'artifact-draft-1',
    estimatedPoints: 60,
    authorizedPoints: 60,
    capturedPoints: 42,
    inputTokens: 4200,
    cacheCreateTokens: 0,
    cachedInputTokens: 600,
    outputTokens: 2100,
    providerCostFen: 16,
    estimatedCostFen: 18,
    hasCommittedArtifact: true,
    billable: true,
    ledgerEntryIds: ['ledger-demo-usage-001'],
    statementItemIds: ['ledger:ledger-demo-usage-001'],
    safeExplanation: '初稿已写入正式Artifact，按实际用量扣费42书枢点，其余预授权已释放。',
  }),
  taskBillingLink({
    linkId: 'task-billing:hold-demo-active-001',
    taskId: 'task-draft-2',
    attemptId: 'attempt-demo-draft-2',
    sectionId: 'section-2',
    stage: 'draft',
    agentRole: 'write_agent',
    status: 'preauthorized',
    walletHoldId: 'hold-demo-active-001',
    walletHoldStatus: 'active',
    settlementCandidateId: 'settlement-demo-002',
    estimatedPoints: 60,
    authorizedPoints: 60,
    capturedPoints: 0,
    canCapture: true,
    canRelease: true,
    safeExplanation: '任务执行前已冻结60书枢点，产物提交后按实际用量结算。',
  }),
  taskBillingLink({
    linkId: 'task-billing:hold-demo-released-001',
    taskId: 'task-provider-failed',
    attemptId: 'attempt-demo-provider-failed',
    sectionId: 'section-3',
    stage: 'source',
    agentRole: 'source_agent',
    status: 'released',
    walletHoldId: 'hold-demo-released-001',
    walletHoldStatus: 'released',
    settlementCandidateId: 'settlement-demo-003',
    providerRequestId: 'pr_demo_failed_001',
    estimatedPoints: 40,
    authorizedPoints: 40,
    capturedPoints: 0,
    hasCommittedArtifact: false,
    billable: false,
    nonBillableReasonCode: 'platform_failure_without_artifact',
    safeExplanation: '供应商失败且没有正式产物，预授权已全额释放，不扣费。',
  }),
];

const DRAFT_1 = { taskId: 'task-draft-1', attemptId: 'attempt-demo-draft-1' };
const DRAFT_2 = { taskId: 'task-draft-2', attemptId: 'attempt-demo-draft-2' };
const PROVIDER_FAILED = { taskId: 'task-provider-failed', attemptId: 'attempt-demo-provider-failed' };

const TASK_BILLING_EVENTS: readonly TaskBillingEventView[] = [
  taskBillingEvent(1, 'hold-demo-captured-001', 'wallet_hold.created', 'created', DRAFT_1, '08:04:05', '为分节初稿任务创建预授权', 60),
  taskBillingEvent(2, 'hold-demo-captured-001', 'wallet_hold.activated', 'active', DRAFT_1, '08:04:10', '任务执行前已冻结预授权书枢点', 60),
  taskBillingEvent(3, 'hold-demo-captured-001', 'wallet_hold.captured', 'captured', DRAFT_1, '08:08:02', '初稿写入后按实际用量扣费', 42),
  taskBillingEvent(4, 'hold-demo-active-001', 'wallet_hold.created', 'created', DRAFT_2, '08:09:50', '为分节初稿任务创建预授权', 60),
  taskBillingEvent(5, 'hold-demo-active-001', 'wallet_hold.activated', 'active', DRAFT_2, '08:10:00', '任务执行前已冻结预授权书枢点', 60),
  taskBillingEvent(6, 'hold-demo-released-001', 'wallet_hold.created', 'created', PROVIDER_FAILED, '08:05:00', '为来源整理任务创建预授权', 40),
  taskBillingEvent(7, 'hold-demo-released-001', 'wallet_hold.activated', 'active', PROVIDER_FAILED, '08:05:05', '任务执行前已冻结预授权书枢点', 40),
  taskBillingEvent(8, 'hold-demo-released-001', 'wallet_hold.released', 'released', PROVIDER_FAILED, '08:06:30', '供应商失败未产生产物，预授权已释放', 40),
];

/** A deep copy of plain data: arrays and plain objects are copied, other values kept. */
function copyPlain<T>(value: T): T {
  if (Array.isArray(value)) return value.map((item: unknown) => copyPlain(item)) as T;
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, copyPlain(item)])) as T;
  }
  return value;
}

export interface DemoBillingLists {
  rechargeOrders: RechargeOrderView[];
  rechargeEvents: RechargeOrderEventView[];
  refundRequests: RefundRequestView[];
  refundEvents: RefundRequestEventView[];
  trustEvidence: RefundTrustEvidenceView[];
  taskBillingLinks: TaskBillingLinkView[];
  taskBillingEvents: TaskBillingEventView[];
}

/** The sub-workspace lists; `stale` keeps a shorter history and `gate_failed` none. */
export function demoBillingLists(scenario: DemoScenario): DemoBillingLists {
  if (scenario === 'gate_failed') {
    return {
      rechargeOrders: [],
      rechargeEvents: [],
      refundRequests: [],
      refundEvents: [],
      trustEvidence: [],
      taskBillingLinks: [],
      taskBillingEvents: [],
    };
  }
  const stale = scenario === 'stale';
  // Copies, so no two views share a record of these module-level lists.
  const keep = <T>(values: readonly T[], count: number): T[] => copyPlain(stale ? values.slice(0, count) : [...values]);
  return {
    rechargeOrders: keep(RECHARGE_ORDERS, 2),
    rechargeEvents: keep(RECHARGE_EVENTS, 6),
    refundRequests: keep(REFUND_REQUESTS, 2),
    refundEvents: keep(REFUND_EVENTS, 6),
    trustEvidence: copyPlain([...REFUND_TRUST_EVIDENCE]),
    taskBillingLinks: keep(TASK_BILLING_LINKS, 2),
    taskBillingEvents: keep(TASK_BILLING_EVENTS, 5),
  };
}

/* Gateway and release inputs ----------------------------------------------- */

const RELEASE_COMMIT = '5d1e7a9b3c0f482e6a1b9d7c4e2f0a8b6c3d5e71';

export function demoGatewayProbeInput(scenario: DemoScenario): GatewayProbeInput {
  const failed = scenario === 'gate_failed';
  return {
    gatewayUrl: 'http://127.0.0.1:8787',
    authConfigured: true,
    health: { ok: true, httpStatus: 200, latencyMs: 18, providerConfigured: true, message: 'Gateway进程健康。' },
    readiness: { ok: true, httpStatus: 200, latencyMs: 24, ready: true, message: 'Gateway生产控制已就绪。' },
    metrics: {
      ok: true,
      httpStatus: 200,
      latencyMs: 31,
      message: 'Gateway指标已读取。',
      snapshot: {
        requestCount: 12,
        completedCount: 10,
        failedCount: 1,
        replayedCount: 1,
        rateLimitedCount: failed ? 2 : 0,
        unauthenticatedCount: 0,
        inputTokens: 4200,
        cachedInputTokens: 600,
        outputTokens: 2100,
        providerCostFen: 128,
        estimatedCostFen: 136,
        latencyP95Ms: 780,
        errorRate: 0.08,
      },
      alerts: failed
        ? [
            {
              alertId: 'provider-gateway-rate-limited',
              severity: 'warning',
              metric: 'rate_limited_count',
              summary: 'Provider网关限流次数超过阈值',
              recommendedAction: '检查客户端重试策略和租户配额配置。',
              triggeredAt: DEMO_UPDATED_AT,
            },
          ]
        : [],
    },
    latestProviderRequestId: 'pr_demo_gateway_001',
    checkedAt: DEMO_UPDATED_AT,
  };
}

interface DemoReleaseGate {
  gateId: string;
  command: string;
  summary: string;
}

/** The ten release gates in order; the eighth is the one required for production only. */
const DEMO_RELEASE_GATES: readonly DemoReleaseGate[] = [
  { gateId: 'frontend_lint', command: 'npm run lint && npm run verify:contracts', summary: 'Web front end lint and contract-source verification.' },
  { gateId: 'frontend_typecheck', command: 'npm run typecheck', summary: 'Web front end type check.' },
  { gateId: 'frontend_test', command: 'npm test', summary: 'Web front end tests.' },
  { gateId: 'frontend_build', command: 'npm run build', summary: 'Workspace production build.' },
  { gateId: 'native_format', command: 'clang-format --dry-run --Werror', summary: 'Native formatting check.' },
  { gateId: 'native_lint', command: 'clang-tidy --warnings-as-errors=*', summary: 'Native lint with warnings treated as errors.' },
  { gateId: 'native_test', command: 'ctest --test-dir build/release --output-on-failure', summary: 'Native tests.' },
  { gateId: 'provider_production_check', command: 'npm run release:provider-check', summary: 'Provider gateway production readiness metadata gate.' },
  { gateId: 'desktop_release_candidate', command: 'npm run release:candidate', summary: 'Desktop release candidate manifest generation.' },
  { gateId: 'desktop_qa_smoke', command: 'npm run release:qa-smoke', summary: 'Desktop release candidate static QA smoke.' },
];

/** The release-readiness report as release tooling would write it; blocked locally in `gate_failed`. */
export function demoReleaseReadinessReport(scenario: DemoScenario): JsonObject {
  const failed = scenario === 'gate_failed';
  const firstGate = DEMO_RELEASE_GATES[0];
  return {
    generatedAt: DEMO_UPDATED_AT,
    status: failed ? 'local_blocked' : 'local_ready_production_blocked',
    localReady: !failed,
    localReleaseCandidateReady: true,
    productionLaunchAllowed: false,
    git: { commit: RELEASE_COMMIT, clean: !failed, dirtyFileCount: failed ? 2 : 0 },
    gates: DEMO_RELEASE_GATES.map((gate, index) => {
      const productionOnly = index === 7;
      return {
        gateId: gate.gateId,
        command: gate.command,
        status: failed && index === 0 ? 'failed' : 'passed',
        durationMs: 1200,
        requiredForLocalReady: !productionOnly,
        requiredForProductionReady: productionOnly,
        summary: gate.summary,
      };
    }),
    desktopReleaseCandidate: {
      path: 'runtime/releases/desktop-release-candidate.json',
      sha256: 'demo-release-manifest-sha256',
      artifacts: [
        { kind: 'frontend_dist', path: 'apps/desktop/dist', required: true, exists: true, fileCount: 4, bytes: 1220140, sha256: 'demo-frontend-sha256' },
        { kind: 'native_binary', path: 'build/release/apps/desktop/host/folioxen-studio', required: false, exists: true, fileCount: 1, bytes: 14200628, sha256: 'demo-native-sha256' },
      ],
    },
    providerProduction: { productionLaunchAllowed: false },
    security: { passed: true },
    blockers: {
      local: failed
        ? [
            {
              scope: 'local_gate',
              checkId: firstGate.gateId,
              severity: 'critical',
              summary: `Release gate ${firstGate.gateId} did not pass: ${firstGate.command}`,
              requiredFor: 'local',
            },
          ]
        : [],
      production: [
        { scope: 'provider_gateway', checkId: 'provider-configured', severity: 'critical', summary: '服务端供应商环境未在当前Shell配置。', requiredFor: 'production' },
        { scope: 'desktop_distribution', checkId: 'desktop_signing_not_configured', severity: 'warning', summary: 'Desktop code signing is not configured.', requiredFor: 'production' },
      ],
    },
    externalPrerequisites: [
      { prerequisiteId: 'provider_runtime_secrets', status: 'missing', summary: '真实供应商URL和API Key只允许配置在服务端Gateway运行环境。' },
      { prerequisiteId: 'desktop_signing_notarization', status: 'not_configured', summary: '签名、公证和自动更新不属于当前本地发布候选范围。' },
    ],
    privacy: { providerCredentialInDesktop: false, includesFullManuscript: false, includesFullSources: false },
    billing: { formalWalletLedgerCreated: false, paymentOrRechargeAdded: false },
  };
}

const HANDOFF_BLOCKERS = [
  { scope: 'production', checkId: 'provider_runtime_secrets', severity: 'critical', summary: 'Server-side provider runtime secrets are configured.' },
  { scope: 'production', checkId: 'gateway_client_auth', severity: 'critical', summary: 'Desktop-to-gateway client authentication is configured.' },
  { scope: 'desktop_distribution', checkId: 'desktop_signing_configured', severity: 'warning', summary: 'Desktop code signing is configured.' },
] as const;

/** The launch hand-off report; ready in every scenario but `gate_failed`. */
export function demoLaunchHandoffReport(scenario: DemoScenario): JsonObject {
  const ready = scenario !== 'gate_failed';
  return {
    generatedAt: DEMO_UPDATED_AT,
    status: ready ? 'handoff_ready_production_blocked' : 'handoff_blocked',
    handoffReady: ready,
    localGo: ready,
    localReady: ready,
    productionGo: false,
    productionLaunchAllowed: false,
    decision: ready
      ? {
          recommendation: 'HANDOFF_READY',
          summary: 'Local release candidate is ready; production launch remains blocked by explicit external prerequisites.',
        }
      : { recommendation: 'NO_HANDOFF', summary: 'Production handoff is blocked because local release inputs are unsafe.' },
    inputCommitConsistency: { consistent: ready, expectedCommit: RELEASE_COMMIT },
    markdownPath: 'runtime/releases/launch-handoff.md',
    requiredInputs: [
      { reportId: 'go_no_go', path: 'runtime/releases/go-no-go.json', exists: true, sha256: 'demo-go-no-go-sha256' },
      { reportId: 'release_readiness', path: 'runtime/releases/release-readiness.json', exists: true, sha256: 'demo-readiness-sha256' },
    ],
    productionBlockers: HANDOFF_BLOCKERS.map((blocker) => ({ ...blocker })),
    handoffItems: HANDOFF_BLOCKERS.map((blocker, index) => {
      const desktop = blocker.scope === 'desktop_distribution';
      return {
        itemId: `launch-${index + 1}`,
        blockerId: blocker.checkId,
        scope: blocker.scope,
        severity: blocker.severity,
        summary: blocker.summary,
        status: 'blocked',
        canProceedWithout: false,
        verification: 'Regenerate Go/No-Go and confirm the blocker is gone.',
        category: desktop ? 'desktop_distribution' : 'provider_gateway',
        owner: desktop ? 'desktop_release_operator' : 'gateway_operator',
        requiredAction: desktop
          ? 'Configure desktop distribution controls before production launch.'
          : 'Configure production provider gateway controls before production launch.',
        runbook: desktop ? 'docs/runbooks/desktop-release.md' : 'docs/runbooks/provider-gateway-production.md',
      };
    }),
    workstreams: [
      { category: 'provider_gateway', status: 'blocked', itemCount: 2, criticalCount: 2, owners: ['gateway_operator'] },
      { category: 'desktop_distribution', status: 'blocked', itemCount: 1, criticalCount: 0, owners: ['desktop_release_operator'] },
    ],
    operatorChecklist: [
      { checkId: 'local_go_no_go_report', status: ready ? 'passed' : 'blocked', summary: 'Go/No-Go report exists and localGo=true.' },
      { checkId: 'production_release_approved', status: 'blocked', summary: 'Release operator approves production launch only after productionGo=true.' },
    ],
    rollbackPlan: {
      previousGitCommit: '0b9e4d2c7a1f6e3b8d5c0a9f2e7b4d1c6a3f8e05',
      releaseArchive: 'runtime/releases/archives/folioxen-studio-demo',
      projectBackupCommand: 'create_project_backup',
      projectRestoreCommand: 'restore_project_backup',
      sourceRollbackCommand: 'git revert <release-commit>',
      targetMustBeEmptyForRestore: true,
      notes: ['Create a project backup before installing a newer desktop build.', 'Re-run open_project after rollback.'],
    },
    privacyStatus: {
      providerCredentialInHandoff: false,
      includesRequestHeaders: false,
      includesFullManuscript: false,
      includesFullSources: false,
    },
    billingStatus: { formalWalletLedgerCreated: false, paymentOrRechargeAdded: false },
    scopeBoundaries: { realProviderCallExecuted: false, walletOrPaymentAdded: false },
  };
}
