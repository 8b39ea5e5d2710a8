// The project centre with its create form, the project overview and the
// project settings form.

import type {
  CreateProjectInput,
  ProjectCenterItem,
  ProjectSettingsWorkspaceView,
  UpdateProjectSettingsInput,
  WorkbenchActions,
  WorkbenchView,
} from '@folioxen/application';
import type { ProjectType } from '@folioxen/contracts';
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { EmptyState, IconButton, Metric, MetricGrid, Panel, ProgressBar, StatusPill } from '../components.tsx';
import { Icon } from '../icons.tsx';
import { PROJECT_TYPE_OPTIONS, projectTypeLabel, settingsFieldLabel } from '../labels.ts';

const TARGET_WORDS_ERROR = '目标字数必须为正整数。';
const SECTION_COUNT_ERROR = '分节数量必须为 1 到 24 的整数。';
const MAX_SECTION_COUNT = 24;

/** A whole-number field: empty means not given; anything else must parse within bounds. */
export type WholeNumberField = { given: false } | { given: true; valid: boolean; value: number };

export function readWholeNumber(text: string, minimum: number, maximum = Number.POSITIVE_INFINITY): WholeNumberField {
  const trimmed = text.trim();
  if (trimmed === '') return { given: false };
  const value = Number(trimmed);
  return { given: true, valid: Number.isInteger(value) && value >= minimum && value <= maximum, value };
}

function isInvalid(field: WholeNumberField): boolean {
  return field.given && !field.valid;
}

export interface CreateProjectForm {
  name: string;
  projectType: ProjectType;
  targetWords: string;
  timeBoundary: string;
  initialChapterTitle: string;
  initialSectionCount: string;
}

export const INITIAL_CREATE_FORM: CreateProjectForm = {
  name: '未命名本地项目',
  projectType: 'professional_book',
  targetWords: '80000',
  timeBoundary: '',
  initialChapterTitle: '第一章',
  initialSectionCount: '3',
};

/** The create input, or none while the form is not valid. */
export function buildCreateProjectInput(form: CreateProjectForm): CreateProjectInput | undefined {
  const name = form.name.trim();
  const initialChapterTitle = form.initialChapterTitle.trim();
  const targetWords = readWholeNumber(form.targetWords, 1);
  const sectionCount = readWholeNumber(form.initialSectionCount, 1, MAX_SECTION_COUNT);
  if (name === '' || initialChapterTitle === '' || isInvalid(targetWords) || isInvalid(sectionCount)) return undefined;
  const timeBoundary = form.timeBoundary.trim();
  return {
    name,
    projectType: form.projectType,
    ...(targetWords.given ? { targetWords: targetWords.value } : {}),
    ...(timeBoundary !== '' ? { timeBoundary } : {}),
    initialChapterTitle,
    ...(sectionCount.given ? { initialSectionCount: sectionCount.value } : {}),
  };
}

export interface SettingsForm {
  name: string;
  projectType: ProjectType;
  targetWords: string;
  timeBoundary: string;
}

export function buildProjectSettingsForm(settings: ProjectSettingsWorkspaceView): SettingsForm {
  return {
    name: settings.name,
    projectType: settings.projectType,
    targetWords: String(settings.targetWords ?? ''),
    timeBoundary: settings.timeBoundary ?? '',
  };
}

/** The settings input, or none while the form is not valid. */
export function buildUpdateSettingsInput(form: SettingsForm): UpdateProjectSettingsInput | undefined {
  const name = form.name.trim();
  const targetWords = readWholeNumber(form.targetWords, 1);
  if (name === '' || isInvalid(targetWords)) return undefined;
  const timeBoundary = form.timeBoundary.trim();
  return {
    name,
    projectType: form.projectType,
    ...(targetWords.given ? { targetWords: targetWords.value } : {}),
    ...(timeBoundary !== '' ? { timeBoundary } : {}),
  };
}

function Field({ label, error, children }: { label: string; error?: string | false; children: ReactNode }) {
  return (
    <label className="form-field">
      <span className="field-label">{label}</span>
      {children}
      {error ? <span className="field-error">{error}</span> : null}
    </label>
  );
}

function ProjectTypeChoice({
  name,
  value,
  onChange,
}: {
  name: string;
  value: ProjectType;
  onChange: (value: ProjectType) => void;
}) {
  return (
    <select aria-label={name} value={value} onChange={(event) => onChange(event.target.value as ProjectType)}>
      {PROJECT_TYPE_OPTIONS.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function canSubmitCreateForm(form: CreateProjectForm, actions: WorkbenchActions): boolean {
  const hasAction = actions.createProject !== undefined || actions.createTestProject !== undefined;
  return hasAction && buildCreateProjectInput(form) !== undefined;
}

/** Sends a valid form to `createProject`, or without input to `createTestProject` when that is all there is. */
export function submitCreateForm(form: CreateProjectForm, actions: WorkbenchActions): void {
  const input = buildCreateProjectInput(form);
  if (input === undefined) return;
  if (actions.createProject !== undefined) actions.createProject(input);
  else actions.createTestProject?.();
}

function CreateProjectFormView({ actions }: { actions: WorkbenchActions }) {
  const [form, setForm] = useState<CreateProjectForm>(INITIAL_CREATE_FORM);
  const canSubmit = canSubmitCreateForm(form, actions);
  const update = (field: keyof CreateProjectForm) => (value: string) => setForm({ ...form, [field]: value });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    submitCreateForm(form, actions);
  };

  return (
    <form className="create-form" aria-label="新建本地项目" onSubmit={submit}>
      <Field label="项目名称">
        <input aria-label="新建项目名称" value={form.name} onChange={(event) => update('name')(event.target.value)} />
      </Field>
      <Field label="项目类型">
        <ProjectTypeChoice name="新建项目类型" value={form.projectType} onChange={update('projectType')} />
      </Field>
      <Field label="目标字数" error={isInvalid(readWholeNumber(form.targetWords, 1)) && TARGET_WORDS_ERROR}>
        <input
          aria-label="新建目标字数"
          type="number"
          inputMode="numeric"
          min={1}
          step={1}
          value={form.targetWords}
          onChange={(event) => update('targetWords')(event.target.value)}
        />
      </Field>
      <Field label="时间边界">
        <input
          aria-label="新建时间边界"
          value={form.timeBoundary}
          onChange={(event) => update('timeBoundary')(event.target.value)}
        />
      </Field>
      <Field label="首章标题">
        <input
          aria-label="新建首章标题"
          value={form.initialChapterTitle}
          onChange={(event) => update('initialChapterTitle')(event.target.value)}
        />
      </Field>
      <Field
        label="分节数量"
        error={isInvalid(readWholeNumber(form.initialSectionCount, 1, MAX_SECTION_COUNT)) && SECTION_COUNT_ERROR}
      >
        <input
          aria-label="新建分节数量"
          type="number"
          inputMode="numeric"
          min={1}
          max={MAX_SECTION_COUNT}
          step={1}
          value={form.initialSectionCount}
          onChange={(event) => update('initialSectionCount')(event.target.value)}
        />
      </Field>
      <button type="submit" className="primary-button" disabled={!canSubmit}>
        <Icon name="folder" size={15} /> 新建本地项目
      </button>
    </form>
  );
}

function OpenProjectButton({ onPress }: { onPress: () => void }) {
  return (
    <button type="button" className="text-button" onClick={onPress}>
      <Icon name="folder" size={16} /> 打开项目
    </button>
  );
}

function ProjectCard({ project, actions }: { project: ProjectCenterItem; actions: WorkbenchActions }) {
  return (
    <article className="project-card">
      <h3>{project.name}</h3>
      <p className="path-line" title={project.localPath}>
        {project.localPath}
      </p>
      <MetricGrid>
        <Metric label="类型" value={projectTypeLabel(project.projectType)} />
        <Metric label="阶段" value={project.currentStage} />
        <Metric label="字数" value={`${project.currentWords}/${project.targetWords}`} />
        <Metric label="资料" value={project.sourceCount} />
        <Metric label="问题" value={project.openIssueCount} />
        <Metric label="过期" value={project.hasStaleArtifacts ? '存在' : '无'} />
      </MetricGrid>
      <ProgressBar value={project.overallProgress} label="总体进度" />
      <OpenProjectButton onPress={() => actions.openProject?.(project.projectId)} />
    </article>
  );
}

export function ProjectCenter({ projects, actions }: { projects: ProjectCenterItem[]; actions: WorkbenchActions }) {
  return (
    <Panel
      title="项目中心"
      action={<IconButton label="刷新项目" icon="refresh" onPress={actions.refreshProjects} />}
    >
      <CreateProjectFormView actions={actions} />
      {projects.length === 0 ? (
        <EmptyState
          title="没有项目"
          detail="可新建本地项目或打开已有本地工程。"
          // No card to open: the folder dialog asks for the project.
          action={<OpenProjectButton onPress={() => actions.openProject?.()} />}
        />
      ) : (
        <div className="project-list">
          {projects.map((project) => (
            <ProjectCard key={project.projectId} project={project} actions={actions} />
          ))}
        </div>
      )}
    </Panel>
  );
}

export function ProjectOverview({ view }: { view: WorkbenchView }) {
  const overview = view.overview;
  return (
    <Panel title="项目概览">
      <div className="heading-block">
        <div>
          <h2>{overview.name}</h2>
          <p className="muted">当前阶段：{overview.currentStage}</p>
        </div>
        <StatusPill tone={overview.staleArtifactCount > 0 ? 'blocked' : 'running'} />
      </div>
      <ProgressBar value={overview.overallProgress} label="总体进度" />
      <MetricGrid>
        <Metric label="当前字数" value={overview.currentWords} />
        <Metric label="目标字数" value={overview.targetWords} />
        <Metric label="已完成任务" value={overview.completedTasks} />
        <Metric label="运行中任务" value={overview.runningTasks} />
        <Metric label="等待任务" value={overview.waitingTasks} />
        <Metric label="问题数量" value={overview.issueCount} />
        <Metric label="stale Artifact" value={overview.staleArtifactCount} />
        <Metric label="模拟书枢点消耗" value={`${overview.simulatedChargedPoints}（模拟）`} />
      </MetricGrid>
    </Panel>
  );
}

const SETTINGS_FORM_ID = 'project-settings-form';

export function ProjectSettingsPanel({
  settings,
  actions,
}: {
  settings: ProjectSettingsWorkspaceView;
  actions: WorkbenchActions;
}) {
  const [form, setForm] = useState<SettingsForm>(() => buildProjectSettingsForm(settings));
  // Unsaved edits give way to a record that changed under them.
  useEffect(() => {
    setForm(buildProjectSettingsForm(settings));
  }, [settings.name, settings.projectId, settings.projectType, settings.targetWords, settings.timeBoundary, settings.updatedAt]);

  const input = buildUpdateSettingsInput(form);
  const canSave = input !== undefined && actions.updateProjectSettings !== undefined;
  const targetWords = readWholeNumber(form.targetWords, 1);
  const update = (field: keyof SettingsForm) => (value: string) => setForm({ ...form, [field]: value });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSave) actions.updateProjectSettings?.(input);
  };
  const hasIssues = settings.validationIssues.length > 0;
  const trimmedName = form.name.trim();
  const timeBoundary = form.timeBoundary.trim();

  return (
    <Panel
      title="项目设置"
      action={
        <button type="submit" form={SETTINGS_FORM_ID} className="small-button" disabled={!canSave}>
          <Icon name="settings" size={14} /> 保存设置
        </button>
      }
    >
      <div className="heading-block settings-heading">
        <div>
          <h3>{trimmedName === '' ? '项目名称待填写' : trimmedName}</h3>
          {settings.rootPath === '' ? (
            <p className="muted">尚未打开本地项目</p>
          ) : (
            <p className="path-line" title={settings.rootPath}>
              {settings.rootPath}
            </p>
          )}
        </div>
        {hasIssues ? <StatusPill tone="blocked" label="需修正" /> : <StatusPill tone="completed" label="本地有效" />}
      </div>
      <form id={SETTINGS_FORM_ID} className="settings-form" onSubmit={submit}>
        <Field label="项目名称">
          <input aria-label="项目名称" value={form.name} onChange={(event) => update('name')(event.target.value)} />
        </Field>
        <Field label="项目类型">
          <ProjectTypeChoice name="项目类型" value={form.projectType} onChange={update('projectType')} />
        </Field>
        <Field label="目标字数" error={isInvalid(targetWords) && TARGET_WORDS_ERROR}>
          <input
            aria-label="目标字数"
            type="number"
            inputMode="numeric"
            min={1}
            step={1}
            value={form.targetWords}
            onChange={(event) => update('targetWords')(event.target.value)}
          />
        </Field>
        <Field label="时间边界">
          <input aria-label="时间边界" value={form.timeBoundary} onChange={(event) => update('timeBoundary')(event.target.value)} />
        </Field>
      </form>
      <MetricGrid>
        <Metric label="项目类型" value={projectTypeLabel(form.projectType)} />
        <Metric label="目标字数" value={targetWords.given && targetWords.valid ? targetWords.value : '未设置'} />
        <Metric label="时间边界" value={timeBoundary === '' ? '未设置' : timeBoundary} />
        <Metric label="工作流版本" value={settings.workflowVersion} />
        <Metric label="创建时间" value={settings.createdAt} />
        <Metric label="更新时间" value={settings.updatedAt} />
        <Metric label="协作" value={settings.collaborationEnabled ? '已启用' : '未启用'} />
        <Metric label="存储" value={settings.localOnly ? '仅本地' : '非本地'} />
      </MetricGrid>
      <div className="tag-row">
        {settings.editableFields.map((field) => (
          <span key={field} className="tag">
            {settingsFieldLabel(field)}
          </span>
        ))}
      </div>
      {settings.validationIssues.map((issue, index) => (
        <div key={`${issue.field}-${index}`} className="issue-row">
          <Icon name="warning" size={16} />
          <div>
            <strong>{issue.message}</strong>
            <p className="small">{settingsFieldLabel(issue.field)}</p>
          </div>
          <StatusPill tone="blocked" label="需修正" />
        </div>
      ))}
    </Panel>
  );
}
