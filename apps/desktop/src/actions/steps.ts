// The steps every area's actions are made of: sending a command to the open
// project, confirmation reads, the folder and file pickers, revealing a path,
// and the notices these steps leave. Each step reports its own failure in
// the notice line and never throws.
//
// Commands go to the open project's folder; before a project is open, to the
// folder of the displayed view's first card (the demo card's relative folder).

import type { DesktopScenario, LocalCommandName, LocalCommandPayload } from '@folioxen/contracts';
import { readText } from '@folioxen/application';
import {
  formatLocalCommandError,
  type LocalCommandOptionsOf,
  type LocalCommandReply,
} from '../commandClient.ts';
import { atStart, type ActionContext } from './context.ts';

export type RunCommandOptions<Command extends LocalCommandName = LocalCommandName> = LocalCommandOptionsOf<Command> & {
  successMessage: string;
  onSuccess?: (data: unknown) => void;
  refreshProjectView?: boolean;
};

/** The answer of a command that succeeded; none when it failed or was never sent. */
export type Answer<Command extends LocalCommandName> = { data: LocalCommandReply<Command> } | undefined;

/** A command with its payload, as a confirmation read names it. */
type CommandWithPayload = {
  [Command in LocalCommandName]: LocalCommandPayload<Command> extends undefined ? never : [Command, LocalCommandPayload<Command>];
}[LocalCommandName];

/**
 * A table entry for `action`: it starts the action on the view and folder
 * shown now and returns at once, leaving the action's steps to run in order.
 */
export function start<Args extends unknown[]>(
  context: ActionContext,
  action: (context: ActionContext, ...args: Args) => Promise<void>,
): (...args: Args) => void {
  return (...args) => void action(atStart(context), ...args);
}

export function withMode(context: ActionContext, message: string): string {
  return `${message}（${context.client.mode}）`;
}

export function failed(context: ActionContext, error: unknown): void {
  context.setNotice(`本地命令失败：${formatLocalCommandError(error)}`);
}

/** The open project's folder, else the first card's, else none. */
export function projectPathRule(context: ActionContext): string | undefined {
  return readText(context.openProjectPath()) ?? readText(context.view().projects[0]?.localPath);
}

export async function runLocalCommand<Command extends LocalCommandName>(
  context: ActionContext,
  command: Command,
  run: RunCommandOptions<Command>,
): Promise<void> {
  const { successMessage, onSuccess, refreshProjectView, ...callOptions } = run;
  let data: unknown;
  try {
    data = await context.client.invoke(command, callOptions);
  } catch (error) {
    failed(context, error);
    return;
  }
  onSuccess?.(data);
  if (refreshProjectView === true) context.reload();
  context.setNotice(withMode(context, successMessage));
}

/** Without a folder the command goes out anyway, and the engine's refusal is shown. */
export function runProjectCommand<Command extends LocalCommandName>(
  context: ActionContext,
  command: Command,
  run: Omit<RunCommandOptions<Command>, 'projectPath'>,
): Promise<void> {
  const projectPath = projectPathRule(context);
  return runLocalCommand(context, command, projectPath === undefined ? run : { ...run, projectPath });
}

/** Without a folder nothing is sent, and the notice says so. */
export async function invokeProjectCommand<Command extends LocalCommandName>(
  context: ActionContext,
  command: Command,
  callOptions: Omit<LocalCommandOptionsOf<Command>, 'projectPath'> = {},
): Promise<Answer<Command>> {
  const projectPath = projectPathRule(context);
  if (projectPath === undefined) {
    context.setNotice('缺少项目路径，无法执行本地命令。');
    return undefined;
  }
  try {
    return { data: await context.client.invoke(command, { ...callOptions, projectPath }) };
  } catch (error) {
    failed(context, error);
    return undefined;
  }
}

/** Confirmation reads: their answers are not used, and a failure does not stop the action. */
export async function confirmReads(context: ActionContext, ...reads: (LocalCommandName | CommandWithPayload)[]): Promise<void> {
  for (const read of reads) {
    if (typeof read === 'string') await invokeProjectCommand(context, read);
    else await invokeProjectCommand(context, read[0], { payload: read[1] });
  }
}

/** A read whose answer is not shown; only its notice tells that it ran. */
export function readCommand<Command extends LocalCommandName>(
  context: ActionContext,
  command: Command,
  successMessage: string,
  payload?: LocalCommandPayload<Command>,
): void {
  void runProjectCommand(context, command, payload === undefined ? { successMessage } : { payload, successMessage });
}

/** What a toolbar command changes besides sending itself: the scenario, and its payload. */
export interface ToolbarChange<Command extends LocalCommandName> {
  scenario?: DesktopScenario;
  payload?: LocalCommandPayload<Command>;
}

/**
 * A toolbar command that reloads the view. The scenario changes before the
 * command is sent, whatever its outcome.
 */
export function reloadingCommand<Command extends LocalCommandName>(
  context: ActionContext,
  command: Command,
  successMessage: string,
  change: ToolbarChange<Command> = {},
): () => void {
  return () => {
    if (change.scenario !== undefined) context.setScenario(change.scenario);
    const run = { successMessage, refreshProjectView: true };
    void runProjectCommand(context, command, change.payload === undefined ? run : { ...run, payload: change.payload });
  };
}

/**
 * The chosen folder; none when the dialog was cancelled, or when it failed
 * (`failed`), in which case its failure notice stands and the caller adds none.
 * The dialog opens in `startFolder` when one is given.
 */
export async function pickProjectDirectory(
  context: ActionContext,
  startFolder?: string,
): Promise<{ folder?: string; failed: boolean }> {
  try {
    const answer = await context.client.invokeNative(
      'folioxen_pick_project_directory',
      startFolder === undefined ? {} : { startFolder },
    );
    const folder = readText(answer);
    return folder === undefined ? { failed: false } : { folder, failed: false };
  } catch (error) {
    context.setNotice(`选择项目目录失败：${formatLocalCommandError(error)}`);
    return { failed: true };
  }
}

export async function pickSourceFiles(context: ActionContext): Promise<{ paths: string[]; failed: boolean }> {
  try {
    const answer = await context.client.invokeNative('folioxen_pick_source_files');
    const paths = Array.isArray(answer) ? answer.filter((path): path is string => typeof path === 'string') : [];
    return { paths, failed: false };
  } catch (error) {
    context.setNotice(`选择资料文件失败：${formatLocalCommandError(error)}`);
    return { paths: [], failed: true };
  }
}

/** Started and not awaited: its failure notice may arrive after the caller's own. */
export function recordRecentProject(context: ActionContext, folder: string): void {
  context.client.invokeNative('folioxen_record_recent_project', { path: folder }).catch((error: unknown) => {
    context.setNotice(`最近项目记录失败：${formatLocalCommandError(error)}`);
  });
}

/** An absolute path: one that begins with "/" or with a drive letter, a colon and a separator. */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[/\\]/.test(path);
}

/**
 * The folder holding `folder` ("/books/river" -> "/books", "/river" -> "/",
 * "C:\\river" -> "C:\\"); none for a root or a bare name.
 */
export function parentFolder(folder: string): string | undefined {
  const trimmed = folder.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (cut < 0) return undefined;
  const parent = trimmed.slice(0, cut);
  return parent === '' || /^[A-Za-z]:$/.test(parent) ? trimmed.slice(0, cut + 1) : parent;
}

/** `path` joined to `folder` with exactly one "/" between them. */
export function joinProjectPath(folder: string, path: string): string {
  return `${folder.replace(/[/\\]+$/, '')}/${path.replace(/^[/\\]+/, '')}`;
}

/** Shows `path` in the file manager; a relative path is taken inside the project's folder. */
export async function revealProjectPath(context: ActionContext, path: string): Promise<void> {
  let resolved = path;
  if (!isAbsolutePath(path)) {
    const folder = projectPathRule(context);
    if (folder === undefined) {
      context.setNotice('缺少项目路径，无法在本地文件管理器中显示。');
      return;
    }
    resolved = joinProjectPath(folder, path);
  }
  try {
    await context.client.invokeNative('folioxen_reveal_path', { request: { path: resolved } });
    context.setNotice(`已在本地文件管理器中显示 ${resolved}。`);
  } catch (error) {
    context.setNotice(`显示本地路径失败：${formatLocalCommandError(error)}`);
  }
}
