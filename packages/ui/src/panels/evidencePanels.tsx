// Sources and the evidence drawn from them: send policies with the import
// toolbar, the coverage matrix, fact checking and citations.

import type {
  CitationEntryView,
  CitationWorkspaceView,
  FactClaimView,
  FactCheckWorkspaceView,
  PrivacyPolicyWorkspaceView,
  PrivacySourceView,
  SourceCoverageItemView,
  SourceCoverageWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import type { SourceSendPolicy } from '@folioxen/contracts';
import { useState } from 'react';
import { EmptyState, FileRow, FlagPill, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import { formatBytes, formatTime, shortHash } from '../format.ts';
import { Icon } from '../icons.tsx';
import { useViewProject } from '../viewProject.ts';
import { isLongList, WindowedList, type WindowedItemProps } from '../windowedList.tsx';
import {
  factRiskLabel,
  factStatusLabel,
  factStatusTone,
  sourceCoverageLabel,
  sourceCoverageTone,
  sourcePolicyLabel,
  sourcePolicyTone,
} from '../labels.ts';

/** The import choice in the order the toolbar offers it. */
const IMPORT_POLICIES: readonly SourceSendPolicy[] = ['local_only', 'allow_send', 'deny_send'];

function isSendPolicy(value: string): value is SourceSendPolicy {
  return (IMPORT_POLICIES as readonly string[]).includes(value);
}

/**
 * The chosen policy starts at the record's default and then belongs to the
 * author: a later view with another default does not move it.
 */
export function SourceImportToolbar({
  defaultPolicy,
  actions,
}: {
  defaultPolicy: SourceSendPolicy;
  actions: WorkbenchActions;
}) {
  const [policy, setPolicy] = useState<SourceSendPolicy>(defaultPolicy);
  const importSources = actions.importSources;
  return (
    <div className="import-toolbar">
      <label className="form-field">
        <span className="field-label">导入策略</span>
        <select
          aria-label="导入资料发送策略"
          value={policy}
          onChange={(event) => {
            if (isSendPolicy(event.target.value)) setPolicy(event.target.value);
          }}
        >
          {IMPORT_POLICIES.map((value) => (
            <option key={value} value={value}>
              {sourcePolicyLabel(value)}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className="primary-button"
        disabled={importSources === undefined}
        onClick={() => importSources?.(policy)}
      >
        <Icon name="upload" size={14} /> 导入资料
      </button>
    </div>
  );
}

/** A row with a one-line path. */
const PRIVACY_ROW_HEIGHT = 120;

const privacySourceKey = (source: PrivacySourceView) => source.sourceId;

function PrivacySourceRow({
  source,
  actions,
  itemProps,
}: {
  source: PrivacySourceView;
  actions: WorkbenchActions;
  itemProps?: WindowedItemProps;
}) {
  return (
    <div className="item-row plain privacy-row" {...(itemProps === undefined ? {} : { role: 'listitem', ...itemProps })}>
      <div className="row-text">
        <h3>{source.title ?? source.sourceId}</h3>
        <p className="small">
          {source.fileType.toUpperCase()} · {source.chunkCount} chunks · {source.parseStatus}
        </p>
        <p className="muted path-line" title={source.managedPath}>
          {source.managedPath}
        </p>
        <div className="inline-actions">
          <SmallButton text=" 策略" icon="shield" onPress={() => actions.updateSourcePolicy?.(source.sourceId)} />
          <SmallButton text=" 审计" icon="history" onPress={() => actions.showSourcePolicyAudit?.(source.sourceId)} />
        </div>
      </div>
      <StatusPill tone={sourcePolicyTone(source.sendPolicy)} label={sourcePolicyLabel(source.sendPolicy)} />
    </div>
  );
}

export function PrivacyPolicyPanel({ privacy, actions }: { privacy: PrivacyPolicyWorkspaceView; actions: WorkbenchActions }) {
  const project = useViewProject();
  return (
    <Panel title="资料隐私与发送策略">
      <SourceImportToolbar defaultPolicy={privacy.defaultPolicy} actions={actions} />
      <MetricGrid>
        <Metric label="资料" value={privacy.totalSourceCount} />
        <Metric label="允许发送" value={privacy.allowSendCount} />
        <Metric label="仅本地/禁止" value={privacy.sendRestrictedCount} />
        <Metric label="默认策略" value={sourcePolicyLabel(privacy.defaultPolicy)} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={privacy.providerCredentialInClient} whenTrue="客户端含密钥" whenFalse="客户端不含密钥" />
        <FlagPill value={privacy.fullSourceInDiagnostics} whenTrue="诊断含完整来源" whenFalse="诊断不含完整来源" />
      </div>
      <div className="panel-columns privacy-layout">
        <div>
          {privacy.sources.length === 0 ? (
            <EmptyState title="没有资料" detail="导入资料后可设置允许发送、禁止发送或仅本地使用。" />
          ) : isLongList(privacy.sources) ? (
            <WindowedList
              role="list"
              aria-label="资料发送策略"
              contentKey={project}
              items={privacy.sources}
              itemKey={privacySourceKey}
              estimatedItemHeight={PRIVACY_ROW_HEIGHT}
              renderItem={(source, itemProps) => (
                <PrivacySourceRow key={source.sourceId} source={source} actions={actions} itemProps={itemProps} />
              )}
            />
          ) : (
            privacy.sources.map((source) => <PrivacySourceRow key={source.sourceId} source={source} actions={actions} />)
          )}
        </div>
        <div>
          <h3>策略统计</h3>
          <div className="count-boxes">
            <span>允许发送：{privacy.allowSendCount}</span>
            <span>禁止发送：{privacy.denySendCount}</span>
            <span>仅本地：{privacy.localOnlyCount}</span>
          </div>
          <h3>最近变更</h3>
          {privacy.auditEntries.length === 0 ? (
            <EmptyState title="没有策略变更" detail="修改资料发送策略后会记录本地审计事件。" />
          ) : (
            <ul className="side-list">
              {privacy.auditEntries.map((entry) => (
                <li key={entry.auditId}>
                  <strong>{entry.sourceId}</strong>
                  <p className="small">
                    {sourcePolicyLabel(entry.oldPolicy)} → {sourcePolicyLabel(entry.newPolicy)}
                  </p>
                  {entry.reason ? <p className="muted">{entry.reason}</p> : null}
                  <p className="small">{entry.createdAt}</p>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </Panel>
  );
}

const SHOWN_STALE_REASONS = 3;

function RebuildButton({ actions }: { actions: WorkbenchActions }) {
  const rebuild = actions.rebuildSourceIndex;
  return <SmallButton text=" 重建索引" icon="refresh" disabled={rebuild === undefined} onPress={() => rebuild?.()} />;
}

/** A row with a few artifact links; rows with many links are measured as they are drawn. */
const COVERAGE_ROW_HEIGHT = 420;

const coverageKey = (source: SourceCoverageItemView) => source.sourceId;

function CoverageRow({
  source,
  actions,
  itemProps,
}: {
  source: SourceCoverageItemView;
  actions: WorkbenchActions;
  itemProps?: WindowedItemProps;
}) {
  return (
    <div className="workspace-row coverage-row" {...(itemProps === undefined ? {} : { role: 'listitem', ...itemProps })}>
      <div className="row-text">
        <div className="heading-block">
          <div className="row-text">
            <h3>{source.title ?? source.sourceId}</h3>
            <p className="small">
              {source.fileType.toUpperCase()} · {source.chunkCount} chunks · {sourcePolicyLabel(source.sendPolicy)}
            </p>
          </div>
          <StatusPill tone={sourceCoverageTone(source.status)} label={sourceCoverageLabel(source.status)} />
        </div>
        <p className="muted path-line" title={source.managedPath}>
          {source.managedPath}
        </p>
        <MetricGrid>
          <Metric label="Artifact" value={source.artifactCount} />
          <Metric label="事实声明" value={source.claimCount} />
          <Metric label="stale Artifact" value={source.staleArtifactCount} />
          <Metric label="解析" value={source.parseStatus === 'parsed' ? '已解析' : '失败'} />
          <Metric label="更新时间" value={formatTime(source.updatedAt)} />
        </MetricGrid>
        <div className="detail-grid" role="group" aria-label={`${source.sourceId} 详情`}>
          <span className="chip" title={source.originalPath ?? source.managedPath}>
            原始路径：{source.originalPath ?? '未知'}
          </span>
          <span className="chip" title={source.sha256}>
            哈希：{shortHash(source.sha256)}
          </span>
          <span className="chip">大小：{typeof source.sizeBytes === 'number' ? formatBytes(source.sizeBytes) : '未知'}</span>
          <span className="chip">修改：{source.modifiedAt ? formatTime(source.modifiedAt) : '未知'}</span>
        </div>
        {source.rebuildRecommended ? (
          <div className="warning-row">
            <Icon name="warning" size={14} />
            <span>{source.parseStatus === 'failed' ? '解析失败' : '索引为空'}</span>
            <RebuildButton actions={actions} />
          </div>
        ) : null}
        {source.staleReasons.length > 0 ? (
          <div className="chip-row">
            <span className="small">stale传播</span>
            {source.staleReasons.slice(0, SHOWN_STALE_REASONS).map((reason, index) => (
              <span key={index} className="chip" title={reason}>
                {reason}
              </span>
            ))}
          </div>
        ) : null}
        <SmallButton text=" 来源详情" icon="view" onPress={() => actions.showSourceCoverage?.(source.sourceId)} />
      </div>
      <div className="row-text">
        <h3 className="panel-section-title">Artifact</h3>
        {source.artifacts.length === 0 ? (
          <p className="small">尚未绑定Artifact。</p>
        ) : (
          source.artifacts.map((artifact) => (
            <button
              key={artifact.artifactId}
              type="button"
              className="link-button coverage-link"
              onClick={() => actions.showArtifact?.(artifact.artifactId)}
            >
              <Icon name="document" size={14} />
              <span className="ellipsis" title={artifact.artifactId}>
                {artifact.artifactId}
              </span>
              <span className="row-text">
                <span className="small path-line" title={artifact.path}>
                  {artifact.artifactType} · {artifact.path}
                </span>
                {artifact.stale ? <span className="warning-text">{artifact.staleReason ?? 'stale'}</span> : null}
              </span>
            </button>
          ))
        )}
        <h3 className="panel-section-title">事实声明</h3>
        {source.claims.length === 0 ? (
          <p className="small">尚未绑定事实声明。</p>
        ) : (
          source.claims.map((claim) => (
            <button
              key={`${claim.claimId}-${claim.chunkId}`}
              type="button"
              className="link-button coverage-link"
              onClick={() => actions.showFactClaim?.(claim.claimId)}
            >
              <Icon name="link" size={14} />
              <span>{factStatusLabel(claim.status)}</span>
              <span className="row-text">
                <span className="small">
                  {claim.claimId}
                  {claim.locator ? ` · ${claim.locator}` : ''}
                </span>
              </span>
            </button>
          ))
        )}
      </div>
    </div>
  );
}

export function SourceCoveragePanel({
  coverage,
  actions,
}: {
  coverage: SourceCoverageWorkspaceView;
  actions: WorkbenchActions;
}) {
  const project = useViewProject();
  return (
    <Panel title="来源覆盖矩阵" action={<RebuildButton actions={actions} />}>
      <MetricGrid>
        <Metric label="资料" value={coverage.totalSourceCount} />
        <Metric label="已覆盖" value={coverage.coveredSourceCount} />
        <Metric label="未使用" value={coverage.unusedSourceCount} />
        <Metric label="stale影响" value={coverage.staleSourceCount} />
        <Metric label="解析失败" value={coverage.parseFailedSourceCount} />
        <Metric label="受限发送" value={coverage.restrictedSourceCount} />
        <Metric label="Artifact链接" value={coverage.totalArtifactLinks} />
        <Metric label="声明链接" value={coverage.totalClaimLinks} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={coverage.containsFullSourceText} whenTrue="含来源全文" whenFalse="不含来源全文" />
        <FlagPill value={coverage.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
      </div>
      {isLongList(coverage.sources) ? (
        <WindowedList
          className="workspace-list coverage-list list-block"
          role="list"
          aria-label="来源覆盖"
          contentKey={project}
          items={coverage.sources}
          itemKey={coverageKey}
          estimatedItemHeight={COVERAGE_ROW_HEIGHT}
          renderItem={(source, itemProps) => (
            <CoverageRow key={source.sourceId} source={source} actions={actions} itemProps={itemProps} />
          )}
        />
      ) : (
        <div className="workspace-list coverage-list list-block">
          {coverage.sources.length === 0 ? (
            <EmptyState title="没有来源" detail="导入资料后会显示来源到Artifact和事实声明的覆盖关系。" />
          ) : (
            coverage.sources.map((source) => <CoverageRow key={source.sourceId} source={source} actions={actions} />)
          )}
        </div>
      )}
    </Panel>
  );
}

function ClaimRow({ claim, actions }: { claim: FactClaimView; actions: WorkbenchActions }) {
  return (
    <div className="item-row plain">
      <div className="row-text">
        <div className="heading-block">
          <h3>{claim.claimText}</h3>
          <StatusPill tone={factStatusTone(claim.verificationStatus)} label={factStatusLabel(claim.verificationStatus)} />
        </div>
        <p className="small">
          风险 {factRiskLabel(claim.riskLevel)}
          {claim.timeBoundary ? ` · 时间边界 ${claim.timeBoundary}` : ''}
        </p>
        {claim.allowedExpression ? <p className="muted">允许表达：{claim.allowedExpression}</p> : null}
        {claim.sourceBindings.map((binding, index) => (
          <button key={index} type="button" className="link-button" onClick={() => actions.showClaimSources?.(claim.claimId)}>
            <Icon name="link" size={14} />
            <span className="row-text">
              <span>{binding.sourceId}</span>
              <span className="small">
                {binding.supportType}
                {binding.locator ? ` · ${binding.locator}` : ''}
              </span>
            </span>
          </button>
        ))}
      </div>
      <SmallButton text=" 查看" icon="view" onPress={() => actions.showFactClaim?.(claim.claimId)} />
    </div>
  );
}

export function FactCheckPanel({ factCheck, actions }: { factCheck: FactCheckWorkspaceView; actions: WorkbenchActions }) {
  return (
    <Panel title="事实核查">
      <MetricGrid>
        <Metric label="待核查" value={factCheck.pendingCount} />
        <Metric label="已核实" value={factCheck.verifiedCount} />
        <Metric label="有争议" value={factCheck.disputedCount} />
        <Metric label="高风险待核查" value={factCheck.highRiskPendingCount} />
      </MetricGrid>
      {factCheck.claims.map((claim) => (
        <ClaimRow key={claim.claimId} claim={claim} actions={actions} />
      ))}
    </Panel>
  );
}

function CitationRow({ entry }: { entry: CitationEntryView }) {
  const location = entry.sourcePath ?? entry.sourceId;
  return (
    <div className="item-row plain citation-row">
      <div className="row-text">
        <div className="heading-block">
          <h3>{entry.claimText}</h3>
          <StatusPill tone={factStatusTone(entry.claimStatus)} label={factStatusLabel(entry.claimStatus)} />
        </div>
        <p className="small">
          {entry.sourceTitle ?? entry.sourceId}
          {entry.locator ? ` · ${entry.locator}` : ''} · {entry.supportType}
        </p>
        <p className="muted path-line" title={location}>
          {location}
        </p>
      </div>
      <span className="small ellipsis hash-cell" title={entry.sourceSha256}>
        {entry.sourceSha256}
      </span>
    </div>
  );
}

export function CitationPanel({ citations, actions }: { citations: CitationWorkspaceView; actions: WorkbenchActions }) {
  return (
    <Panel
      title="引用与参考文献"
      action={
        <SmallButton
          text=" 导出引用"
          icon="package"
          disabled={!citations.exportReady}
          onPress={() => citations.exportReady && actions.createCitationExport?.()}
        />
      }
    >
      <MetricGrid>
        <Metric label="声明" value={citations.claimCount} />
        <Metric label="来源" value={citations.sourceCount} />
        <Metric label="待核查" value={citations.pendingClaimCount} />
        <Metric label="无来源声明" value={citations.unsupportedClaimCount} />
      </MetricGrid>
      <div className="panel-columns citation-layout">
        <div>
          {citations.entries.length === 0 ? (
            <EmptyState title="没有引用" detail="事实声明绑定来源后才会生成引用条目。" />
          ) : (
            citations.entries.map((entry) => <CitationRow key={entry.citationId} entry={entry} />)
          )}
        </div>
        <div>
          <h3>导出格式</h3>
          <div className="tag-row">
            {citations.formats.map((format) => (
              <span key={format} className="tag">
                {format}
              </span>
            ))}
          </div>
          <h3>最近导出</h3>
          {citations.files.length === 0 ? (
            <EmptyState title="暂不可导出" detail="所有声明至少需要绑定一个来源。" />
          ) : (
            citations.files.map((file) => (
              <FileRow key={file.path} format={file.format} path={file.path} onPress={() => actions.showCitationFile?.(file.path)} />
            ))
          )}
          {citations.latestExportPath ? (
            <p className="small path-line" title={citations.latestExportPath}>
              最近引用包：{citations.latestExportPath}
            </p>
          ) : null}
        </div>
      </div>
    </Panel>
  );
}
