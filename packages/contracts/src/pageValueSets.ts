// Value sets the page itself produces: statuses of its agent cards and
// workbench stages, its demo scenarios and the kinds of a diff line.

export const AGENT_CARD_STATUSES = [
  'idle', 'queued', 'running', 'waiting', 'needs_confirmation', 'blocked', 'failed', 'completed',
] as const;
export type AgentCardStatus = (typeof AGENT_CARD_STATUSES)[number];

export const WORKBENCH_STAGE_STATUSES = [
  'not_started', 'waiting_dependency', 'demo', 'queued', 'running', 'awaiting_user', 'completed',
  'blocked', 'failed', 'stale',
] as const;
export type WorkbenchStageStatus = (typeof WORKBENCH_STAGE_STATUSES)[number];

export const DESKTOP_SCENARIOS = ['normal', 'gate_failed', 'stale', 'empty'] as const;
export type DesktopScenario = (typeof DESKTOP_SCENARIOS)[number];

export const DIFF_LINE_KINDS = ['added', 'removed', 'unchanged'] as const;
export type DiffLineKind = (typeof DIFF_LINE_KINDS)[number];
