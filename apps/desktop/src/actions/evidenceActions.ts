// Sources and the evidence drawn from them: importing sources, their send
// policies, coverage and index, and the fact-claim reads.

import type { SourceSendPolicy } from '@folioxen/contracts';
import { readNumber, readRecord, type WorkbenchActions } from '@folioxen/application';
import type { ActionContext } from './context.ts';
import { confirmReads, invokeProjectCommand, pickSourceFiles, projectPathRule, readCommand, start } from './steps.ts';

export function evidenceActions(context: ActionContext): WorkbenchActions {
  return {
    importSources: start(context, importSources),
    // No command changes a policy: the button re-reads the privacy workspace.
    updateSourcePolicy: (sourceId) =>
      readCommand(context, 'get_privacy_policy_workspace', `已通过本地命令刷新资料策略 ${sourceId}。`),
    showSourcePolicyAudit: (sourceId) =>
      readCommand(context, 'get_privacy_policy_workspace', `已通过本地命令读取资料策略审计 ${sourceId}。`),
    showSourceCoverage: (sourceId) =>
      readCommand(context, 'get_source_coverage_workspace', `已通过本地命令读取资料覆盖 ${sourceId}。`),
    rebuildSourceIndex: start(context, rebuildSourceIndex),
    showFactClaim: (claimId) => readCommand(context, 'get_fact_check_board', `已通过本地命令读取事实声明 ${claimId}。`),
    showClaimSources: (claimId) =>
      readCommand(context, 'get_source_coverage_workspace', `已通过本地命令读取事实声明 ${claimId} 的来源覆盖。`),
  };
}

async function importSources(context: ActionContext, sendPolicy: SourceSendPolicy): Promise<void> {
  if (projectPathRule(context) === undefined) return context.setNotice('缺少项目路径，无法导入资料。');
  const picked = await pickSourceFiles(context);
  if (picked.failed) return;
  if (picked.paths.length === 0) return context.setNotice('未选择资料文件。');
  const answer = await invokeProjectCommand(context, 'import_sources', { payload: { paths: picked.paths, sendPolicy } });
  if (answer === undefined) return;
  await confirmReads(context, 'get_privacy_policy_workspace', 'get_source_coverage_workspace');
  context.reload();
  const result = readRecord(answer.data);
  const count = (key: string) => readNumber(result[key]) ?? 0;
  context.setNotice(`资料导入完成：成功 ${count('importedCount')}，失败 ${count('failedCount')}，stale ${count('staleArtifactCount')}。`);
}

async function rebuildSourceIndex(context: ActionContext): Promise<void> {
  const answer = await invokeProjectCommand(context, 'rebuild_source_index');
  if (answer === undefined) return;
  await confirmReads(context, 'get_source_coverage_workspace');
  context.reload();
  context.setNotice(`资料索引已重建：${readNumber(readRecord(answer.data)['rebuiltSourceCount']) ?? 0} 个来源。`);
}
