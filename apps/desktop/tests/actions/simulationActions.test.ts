import { describe, expect, it } from 'vitest';
import { SIMULATION_QUESTION, simulationActions } from '../../src/actions/simulationActions.ts';
import { DEMO_PROJECT_PATH } from '../../src/commandClient.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(simulationActions));

describe('the simulation', () => {
  /** Presses "开始模拟" on a project open at `projectPath`, the author answering `confirmed`. */
  async function simulate(projectPath: string | undefined, confirmed: boolean) {
    const bridge = createFakeBridge({ simulate_agent_workflow: answering({}) });
    const state = harness(bridge.client, projectPath === undefined ? demoView : openView(), projectPath, confirmed);
    state.actions.startSimulation?.();
    const scenariosAtOnce = [...state.scenarios];
    await bridge.settle();
    return { bridge, state, scenariosAtOnce };
  }

  it('on a loaded project asks first, and sends nothing when the author declines', async () => {
    const { bridge, state } = await simulate(OPEN, false);
    expect(state.questions).toEqual([SIMULATION_QUESTION]);
    expect(bridge.calls).toEqual([]);
    expect([state.scenarios, state.reloads, state.notices]).toEqual([[], 0, []]);
  });

  it('on a loaded project runs once the author agrees', async () => {
    const { bridge, state } = await simulate(OPEN, true);
    expect(state.questions).toEqual([SIMULATION_QUESTION]);
    expect(bridge.calls).toEqual([
      expect.objectContaining({ command: 'simulate_agent_workflow', projectPath: OPEN, payload: { scenario: 'normal' } }),
    ]);
    expect(state.scenarios).toEqual(['normal']);
    expect(state.reloadNotices).toEqual(['action']);
    expect(state.notices).toEqual(['正常完成演示事件已通过本地命令重放。（native）']);
  });

  it('without a loaded project plays on the demo view at once, as before', async () => {
    const { bridge, state, scenariosAtOnce } = await simulate(undefined, false);
    expect(scenariosAtOnce).toEqual(['normal']);
    expect(state.questions).toEqual([]);
    expect(bridge.calls).toEqual([
      expect.objectContaining({ command: 'simulate_agent_workflow', projectPath: DEMO_PROJECT_PATH }),
    ]);
  });

  it('names what it replaces and that the older versions stay', () => {
    expect(SIMULATION_QUESTION.message).toContain('演示任务和事件');
    expect(SIMULATION_QUESTION.message).toContain('第 1.1 节的草稿');
    expect(SIMULATION_QUESTION.message).toContain('旧版本仍保留在版本历史中');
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
