// Opening, creating and listing projects, and the open project's settings.

import type { CreateProjectInput, UpdateProjectSettingsInput, WorkbenchActions } from '@folioxen/application';
import { readText } from '@folioxen/application';
import type { ActionContext } from './context.ts';
import {
  confirmReads,
  invokeProjectCommand,
  parentFolder,
  pickProjectDirectory,
  recordRecentProject,
  runLocalCommand,
  start,
} from './steps.ts';

export const DEFAULT_PROJECT_LABEL = '本地项目';
export const TEST_PROJECT_INPUT: CreateProjectInput = {
  name: 'Folioxen 本地测试项目',
  projectType: 'professional_book',
  targetWords: 12000,
};
export const MAX_INITIAL_SECTION_COUNT = 24;

export function projectActions(context: ActionContext): WorkbenchActions {
  return {
    openProject: start(context, pickAndOpenProject),
    refreshProjects: () => {
      void runLocalCommand(context, 'list_projects', {
        searchRoot: context.searchRoot,
        successMessage: '项目列表已通过本地命令刷新。',
        onSuccess: () => context.reload('load'),
      });
    },
    createProject: start(context, (at, input: CreateProjectInput) => createLocalProject(at, input, DEFAULT_PROJECT_LABEL)),
    createTestProject: start(context, (at) => createLocalProject(at, TEST_PROJECT_INPUT, '测试项目')),
    updateProjectSettings: start(context, updateProjectSettings),
  };
}

/**
 * The author picks the folder to open every time: the card shows the project
 * open now (or the demo card, whose relative folder is no project), and the
 * picker starts beside the open one.
 */
async function pickAndOpenProject(context: ActionContext): Promise<void> {
  const openFolder = readText(context.openProjectPath());
  const picked = await pickProjectDirectory(context, openFolder === undefined ? undefined : parentFolder(openFolder));
  if (picked.failed) return;
  if (picked.folder === undefined) return context.setNotice('未选择项目目录。');
  const folder = picked.folder;
  await runLocalCommand(context, 'open_project', {
    projectPath: folder,
    successMessage: `已通过本地命令打开项目 ${folder}。`,
    onSuccess: () => {
      context.setProjectPath(folder);
      recordRecentProject(context, folder);
    },
    refreshProjectView: true,
  });
}

/** The refusal of `input` checked before any dialog opens; none when it may go out. */
function createInputRefusal({ targetWords, initialSectionCount }: CreateProjectInput): string | undefined {
  if (targetWords !== undefined && !(Number.isInteger(targetWords) && targetWords > 0)) {
    return '目标字数必须为正整数。';
  }
  if (
    initialSectionCount !== undefined &&
    !(Number.isInteger(initialSectionCount) && initialSectionCount > 0 && initialSectionCount <= MAX_INITIAL_SECTION_COUNT)
  ) {
    return '分节数量必须为 1 到 24 的整数。';
  }
  return undefined;
}

async function createLocalProject(context: ActionContext, input: CreateProjectInput, label: string): Promise<void> {
  const name = input.name.trim();
  if (name === '') return context.setNotice('项目名称不能为空。');
  const refusal = createInputRefusal(input);
  if (refusal !== undefined) return context.setNotice(refusal);
  const picked = await pickProjectDirectory(context);
  if (picked.failed) return;
  const folder = picked.folder;
  if (folder === undefined) return context.setNotice('未选择项目目录。');
  const { targetWords, initialSectionCount } = input;
  const timeBoundary = input.timeBoundary?.trim();
  const initialChapterTitle = input.initialChapterTitle?.trim();
  await runLocalCommand(context, 'create_test_project', {
    payload: {
      rootPath: folder,
      name,
      projectType: input.projectType ?? 'professional_book',
      ...(targetWords !== undefined ? { targetWords } : {}),
      ...(timeBoundary ? { timeBoundary } : {}),
      ...(initialChapterTitle ? { initialChapterTitle } : {}),
      ...(initialSectionCount !== undefined ? { initialSectionCount } : {}),
    },
    successMessage: `${label}已创建：${folder}。`,
    onSuccess: () => {
      context.setProjectPath(folder);
      context.setScenario('normal');
      recordRecentProject(context, folder);
    },
    refreshProjectView: true,
  });
}

/** Without `input`, the settings the view shows are saved again. */
async function updateProjectSettings(context: ActionContext, input?: UpdateProjectSettingsInput): Promise<void> {
  const settings = input ?? context.view().settings;
  if (settings === undefined) return context.setNotice('当前没有可保存的项目设置。');
  const name = settings.name.trim();
  if (name === '') return context.setNotice('项目名称不能为空。');
  const timeBoundary = settings.timeBoundary?.trim();
  const answer = await invokeProjectCommand(context, 'update_project_settings', {
    payload: {
      name,
      projectType: settings.projectType,
      ...(settings.targetWords != null ? { targetWords: settings.targetWords } : {}),
      ...(timeBoundary ? { timeBoundary } : {}),
    },
  });
  if (answer === undefined) return;
  await confirmReads(context, 'get_project_settings_workspace');
  context.reload();
  context.setNotice('项目设置已通过本地命令保存。');
}
