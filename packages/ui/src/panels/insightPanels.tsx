// Looking over the project: health and maintenance, the local activity and
// audit list, and project search.

import type {
  ProjectActivityItemView,
  ProjectActivityWorkspaceView,
  ProjectHealthWorkspaceView,
  ProjectSearchWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import { useState } from 'react';
import { EmptyState, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import { formatTime } from '../format.ts';
import { Icon, type IconName } from '../icons.tsx';
import {
  activitySeverityLabel,
  activitySeverityTone,
  healthCategoryLabel,
  healthStatusLabel,
  healthTone,
  searchResultTypeLabel,
} from '../labels.ts';

export function ProjectHealthPanel({ health, actions }: { health: ProjectHealthWorkspaceView; actions: WorkbenchActions }) {
  return (
    <Panel
      title="项目健康与维护"
      action={<SmallButton text=" 重新检查" icon="refresh" onPress={() => actions.runHealthCheck?.()} />}
    >
      <MetricGrid>
        <Metric label="总体状态" value={healthStatusLabel(health.overallStatus)} />
        <Metric label="失败" value={health.failedCount} />
        <Metric label="警告" value={health.warningCount} />
        <Metric label="stale" value={health.staleArtifactCount} />
      </MetricGrid>
      <div className="status-row wide">
        <StatusPill tone={healthTone(health.overallStatus)} label={healthStatusLabel(health.overallStatus)} />
        <span>缺失Artifact：{health.missingArtifactCount}</span>
        <span>受限资料：{health.restrictedSourceCount}</span>
        <span>{health.latestBackupAt ? `最近备份：${health.latestBackupAt}` : '未创建备份'}</span>
      </div>
      <div className="list-block">
        {health.checks.map((check) => (
          <div key={check.checkId} className="item-row health-row">
            <Icon name={check.status === 'passed' ? 'check' : 'warning'} size={16} />
            <div className="row-text">
              <div className="heading-block">
                <h3>{check.message}</h3>
                <StatusPill tone={healthTone(check.status)} label={healthStatusLabel(check.status)} />
              </div>
              <p className="small">
                {healthCategoryLabel(check.category)} · {check.checkId}
              </p>
              {check.remediation ? <p className="muted">{check.remediation}</p> : null}
            </div>
            <SmallButton text=" 查看" icon="view" onPress={() => actions.showHealthCheck?.(check.checkId)} />
          </div>
        ))}
      </div>
    </Panel>
  );
}

export function activityIcon(activityType: string): IconName {
  switch (activityType) {
    case 'diagnostic':
    case 'source_policy':
      return 'shield';
    case 'backup':
      return 'archive';
    case 'delivery':
      return 'package';
    case 'citation_export':
      return 'document';
    default:
      return 'history';
  }
}

/** The item's small reference line and its tooltip, each the first present field. */
export function activityReference(item: ProjectActivityItemView): { text: string; tooltip: string } {
  return {
    text: item.packagePath ?? item.locator ?? item.artifactId ?? item.sourceId ?? item.activityId,
    tooltip: item.packagePath ?? item.locator ?? item.activityId,
  };
}

const ACTIVITY_CHIPS = ['不含原始payload', '不含供应商密钥', '不含完整正文', '不含完整来源'] as const;

export function ProjectActivityPanel({
  activity,
  actions,
}: {
  activity: ProjectActivityWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <Panel title="本地活动与审计">
      <MetricGrid>
        <Metric label="活动" value={activity.itemCount} />
        <Metric label="Agent事件" value={activity.agentEventCount} />
        <Metric label="诊断" value={activity.diagnosticCount} />
        <Metric label="备份/交付" value={`${activity.backupCount}/${activity.deliveryCount}`} />
        <Metric label="引用导出" value={activity.citationExportCount} />
        <Metric label="策略审计" value={activity.sourcePolicyAuditCount} />
        <Metric label="警告" value={activity.warningCount} />
        <Metric label="错误" value={activity.errorCount} />
      </MetricGrid>
      <div className="chip-row">
        {ACTIVITY_CHIPS.map((chip) => (
          <span key={chip} className="chip">
            {chip}
          </span>
        ))}
      </div>
      {activity.items.length === 0 ? (
        <EmptyState title="没有活动" detail="本地事件、诊断、备份、交付和策略审计产生后会出现在这里。" />
      ) : (
        // A scrolling box of its own: a stop of the Tab order, where the keys scroll it.
        <div className="activity-list list-block" role="group" aria-label="本地活动列表" tabIndex={0}>
          {activity.items.map((item) => {
            const reference = activityReference(item);
            return (
              <button
                key={item.activityId}
                type="button"
                className="activity-button"
                onClick={() => actions.showActivityItem?.(item.activityId)}
              >
                <Icon name={activityIcon(item.activityType)} size={16} />
                <span className="row-text">
                  <strong>{item.title}</strong>
                  <span className="ellipsis block" title={item.message}>
                    {item.message}
                  </span>
                  <em className="small ellipsis block" title={reference.tooltip}>
                    {reference.text}
                  </em>
                </span>
                <span className="activity-side">
                  <StatusPill tone={activitySeverityTone(item.severity)} label={activitySeverityLabel(item.severity)} />
                  <span>{formatTime(item.occurredAt)}</span>
                </span>
              </button>
            );
          })}
        </div>
      )}
    </Panel>
  );
}

/**
 * The box starts with the view's query and the author may edit it; " 搜索"
 * sends the typed text, so what the author sees in the box is what is
 * searched. The results shown always come from the view.
 */
export function ProjectSearchPanel({ search, actions }: { search: ProjectSearchWorkspaceView; actions: WorkbenchActions }) {
  const [query, setQuery] = useState(search.query);
  return (
    <Panel
      title="本地项目搜索"
      action={<SmallButton text=" 搜索" icon="search" onPress={() => actions.searchProject?.(query)} />}
    >
      <div className="search-box">
        <Icon name="search" size={16} />
        <input aria-label="搜索项目内容" value={query} onChange={(event) => setQuery(event.target.value)} />
        <span>{search.resultCount} 条结果</span>
      </div>
      {search.results.length === 0 ? (
        <EmptyState title="没有结果" detail="可搜索本地资料、Artifact、事实声明和事件摘要。" />
      ) : (
        search.results.map((result) => {
          const where = result.path ?? result.occurredAt ?? result.resultId;
          return (
            <button
              key={result.resultId}
              type="button"
              className="result-button"
              onClick={() => actions.openSearchResult?.(result.resultId)}
            >
              <span className="type-badge">{searchResultTypeLabel(result.resultType)}</span>
              <span className="row-text">
                <strong>{result.title}</strong>
                <span className="ellipsis block" title={result.snippet}>
                  {result.snippet}
                </span>
              </span>
              <span className="small ellipsis" title={where}>
                {where}
              </span>
            </button>
          );
        })
      )}
    </Panel>
  );
}
