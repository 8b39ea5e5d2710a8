// The workflow's fixed vocabulary: stages, agent roles and the twelve workbench
// stages. The engine holds the same tables; the two must stay equal.

export const WORKFLOW_VERSION = '2026-07-10.mvp';

export const STAGES = [
  'project_plan', 'book_outline', 'chapter_plan', 'source', 'fact_check', 'draft', 'review_pack',
  'review', 'adoption', 'revision', 'editorial', 'finalize', 'assemble', 'word_delivery',
] as const;
export type WorkflowStage = (typeof STAGES)[number];

/** The order of the agent roles is the order of the agent cards. */
export const AGENT_ROLES = ['plan_agent', 'source_agent', 'write_agent', 'review_agent'] as const;
export type AgentRole = (typeof AGENT_ROLES)[number];

export const PROJECT_TYPES = [
  'professional_book', 'history_book', 'research_report', 'paper_reserved',
] as const;
export type ProjectType = (typeof PROJECT_TYPES)[number];

export const SOURCE_SEND_POLICIES = ['allow_send', 'deny_send', 'local_only'] as const;
export type SourceSendPolicy = (typeof SOURCE_SEND_POLICIES)[number];

export const CITATION_EXPORT_FORMATS = ['markdown', 'json', 'csl_json'] as const;
export type CitationExportFormat = (typeof CITATION_EXPORT_FORMATS)[number];

export interface AgentDisplay {
  readonly agentId: AgentRole;
  readonly displayName: string;
  readonly roleDescription: string;
}

export const AGENT_DISPLAY: Readonly<Record<AgentRole, AgentDisplay>> = {
  plan_agent: {
    agentId: 'plan_agent',
    displayName: '总编辑Agent',
    roleDescription: '负责项目规划、统稿、三修审校和定稿交接。',
  },
  source_agent: {
    agentId: 'source_agent',
    displayName: '资料研究Agent',
    roleDescription: '负责来源准备、事实核查和资料门禁。',
  },
  write_agent: {
    agentId: 'write_agent',
    displayName: '正文写作Agent',
    roleDescription: '负责按分节生成初稿和二次修订。',
  },
  review_agent: {
    agentId: 'review_agent',
    displayName: '独立审稿Agent',
    roleDescription: '负责输出审稿问题，不直接覆盖正文。',
  },
};

/** Ids of the twelve workbench stages, in workflow order. */
export const WORKBENCH_STAGE_IDS = [
  'project_planning', 'book_planning', 'chapter_planning', 'source_preparation', 'draft_writing',
  'review_packaging', 'independent_review', 'adoption_decision', 'second_revision',
  'editorial_review', 'chapter_finalization', 'assembly_delivery',
] as const;
export type WorkbenchStageId = (typeof WORKBENCH_STAGE_IDS)[number];

export interface WorkbenchStageDefinition {
  readonly stageId: WorkbenchStageId;
  readonly displayName: string;
  readonly workflowStage: WorkflowStage;
  readonly ownerAgent: AgentRole;
  /** The stages this one waits for: always the one before it, none for the first. */
  readonly dependencyStageIds: readonly WorkbenchStageId[];
}

// `fact_check` and `word_delivery` have no workbench stage of their own.
export const WORKBENCH_STAGE_DEFINITIONS: readonly WorkbenchStageDefinition[] = [
  stage('project_planning', '项目规划', 'project_plan', 'plan_agent', []),
  stage('book_planning', '全书规划', 'book_outline', 'plan_agent', ['project_planning']),
  stage('chapter_planning', '章节规划', 'chapter_plan', 'plan_agent', ['book_planning']),
  stage('source_preparation', '来源准备', 'source', 'source_agent', ['chapter_planning']),
  stage('draft_writing', '初稿写作', 'draft', 'write_agent', ['source_preparation']),
  stage('review_packaging', '送审整理', 'review_pack', 'plan_agent', ['draft_writing']),
  stage('independent_review', '独立审稿', 'review', 'review_agent', ['review_packaging']),
  stage('adoption_decision', '意见采纳', 'adoption', 'plan_agent', ['independent_review']),
  stage('second_revision', '二次修订', 'revision', 'write_agent', ['adoption_decision']),
  stage('editorial_review', '三修审校', 'editorial', 'plan_agent', ['second_revision']),
  stage('chapter_finalization', '章节定稿', 'finalize', 'plan_agent', ['editorial_review']),
  stage('assembly_delivery', '全书合稿与交付', 'assemble', 'plan_agent', ['chapter_finalization']),
];

function stage(
  stageId: WorkbenchStageId,
  displayName: string,
  workflowStage: WorkflowStage,
  ownerAgent: AgentRole,
  dependencyStageIds: readonly WorkbenchStageId[],
): WorkbenchStageDefinition {
  return Object.freeze({
    stageId,
    displayName,
    workflowStage,
    ownerAgent,
    dependencyStageIds: Object.freeze([...dependencyStageIds]),
  });
}
