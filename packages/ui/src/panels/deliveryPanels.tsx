// Packages made from the project: the delivery package, local backups and
// diagnostic packages.

import type {
  BackupPackageView,
  BackupWorkspaceView,
  DeliveryWorkspaceView,
  DiagnosticWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import { EmptyState, FileRow, FlagPill, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import { formatBytes, formatGrouped } from '../format.ts';
import { Icon } from '../icons.tsx';

export function deliveryIssuePill(severity: string): { tone: string; label: string } {
  return severity === 'critical' ? { tone: 'blocked', label: '阻断' } : { tone: 'waiting', label: '提示' };
}

export function DeliveryPanel({ delivery, actions }: { delivery: DeliveryWorkspaceView; actions: WorkbenchActions }) {
  return (
    <Panel
      title="合稿与交付"
      action={
        <SmallButton
          text=" 生成交付包"
          icon="package"
          disabled={!delivery.ready}
          onPress={() => delivery.ready && actions.createDeliveryPackage?.()}
        />
      }
    >
      <MetricGrid>
        <Metric label="交付状态" value={delivery.ready ? '可导出' : '阻塞'} />
        <Metric label="章节" value={delivery.selectedChapterCount} />
        <Metric label="Artifact" value={delivery.artifactCount} />
        <Metric label="字数" value={formatGrouped(delivery.totalWords)} />
      </MetricGrid>
      <div className="panel-columns delivery-layout">
        <div>
          <h3>章节清单</h3>
          {delivery.chapters.map((chapter) => (
            <div key={chapter.chapterId} className="item-row plain">
              <div className="row-text">
                <strong>
                  {chapter.chapterNo}. {chapter.title}
                </strong>
                <p className="small path-line" title={chapter.artifactPath}>
                  {chapter.stageStatus} · {formatGrouped(chapter.wordCount)} 字
                  {chapter.artifactPath ? ` · ${chapter.artifactPath}` : ''}
                </p>
              </div>
              {chapter.artifactId ? (
                <StatusPill tone="completed" label="已绑定" />
              ) : (
                <StatusPill tone="blocked" label="缺定稿" />
              )}
            </div>
          ))}
        </div>
        <div>
          <h3>输出文件</h3>
          {delivery.files.length === 0 ? (
            <EmptyState title="暂不可导出" detail="定稿、Artifact和stale检查通过后才会生成交付包。" />
          ) : (
            delivery.files.map((file) => (
              <FileRow key={file.path} format={file.format} path={file.path} onPress={() => actions.showDeliveryFile?.(file.path)} />
            ))
          )}
          {delivery.latestPackagePath ? (
            <p className="small path-line" title={delivery.latestPackagePath}>
              最近交付包：{delivery.latestPackagePath}
            </p>
          ) : null}
        </div>
      </div>
      {delivery.issues.length > 0 ? (
        <ul className="issue-list ruled" aria-label="交付阻塞问题">
          {delivery.issues.map((issue, index) => {
            const pill = deliveryIssuePill(issue.severity);
            return (
              <li key={`${issue.code}-${index}`} className="issue-row">
                <Icon name="warning" size={16} />
                <div className="row-text">
                  <strong>{issue.message}</strong>
                  <p className="small">
                    {issue.code} · {issue.severity}
                  </p>
                </div>
                <StatusPill tone={pill.tone} label={pill.label} />
              </li>
            );
          })}
        </ul>
      ) : null}
    </Panel>
  );
}

export function backupStatusTone(status: string): 'completed' | 'failed' | 'running' {
  if (status === 'created') return 'completed';
  return status === 'failed' ? 'failed' : 'running';
}

function LatestBackup({ backup, actions }: { backup: BackupPackageView; actions: WorkbenchActions }) {
  return (
    <div className="latest-backup">
      <div className="row-text">
        <h3>最近备份</h3>
        <p className="muted path-line" title={backup.packagePath}>
          {backup.packagePath}
        </p>
        <p className="small">
          {formatBytes(backup.totalBytes)} · {backup.fileCount} 文件 · {backup.createdAt}
        </p>
        <p className="small ellipsis" title={backup.sha256}>
          {backup.sha256}
        </p>
      </div>
      <StatusPill tone={backupStatusTone(backup.status)} label={backup.status} />
      <SmallButton
        text=" 恢复到新目录"
        icon="refresh"
        onPress={() => actions.restoreProjectBackup?.(backup.backupId ?? '')}
      />
    </div>
  );
}

export function BackupPanel({ backup, actions }: { backup: BackupWorkspaceView; actions: WorkbenchActions }) {
  return (
    <Panel
      title="本地备份"
      action={<SmallButton text=" 创建备份" icon="archive" onPress={() => actions.createProjectBackup?.()} />}
    >
      <MetricGrid>
        <Metric label="备份数量" value={backup.backups.length} />
        <Metric label="文件数" value={backup.includedFileCount} />
        <Metric label="总大小" value={formatBytes(backup.totalBytes)} />
        <Metric label="恢复目录" value={backup.restoreTargetMustBeEmpty ? '必须为空' : '允许覆盖'} />
      </MetricGrid>
      {backup.latestBackup ? (
        <LatestBackup backup={backup.latestBackup} actions={actions} />
      ) : (
        <EmptyState title="没有备份" detail="创建备份后会显示本地备份包路径和校验信息。" />
      )}
      <div className="ruled">
        <h3 className="panel-section-title">排除规则</h3>
        <div className="tag-row">
          {backup.excludedPathRules.map((rule, index) => (
            <span key={index} className="tag">
              {rule}
            </span>
          ))}
        </div>
      </div>
    </Panel>
  );
}

export function integrityTone(status: string): 'completed' | 'failed' | 'waiting' {
  if (status === 'passed') return 'completed';
  return status === 'failed' ? 'failed' : 'waiting';
}

export function DiagnosticPanel({ diagnostics, actions }: { diagnostics: DiagnosticWorkspaceView; actions: WorkbenchActions }) {
  const { policy, latestPackage } = diagnostics;
  const abnormal = diagnostics.integrityChecks.filter((check) => check.status !== 'passed').length;
  return (
    <Panel
      title="本地诊断"
      action={<SmallButton text=" 生成诊断包" icon="shield" onPress={() => actions.createDiagnosticPackage?.()} />}
    >
      <MetricGrid>
        <Metric label="事件" value={diagnostics.events.length} />
        <Metric label="检查项" value={diagnostics.integrityChecks.length} />
        <Metric label="异常项" value={abnormal} />
        <Metric label="用户主动" value={policy.userInitiated ? '是' : '否'} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={policy.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
        <FlagPill value={policy.containsFullSources} whenTrue="含完整来源" whenFalse="不含完整来源" />
        <FlagPill value={policy.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        <FlagPill value={policy.containsPaymentData} whenTrue="含支付信息" whenFalse="不含支付信息" />
      </div>
      <div className="panel-columns report-layout">
        <div>
          <h3>完整性检查</h3>
          {diagnostics.integrityChecks.map((check) => (
            <div key={check.code} className="item-row">
              <Icon name={check.status === 'passed' ? 'check' : 'warning'} size={16} />
              <div className="row-text">
                <strong>{check.code}</strong>
                <p className="small">{check.message}</p>
              </div>
              <StatusPill tone={integrityTone(check.status)} label={check.status} />
            </div>
          ))}
        </div>
        <div>
          <h3>最近诊断包</h3>
          {latestPackage ? (
            <FileRow
              format="zip"
              path={latestPackage.packagePath}
              onPress={() => actions.showDiagnosticPackage?.(latestPackage.packageId ?? '')}
            />
          ) : (
            <EmptyState title="没有诊断包" detail="用户主动生成后才会保存诊断包。" />
          )}
          <h3>安全事件</h3>
          <ul className="side-list">
            {diagnostics.events.map((event) => (
              <li key={event.eventId}>
                <strong>{event.code}</strong>
                <p className="small">
                  {event.component} · {event.severity} · {event.createdAt}
                </p>
                <p className="muted">{event.message}</p>
              </li>
            ))}
          </ul>
        </div>
      </div>
    </Panel>
  );
}
