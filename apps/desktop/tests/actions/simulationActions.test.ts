import { describe, expect, it } from 'vitest';
import { CLEAR_EVENTS_QUESTION, SIMULATION_QUESTION, simulationActions } from '../../src/actions/simulationActions.ts';
import { DEMO_PROJECT_PATH } from '../../src/commandClient.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(simulationActions));

/** The toolbar actions that ask before they change a loaded project, with what each sends and says. */
const ASKING = [
  {
    action: 'startSimulation',
    question: SIMULATION_QUESTION,
    sent: { command: 'simulate_agent_workflow', payload: { scenario: 'normal' } },
    scenario: 'normal',
    notice: '正常完成演示事件已通过本地命令重放。（native）',
  },
  {
    action: 'clearEvents',
    question: CLEAR_EVENTS_QUESTION,
    sent: { command: 'clear_demo_events' },
    scenario: 'empty',
    notice: '演示事件已通过本地命令清空。（native）',
  },
] as const;

describe.each(ASKING)('$action', ({ action, question, sent, scenario, notice }) => {
  /** Presses the button on a project open at `projectPath`, the author answering `confirmed`. */
  async function press(projectPath: string | undefined, confirmed: boolean) {
    const bridge = createFakeBridge({ [sent.command]: answering({}) });
    const state = harness(bridge.client, projectPath === undefined ? demoView : openView(), projectPath, confirmed);
    state.actions[action]?.();
    const scenariosAtOnce = [...state.scenarios];
    await bridge.settle();
    return { bridge, state, scenariosAtOnce };
  }

  it('on a loaded project asks first; declining sends nothing and leaves the scenario', async () => {
    const { bridge, state } = await press(OPEN, false);
    expect(state.questions).toEqual([question]);
    expect(bridge.calls).toEqual([]);
    expect([state.scenarios, state.reloads, state.notices]).toEqual([[], 0, []]);
  });

  it('on a loaded project runs once the author agrees', async () => {
    const { bridge, state } = await press(OPEN, true);
    expect(state.questions).toEqual([question]);
    expect(bridge.calls).toEqual([expect.objectContaining({ ...sent, projectPath: OPEN })]);
    expect(state.scenarios).toEqual([scenario]);
    expect(state.reloadNotices).toEqual(['action']);
    expect(state.notices).toEqual([notice]);
  });

  it('without a loaded project plays on the demo view at once, unasked', async () => {
    const { bridge, state, scenariosAtOnce } = await press(undefined, false);
    expect(scenariosAtOnce).toEqual([scenario]);
    expect(state.questions).toEqual([]);
    expect(bridge.calls).toEqual([expect.objectContaining({ ...sent, projectPath: DEMO_PROJECT_PATH })]);
    expect(state.notices).toEqual([notice]);
  });
});

describe('the simulation', () => {
  it.each([
    ['the simulation names what it replaces and that the older versions stay', SIMULATION_QUESTION, ['演示任务和事件', '第 1.1 节的草稿', '旧版本仍保留在版本历史中']],
    ['clearing names every event, real tasks\' history included', CLEAR_EVENTS_QUESTION, ['全部事件', '真实任务', '无法恢复']],
  ] as const)('%s', (_name, question, phrases) => {
    for (const phrase of phrases) expect(question.message).toContain(phrase);
    expect(question.cancelLabel).toBe('取消');
  });

  it('the scenario changes before the command, whatever its outcome', async () => {
    const bridge = createFakeBridge({ cancel_simulation: failing('no simulation') });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.cancelSimulation?.();
    expect(state.scenarios).toEqual(['gate_failed']);
    await bridge.settle();
    expect(state.reloads).toBe(0);
    expect(state.notices).toEqual(['本地命令失败：no simulation']);
  });
});
