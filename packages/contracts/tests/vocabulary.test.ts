import { describe, expect, it } from 'vitest';
import {
  AGENT_DISPLAY,
  AGENT_ROLES,
  CHAPTER_STAGES,
  LOCAL_COMMAND_NAMES,
  NATIVE_DESKTOP_COMMANDS,
  STAGES,
  WORKBENCH_EVENT_TYPES,
  WORKBENCH_STAGE_DEFINITIONS,
  WORKBENCH_STAGE_IDS,
} from '../src/index.ts';

describe('workbench stages', () => {
  it('definitions and ids name the same twelve stages in the same order', () => {
    expect(WORKBENCH_STAGE_DEFINITIONS.map((definition) => definition.stageId)).toEqual([
      ...WORKBENCH_STAGE_IDS,
    ]);
    expect(WORKBENCH_STAGE_IDS).toHaveLength(12);
  });

  it.each(WORKBENCH_STAGE_DEFINITIONS.map((definition, index) => [definition.stageId, index] as const))(
    '%s depends on exactly the stage before it',
    (_stageId, index) => {
      const expected = index === 0 ? [] : [WORKBENCH_STAGE_IDS[index - 1]];
      expect(WORKBENCH_STAGE_DEFINITIONS[index]?.dependencyStageIds).toEqual(expected);
    },
  );

  it('maps every workflow stage but fact_check and word_delivery to one workbench stage', () => {
    const mapped = WORKBENCH_STAGE_DEFINITIONS.map((definition) => definition.workflowStage);
    expect(new Set(mapped).size).toBe(12);
    expect(STAGES.filter((stage) => !mapped.includes(stage))).toEqual(['fact_check', 'word_delivery']);
  });

  it('every owner is an agent role with a display entry', () => {
    for (const definition of WORKBENCH_STAGE_DEFINITIONS) {
      expect(AGENT_ROLES).toContain(definition.ownerAgent);
    }
    expect(Object.keys(AGENT_DISPLAY)).toEqual([...AGENT_ROLES]);
    for (const role of AGENT_ROLES) expect(AGENT_DISPLAY[role].agentId).toBe(role);
  });
});

describe('value sets', () => {
  it('CHAPTER_STAGES is the slice of STAGES from chapter_plan to finalize', () => {
    const from = STAGES.indexOf('chapter_plan');
    const to = STAGES.indexOf('finalize');
    expect([...CHAPTER_STAGES]).toEqual(STAGES.slice(from, to + 1));
  });

  it.each([
    ['LOCAL_COMMAND_NAMES', LOCAL_COMMAND_NAMES, 57],
    ['NATIVE_DESKTOP_COMMANDS', NATIVE_DESKTOP_COMMANDS, 7],
    ['WORKBENCH_EVENT_TYPES', WORKBENCH_EVENT_TYPES, 26],
    ['STAGES', STAGES, 14],
  ] as const)('%s holds %i distinct names', (_name, values, count) => {
    expect(values).toHaveLength(count);
    expect(new Set(values).size).toBe(count);
  });

  it('LOCAL_COMMAND_NAMES starts and ends where the engine table does', () => {
    expect(LOCAL_COMMAND_NAMES.slice(0, 3)).toEqual(['list_projects', 'open_project', 'create_test_project']);
    expect(LOCAL_COMMAND_NAMES.at(-1)).toBe('clear_demo_events');
  });
});
