// The workbench shell: the header with the simulation toolbar, the error
// banner and every panel in one fixed vertical order. It keeps no state; the
// page root renders it again whenever the view or the actions change.

import type { WorkbenchActions, WorkbenchView } from '@folioxen/application';
import { Fragment, type ReactNode } from 'react';
import { ErrorBanner, IconButton } from './components.tsx';
import type { IconName } from './icons.tsx';
import { ArtifactPanel, QualityGates } from './panels/qualityPanels.tsx';
import { ProjectCenter, ProjectOverview, ProjectSettingsPanel } from './panels/projectPanels.tsx';
import { AgentCards, ChapterProgressPanel, ChapterSections, EventTimeline, WorkflowStages } from './panels/workflowPanels.tsx';

type SimulationAction =
  | 'startSimulation'
  | 'pauseSimulation'
  | 'resumeSimulation'
  | 'cancelSimulation'
  | 'retrySimulation'
  | 'clearEvents';

const SIMULATION_BUTTONS: readonly { label: string; icon: IconName; action: SimulationAction }[] = [
  { label: '开始模拟', icon: 'play', action: 'startSimulation' },
  { label: '暂停', icon: 'pause', action: 'pauseSimulation' },
  { label: '恢复', icon: 'play', action: 'resumeSimulation' },
  { label: '取消', icon: 'cancel', action: 'cancelSimulation' },
  { label: '重试', icon: 'retry', action: 'retrySimulation' },
  { label: '清空事件', icon: 'refresh', action: 'clearEvents' },
];

export function SimulationToolbar({ actions }: { actions: WorkbenchActions }) {
  return (
    <div className="toolbar" role="toolbar" aria-label="模拟控制">
      {SIMULATION_BUTTONS.map((button) => (
        <IconButton key={button.label} label={button.label} icon={button.icon} onPress={actions[button.action]} />
      ))}
    </div>
  );
}

function TwoColumnRow({ children }: { children: ReactNode }) {
  return <div className="two-column-row">{children}</div>;
}

/** Draws one place of the order; gives null when its view field is absent. */
type PanelSlot = (view: WorkbenchView, actions: WorkbenchActions) => ReactNode;

/**
 * A slot shown only while the view carries `field`. Records taken from the
 * engine may carry null for an absent workspace, which counts as absent.
 */
function whenPresent<Field extends keyof WorkbenchView>(
  field: Field,
  draw: (value: NonNullable<WorkbenchView[Field]>, actions: WorkbenchActions) => ReactNode,
): PanelSlot {
  return (view, actions) => {
    const value = view[field];
    return value === undefined || value === null ? null : draw(value as NonNullable<WorkbenchView[Field]>, actions);
  };
}

/**
 * The panels top to bottom, each under a stable key. A new panel takes its
 * place in this order with one row; the shell itself does not change.
 */
export const WORKBENCH_PANELS: readonly (readonly [key: string, slot: PanelSlot])[] = [
  [
    'project-row',
    (view, actions) => (
      <TwoColumnRow>
        <ProjectCenter projects={view.projects} actions={actions} />
        <ProjectOverview view={view} />
      </TwoColumnRow>
    ),
  ],
  ['chapter-progress', whenPresent('chapterProgress', (progress, actions) => <ChapterProgressPanel progress={progress} actions={actions} />)],
  ['settings', whenPresent('settings', (settings, actions) => <ProjectSettingsPanel settings={settings} actions={actions} />)],
  ['agent-cards', (view, actions) => <AgentCards cards={view.agentCards} actions={actions} />],
  ['workflow-stages', (view, actions) => <WorkflowStages stages={view.workflowStages} actions={actions} />],
  [
    'chapter-row',
    (view, actions) => (
      <TwoColumnRow>
        <ChapterSections chapters={view.chapters} selectedSectionId={view.selectedSectionId} actions={actions} />
        <EventTimeline events={view.events} />
      </TwoColumnRow>
    ),
  ],
  [
    'quality-row',
    (view, actions) => (
      <TwoColumnRow>
        <ArtifactPanel artifacts={view.artifacts} actions={actions} />
        <QualityGates
          gates={view.qualityGates}
          issues={view.qualityIssues ?? []}
          issueBoard={view.qualityIssueBoard ?? undefined}
          actions={actions}
        />
      </TwoColumnRow>
    ),
  ],
];

const NO_ACTIONS: WorkbenchActions = {};

export function WorkbenchApp({ view, actions = NO_ACTIONS }: { view: WorkbenchView; actions?: WorkbenchActions }) {
  return (
    <div className="workbench-shell">
      <header className="workbench-header">
        <div>
          <p className="eyebrow">Folioxen Studio</p>
          <h1>多 Agent 项目工作台</h1>
        </div>
        <SimulationToolbar actions={actions} />
      </header>
      {view.error ? <ErrorBanner message={view.error} /> : null}
      {WORKBENCH_PANELS.map(([key, slot]) => {
        const panel = slot(view, actions);
        return panel === null ? null : <Fragment key={key}>{panel}</Fragment>;
      })}
    </div>
  );
}
