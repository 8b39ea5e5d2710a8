// The simulation toolbar: demo tasks and events written into the project the
// page shows, with the demo scenario each button switches to.

import type { LocalCommandName } from '@folioxen/contracts';
import type { WorkbenchActions } from '@folioxen/application';
import { readText } from '@folioxen/application';
import type { ConfirmQuestion } from '@folioxen/ui';
import type { ActionContext } from './context.ts';
import { reloadingCommand, start, type ToolbarChange } from './steps.ts';

/** Asked before the simulation writes into a loaded project. */
export const SIMULATION_QUESTION: ConfirmQuestion = {
  title: '开始模拟？',
  message:
    '模拟会向当前项目写入演示任务和事件，并用一段演示文本替换第 1.1 节的草稿；该草稿的旧版本仍保留在版本历史中。',
  confirmLabel: '开始模拟',
  cancelLabel: '取消',
};

/** Asked before the event stream of a loaded project is emptied. */
export const CLEAR_EVENTS_QUESTION: ConfirmQuestion = {
  title: '清空事件？',
  message:
    '清空会删除当前项目的全部事件，不只是演示事件：真实任务的创建、排队、开始和完成记录也会删除，项目概览的任务计数和工作流阶段随之重置。删除后无法恢复。',
  confirmLabel: '清空事件',
  cancelLabel: '取消',
};

export function simulationActions(context: ActionContext): WorkbenchActions {
  return {
    startSimulation: askingFirst(context, SIMULATION_QUESTION, 'simulate_agent_workflow', '正常完成演示事件已通过本地命令重放。', {
      scenario: 'normal',
      payload: { scenario: 'normal' },
    }),
    pauseSimulation: reloadingCommand(context, 'pause_simulation', '已通过本地命令写入模拟暂停事件。'),
    resumeSimulation: reloadingCommand(context, 'resume_simulation', '已通过本地命令写入模拟恢复事件。'),
    cancelSimulation: reloadingCommand(context, 'cancel_simulation', '已通过本地命令写入模拟取消事件。', { scenario: 'gate_failed' }),
    retrySimulation: reloadingCommand(context, 'retry_simulated_task', '已通过本地命令写入模拟重试事件。', { scenario: 'stale' }),
    // The engine deletes the project's whole stream, real tasks' events included.
    clearEvents: askingFirst(context, CLEAR_EVENTS_QUESTION, 'clear_demo_events', '演示事件已通过本地命令清空。', {
      scenario: 'empty',
    }),
  };
}

/**
 * A toolbar command that writes into or deletes from the project it runs on.
 * With a project loaded the author is asked first, before anything changes:
 * declining sends nothing and leaves the scenario as it was. Without one it
 * plays on the demo view at once, as the other toolbar buttons do.
 */
function askingFirst<Command extends LocalCommandName>(
  context: ActionContext,
  question: ConfirmQuestion,
  command: Command,
  successMessage: string,
  change: ToolbarChange<Command>,
): () => void {
  return start(context, async (context: ActionContext) => {
    if (readText(context.openProjectPath()) !== undefined && !(await context.ask(question))) return;
    reloadingCommand(context, command, successMessage, change)();
  });
}
