// The world outside the project: the text-provider gateway, the pre-release
// quality report and the production hand-off report. All three share one
// layout: a status row, tiles, content flags, two columns and further lists.

import type {
  GatewayOperationsWorkspaceView,
  LaunchHandoffWorkspaceView,
  ReleaseReadinessWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import type { ReactNode } from 'react';
import { EmptyState, FlagPill, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import { Icon } from '../icons.tsx';
import {
  gatewayCheckLabel,
  gatewayCheckTone,
  gatewayStatusLabel,
  gatewayStatusTone,
  launchCategoryLabel,
  launchHandoffLabel,
  launchHandoffTone,
  releaseGateLabel,
  releaseGateTone,
  releaseStatusLabel,
  releaseStatusTone,
} from '../labels.ts';

const SHOWN_DIAGNOSTIC_EVENTS = 4;
const SHOWN_RELEASE_GATES = 8;
const SHOWN_RELEASE_BLOCKERS = 8;
const SHOWN_PREREQUISITES = 4;
const SHOWN_HANDOFF_ITEMS = 10;
const SHOWN_CHECKLIST_ENTRIES = 6;

function StatusRow({ pill, first, second }: { pill: ReactNode; first: string; second: string }) {
  return (
    <div className="status-row">
      {pill}
      <span className="ellipsis" title={first}>
        {first}
      </span>
      <span className="ellipsis small" title={second}>
        {second}
      </span>
    </div>
  );
}

export function severityPill(severity: string): { tone: string; label: string } {
  if (severity === 'critical') return { tone: 'failed', label: '严重' };
  if (severity === 'warning') return { tone: 'blocked', label: '警告' };
  return { tone: 'waiting', label: '信息' };
}

function SeverityPill({ severity }: { severity: string }) {
  const pill = severityPill(severity);
  return <StatusPill tone={pill.tone} label={pill.label} />;
}

function ExistencePill({ exists }: { exists: boolean }) {
  return exists ? <StatusPill tone="completed" label="存在" /> : <StatusPill tone="failed" label="缺失" />;
}

/** A row of a report list: icon, text, and a stacked side column. */
function ReportRow({ icon, children, side }: { icon?: 'check' | 'warning' | 'document'; children: ReactNode; side: ReactNode }) {
  return (
    <div className={icon === undefined ? 'item-row plain' : 'item-row'}>
      {icon === undefined ? null : <Icon name={icon} size={16} />}
      <div className="row-text">{children}</div>
      <div className="item-side">{side}</div>
    </div>
  );
}

function passIcon(passed: boolean): 'check' | 'warning' {
  return passed ? 'check' : 'warning';
}

function GatewayMetrics({ gateway }: { gateway: GatewayOperationsWorkspaceView }) {
  const { metrics } = gateway;
  if (metrics === null) {
    return <EmptyState title="没有指标" detail="配置Gateway URL和客户端鉴权后才能读取运行指标。" />;
  }
  return (
    <MetricGrid compact>
      <Metric label="请求" value={metrics.requestCount} />
      <Metric label="完成" value={metrics.completedCount} />
      <Metric label="失败" value={metrics.failedCount} />
      <Metric label="重放" value={metrics.replayedCount} />
      <Metric label="限流" value={metrics.rateLimitedCount} />
      <Metric label="未鉴权" value={metrics.unauthenticatedCount} />
      <Metric label="输入Token" value={metrics.inputTokens} />
      <Metric label="缓存Token" value={metrics.cachedInputTokens} />
      <Metric label="输出Token" value={metrics.outputTokens} />
      <Metric label="供应商分" value={metrics.providerCostFen} />
      <Metric label="估算分" value={metrics.estimatedCostFen} />
      <Metric label="P95" value={`${metrics.latencyP95Ms} ms`} />
    </MetricGrid>
  );
}

export function GatewayOperationsPanel({
  gateway,
  actions,
}: {
  gateway: GatewayOperationsWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <Panel
      title="Gateway连接与运维"
      action={<SmallButton text=" 重新检查" icon="refresh" onPress={() => actions.refreshGatewayOperations?.()} />}
    >
      <div className="status-row">
        <StatusPill tone={gatewayStatusTone(gateway.status)} label={gatewayStatusLabel(gateway.status)} />
        <span className="ellipsis" title={gateway.gatewayUrl ?? '未配置'}>
          {gateway.gatewayUrl ?? '未配置Gateway URL'}
        </span>
        <span className="ellipsis small" title={gateway.updatedAt}>
          {gateway.updatedAt}
        </span>
      </div>
      <MetricGrid>
        <Metric label="已配置" value={gateway.configured ? '是' : '否'} />
        <Metric label="鉴权" value={gateway.authConfigured ? '已配置' : '未配置'} />
        <Metric label="真实供应商" value={gateway.realProviderConfigured ? '已配置' : '未配置'} />
        <Metric label="生产放行" value={gateway.productionLaunchAllowed ? '允许' : '未允许'} />
        <Metric label="成本口径" value={gateway.costLabel === 'supplier_cost_only' ? '供应商成本' : '不可用'} />
        <Metric label="请求ID" value={gateway.latestProviderRequestId ?? '无'} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={gateway.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        <FlagPill value={gateway.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
        <FlagPill value={gateway.containsFullSourceText} whenTrue="含完整来源" whenFalse="不含完整来源" />
        <FlagPill value={gateway.containsPaymentData} whenTrue="含支付信息" whenFalse="不含支付信息" />
      </div>
      <div className="panel-columns report-layout">
        <div>
          <h3>连接检查</h3>
          {gateway.checks.map((check) => (
            <ReportRow
              key={check.checkId}
              icon={passIcon(check.status === 'passed')}
              side={
                <>
                  <StatusPill tone={gatewayCheckTone(check.status)} label={gatewayCheckLabel(check.status)} />
                  <span>{check.httpStatus ? `HTTP ${check.httpStatus}` : '无HTTP'}</span>
                  <span>{typeof check.latencyMs === 'number' ? `${check.latencyMs} ms` : '无耗时'}</span>
                </>
              }
            >
              <strong>{check.label}</strong>
              <p className="small">{check.message}</p>
            </ReportRow>
          ))}
        </div>
        <div>
          <h3>指标摘要</h3>
          <GatewayMetrics gateway={gateway} />
        </div>
      </div>
      {gateway.alerts.length > 0 ? (
        <div className="list-block" aria-label="Gateway告警" role="group">
          {gateway.alerts.map((alert) => (
            <ReportRow
              key={alert.alertId}
              icon="warning"
              side={
                alert.severity === 'critical' ? (
                  <StatusPill tone="failed" label="严重" />
                ) : (
                  <StatusPill tone="blocked" label="警告" />
                )
              }
            >
              <strong>{alert.summary}</strong>
              <p className="small">
                {alert.metric} · {alert.triggeredAt}
              </p>
              <p className="muted">{alert.recommendedAction}</p>
            </ReportRow>
          ))}
        </div>
      ) : null}
      {gateway.diagnosticEvents.length > 0 ? (
        <ul className="side-list list-block">
          {gateway.diagnosticEvents.slice(0, SHOWN_DIAGNOSTIC_EVENTS).map((event) => (
            <li key={event.eventId}>
              <strong>{event.code}</strong>
              <p className="small">
                {event.severity} · {event.occurredAt}
              </p>
              <p className="muted">{event.message}</p>
            </li>
          ))}
        </ul>
      ) : null}
    </Panel>
  );
}

export function gitStateText(gitClean: boolean | null | undefined, dirtyFileCount: number): string {
  if (gitClean === true) return '干净';
  if (gitClean === false) return `有改动 ${dirtyFileCount}`;
  return '未知';
}

function gateScope(gate: { requiredForLocalReady: boolean; requiredForProductionReady: boolean }): string {
  if (gate.requiredForLocalReady) return '本地';
  return gate.requiredForProductionReady ? '生产' : '参考';
}

export function ReleaseReadinessPanel({
  readiness,
  actions,
}: {
  readiness: ReleaseReadinessWorkspaceView;
  actions: WorkbenchActions;
}) {
  const blockers = [...readiness.localBlockers, ...readiness.productionBlockers];
  return (
    <Panel
      title="发布前质量总控"
      action={<SmallButton text=" 刷新状态" icon="refresh" onPress={() => actions.refreshReleaseReadiness?.()} />}
    >
      <StatusRow
        pill={<StatusPill tone={releaseStatusTone(readiness.status)} label={releaseStatusLabel(readiness.status)} />}
        first={readiness.generatedAt ?? '未生成报告'}
        second={readiness.gitCommit ?? '无Git提交'}
      />
      {readiness.message ? <p className="muted">{readiness.message}</p> : null}
      <MetricGrid>
        <Metric label="本地放行" value={readiness.localReady ? '允许' : '未允许'} />
        <Metric label="生产放行" value={readiness.productionLaunchAllowed ? '允许' : '未允许'} />
        <Metric label="门禁" value={`${readiness.passedGateCount}/${readiness.gateCount}`} />
        <Metric label="失败" value={readiness.failedGateCount} />
        <Metric label="跳过" value={readiness.skippedGateCount} />
        <Metric label="本地阻塞" value={readiness.localBlockerCount} />
        <Metric label="生产阻塞" value={readiness.productionBlockerCount} />
        <Metric label="安全扫描" value={readiness.securityPassed ? '通过' : '未通过'} />
        <Metric label="Git状态" value={gitStateText(readiness.gitClean, readiness.dirtyFileCount)} />
        <Metric label="Manifest" value={readiness.desktopManifestSha256 ?? '无'} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={readiness.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        <FlagPill value={readiness.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
        <FlagPill value={readiness.containsFullSourceText} whenTrue="含完整来源" whenFalse="不含完整来源" />
        <FlagPill value={readiness.includesWalletLedger} whenTrue="含正式账本" whenFalse="不含正式账本" />
      </div>
      <div className="panel-columns report-layout">
        <div>
          <h3>门禁摘要</h3>
          {readiness.gates.length === 0 ? (
            <EmptyState
              title="没有门禁结果"
              detail="运行发布工具的发布就绪检查命令后，会生成发布前质量总控报告。"
            />
          ) : (
            readiness.gates.slice(0, SHOWN_RELEASE_GATES).map((gate) => (
              <ReportRow
                key={gate.gateId}
                icon={passIcon(gate.status === 'passed')}
                side={
                  <>
                    <StatusPill tone={releaseGateTone(gate.status)} label={releaseGateLabel(gate.status)} />
                    <span>{gate.durationMs} ms</span>
                    <span>{gateScope(gate)}</span>
                  </>
                }
              >
                <strong>{gate.gateId}</strong>
                <p className="small">{gate.summary}</p>
              </ReportRow>
            ))
          )}
        </div>
        <div>
          <h3>发布产物</h3>
          {readiness.artifacts.length === 0 ? (
            <EmptyState title="没有发布产物" detail="发布候选清单不存在或尚未生成。" />
          ) : (
            readiness.artifacts.map((artifact) => (
              <ReportRow key={`${artifact.kind}-${artifact.path}`} icon="document" side={<ExistencePill exists={artifact.exists} />}>
                <strong>{artifact.kind}</strong>
                <p className="small path-line" title={artifact.path}>
                  {artifact.path}
                </p>
                <p className="small path-line" title={artifact.sha256 ?? '无hash'}>
                  {artifact.sha256 ?? '无hash'}
                </p>
              </ReportRow>
            ))
          )}
        </div>
      </div>
      {blockers.length > 0 ? (
        <div className="list-block">
          {blockers.slice(0, SHOWN_RELEASE_BLOCKERS).map((blocker, index) => (
            <ReportRow key={`${blocker.checkId}-${index}`} icon="warning" side={<SeverityPill severity={blocker.severity} />}>
              <strong>{blocker.summary}</strong>
              <p className="small">
                {blocker.scope} · {blocker.requiredFor}
              </p>
            </ReportRow>
          ))}
        </div>
      ) : null}
      {readiness.externalPrerequisites.length > 0 ? (
        <ul className="side-list list-block">
          {readiness.externalPrerequisites.slice(0, SHOWN_PREREQUISITES).map((prerequisite) => (
            <li key={prerequisite.prerequisiteId}>
              <strong>{prerequisite.prerequisiteId}</strong>
              <p className="small">{prerequisite.status}</p>
              <p className="muted">{prerequisite.summary}</p>
            </li>
          ))}
        </ul>
      ) : null}
    </Panel>
  );
}

export function LaunchHandoffPanel({
  handoff,
  actions,
}: {
  handoff: LaunchHandoffWorkspaceView;
  actions: WorkbenchActions;
}) {
  const { rollbackPlan } = handoff;
  return (
    <Panel
      title="生产发布交接"
      action={<SmallButton text=" 刷新交接包" icon="refresh" onPress={() => actions.refreshLaunchHandoff?.()} />}
    >
      <StatusRow
        pill={<StatusPill tone={launchHandoffTone(handoff.status)} label={launchHandoffLabel(handoff.status)} />}
        first={handoff.generatedAt ?? '未生成报告'}
        second={handoff.expectedCommit ?? '无提交'}
      />
      {handoff.message ? <p className="muted">{handoff.message}</p> : null}
      <MetricGrid>
        <Metric label="交接状态" value={handoff.handoffReady ? '可交接' : '阻塞'} />
        <Metric label="本地Go" value={handoff.localGo ? '通过' : '未通过'} />
        <Metric label="生产Go" value={handoff.productionGo ? '通过' : '未通过'} />
        <Metric label="输入一致" value={handoff.inputCommitsConsistent ? '一致' : '不一致'} />
        <Metric label="生产阻塞" value={handoff.productionBlockerCount} />
        <Metric label="交接项" value={handoff.handoffItemCount} />
        <Metric label="严重项" value={handoff.criticalItemCount} />
        <Metric label="工作流" value={handoff.workstreamCount} />
        <Metric label="Markdown" value={handoff.markdownPath ?? '未导出'} />
      </MetricGrid>
      <p className="muted">{handoff.decisionSummary}</p>
      <div className="privacy-grid">
        <FlagPill value={handoff.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        <FlagPill value={handoff.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
        <FlagPill value={handoff.containsFullSourceText} whenTrue="含完整来源" whenFalse="不含完整来源" />
        <FlagPill value={handoff.includesWalletLedger} whenTrue="含正式账本" whenFalse="不含正式账本" />
        <FlagPill value={handoff.realProviderCallExecuted} whenTrue="已调用供应商" whenFalse="未调用供应商" />
      </div>
      <div className="panel-columns report-layout">
        <div>
          <h3>生产工作流</h3>
          {handoff.workstreams.length === 0 ? (
            <EmptyState
              title="没有工作流"
              detail="运行发布工具的生产交接命令后，会生成生产发布交接的工作流。"
            />
          ) : (
            handoff.workstreams.map((workstream) => (
              <ReportRow
                key={workstream.category}
                icon={passIcon(workstream.status === 'not_blocked' || workstream.status === 'completed')}
                side={
                  <>
                    {workstream.status === 'blocked' ? (
                      <StatusPill tone="blocked" label="阻塞" />
                    ) : (
                      <StatusPill tone="completed" label="未阻塞" />
                    )}
                    <span>{workstream.itemCount} 项</span>
                    <span>{workstream.criticalCount} 严重</span>
                  </>
                }
              >
                <strong>{launchCategoryLabel(workstream.category)}</strong>
                <p className="small">{workstream.owners.length > 0 ? workstream.owners.join(', ') : '无负责人'}</p>
              </ReportRow>
            ))
          )}
        </div>
        <div>
          <h3>输入报告</h3>
          {handoff.requiredInputs.length === 0 ? (
            <EmptyState title="没有输入报告" detail="交接包尚未生成或输入报告缺失。" />
          ) : (
            handoff.requiredInputs.map((input) => (
              <ReportRow key={input.reportId} icon="document" side={<ExistencePill exists={input.exists} />}>
                <strong>{input.reportId}</strong>
                <p className="small path-line" title={input.path ?? '无路径'}>
                  {input.path ?? '无路径'}
                </p>
                <p className="small path-line" title={input.sha256 ?? '无hash'}>
                  {input.sha256 ?? '无hash'}
                </p>
              </ReportRow>
            ))
          )}
        </div>
      </div>
      {handoff.handoffItems.length > 0 ? (
        <div className="list-block">
          {handoff.handoffItems.slice(0, SHOWN_HANDOFF_ITEMS).map((item) => (
            <ReportRow key={item.itemId} icon="warning" side={<SeverityPill severity={item.severity} />}>
              <strong>{item.summary}</strong>
              <p className="small">
                {launchCategoryLabel(item.category)} · {item.owner} · {item.runbook ?? '无runbook'}
              </p>
              <p className="muted">{item.requiredAction}</p>
              <p className="small">验收：{item.verification}</p>
            </ReportRow>
          ))}
        </div>
      ) : null}
      {handoff.operatorChecklist.length > 0 ? (
        <ul className="side-list list-block">
          {handoff.operatorChecklist.slice(0, SHOWN_CHECKLIST_ENTRIES).map((entry) => (
            <li key={entry.checkId}>
              <strong>{entry.checkId}</strong> <span className="small">{entry.status === 'passed' ? '通过' : '阻塞'}</span>
              <p className="muted">{entry.summary}</p>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="status-row wide list-block">
        <span>备份：{rollbackPlan.projectBackupCommand}</span>
        <span>恢复：{rollbackPlan.projectRestoreCommand}</span>
        <span>源码回滚：{rollbackPlan.sourceRollbackCommand}</span>
      </div>
    </Panel>
  );
}
