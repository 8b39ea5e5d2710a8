// The simulation toolbar: demo tasks and events written into the project the
// page shows, with the demo scenario each button switches to.

import type { WorkbenchActions } from '@folioxen/application';
import { readText } from '@folioxen/application';
import type { ConfirmQuestion } from '@folioxen/ui';
import type { ActionContext } from './context.ts';
import { reloadingCommand, runProjectCommand, start } from './steps.ts';

/** Asked before the simulation writes into a loaded project. */
export const SIMULATION_QUESTION: ConfirmQuestion = {
  title: '开始模拟？',
  message:
    '模拟会向当前项目写入演示任务和事件，并用一段演示文本替换第 1.1 节的草稿；该草稿的旧版本仍保留在版本历史中。',
  confirmLabel: '开始模拟',
  cancelLabel: '取消',
};

export function simulationActions(context: ActionContext): WorkbenchActions {
  return {
    startSimulation: start(context, startSimulation),
    pauseSimulation: reloadingCommand(context, 'pause_simulation', '已通过本地命令写入模拟暂停事件。'),
    resumeSimulation: reloadingCommand(context, 'resume_simulation', '已通过本地命令写入模拟恢复事件。'),
    cancelSimulation: reloadingCommand(context, 'cancel_simulation', '已通过本地命令写入模拟取消事件。', { scenario: 'gate_failed' }),
    retrySimulation: reloadingCommand(context, 'retry_simulated_task', '已通过本地命令写入模拟重试事件。', { scenario: 'stale' }),
    clearEvents: reloadingCommand(context, 'clear_demo_events', '演示事件已通过本地命令清空。', { scenario: 'empty' }),
  };
}

/**
 * The simulation writes demo tasks and events into the project it runs on
 * and a new version of section 1.1's draft, so with a project loaded the
 * author is asked first; declining changes and sends nothing. Without one
 * it plays on the demo view as the other toolbar buttons do.
 */
async function startSimulation(context: ActionContext): Promise<void> {
  if (readText(context.openProjectPath()) !== undefined && !(await context.ask(SIMULATION_QUESTION))) return;
  context.setScenario('normal');
  await runProjectCommand(context, 'simulate_agent_workflow', {
    payload: { scenario: 'normal' },
    successMessage: '正常完成演示事件已通过本地命令重放。',
    refreshProjectView: true,
  });
}
