// What the root component does around the loader: restoring the most recent
// project at start-up, and loading the project view so that of overlapping
// loads only the newest lands. Kept apart from the component so that the
// ordering rules can be tested without rendering anything.

import type { WorkbenchView } from '@folioxen/application';
import { formatLocalCommandError, type LocalCommandInvoker } from './commandClient.ts';
import { buildLocalWorkbenchErrorView, loadLocalWorkbenchView } from './localViewLoader.ts';

export const INITIAL_NOTICE = '本地命令工作台已载入。';
export const RECENT_PROJECTS_UNAVAILABLE_NOTICE = '最近项目记录不可用，请重新选择项目目录。';

/** The root's state that a load changes. */
export interface ProjectViewTarget {
  setNotice: (notice: string) => void;
  /** None clears the loaded view, so the scenario view shows again. */
  setLocalView: (view: WorkbenchView | undefined) => void;
}

export type ProjectViewLoader = (client: LocalCommandInvoker, projectPath: string) => Promise<WorkbenchView>;

/**
 * Which notices a load shows. `load`: a load asked for by itself (start-up, a
 * refresh button) says that it reads and that it has rebuilt the workbench.
 * `action`: a load that follows an action leaves the action's outcome in the
 * notice line and speaks only when it fails.
 */
export type LoadNotices = 'load' | 'action';

/** The folder to open at start-up and the notice to show. */
export interface RecentProject {
  projectPath?: string;
  notice?: string;
}

/** The most recent project; an empty list (the demo client's answer) gives neither field. */
export async function readRecentProject(client: LocalCommandInvoker): Promise<RecentProject> {
  let answer: unknown;
  try {
    answer = await client.invokeNative('folioxen_list_recent_projects');
  } catch {
    return { notice: RECENT_PROJECTS_UNAVAILABLE_NOTICE };
  }
  const first: unknown = Array.isArray(answer) ? answer[0] : undefined;
  if (typeof first !== 'string' || first === '') return {};
  return { projectPath: first, notice: `已恢复最近项目：${first}。` };
}

/**
 * A loading function for the root: call it whenever the client, the project
 * folder or the reload counter changes. Only the newest call lands; an
 * overtaken load drops its result and sets no notice. Without a folder, or in
 * demo mode, it clears the loaded view and says nothing.
 */
export function createProjectViewLoads(
  target: ProjectViewTarget,
  load: ProjectViewLoader = loadLocalWorkbenchView,
): (client: LocalCommandInvoker, projectPath: string | undefined, notices?: LoadNotices) => Promise<void> {
  let newest = 0;
  return async (client, projectPath, notices = 'load') => {
    const ticket = ++newest;
    if (projectPath === undefined || projectPath === '' || client.mode !== 'native') {
      target.setLocalView(undefined);
      return;
    }
    // The previous view stays on screen while this one loads.
    if (notices === 'load') target.setNotice(`正在读取本地项目：${projectPath}。`);
    try {
      const view = await load(client, projectPath);
      if (ticket !== newest) return;
      target.setLocalView(view);
      if (notices === 'load') target.setNotice(`已从本地项目重建工作台：${projectPath}。`);
    } catch (error) {
      if (ticket !== newest) return;
      const text = formatLocalCommandError(error);
      target.setLocalView(buildLocalWorkbenchErrorView(projectPath, text));
      target.setNotice(`本地项目读取失败：${text}`);
    }
  };
}
