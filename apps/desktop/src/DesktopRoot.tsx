// The page's root: it owns every piece of state the workbench has (the
// command client, the open folder, the loaded view, the demo scenario, the
// notice line and a question put to the author), loads the project view
// whenever the client, the folder or a reload request changes, and hands the
// panels one action table.

import {
  buildEmptyWorkbenchView,
  buildWorkbenchView,
  type EditorWorkspaceView,
  type WorkbenchView,
} from '@folioxen/application';
import type { ArtifactRecord, DesktopScenario } from '@folioxen/contracts';
import { ConfirmDialog, NoticeBar, PanelErrorBoundary, WorkbenchApp, type ConfirmQuestion } from '@folioxen/ui';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  createDemoLocalCommandInvoker,
  detectLocalCommandInvoker,
  type LocalCommandInvoker,
} from './commandClient.ts';
import { buildDesktopActions } from './desktopActions.ts';
import {
  createProjectViewLoads,
  INITIAL_NOTICE,
  readRecentProject,
  type LoadNotices,
  type RecentProject,
} from './projectViewLoads.ts';

/** The search root of `list_projects`: the program's current folder. */
const PROJECT_SEARCH_ROOT = '.';

export function scenarioView(scenario: DesktopScenario): WorkbenchView {
  return scenario === 'empty' ? buildEmptyWorkbenchView() : buildWorkbenchView(scenario);
}

/**
 * The loaded view with a saved editor in place of its own, when both show the
 * same artifact; a save of another artifact (the view was reloaded meanwhile)
 * changes nothing.
 */
export function withSavedEditor(view: WorkbenchView | undefined, editor: EditorWorkspaceView): WorkbenchView | undefined {
  if (view?.editor === undefined || view.editor.artifactId !== editor.artifactId) return view;
  return { ...view, editor };
}

/**
 * The loaded view with each artifact row the list read back names (by id and
 * path) at its read version and hash; the rows' other fields, and the rest of
 * the view, stay as loaded. A list of another project changes nothing.
 */
export function withSavedArtifacts(
  view: WorkbenchView | undefined,
  records: readonly ArtifactRecord[],
): WorkbenchView | undefined {
  if (view === undefined) return view;
  const byId = new Map(records.map((record) => [record.artifactId, record]));
  let changed = false;
  const artifacts = view.artifacts.map((artifact) => {
    const record = byId.get(artifact.artifactId);
    if (record === undefined || record.path !== artifact.path) return artifact;
    const sha256 = record.sha256 ?? '';
    if (record.currentVersion === artifact.version && sha256 === artifact.sha256) return artifact;
    changed = true;
    return { ...artifact, version: record.currentVersion, sha256 };
  });
  return changed ? { ...view, artifacts } : view;
}

/** A question on screen and the answer its asker awaits. */
interface PendingQuestion {
  question: ConfirmQuestion;
  answer: (confirmed: boolean) => void;
}

/**
 * One question at a time: `ask` shows it and resolves with the author's
 * answer; a second question declines the first.
 */
function useQuestion() {
  const [shown, setShown] = useState<PendingQuestion | undefined>(undefined);
  const pending = useRef<PendingQuestion | undefined>(undefined);
  const answer = useCallback((confirmed: boolean) => {
    const asked = pending.current;
    pending.current = undefined;
    setShown(undefined);
    asked?.answer(confirmed);
  }, []);
  const ask = useCallback(
    (question: ConfirmQuestion) =>
      new Promise<boolean>((resolve) => {
        pending.current?.answer(false);
        const next = { question, answer: resolve };
        pending.current = next;
        setShown(next);
      }),
    [],
  );
  return { shown, ask, answer };
}

export interface DesktopRootProps {
  /** The command client; by default the host's when its bridge is present, else the demo client. */
  client?: LocalCommandInvoker;
  /** The recent-project read of that client when the page started it already; else the root starts it. */
  recentProject?: Promise<RecentProject>;
}

export function DesktopRoot({ client: givenClient, recentProject }: DesktopRootProps = {}) {
  // Chosen once: a bridge that appears later is not picked up.
  const [client] = useState<LocalCommandInvoker>(
    () => givenClient ?? detectLocalCommandInvoker() ?? createDemoLocalCommandInvoker(),
  );
  const [scenario, setScenario] = useState<DesktopScenario>('normal');
  const [notice, setNotice] = useState(INITIAL_NOTICE);
  const [projectPath, setProjectPath] = useState<string | undefined>(undefined);
  const [localView, setLocalView] = useState<WorkbenchView | undefined>(undefined);
  // Each reload request is a new object, so that the load effect runs again;
  // it carries which notices that load shows.
  const [reloadRequest, setReloadRequest] = useState<{ notices: LoadNotices }>({ notices: 'load' });

  // One loader for the root's lifetime, so a newer load always overtakes an
  // older one; the setters it calls are stable.
  const [loadProjectView] = useState(() => createProjectViewLoads({ setNotice, setLocalView }));
  const question = useQuestion();

  useEffect(() => {
    let current = true;
    void (recentProject ?? readRecentProject(client)).then((recent) => {
      if (!current) return;
      if (recent.projectPath !== undefined) setProjectPath(recent.projectPath);
      if (recent.notice !== undefined) setNotice(recent.notice);
    });
    return () => {
      current = false;
    };
  }, [client, recentProject]);

  useEffect(() => {
    void loadProjectView(client, projectPath, reloadRequest.notices);
  }, [loadProjectView, client, projectPath, reloadRequest]);

  const fallbackView = useMemo(() => scenarioView(scenario), [scenario]);
  const view = localView ?? fallbackView;

  // The actions read the view and the folder on screen through this ref, set
  // as each render is committed, so one table serves the root's lifetime and
  // the panels keep the same actions while the view changes.
  const onScreen = useRef({ view, projectPath });
  useLayoutEffect(() => {
    onScreen.current = { view, projectPath };
  }, [view, projectPath]);

  const actions = useMemo(
    () =>
      buildDesktopActions({
        commandClient: client,
        getView: () => onScreen.current.view,
        getProjectPath: () => onScreen.current.projectPath,
        setProjectPath,
        setNotice,
        setScenario,
        reloadProjectView: (notices) => setReloadRequest({ notices }),
        showSavedEditor: (editor) => setLocalView((loaded) => withSavedEditor(loaded, editor)),
        showSavedArtifacts: (records) => setLocalView((loaded) => withSavedArtifacts(loaded, records)),
        confirm: question.ask,
        searchRoot: PROJECT_SEARCH_ROOT,
      }),
    [client, question.ask],
  );

  return (
    <>
      <NoticeBar notice={notice} />
      {/* Each panel has its own boundary; this one keeps the notice line when the shell itself fails. */}
      <PanelErrorBoundary resetKey={view}>
        <WorkbenchApp view={view} actions={actions} />
      </PanelErrorBoundary>
      {question.shown === undefined ? null : (
        <ConfirmDialog question={question.shown.question} onAnswer={question.answer} />
      )}
    </>
  );
}
