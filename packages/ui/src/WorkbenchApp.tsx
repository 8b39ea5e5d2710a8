// The workbench shell: the header with the simulation toolbar, the error
// banner and every panel in one fixed vertical order. It keeps no state; the
// page root renders it again whenever the view or the actions change. Each
// place of the order has its own error boundary, so a panel that cannot draw
// its record leaves the others usable.

import type { WorkbenchActions, WorkbenchView } from '@folioxen/application';
import { memo, type ReactNode } from 'react';
import { ErrorBanner, IconButton } from './components.tsx';
import type { IconName } from './icons.tsx';
import { PanelErrorBoundary } from './panelErrorBoundary.tsx';
import { ViewProjectContext } from './viewProject.ts';
import { BillingCenterPanel } from './panels/billingPanels.tsx';
import { BackupPanel, DeliveryPanel, DiagnosticPanel } from './panels/deliveryPanels.tsx';
import { EditorPanel } from './panels/editorPanel.tsx';
import { CitationPanel, FactCheckPanel, PrivacyPolicyPanel, SourceCoveragePanel } from './panels/evidencePanels.tsx';
import { ProjectActivityPanel, ProjectHealthPanel, ProjectSearchPanel } from './panels/insightPanels.tsx';
import { ArtifactPanel, QualityGates } from './panels/qualityPanels.tsx';
import { ProjectCenter, ProjectOverview, ProjectSettingsPanel } from './panels/projectPanels.tsx';
import { GatewayOperationsPanel, LaunchHandoffPanel, ReleaseReadinessPanel } from './panels/reportPanels.tsx';
import {
  StaleRemediationPanel,
  TaskArtifactSubmissionPanel,
  TaskAttemptAuditPanel,
  TaskExecutionPanel,
  TaskRecoveryAdvicePanel,
} from './panels/taskPanels.tsx';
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
  ['gateway', whenPresent('gatewayOperations', (gateway, actions) => <GatewayOperationsPanel gateway={gateway} actions={actions} />)],
  ['release', whenPresent('releaseReadiness', (readiness, actions) => <ReleaseReadinessPanel readiness={readiness} actions={actions} />)],
  ['handoff', whenPresent('launchHandoff', (handoff, actions) => <LaunchHandoffPanel handoff={handoff} actions={actions} />)],
  ['billing', whenPresent('billingCenter', (billing, actions) => <BillingCenterPanel billing={billing} actions={actions} />)],
  ['search', whenPresent('search', (search, actions) => <ProjectSearchPanel search={search} actions={actions} />)],
  ['activity', whenPresent('activity', (activity, actions) => <ProjectActivityPanel activity={activity} actions={actions} />)],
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
  ['editor', whenPresent('editor', (editor, actions) => <EditorPanel editor={editor} actions={actions} />)],
  ['delivery', whenPresent('delivery', (delivery, actions) => <DeliveryPanel delivery={delivery} actions={actions} />)],
  ['backup', whenPresent('backup', (backup, actions) => <BackupPanel backup={backup} actions={actions} />)],
  ['diagnostics', whenPresent('diagnostics', (diagnostics, actions) => <DiagnosticPanel diagnostics={diagnostics} actions={actions} />)],
  ['health', whenPresent('health', (health, actions) => <ProjectHealthPanel health={health} actions={actions} />)],
  ['privacy', whenPresent('privacy', (privacy, actions) => <PrivacyPolicyPanel privacy={privacy} actions={actions} />)],
  ['source-coverage', whenPresent('sourceCoverage', (coverage, actions) => <SourceCoveragePanel coverage={coverage} actions={actions} />)],
  [
    'stale-remediation',
    whenPresent('staleRemediation', (remediation, actions) => <StaleRemediationPanel remediation={remediation} actions={actions} />),
  ],
  ['task-execution', whenPresent('taskExecution', (execution, actions) => <TaskExecutionPanel execution={execution} actions={actions} />)],
  [
    'task-submission',
    whenPresent('taskArtifactSubmission', (submission, actions) => (
      <TaskArtifactSubmissionPanel submission={submission} actions={actions} />
    )),
  ],
  ['task-audit', whenPresent('taskAttemptAudit', (audit) => <TaskAttemptAuditPanel audit={audit} />)],
  ['recovery-advice', whenPresent('taskRecoveryAdvice', (advice) => <TaskRecoveryAdvicePanel advice={advice} />)],
  ['fact-check', whenPresent('factCheck', (factCheck, actions) => <FactCheckPanel factCheck={factCheck} actions={actions} />)],
  ['citations', whenPresent('citations', (citations, actions) => <CitationPanel citations={citations} actions={actions} />)],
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

/**
 * Drawn again only when the view or the action table changes: the page root
 * also re-renders for its notice line, and a book's view is tens of thousands
 * of elements.
 */
export const WorkbenchApp = memo(function WorkbenchApp({
  view,
  actions = NO_ACTIONS,
}: {
  view: WorkbenchView;
  actions?: WorkbenchActions;
}) {
  // The page's one main landmark: the notice line above it is a live status region.
  return (
    <ViewProjectContext value={view.overview.projectId}>
      <main className="workbench-shell">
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
          return panel === null ? null : (
            <PanelErrorBoundary key={key} resetKey={view}>
              {panel}
            </PanelErrorBoundary>
          );
        })}
      </main>
    </ViewProjectContext>
  );
});
