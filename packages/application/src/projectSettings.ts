// The project settings panel: the project's editable settings and what is
// wrong with them. The engine supplies this record on real data; the page
// builds it for the demo scenarios and the empty view.

import type { ProjectSettingsRecord } from '@folioxen/contracts';

export const PROJECT_SETTINGS_EDITABLE_FIELDS = ['name', 'projectType', 'targetWords', 'timeBoundary'] as const;
export type ProjectSettingsEditableField = (typeof PROJECT_SETTINGS_EDITABLE_FIELDS)[number];

/** Longest time boundary accepted, in UTF-16 code units. */
export const MAX_TIME_BOUNDARY_LENGTH = 64;

export interface ProjectSettingsValidationIssue {
  field: ProjectSettingsEditableField;
  message: string;
}

export interface ProjectSettingsWorkspaceView
  extends Omit<ProjectSettingsRecord, 'targetWords' | 'timeBoundary' | 'localOnly' | 'editableFields' | 'validationIssues'> {
  targetWords?: number | null;
  timeBoundary?: string | null;
  localOnly: boolean;
  editableFields: ProjectSettingsEditableField[];
  validationIssues: ProjectSettingsValidationIssue[];
}

export type ProjectSettingsInput = Omit<
  ProjectSettingsWorkspaceView,
  'collaborationEnabled' | 'localOnly' | 'editableFields' | 'validationIssues'
>;

export function buildProjectSettingsWorkspace(input: ProjectSettingsInput): ProjectSettingsWorkspaceView {
  const name = input.name.trim();
  const timeBoundary = input.timeBoundary ?? '';
  const validationIssues: ProjectSettingsValidationIssue[] = [];
  if (name === '') validationIssues.push({ field: 'name', message: '项目名称不能为空。' });
  if (input.targetWords != null && !(input.targetWords > 0)) {
    validationIssues.push({ field: 'targetWords', message: '目标字数必须大于 0。' });
  }
  if (timeBoundary.length > MAX_TIME_BOUNDARY_LENGTH) {
    validationIssues.push({ field: 'timeBoundary', message: '时间边界不能超过 64 个字符。' });
  }
  return {
    projectId: input.projectId,
    name,
    projectType: input.projectType,
    rootPath: input.rootPath,
    workflowVersion: input.workflowVersion,
    createdAt: input.createdAt,
    updatedAt: input.updatedAt,
    ...(input.targetWords != null ? { targetWords: input.targetWords } : {}),
    ...(timeBoundary !== '' ? { timeBoundary } : {}),
    collaborationEnabled: false,
    localOnly: true,
    editableFields: [...PROJECT_SETTINGS_EDITABLE_FIELDS],
    validationIssues,
  };
}
