// The packages a project writes (delivery, backup, diagnostics, citation
// export), restoring a backup into a new folder, and showing their files.

import type { LocalCommandName, LocalCommandPayload } from '@folioxen/contracts';
import { readRecord, readText, type WorkbenchActions } from '@folioxen/application';
import type { ActionContext } from './context.ts';
import {
  confirmReads,
  invokeProjectCommand,
  pickProjectDirectory,
  recordRecentProject,
  revealProjectPath,
  start,
} from './steps.ts';

const PATH_PENDING = '路径待刷新';

/** The commands that write a package and answer its record. */
type PackageCommand = 'create_delivery_package' | 'create_project_backup' | 'create_diagnostic_package' | 'create_citation_export';

export function packageActions(context: ActionContext): WorkbenchActions {
  const reveal = start(context, revealProjectPath);
  return {
    createDeliveryPackage: packageWriter(
      context,
      'create_delivery_package',
      { chapterIds: [], packageName: 'folioxen desktop delivery' },
      'list_delivery_packages',
      (path) => `交付包已生成：${path}。`,
    ),
    showDeliveryFile: reveal,
    createProjectBackup: packageWriter(
      context,
      'create_project_backup',
      { packageName: 'folioxen desktop backup', includeManagedSources: true },
      'list_project_backups',
      (path) => `本地备份已生成：${path}。`,
    ),
    restoreProjectBackup: start(context, restoreProjectBackup),
    createDiagnosticPackage: packageWriter(
      context,
      'create_diagnostic_package',
      undefined,
      'get_diagnostic_workspace',
      (path) => `安全诊断包已生成：${path}。`,
    ),
    showDiagnosticPackage: start(context, showDiagnosticPackage),
    createCitationExport: packageWriter(
      context,
      'create_citation_export',
      { chapterIds: [], packageName: 'folioxen citations' },
      'get_citation_workspace',
      (path) => `引用导出已生成：${path}。`,
    ),
    showCitationFile: reveal,
  };
}

/**
 * A button that writes a package with `payload`, confirms with `confirmation`
 * and reloads; the notice names the package's path.
 */
function packageWriter<Command extends PackageCommand>(
  context: ActionContext,
  command: Command,
  payload: LocalCommandPayload<Command>,
  confirmation: LocalCommandName,
  notice: (packagePath: string) => string,
): () => void {
  return start(context, async (at) => {
    const answer = await invokeProjectCommand(at, command, payload === undefined ? {} : { payload });
    if (answer === undefined) return;
    await confirmReads(at, confirmation);
    at.reload();
    at.setNotice(notice(readText(readRecord(answer.data)['packagePath']) ?? PATH_PENDING));
  });
}

async function restoreProjectBackup(context: ActionContext, backupId: string): Promise<void> {
  const backup = context.view().backup?.backups.find((candidate) => candidate.backupId === backupId);
  if (backup === undefined) return context.setNotice(`未找到备份 ${backupId}。`);
  const picked = await pickProjectDirectory(context);
  if (picked.failed) return;
  if (picked.folder === undefined) return context.setNotice('未选择备份恢复目标目录。');
  const answer = await invokeProjectCommand(context, 'restore_project_backup', {
    payload: { packagePath: backup.packagePath, targetRoot: picked.folder },
  });
  if (answer === undefined) return;
  const restored = readText(readRecord(answer.data)['rootPath']) ?? picked.folder;
  context.setProjectPath(restored);
  recordRecentProject(context, restored);
  context.reload();
  context.setNotice(`备份已恢复到新目录：${restored}。`);
}

/** Only the latest package's path is known to the view. */
async function showDiagnosticPackage(context: ActionContext, packageId: string): Promise<void> {
  const latest = context.view().diagnostics?.latestPackage;
  const path = latest?.packageId === packageId ? readText(latest.packagePath) : undefined;
  if (path === undefined) return context.setNotice(`未找到诊断包 ${packageId} 的本地路径。`);
  await revealProjectPath(context, path);
}
