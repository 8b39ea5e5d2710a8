// Value sets of the fields that travel between the engine and the page. Every
// value is the JSON string the engine reads and writes; membership is an exact,
// case-sensitive comparison made by whoever reads the value, never here.

export const CHAPTER_STAGES = [
  'chapter_plan', 'source', 'fact_check', 'draft', 'review_pack', 'review', 'adoption', 'revision',
  'editorial', 'finalize',
] as const;
export type ChapterStage = (typeof CHAPTER_STAGES)[number];

export const TASK_STATUSES = [
  'queued', 'preparing_context', 'running', 'streaming', 'writing_artifact', 'gate_checking',
  'awaiting_user', 'blocked', 'paused', 'retrying', 'completed', 'cancelled', 'failed', 'stale',
] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

export const UNIT_STATUSES = [
  'queued', 'context_ready', 'running', 'artifact_written', 'gate_passed',
] as const;
export type UnitStatus = (typeof UNIT_STATUSES)[number];

export const TASK_SOURCE_BINDING_POLICIES = ['allowed', 'forbidden'] as const;
export type TaskSourceBindingPolicy = (typeof TASK_SOURCE_BINDING_POLICIES)[number];

export const TASK_EXECUTION_RUN_STATUSES = [
  'no_task', 'started', 'completed', 'waiting_for_artifact',
] as const;
export type TaskExecutionRunStatus = (typeof TASK_EXECUTION_RUN_STATUSES)[number];

export const WORKBENCH_EVENT_TYPES = [
  'task.created', 'task.queued', 'agent.started', 'source.read', 'artifact.generated',
  'artifact.committed', 'gate.started', 'gate.failed', 'gate.passed', 'issue.found',
  'task.awaiting_user', 'task.paused', 'task.resumed', 'task.retry_created', 'task.recovered',
  'task.stale', 'workflow.handoff', 'task.completed', 'task.failed', 'task.cancelled',
  'artifact.stale', 'wallet.simulated_charged_points', 'simulation.paused', 'simulation.resumed',
  'simulation.retry_requested', 'simulation.cleared',
] as const;
export type WorkbenchEventType = (typeof WORKBENCH_EVENT_TYPES)[number];

export const CHAPTER_PROGRESS_STATUSES = [
  'not_started', 'in_progress', 'blocked', 'stale', 'completed',
] as const;
export type ChapterProgressStatus = (typeof CHAPTER_PROGRESS_STATUSES)[number];

export const EDITOR_ANNOTATION_STATUSES = ['open', 'resolved'] as const;
export type EditorAnnotationStatus = (typeof EDITOR_ANNOTATION_STATUSES)[number];

export const REVIEW_SUGGESTION_STATUSES = ['proposed', 'adopted', 'rejected'] as const;
export type ReviewSuggestionStatus = (typeof REVIEW_SUGGESTION_STATUSES)[number];

export const EDITOR_SAVE_BLOCKERS = [
  'empty_content', 'version_conflict', 'locked_block_requires_acknowledgement', 'read_only',
] as const;
export type EditorSaveBlocker = (typeof EDITOR_SAVE_BLOCKERS)[number];

export const DELIVERY_FORMATS = [
  'markdown', 'docx', 'manifest', 'verification_report', 'zip',
] as const;
export type DeliveryFormat = (typeof DELIVERY_FORMATS)[number];

export const BACKUP_PACKAGE_STATUSES = ['created', 'restored', 'failed'] as const;
export type BackupPackageStatus = (typeof BACKUP_PACKAGE_STATUSES)[number];

export const DIAGNOSTIC_SEVERITIES = ['info', 'warning', 'error'] as const;
export type DiagnosticSeverity = (typeof DIAGNOSTIC_SEVERITIES)[number];

export const PROJECT_HEALTH_STATUSES = ['passed', 'warning', 'failed'] as const;
export type ProjectHealthStatus = (typeof PROJECT_HEALTH_STATUSES)[number];

export const PROJECT_HEALTH_CATEGORIES = [
  'project', 'sources', 'artifacts', 'privacy', 'delivery', 'backup', 'diagnostics',
] as const;
export type ProjectHealthCategory = (typeof PROJECT_HEALTH_CATEGORIES)[number];

export const PROJECT_SEARCH_RESULT_TYPES = [
  'source', 'artifact', 'fact_claim', 'event', 'chapter',
] as const;
export type ProjectSearchResultType = (typeof PROJECT_SEARCH_RESULT_TYPES)[number];

export const PROJECT_ACTIVITY_TYPES = [
  'agent_event', 'diagnostic', 'backup', 'delivery', 'citation_export', 'source_policy',
] as const;
export type ProjectActivityType = (typeof PROJECT_ACTIVITY_TYPES)[number];

export const PROJECT_ACTIVITY_SEVERITIES = ['info', 'warning', 'error'] as const;
export type ProjectActivitySeverity = (typeof PROJECT_ACTIVITY_SEVERITIES)[number];

export const SOURCE_COVERAGE_STATUSES = ['covered', 'unused', 'stale', 'parse_failed'] as const;
export type SourceCoverageStatus = (typeof SOURCE_COVERAGE_STATUSES)[number];

export const STALE_REMEDIATION_STATUSES = [
  'needs_rerun', 'retry_created', 'blocked', 'resolved',
] as const;
export type StaleRemediationStatus = (typeof STALE_REMEDIATION_STATUSES)[number];

export const FACT_CLAIM_STATUSES = ['pending', 'verified', 'disputed', 'rejected'] as const;
export type FactClaimStatus = (typeof FACT_CLAIM_STATUSES)[number];

export const FACT_RISK_LEVELS = ['low', 'medium', 'high'] as const;
export type FactRiskLevel = (typeof FACT_RISK_LEVELS)[number];

export const CLAIM_SOURCE_SUPPORT_TYPES = ['supports', 'contradicts', 'context'] as const;
export type ClaimSourceSupportType = (typeof CLAIM_SOURCE_SUPPORT_TYPES)[number];

export const QUALITY_GATE_KINDS = ['source', 'draft', 'review', 'revision', 'final'] as const;
export type QualityGateKind = (typeof QUALITY_GATE_KINDS)[number];

export const QUALITY_ISSUE_SEVERITIES = ['info', 'warning', 'major', 'critical'] as const;
export type QualityIssueSeverity = (typeof QUALITY_ISSUE_SEVERITIES)[number];

export const QUALITY_ISSUE_STATUSES = [
  'open', 'needs_user_confirmation', 'resolved', 'dismissed',
] as const;
export type QualityIssueStatus = (typeof QUALITY_ISSUE_STATUSES)[number];

export const GATEWAY_CONNECTION_STATUSES = [
  'not_configured', 'reachable', 'degraded', 'unreachable', 'unauthorized', 'rate_limited',
  'provider_failed',
] as const;
export type GatewayConnectionStatus = (typeof GATEWAY_CONNECTION_STATUSES)[number];

export const GATEWAY_ENDPOINT_CHECK_STATUSES = [
  'not_configured', 'checking', 'passed', 'warning', 'failed',
] as const;
export type GatewayEndpointCheckStatus = (typeof GATEWAY_ENDPOINT_CHECK_STATUSES)[number];

export const RELEASE_READINESS_STATUSES = [
  'missing', 'not_evaluated', 'local_blocked', 'local_ready_production_blocked',
  'production_ready',
] as const;
export type ReleaseReadinessStatus = (typeof RELEASE_READINESS_STATUSES)[number];

export const RELEASE_GATE_STATUSES = ['passed', 'failed', 'skipped'] as const;
export type ReleaseGateStatus = (typeof RELEASE_GATE_STATUSES)[number];

export const LAUNCH_HANDOFF_STATUSES = [
  'missing', 'handoff_blocked', 'handoff_ready_production_blocked', 'production_ready_handoff',
] as const;
export type LaunchHandoffStatus = (typeof LAUNCH_HANDOFF_STATUSES)[number];
