// The desktop page's action table: what every button of the workbench sends,
// what it says in the notice line and whether the project view is reloaded
// afterwards. Every callback returns at once and never throws; each one's own
// steps run strictly in order, and nothing stops a second click while the
// first still runs.
//
// Commands go to the open project's folder; before a project is open, to the
// folder of the displayed view's first card (the demo card's relative folder).

import type { DesktopScenario, LocalCommandName, LocalCommandPayload, SourceSendPolicy } from '@folioxen/contracts';
import {
  isRecord,
  readNumber,
  readRecord,
  readText,
  type CreateProjectInput,
  type EditorDraftSaveInput,
  type EditorWorkspaceView,
  type UpdateProjectSettingsInput,
  type WorkbenchActions,
  type WorkbenchView,
} from '@folioxen/application';
import type { ConfirmQuestion } from '@folioxen/ui';
import {
  formatLocalCommandError,
  type LocalCommandInvoker,
  type LocalCommandOptionsOf,
  type LocalCommandReply,
} from './commandClient.ts';
import { mapEditorWorkspace } from './localViewLoader.ts';
import type { LoadNotices } from './projectViewLoads.ts';

export interface DesktopControllerOptions {
  commandClient: LocalCommandInvoker;
  /** The view displayed when the table was built. */
  getView: () => WorkbenchView;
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
  /** Search root of `list_projects`. */
  searchRoot?: string;
}

export type RunCommandOptions<Command extends LocalCommandName = LocalCommandName> = LocalCommandOptionsOf<Command> & {
  successMessage: string;
  onSuccess?: (data: unknown) => void;
  refreshProjectView?: boolean;
};

export const DEFAULT_PROJECT_LABEL = '本地项目';
export const TEST_PROJECT_INPUT: CreateProjectInput = {
  name: 'Folioxen 本地测试项目',
  projectType: 'professional_book',
  targetWords: 12000,
};
export const MAX_INITIAL_SECTION_COUNT = 24;

/** Asked before the simulation writes into a loaded project. */
export const SIMULATION_QUESTION: ConfirmQuestion = {
  title: '开始模拟？',
  message:
    '模拟会向当前项目写入演示任务和事件，并用一段演示文本替换第 1.1 节的草稿；该草稿的旧版本仍保留在版本历史中。',
  confirmLabel: '开始模拟',
  cancelLabel: '取消',
};

const PATH_PENDING = '路径待刷新';
const STATUS_REFRESHED = '已刷新';
const VALUE_PENDING = '待刷新';

/** The answer of a command that succeeded; none when it failed or was never sent. */
type Answer<Command extends LocalCommandName> = { data: LocalCommandReply<Command> } | undefined;

/** A command with its payload, as a confirmation read names it. */
type CommandWithPayload = {
  [Command in LocalCommandName]: LocalCommandPayload<Command> extends undefined ? never : [Command, LocalCommandPayload<Command>];
}[LocalCommandName];

/** The commands that write a package and answer its record. */
type PackageCommand = 'create_delivery_package' | 'create_project_backup' | 'create_diagnostic_package' | 'create_citation_export';

/** The reads a task command confirms, in the order they are sent. */
const TASK_CONFIRMATION_READS = [
  'get_task_execution_workspace', 'get_task_artifact_submission_workspace',
  'get_task_attempt_audit_workspace', 'get_task_recovery_advice_workspace', 'list_agent_events',
  'get_agent_cards', 'list_artifacts', 'get_chapter_progress_workspace', 'get_stale_remediation_workspace',
] as const satisfies readonly LocalCommandName[];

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

export function buildDesktopActions(options: DesktopControllerOptions): WorkbenchActions {
  const client = options.commandClient;
  const { setNotice } = options;
  const view = () => options.getView();
  const reload = (notices: LoadNotices = 'action') => options.reloadProjectView?.(notices);
  const withMode = (message: string) => `${message}（${client.mode}）`;
  const failed = (error: unknown) => setNotice(`本地命令失败：${formatLocalCommandError(error)}`);

  /** The open project's folder, else the first card's, else none. */
  function projectPathRule(): string | undefined {
    return readText(options.getProjectPath()) ?? readText(view().projects[0]?.localPath);
  }

  async function runLocalCommand<Command extends LocalCommandName>(command: Command, run: RunCommandOptions<Command>): Promise<void> {
    const { successMessage, onSuccess, refreshProjectView, ...callOptions } = run;
    let data: unknown;
    try {
      data = await client.invoke(command, callOptions);
    } catch (error) {
      failed(error);
      return;
    }
    onSuccess?.(data);
    if (refreshProjectView === true) reload();
    setNotice(withMode(successMessage));
  }

  /** Without a folder the command goes out anyway, and the engine's refusal is shown. */
  function runProjectCommand<Command extends LocalCommandName>(
    command: Command,
    run: Omit<RunCommandOptions<Command>, 'projectPath'>,
  ): Promise<void> {
    const projectPath = projectPathRule();
    return runLocalCommand(command, projectPath === undefined ? run : { ...run, projectPath });
  }

  async function invokeProjectCommand<Command extends LocalCommandName>(
    command: Command,
    callOptions: Omit<LocalCommandOptionsOf<Command>, 'projectPath'> = {},
  ): Promise<Answer<Command>> {
    const projectPath = projectPathRule();
    if (projectPath === undefined) {
      setNotice('缺少项目路径，无法执行本地命令。');
      return undefined;
    }
    try {
      return { data: await client.invoke(command, { ...callOptions, projectPath }) };
    } catch (error) {
      failed(error);
      return undefined;
    }
  }

  /** Confirmation reads: their answers are not used, and a failure does not stop the action. */
  async function confirm(...reads: (LocalCommandName | CommandWithPayload)[]) {
    for (const read of reads) {
      if (typeof read === 'string') await invokeProjectCommand(read);
      else await invokeProjectCommand(read[0], { payload: read[1] });
    }
  }

  /**
   * The chosen folder; none when the dialog was cancelled, or when it failed
   * (`failed`), in which case its failure notice stands and the caller adds none.
   * The dialog opens in `startFolder` when one is given.
   */
  async function pickProjectDirectory(startFolder?: string): Promise<{ folder?: string; failed: boolean }> {
    try {
      const answer = await client.invokeNative(
        'folioxen_pick_project_directory',
        startFolder === undefined ? {} : { startFolder },
      );
      const folder = readText(answer);
      return folder === undefined ? { failed: false } : { folder, failed: false };
    } catch (error) {
      setNotice(`选择项目目录失败：${formatLocalCommandError(error)}`);
      return { failed: true };
    }
  }

  async function pickSourceFiles(): Promise<{ paths: string[]; failed: boolean }> {
    try {
      const answer = await client.invokeNative('folioxen_pick_source_files');
      const paths = Array.isArray(answer) ? answer.filter((path): path is string => typeof path === 'string') : [];
      return { paths, failed: false };
    } catch (error) {
      setNotice(`选择资料文件失败：${formatLocalCommandError(error)}`);
      return { paths: [], failed: true };
    }
  }

  /** Started and not awaited: its failure notice may arrive after the caller's own. */
  function recordRecentProject(folder: string): void {
    client.invokeNative('folioxen_record_recent_project', { path: folder }).catch((error: unknown) => {
      setNotice(`最近项目记录失败：${formatLocalCommandError(error)}`);
    });
  }

  async function revealProjectPath(path: string): Promise<void> {
    let resolved = path;
    if (!isAbsolutePath(path)) {
      const folder = projectPathRule();
      if (folder === undefined) {
        setNotice('缺少项目路径，无法在本地文件管理器中显示。');
        return;
      }
      resolved = joinProjectPath(folder, path);
    }
    try {
      await client.invokeNative('folioxen_reveal_path', { request: { path: resolved } });
      setNotice(`已在本地文件管理器中显示 ${resolved}。`);
    } catch (error) {
      setNotice(`显示本地路径失败：${formatLocalCommandError(error)}`);
    }
  }

  async function refreshLocalTaskExecution(): Promise<void> {
    await confirm(...TASK_CONFIRMATION_READS);
    reload();
  }

  async function openProjectFolder(folder: string): Promise<void> {
    await runLocalCommand('open_project', {
      projectPath: folder,
      successMessage: `已通过本地命令打开项目 ${folder}。`,
      onSuccess: () => {
        options.setProjectPath(folder);
        recordRecentProject(folder);
      },
      refreshProjectView: true,
    });
  }

  async function createLocalProject(input: CreateProjectInput, label = DEFAULT_PROJECT_LABEL): Promise<void> {
    const name = input.name.trim();
    if (name === '') return setNotice('项目名称不能为空。');
    const { targetWords, initialSectionCount } = input;
    if (targetWords !== undefined && !(Number.isInteger(targetWords) && targetWords > 0)) {
      return setNotice('目标字数必须为正整数。');
    }
    if (
      initialSectionCount !== undefined &&
      !(Number.isInteger(initialSectionCount) && initialSectionCount > 0 && initialSectionCount <= MAX_INITIAL_SECTION_COUNT)
    ) {
      return setNotice('分节数量必须为 1 到 24 的整数。');
    }
    const picked = await pickProjectDirectory();
    if (picked.failed) return;
    const folder = picked.folder;
    if (folder === undefined) return setNotice('未选择项目目录。');
    const timeBoundary = input.timeBoundary?.trim();
    const initialChapterTitle = input.initialChapterTitle?.trim();
    await runLocalCommand('create_test_project', {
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
        options.setProjectPath(folder);
        options.setScenario('normal');
        recordRecentProject(folder);
      },
      refreshProjectView: true,
    });
  }

  async function saveEditorDraft(input: EditorDraftSaveInput): Promise<void> {
    const { artifactId } = input;
    const saved = await invokeProjectCommand('save_editor_draft', {
      payload: {
        artifactId,
        baseVersionNo: input.baseVersionNo,
        contents: input.content,
        acknowledgedLockedBlockIds: input.acknowledgedLockedBlockIds ?? [],
      },
    });
    if (saved === undefined) return;
    const versionNo = readNumber(readRecord(saved.data)['versionNo']);
    const document = await invokeProjectCommand('get_editor_document', { payload: { artifactId } });
    const versions = await invokeProjectCommand('list_artifact_versions', { payload: { artifactId } });
    const diff =
      versionNo !== undefined && versionNo > 1
        ? await invokeProjectCommand('diff_artifact_versions', {
            payload: { artifactId, fromVersionNo: versionNo - 1, toVersionNo: versionNo },
          })
        : undefined;
    // The next save must start from the version just written, so the editor
    // takes what the reads returned; only a document of this artifact counts.
    // Read-back answers that do not fit leave the editor as it was, and say so.
    if (document !== undefined && isRecord(document.data) && document.data['artifactId'] === artifactId) {
      const shown = view().editor;
      const title = shown?.artifactId === artifactId ? shown.title : undefined;
      let editor: EditorWorkspaceView;
      try {
        editor = mapEditorWorkspace(document.data, versions?.data ?? [], diff?.data ?? [], title);
      } catch (error) {
        return failed(error);
      }
      options.showSavedEditor?.(editor);
    }
    setNotice(`已保存 ${artifactId} 并回读编辑器版本。`);
  }

  /** A command that writes a package; the notice names the package's path. */
  async function createPackage<Command extends PackageCommand>(
    command: Command,
    payload: LocalCommandPayload<Command>,
    confirmation: LocalCommandName,
    notice: (packagePath: string) => string,
  ): Promise<void> {
    const answer = await invokeProjectCommand(command, payload === undefined ? {} : { payload });
    if (answer === undefined) return;
    await confirm(confirmation);
    reload();
    setNotice(notice(readText(readRecord(answer.data)['packagePath']) ?? PATH_PENDING));
  }

  async function restoreProjectBackup(backupId: string): Promise<void> {
    const backup = view().backup?.backups.find((candidate) => candidate.backupId === backupId);
    if (backup === undefined) return setNotice(`未找到备份 ${backupId}。`);
    const picked = await pickProjectDirectory();
    if (picked.failed) return;
    if (picked.folder === undefined) return setNotice('未选择备份恢复目标目录。');
    const answer = await invokeProjectCommand('restore_project_backup', {
      payload: { packagePath: backup.packagePath, targetRoot: picked.folder },
    });
    if (answer === undefined) return;
    const restored = readText(readRecord(answer.data)['rootPath']) ?? picked.folder;
    options.setProjectPath(restored);
    recordRecentProject(restored);
    reload();
    setNotice(`备份已恢复到新目录：${restored}。`);
  }

  async function importSources(sendPolicy: SourceSendPolicy): Promise<void> {
    if (projectPathRule() === undefined) return setNotice('缺少项目路径，无法导入资料。');
    const picked = await pickSourceFiles();
    if (picked.failed) return;
    if (picked.paths.length === 0) return setNotice('未选择资料文件。');
    const answer = await invokeProjectCommand('import_sources', { payload: { paths: picked.paths, sendPolicy } });
    if (answer === undefined) return;
    await confirm('get_privacy_policy_workspace', 'get_source_coverage_workspace');
    reload();
    const result = readRecord(answer.data);
    const count = (key: string) => readNumber(result[key]) ?? 0;
    setNotice(`资料导入完成：成功 ${count('importedCount')}，失败 ${count('failedCount')}，stale ${count('staleArtifactCount')}。`);
  }

  async function updateProjectSettings(input?: UpdateProjectSettingsInput): Promise<void> {
    const settings = input ?? view().settings;
    if (settings === undefined) return setNotice('当前没有可保存的项目设置。');
    const name = settings.name.trim();
    if (name === '') return setNotice('项目名称不能为空。');
    const timeBoundary = settings.timeBoundary?.trim();
    const answer = await invokeProjectCommand('update_project_settings', {
      payload: {
        name,
        projectType: settings.projectType,
        ...(settings.targetWords != null ? { targetWords: settings.targetWords } : {}),
        ...(timeBoundary ? { timeBoundary } : {}),
      },
    });
    if (answer === undefined) return;
    await confirm('get_project_settings_workspace');
    reload();
    setNotice('项目设置已通过本地命令保存。');
  }

  async function retryStaleSection(sectionId: string): Promise<void> {
    const trimmed = sectionId.trim();
    if (trimmed === '') return setNotice('缺少分节ID，无法创建局部重跑任务。');
    const answer = await invokeProjectCommand('retry_stale_section', {
      payload: { sectionId: trimmed, reason: 'stale remediation rerun' },
    });
    if (answer === undefined) return;
    await confirm(
      'get_stale_remediation_workspace', 'get_chapter_progress_workspace', 'list_agent_events', 'get_agent_cards',
      'list_artifacts',
    );
    reload();
    const result = readRecord(answer.data);
    setNotice(`已创建分节重跑任务：${readText(result['retryTaskId']) ?? readText(result['status']) ?? trimmed}。`);
  }

  async function runLocalTaskControl(
    command: 'pause_local_task' | 'resume_local_task' | 'cancel_local_task',
    prefix: string,
    taskId: string,
  ): Promise<void> {
    const trimmed = taskId.trim();
    if (trimmed === '') return setNotice('缺少任务ID，无法执行本地任务控制。');
    const answer = await invokeProjectCommand(command, { payload: { taskId: trimmed } });
    if (answer === undefined) return;
    await refreshLocalTaskExecution();
    const result = readRecord(answer.data);
    setNotice(`${prefix}：${readText(result['taskId']) ?? trimmed}（${readText(result['status']) ?? STATUS_REFRESHED}）。`);
  }

  async function runNextLocalTask(): Promise<void> {
    const answer = await invokeProjectCommand('run_next_local_task');
    if (answer === undefined) return;
    await refreshLocalTaskExecution();
    const result = readRecord(answer.data);
    setNotice(readText(result['message']) ?? `本地执行器状态：${readText(result['status']) ?? STATUS_REFRESHED}。`);
  }

  async function recoverLocalTasks(): Promise<void> {
    const answer = await invokeProjectCommand('recover_local_tasks');
    if (answer === undefined) return;
    await refreshLocalTaskExecution();
    setNotice(`已恢复本地任务：${readNumber(readRecord(answer.data)['recoveredCount']) ?? 0} 个。`);
  }

  async function submitTaskArtifact(taskId: string, relativePath: string, artifactType: string): Promise<void> {
    const [task, path, type] = [taskId.trim(), relativePath.trim(), artifactType.trim()];
    if (task === '' || path === '' || type === '') return setNotice('缺少任务产物提交参数。');
    // The editor's text as loaded, not an unsaved draft of the editor panel.
    const contents = view().editor?.currentText ?? '';
    if (contents.trim() === '') return setNotice('当前没有可提交的编辑器内容。');
    const answer = await invokeProjectCommand('submit_task_artifact', {
      payload: { taskId: task, relativePath: path, artifactType: type, contents, completeAfterCommit: true },
    });
    if (answer === undefined) return;
    await refreshLocalTaskExecution();
    const result = readRecord(answer.data);
    const artifactId = readText(result['artifactId']);
    if (artifactId !== undefined) await confirm(['list_artifact_versions', { artifactId }]);
    const versionNo = readNumber(result['versionNo']);
    setNotice(
      `任务产物已提交：${artifactId ?? VALUE_PENDING} v${versionNo ?? VALUE_PENDING}（${readText(result['taskStatus']) ?? VALUE_PENDING}）。`,
    );
  }

  async function showArtifact(artifactId: string): Promise<void> {
    const path = readText(view().artifacts.find((artifact) => artifact.artifactId === artifactId)?.path);
    if (path !== undefined) await revealProjectPath(path);
    await runProjectCommand('list_artifact_versions', {
      payload: { artifactId },
      successMessage: `已通过本地命令读取 ${artifactId} 版本。`,
    });
  }

  /**
   * The simulation writes demo tasks and events into the project it runs on
   * and a new version of section 1.1's draft, so with a project loaded the
   * author is asked first; declining changes and sends nothing. Without one
   * it plays on the demo view as the other toolbar buttons do.
   */
  async function startSimulation(): Promise<void> {
    if (readText(options.getProjectPath()) !== undefined && !(await options.confirm(SIMULATION_QUESTION))) return;
    options.setScenario('normal');
    await runProjectCommand('simulate_agent_workflow', {
      payload: { scenario: 'normal' },
      successMessage: '正常完成演示事件已通过本地命令重放。',
      refreshProjectView: true,
    });
  }

  /**
   * A toolbar command that reloads the view. The scenario changes before the
   * command is sent, whatever its outcome.
   */
  function reloadingCommand<Command extends LocalCommandName>(
    command: Command,
    successMessage: string,
    change: { scenario?: DesktopScenario; payload?: LocalCommandPayload<Command> } = {},
  ) {
    return () => {
      if (change.scenario !== undefined) options.setScenario(change.scenario);
      const run = { successMessage, refreshProjectView: true };
      void runProjectCommand(command, change.payload === undefined ? run : { ...run, payload: change.payload });
    };
  }

  /** A read whose answer is not shown; only its notice tells that it ran. */
  function readCommand<Command extends LocalCommandName>(
    command: Command,
    successMessage: string,
    payload?: LocalCommandPayload<Command>,
  ): void {
    void runProjectCommand(command, payload === undefined ? { successMessage } : { payload, successMessage });
  }

  return {
    // The author picks the folder to open every time: the card shows the
    // project open now (or the demo card, whose relative folder is no
    // project), and the picker starts beside the open one.
    openProject: () => {
      void (async () => {
        const openFolder = readText(options.getProjectPath());
        const picked = await pickProjectDirectory(openFolder === undefined ? undefined : parentFolder(openFolder));
        if (picked.failed) return;
        if (picked.folder === undefined) return setNotice('未选择项目目录。');
        return openProjectFolder(picked.folder);
      })();
    },
    refreshProjects: () => {
      void runLocalCommand('list_projects', {
        searchRoot: options.searchRoot ?? '.',
        successMessage: '项目列表已通过本地命令刷新。',
        onSuccess: () => reload('load'),
      });
    },
    createProject: (input) => void createLocalProject(input, DEFAULT_PROJECT_LABEL),
    createTestProject: () => void createLocalProject(TEST_PROJECT_INPUT, '测试项目'),
    selectSection: (sectionId) => setNotice(`已选择分节 ${sectionId}。`),
    showAgentDetails: (agentId) => setNotice(`正在查看 ${agentId} 详情。`),
    showArtifact: (artifactId) => void showArtifact(artifactId),
    showSourceDependencies: (artifactId) =>
      readCommand('get_artifact_dependencies', `已通过本地命令读取 ${artifactId} 来源依赖。`, { artifactId }),
    showGate: () => readCommand('get_quality_gates', '已通过本地命令读取质量门禁。'),
    saveEditorDraft: (input) => void saveEditorDraft(input),
    createDeliveryPackage: () =>
      void createPackage(
        'create_delivery_package',
        { chapterIds: [], packageName: 'folioxen desktop delivery' },
        'list_delivery_packages',
        (path) => `交付包已生成：${path}。`,
      ),
    showDeliveryFile: (path) => void revealProjectPath(path),
    createProjectBackup: () =>
      void createPackage(
        'create_project_backup',
        { packageName: 'folioxen desktop backup', includeManagedSources: true },
        'list_project_backups',
        (path) => `本地备份已生成：${path}。`,
      ),
    restoreProjectBackup: (backupId) => void restoreProjectBackup(backupId),
    createDiagnosticPackage: () =>
      void createPackage('create_diagnostic_package', undefined, 'get_diagnostic_workspace', (path) => `安全诊断包已生成：${path}。`),
    showDiagnosticPackage: (packageId) => {
      const latest = view().diagnostics?.latestPackage;
      const path = latest?.packageId === packageId ? readText(latest.packagePath) : undefined;
      if (path === undefined) setNotice(`未找到诊断包 ${packageId} 的本地路径。`);
      else void revealProjectPath(path);
    },
    showFactClaim: (claimId) => readCommand('get_fact_check_board', `已通过本地命令读取事实声明 ${claimId}。`),
    showClaimSources: (claimId) =>
      readCommand('get_source_coverage_workspace', `已通过本地命令读取事实声明 ${claimId} 的来源覆盖。`),
    createCitationExport: () =>
      void createPackage(
        'create_citation_export',
        { chapterIds: [], packageName: 'folioxen citations' },
        'get_citation_workspace',
        (path) => `引用导出已生成：${path}。`,
      ),
    showCitationFile: (path) => void revealProjectPath(path),
    importSources: (sendPolicy) => void importSources(sendPolicy),
    // No command changes a policy: the button re-reads the privacy workspace.
    updateSourcePolicy: (sourceId) =>
      readCommand('get_privacy_policy_workspace', `已通过本地命令刷新资料策略 ${sourceId}。`),
    showSourcePolicyAudit: (sourceId) =>
      readCommand('get_privacy_policy_workspace', `已通过本地命令读取资料策略审计 ${sourceId}。`),
    runHealthCheck: () => readCommand('get_project_health_workspace', '已通过本地命令运行项目健康检查。'),
    showHealthCheck: (checkId) => setNotice(`正在查看健康检查 ${checkId}。`),
    refreshGatewayOperations: () => {
      reload('load');
      setNotice('已重新检查Provider Gateway连接状态。');
    },
    refreshReleaseReadiness: () => {
      reload('load');
      setNotice('已刷新发布前质量总控状态。');
    },
    refreshLaunchHandoff: () => {
      reload('load');
      setNotice('已刷新生产发布交接包。');
    },
    searchProject: (query) => readCommand('search_project', `已通过本地命令搜索：${query}。`, { query, limit: 20 }),
    openSearchResult: (resultId) => setNotice(`正在打开搜索结果 ${resultId}。`),
    showActivityItem: (activityId) =>
      readCommand('get_project_activity_workspace', `已通过本地命令读取活动 ${activityId}。`, { limit: 100 }),
    updateProjectSettings: (input) => void updateProjectSettings(input),
    showSourceCoverage: (sourceId) =>
      readCommand('get_source_coverage_workspace', `已通过本地命令读取资料覆盖 ${sourceId}。`),
    rebuildSourceIndex: () => {
      void (async () => {
        const answer = await invokeProjectCommand('rebuild_source_index');
        if (answer === undefined) return;
        await confirm('get_source_coverage_workspace');
        reload();
        setNotice(`资料索引已重建：${readNumber(readRecord(answer.data)['rebuiltSourceCount']) ?? 0} 个来源。`);
      })();
    },
    retryStaleSection: (sectionId) => void retryStaleSection(sectionId),
    runNextLocalTask: () => void runNextLocalTask(),
    recoverLocalTasks: () => void recoverLocalTasks(),
    pauseLocalTask: (taskId) => void runLocalTaskControl('pause_local_task', '已暂停本地任务', taskId),
    resumeLocalTask: (taskId) => void runLocalTaskControl('resume_local_task', '已恢复本地任务', taskId),
    cancelLocalTask: (taskId) => void runLocalTaskControl('cancel_local_task', '已取消本地任务', taskId),
    submitTaskArtifact: (taskId, relativePath, artifactType) =>
      void submitTaskArtifact(taskId, relativePath, artifactType),
    showChapterProgress: (chapterId) =>
      readCommand('get_chapter_progress_workspace', `已通过本地命令读取章节进度 ${chapterId}。`),
    startSimulation: () => void startSimulation(),
    pauseSimulation: reloadingCommand('pause_simulation', '已通过本地命令写入模拟暂停事件。'),
    resumeSimulation: reloadingCommand('resume_simulation', '已通过本地命令写入模拟恢复事件。'),
    cancelSimulation: reloadingCommand('cancel_simulation', '已通过本地命令写入模拟取消事件。', { scenario: 'gate_failed' }),
    retrySimulation: reloadingCommand('retry_simulated_task', '已通过本地命令写入模拟重试事件。', { scenario: 'stale' }),
    clearEvents: reloadingCommand('clear_demo_events', '演示事件已通过本地命令清空。', { scenario: 'empty' }),
    rebuildAgentCards: reloadingCommand('get_agent_cards', 'Agent卡片已通过本地命令重建。'),
  };
}
