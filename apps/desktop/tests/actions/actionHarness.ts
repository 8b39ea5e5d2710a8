// Builds an action table over recording callbacks, the way the root builds
// it: the view and the folder shown are read at the moment an action asks,
// and a test changes them with `show`, as a load or an opened project does.

import type { ArtifactRecord, DesktopScenario } from '@folioxen/contracts';
import {
  buildWorkbenchView,
  type EditorWorkspaceView,
  type WorkbenchActions,
  type WorkbenchView,
} from '@folioxen/application';
import type { ConfirmQuestion } from '@folioxen/ui';
import { createActionContext, type ActionContext, type DesktopControllerOptions } from '../../src/actions/context.ts';
import type { LocalCommandInvoker } from '../../src/commandClient.ts';
import type { LoadNotices } from '../../src/projectViewLoads.ts';
import type { Handler } from '../fakeBridge.ts';

export interface Harness {
  actions: WorkbenchActions;
  notices: string[];
  scenarios: DesktopScenario[];
  projectPaths: (string | undefined)[];
  reloads: number;
  /** The notices each reload was asked to show, in order. */
  reloadNotices: LoadNotices[];
  savedEditors: EditorWorkspaceView[];
  /** Each artifact list a save read back, in order. */
  savedArtifacts: (readonly ArtifactRecord[])[];
  questions: ConfirmQuestion[];
  /** Puts `view` and `projectPath` on screen in place of the ones shown. */
  show(view: WorkbenchView, projectPath?: string): void;
}

/** Builds a table of actions from the root's options. */
export type ActionTable = (options: DesktopControllerOptions) => WorkbenchActions;

/** The table of one area's actions alone, over the context the whole table builds. */
export const area =
  (actions: (context: ActionContext) => WorkbenchActions): ActionTable =>
  (options) =>
    actions(createActionContext(options));

/**
 * A harness maker for `table`. In the harness, `confirmed` is the author's
 * answer to every question the actions ask.
 */
export function harnessFor(table: ActionTable) {
  return (client: LocalCommandInvoker, view: WorkbenchView, projectPath?: string, confirmed = true): Harness => {
    let shown = { view, projectPath };
    const state: Harness = {
      actions: {}, notices: [], scenarios: [], projectPaths: [], reloads: 0, reloadNotices: [], savedEditors: [], savedArtifacts: [], questions: [],
      show: (nextView, nextPath) => {
        shown = { view: nextView, projectPath: nextPath };
      },
    };
    state.actions = table({
      commandClient: client,
      getView: () => shown.view,
      getProjectPath: () => shown.projectPath,
      setProjectPath: (path) => state.projectPaths.push(path),
      setNotice: (notice) => state.notices.push(notice),
      setScenario: (scenario) => state.scenarios.push(scenario),
      reloadProjectView: (notices) => {
        state.reloads += 1;
        state.reloadNotices.push(notices);
      },
      showSavedEditor: (editor) => state.savedEditors.push(editor),
      showSavedArtifacts: (records) => state.savedArtifacts.push(records),
      confirm: async (question) => {
        state.questions.push(question);
        return confirmed;
      },
      searchRoot: '.',
    });
    return state;
  };
}

export const demoView = buildWorkbenchView('normal');
export const OPEN = '/books/river';

/** A loaded-looking view: the demo view with the open folder on its card. */
export function openView(): WorkbenchView {
  return { ...demoView, projects: demoView.projects.map((card) => ({ ...card, localPath: OPEN })) };
}

export const answering = (data: unknown): Handler => () => data;
export const failing = (text: string): Handler => () => {
  throw text;
};
