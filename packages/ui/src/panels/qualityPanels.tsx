// The last row of the workbench: the artifacts beside the quality gates, the
// issue board and the list of quality issues.

import type {
  ArtifactView,
  QualityCheckView,
  QualityGateView,
  QualityIssueBoardView,
  QualityIssueView,
  WorkbenchActions,
} from '@folioxen/application';
import { EmptyState, IconButton, Metric, MetricGrid, OneLine, Panel, SmallButton, StatusPill } from '../components.tsx';
import { Icon, type IconName } from '../icons.tsx';
import { issueStatusLabel } from '../labels.ts';
import { useViewProject } from '../viewProject.ts';
import { isLongList, WindowedList, type WindowedItemProps } from '../windowedList.tsx';

const PASSED = '已通过';
const FAILED = '未通过';

/** A row with a one-line path and no stale reason. */
const ARTIFACT_ROW_HEIGHT = 104;

const artifactKey = (artifact: ArtifactView) => artifact.artifactId;

function ArtifactRow({
  artifact,
  actions,
  itemProps,
}: {
  artifact: ArtifactView;
  actions: WorkbenchActions;
  itemProps?: WindowedItemProps;
}) {
  return (
    <div className="artifact-row" {...(itemProps === undefined ? {} : { role: 'listitem', ...itemProps })}>
      <Icon name="document" size={18} />
      <div className="row-text">
        <h3>{artifact.name}</h3>
        <p className="path-line" title={artifact.path}>
          {artifact.path}
        </p>
        <OneLine className="small block" text={`v${artifact.version} · ${artifact.artifactType} · ${artifact.sha256}`} />
        {artifact.staleReason ? <p className="warning-text">{artifact.staleReason}</p> : null}
      </div>
      {artifact.stale ? <StatusPill tone="blocked" label="stale" /> : <StatusPill tone="completed" label={artifact.gateStatus} />}
      <div className="button-stack">
        <IconButton label="预览" icon="view" iconSize={15} onPress={() => actions.showArtifact?.(artifact.artifactId)} />
        <IconButton
          label="依赖"
          icon="history"
          iconSize={15}
          onPress={() => actions.showSourceDependencies?.(artifact.artifactId)}
        />
      </div>
    </div>
  );
}

export function ArtifactPanel({ artifacts, actions }: { artifacts: ArtifactView[]; actions: WorkbenchActions }) {
  const project = useViewProject();
  return (
    <Panel title="Artifact面板">
      {artifacts.length === 0 ? (
        <EmptyState title="没有Artifact" detail="产物成功写入后才会展示。" />
      ) : isLongList(artifacts) ? (
        <WindowedList
          role="list"
          aria-label="Artifact列表"
          contentKey={project}
          items={artifacts}
          itemKey={artifactKey}
          estimatedItemHeight={ARTIFACT_ROW_HEIGHT}
          renderItem={(artifact, itemProps) => (
            <ArtifactRow key={artifact.artifactId} artifact={artifact} actions={actions} itemProps={itemProps} />
          )}
        />
      ) : (
        artifacts.map((artifact) => <ArtifactRow key={artifact.artifactId} artifact={artifact} actions={actions} />)
      )}
    </Panel>
  );
}

export function gateTone(gate: Pick<QualityGateView, 'blocked' | 'status'>): 'blocked' | 'completed' | 'running' {
  if (gate.blocked) return 'blocked';
  return gate.status === PASSED ? 'completed' : 'running';
}

function checkIcon(status: string): IconName {
  if (status === PASSED) return 'check';
  if (status === FAILED) return 'cancel';
  return 'warning';
}

function CheckLine({ check }: { check: QualityCheckView }) {
  return (
    <li className="check-line">
      <Icon name={checkIcon(check.status)} size={15} />
      <span>{check.label}</span>
      <strong>{check.status}</strong>
      <span className="severity">{check.severity ?? ''}</span>
      <em>{check.message ?? ''}</em>
    </li>
  );
}

function GateBlock({ gate, actions }: { gate: QualityGateView; actions: WorkbenchActions }) {
  return (
    <div className="gate-block">
      <div className="heading-block">
        <h3>{gate.gateName}</h3>
        <div className="inline-actions">
          <StatusPill tone={gateTone(gate)} label={gate.status} />
          <SmallButton text=" 重新检查" icon="refresh" onPress={() => actions.showGate?.(gate.gateId)} />
        </div>
      </div>
      <p className="small">阻塞阶段：{gate.blockingStage}</p>
      <p className="small">
        总项 {gate.totalChecks} · 通过 {gate.passedCount} · 未通过 {gate.failedCount} · 待确认 {gate.confirmationCount}
        {' · '}阻断问题 {gate.blockingIssueCount}
      </p>
      <ul className="check-list">
        {gate.checks.map((check) => (
          <CheckLine key={check.code} check={check} />
        ))}
      </ul>
    </div>
  );
}

export function issuePill(issue: Pick<QualityIssueView, 'blocking' | 'status'>): { tone: string; label: string } {
  if (issue.blocking) return { tone: 'blocked', label: '阻断' };
  return { tone: issue.status === 'resolved' ? 'completed' : 'running', label: issueStatusLabel(issue.status) };
}

function IssueRow({ issue }: { issue: QualityIssueView }) {
  const pill = issuePill(issue);
  return (
    <li className="issue-row">
      <Icon name="warning" size={16} />
      <div className="row-text">
        <strong>{issue.message}</strong>
        <p className="small">
          {issue.gateId} · {issue.checkCode} · {issue.severity} · {issueStatusLabel(issue.status)}
          {issue.locator ? ` · ${issue.locator}` : ''}
        </p>
      </div>
      <StatusPill tone={pill.tone} label={pill.label} />
    </li>
  );
}

export function QualityGates({
  gates,
  issues,
  issueBoard,
  actions,
}: {
  gates: QualityGateView[];
  issues: QualityIssueView[];
  issueBoard?: QualityIssueBoardView | undefined;
  actions: WorkbenchActions;
}) {
  return (
    <Panel title="质量门禁">
      {issueBoard ? (
        <div className="summary-box">
          <MetricGrid>
            <Metric label="未关闭问题" value={issueBoard.openIssues + issueBoard.needsConfirmation} />
            <Metric label="阻断问题" value={issueBoard.blockingIssues} />
            <Metric label="待确认" value={issueBoard.needsConfirmation} />
            <Metric label="已解决" value={issueBoard.resolvedIssues} />
          </MetricGrid>
        </div>
      ) : null}
      {gates.map((gate) => (
        <GateBlock key={gate.gateId} gate={gate} actions={actions} />
      ))}
      {issues.length > 0 ? (
        <ul className="issue-list" aria-label="质量问题列表">
          {issues.map((issue) => (
            <IssueRow key={issue.issueId} issue={issue} />
          ))}
        </ul>
      ) : null}
    </Panel>
  );
}
