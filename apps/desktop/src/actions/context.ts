// The one context every area's actions work over: the command client, the
// notice line, reloads, the view and folder the page shows, and the root's
// other setters. The root builds it once per client; the view and the folder
// are read through getters, so the context stays the same while they change.

import type { ArtifactRecord, DesktopScenario } from '@folioxen/contracts';
import type { EditorWorkspaceView, WorkbenchView } from '@folioxen/application';
import type { ConfirmQuestion } from '@folioxen/ui';
import type { LocalCommandInvoker } from '../commandClient.ts';
import type { LoadNotices } from '../projectViewLoads.ts';

export interface DesktopControllerOptions {
  commandClient: LocalCommandInvoker;
  /** The view displayed now. */
  getView: () => WorkbenchView;
  /** The open project's folder now; none before one is open. */
  getProjectPath: () => string | undefined;
  /** Changes the open project's folder, which starts a load. */
  setProjectPath: (projectPath: string | undefined) => void;
  setNotice: (notice: string) => void;
  setScenario: (scenario: DesktopScenario) => void;
  /**
   * Asks for a fresh load of the project view. A reload that follows an
   * action keeps the action's notice (`action`); one asked for by itself
   * shows the load's own (`load`).
   */
  reloadProjectView?: (notices: LoadNotices) => void;
  /** Asks the author a question; true when the author goes ahead. */
  confirm: (question: ConfirmQuestion) => Promise<boolean>;
  /**
   * Shows the editor as a successful save's confirmation reads found it, in
   * place of the loaded editor; a save reloads nothing else.
   */
  showSavedEditor?: (editor: EditorWorkspaceView) => void;
  /**
   * Shows the artifact list a successful save read back: the saved rows take
   * their new version and hash; every other field and panel stays as loaded.
   */
  showSavedArtifacts?: (records: readonly ArtifactRecord[]) => void;
  /** Search root of `list_projects`. */
  searchRoot?: string;
}

export interface ActionContext {
  readonly client: LocalCommandInvoker;
  readonly setNotice: (notice: string) => void;
  /** Asks for a reload of the project view, by default one that keeps the action's notice. */
  readonly reload: (notices?: LoadNotices) => void;
  readonly view: () => WorkbenchView;
  /** The open project's folder; none before one is open. */
  readonly openProjectPath: () => string | undefined;
  readonly setProjectPath: (projectPath: string | undefined) => void;
  readonly setScenario: (scenario: DesktopScenario) => void;
  /** Asks the author a question; true when the author goes ahead. */
  readonly ask: (question: ConfirmQuestion) => Promise<boolean>;
  readonly showSavedEditor: (editor: EditorWorkspaceView) => void;
  readonly showSavedArtifacts: (records: readonly ArtifactRecord[]) => void;
  /** Search root of `list_projects`. */
  readonly searchRoot: string;
}

export function createActionContext(options: DesktopControllerOptions): ActionContext {
  return {
    client: options.commandClient,
    setNotice: options.setNotice,
    reload: (notices = 'action') => options.reloadProjectView?.(notices),
    view: options.getView,
    openProjectPath: options.getProjectPath,
    setProjectPath: options.setProjectPath,
    setScenario: options.setScenario,
    ask: options.confirm,
    showSavedEditor: (editor) => options.showSavedEditor?.(editor),
    showSavedArtifacts: (records) => options.showSavedArtifacts?.(records),
    searchRoot: options.searchRoot ?? '.',
  };
}

/**
 * The context with the view and the folder shown now held fixed: an action
 * works on what the author saw when starting it to its end, and every
 * command it sends goes to that one folder, whatever loads meanwhile.
 */
export function atStart(context: ActionContext): ActionContext {
  const view = context.view();
  const projectPath = context.openProjectPath();
  return { ...context, view: () => view, openProjectPath: () => projectPath };
}
