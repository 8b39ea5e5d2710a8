// The wallet and billing centre with its three sub-panels: the task
// pre-authorisation chain, the recharge order sandbox and the refund desk.
// Every sub-panel button comes from the record's own action list.

import type {
  BillingActionView,
  BillingCenterWorkspaceView,
  BillingStatementItemView,
  RechargeSandboxWorkspaceView,
  RefundOperationsWorkspaceView,
  TaskBillingWorkspaceView,
  WorkbenchActions,
} from '@folioxen/application';
import type { ReactNode } from 'react';
import { EmptyState, FlagPill, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import { formatBytes, formatFen, formatTime, shortHash } from '../format.ts';
import { Icon, type IconName } from '../icons.tsx';
import {
  billingAccountStatusLabel,
  billingAccountStatusTone,
  billingItemKindLabel,
  billingStatementFilterLabel,
  billingStatementTone,
  rechargeEventLabel,
  rechargeStatusLabel,
  rechargeStatusTone,
  refundEventLabel,
  refundEvidenceKindLabel,
  refundEvidenceStatusLabel,
  refundEvidenceTone,
  refundKindLabel,
  refundReasonLabel,
  refundStatusLabel,
  refundStatusTone,
  taskBillingEventLabel,
  taskBillingStatusLabel,
  taskBillingStatusTone,
  taskWalletHoldStatusLabel,
  walletHoldStatusTone,
} from '../labels.ts';

const SHOWN_STATEMENT_ITEMS = 8;
const SHOWN_TASK_BILLING_EVENTS = 8;
const SHOWN_RECHARGE_EVENTS = 6;
const SHOWN_REFUND_EVENTS = 6;

/** The last `count` entries, in their order. */
function lastEntries<Entry>(entries: readonly Entry[], count: number): readonly Entry[] {
  return entries.slice(Math.max(0, entries.length - count));
}

function countOr(entries: readonly unknown[], unit: string, none: string): string {
  return entries.length > 0 ? `${entries.length}${unit}` : none;
}

function enabledAction(actions: readonly BillingActionView[], actionId: string): BillingActionView | undefined {
  return actions.find((action) => action.actionId === actionId && action.enabled);
}

/** Buttons from a record's action list: disabled unless the action is enabled. */
function ActionButtons({
  actions,
  icon,
  run,
}: {
  actions: readonly BillingActionView[];
  icon: IconName;
  run: ((actionId: string) => void) | undefined;
}) {
  return (
    <div className="inline-actions">
      {actions.map((action) => (
        <SmallButton
          key={action.actionId}
          text={` ${action.label}`}
          icon={icon}
          title={action.reason}
          disabled={!action.enabled}
          onPress={() => action.enabled && run?.(action.actionId)}
        />
      ))}
    </div>
  );
}

function SubPanel({
  title,
  subtitle,
  pill,
  children,
}: {
  title: string;
  subtitle: string;
  pill: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="sub-panel" role="group" aria-label={title}>
      <div className="sub-heading">
        <div className="row-text">
          <h3>{title}</h3>
          <p className="small">{subtitle}</p>
        </div>
        {pill}
      </div>
      {children}
    </div>
  );
}

/** A list row: icon, text, and a stacked side column; `className` names the kind of row. */
function BillingRow({
  icon,
  children,
  side,
  className,
}: {
  icon: IconName;
  children: ReactNode;
  side: ReactNode;
  className?: string;
}) {
  return (
    <div className={className === undefined ? 'item-row' : `item-row ${className}`}>
      <Icon name={icon} size={16} />
      <div className="row-text">{children}</div>
      <div className="item-side">{side}</div>
    </div>
  );
}

/** An event of a billing domain: what happened, to what and when, and the status it left. */
function EventRow({
  title,
  subject,
  occurredAt,
  message,
  pill,
}: {
  title: string;
  subject: string;
  occurredAt: string;
  message: string;
  pill: ReactNode;
}) {
  return (
    <BillingRow icon="history" side={pill}>
      <strong>{title}</strong>
      <p className="small">
        {subject} · {formatTime(occurredAt)}
      </p>
      <p className="muted">{message}</p>
    </BillingRow>
  );
}

function Listing<Entry>({
  entries,
  empty,
  render,
}: {
  entries: readonly Entry[];
  empty: readonly [title: string, detail: string];
  render: (entry: Entry, index: number) => ReactNode;
}) {
  return entries.length === 0 ? <EmptyState title={empty[0]} detail={empty[1]} /> : <>{entries.map(render)}</>;
}

export function statementDeltaLabel(pointsDelta: number): string {
  if (pointsDelta > 0) return '入账';
  return pointsDelta < 0 ? '扣费' : '状态';
}

/** "冻结 N" while points are held, else the provider and estimated cost together. */
export function statementAmount(item: Pick<BillingStatementItemView, 'heldPoints' | 'providerCostFen' | 'estimatedCostFen'>): string {
  if (item.heldPoints > 0) return `冻结 ${item.heldPoints}`;
  return formatFen((item.providerCostFen ?? 0) + (item.estimatedCostFen ?? 0));
}

function StatementRow({ item, actions }: { item: BillingStatementItemView; actions: WorkbenchActions }) {
  return (
    <BillingRow
      icon="wallet"
      className="statement-row"
      side={
        <>
          <StatusPill tone={billingStatementTone(item.status)} label={statementDeltaLabel(item.pointsDelta)} />
          <span>
            {item.pointsDelta > 0 ? '+' : ''}
            {item.pointsDelta} 点
          </span>
          <span>{statementAmount(item)}</span>
          <SmallButton text=" 明细" icon="view" onPress={() => actions.showBillingStatementItem?.(item.itemId)} />
        </>
      }
    >
      <strong>{item.title}</strong>
      <p className="small">
        {billingItemKindLabel(item.itemKind)} · {item.status} · {formatTime(item.occurredAt)}
      </p>
      <p className="small" title={item.providerRequestId ?? item.reasonSha256 ?? '无关联ID'}>
        {item.taskId ? `任务 ${item.taskId}` : '无任务'} · {item.providerRequestId ?? '无供应商请求'}
      </p>
    </BillingRow>
  );
}

function TaskBillingPanel({ taskBilling, actions }: { taskBilling: TaskBillingWorkspaceView; actions: WorkbenchActions }) {
  return (
    <SubPanel
      title="任务预授权链路"
      subtitle="本地任务执行 · 结算候选 · 钱包冻结 · 成功扣费 · 失败释放"
      pill={
        <StatusPill
          tone={taskBilling.formalLedgerBacked ? 'completed' : 'blocked'}
          label={taskBilling.externalPaymentCaptureEnabled ? '外部预授权已启用' : '钱包预授权'}
        />
      }
    >
      <MetricGrid>
        <Metric label="关联任务" value={taskBilling.linkedTaskCount} />
        <Metric label="预授权中" value={taskBilling.preauthorizedCount} />
        <Metric label="已扣费" value={taskBilling.chargedCount} />
        <Metric label="已释放" value={taskBilling.releasedCount} />
        <Metric label="异常链路" value={taskBilling.blockedCount} />
        <Metric label="冻结合计" value={taskBilling.totalAuthorizedPoints} />
        <Metric label="扣费合计" value={taskBilling.totalCapturedPoints} />
      </MetricGrid>
      <ActionButtons actions={taskBilling.actions} icon="link" run={actions.runTaskBillingAction} />
      <div className="panel-columns billing-layout">
        <div>
          <h3>任务链路</h3>
          <Listing
            entries={taskBilling.links}
            empty={['没有任务预授权', '本地任务进入可计费执行前会先冻结钱包点数。']}
            render={(link) => (
              <BillingRow
                key={link.linkId}
                icon="package"
                side={
                  <>
                    <StatusPill tone={taskBillingStatusTone(link.status)} label={taskBillingStatusLabel(link.status)} />
                    <span>{link.walletHoldStatus ? taskWalletHoldStatusLabel(link.walletHoldStatus) : '无hold'}</span>
                    <span>{countOr(link.ledgerEntryIds, ' 条流水', '未扣费')}</span>
                  </>
                }
              >
                <strong>{link.taskId}</strong>
                <p className="small">
                  {taskBillingStatusLabel(link.status)} · {link.attemptId} · 授权 {link.authorizedPoints} 点 · 扣费{' '}
                  {link.capturedPoints} 点
                </p>
                <p className="small">
                  {link.settlementCandidateId ? `结算候选 ${link.settlementCandidateId}` : '尚无结算候选'}
                </p>
                <p className="muted">{link.safeExplanation}</p>
              </BillingRow>
            )}
          />
        </div>
        <div>
          <h3>预授权事件</h3>
          <Listing
            entries={lastEntries(taskBilling.events, SHOWN_TASK_BILLING_EVENTS)}
            empty={['没有预授权事件', '预授权创建、冻结、扣费和释放会记录服务端计费域事件。']}
            render={(event) => (
              <EventRow
                key={event.eventId}
                title={taskBillingEventLabel(event.eventType)}
                subject={event.taskId || event.walletHoldId}
                occurredAt={event.occurredAt}
                message={event.message}
                pill={<StatusPill tone={walletHoldStatusTone(event.status)} label={taskWalletHoldStatusLabel(event.status)} />}
              />
            )}
          />
        </div>
      </div>
      <div className="privacy-grid">
        <FlagPill value={taskBilling.externalPaymentCaptureEnabled} whenTrue="外部捕获已启用" whenFalse="未接外部捕获" />
        <FlagPill value={taskBilling.containsPaymentCredentials} whenTrue="含支付凭据" whenFalse="不含支付凭据" />
        <FlagPill value={taskBilling.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        <FlagPill value={taskBilling.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
      </div>
    </SubPanel>
  );
}

function RechargeSandboxPanel({ sandbox, actions }: { sandbox: RechargeSandboxWorkspaceView; actions: WorkbenchActions }) {
  const webhook = sandbox.webhookInterface;
  return (
    <SubPanel
      title="充值订单沙箱"
      subtitle={`人工确认流程 · ${webhook.endpointPath} · ${webhook.safeMessage}`}
      pill={
        webhook.enabled ? (
          <StatusPill tone="completed" label="Webhook已启用" />
        ) : (
          <StatusPill tone="blocked" label="Webhook预留" />
        )
      }
    >
      <MetricGrid>
        <Metric label="待人工确认" value={sandbox.pendingManualConfirmationCount} />
        <Metric label="待入账" value={sandbox.paidAwaitingCreditCount} />
        <Metric label="已入账" value={sandbox.creditedOrderCount} />
        <Metric label="已取消" value={sandbox.cancelledOrderCount} />
        <Metric label="已过期" value={sandbox.expiredOrderCount} />
      </MetricGrid>
      <ActionButtons actions={sandbox.actions} icon="wallet" run={actions.runRechargeSandboxAction} />
      <div className="panel-columns billing-layout">
        <div>
          <h3>订单</h3>
          <Listing
            entries={sandbox.orders}
            empty={['没有沙箱充值单', '创建沙箱充值单后会进入人工确认流程。']}
            render={(order) => (
              <BillingRow
                key={order.rechargeOrderId}
                icon="wallet"
                side={
                  <>
                    <StatusPill tone={rechargeStatusTone(order.status)} label={rechargeStatusLabel(order.status)} />
                    <span>{order.requiresManualConfirmation ? '需人工确认' : '无待确认'}</span>
                    <span>{countOr(order.creditLedgerEntryIds, ' 条流水', '未入账')}</span>
                  </>
                }
              >
                <strong>{order.rechargeOrderId}</strong>
                <p className="small">
                  {formatFen(order.payableAmountFen)} · {order.grantPoints} 点 · {formatTime(order.updatedAt)}
                </p>
                <p className="small">
                  {order.paymentReferenceSha256 ? `支付引用hash ${shortHash(order.paymentReferenceSha256)}` : '无支付引用'}
                </p>
              </BillingRow>
            )}
          />
        </div>
        <div>
          <h3>订单事件</h3>
          <Listing
            entries={lastEntries(sandbox.events, SHOWN_RECHARGE_EVENTS)}
            empty={['没有订单事件', '充值单状态变化后会记录服务端计费域事件。']}
            render={(event) => (
              <EventRow
                key={event.eventId}
                title={rechargeEventLabel(event.eventType)}
                subject={event.rechargeOrderId}
                occurredAt={event.occurredAt}
                message={event.message}
                pill={<StatusPill tone={rechargeStatusTone(event.status)} label={rechargeStatusLabel(event.status)} />}
              />
            )}
          />
        </div>
      </div>
      <div className="privacy-grid">
        <FlagPill value={sandbox.paymentIntegrationEnabled} whenTrue="真实支付已启用" whenFalse="未接真实支付" />
        <FlagPill value={sandbox.manualConfirmationRequired} whenTrue="人工确认" whenFalse="自动确认" />
        <FlagPill value={sandbox.containsPaymentCredentials} whenTrue="含支付凭据" whenFalse="不含支付凭据" />
        <FlagPill value={sandbox.containsPaymentData} whenTrue="含支付数据" whenFalse="不含支付数据" />
      </div>
    </SubPanel>
  );
}

function RefundOperationsPanel({
  operations,
  actions,
}: {
  operations: RefundOperationsWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <SubPanel
      title="退款/冲正运营台"
      subtitle="人工审核流程 · 平台失败不扣费 · 重复扣费可冲正"
      pill={
        operations.externalPaymentRefundEnabled ? (
          <StatusPill tone="completed" label="外部退款已启用" />
        ) : (
          <StatusPill tone="blocked" label="未接外部退款" />
        )
      }
    >
      <MetricGrid>
        <Metric label="待审核" value={operations.pendingReviewCount} />
        <Metric label="待冲正" value={operations.approvedAwaitingReversalCount} />
        <Metric label="已拒绝" value={operations.rejectedCount} />
        <Metric label="已冲正" value={operations.reversalPostedCount} />
        <Metric label="平台失败未扣费" value={operations.platformFailureNotChargedCount} />
        <Metric label="重复扣费链路" value={operations.duplicateChargeReversalCount} />
      </MetricGrid>
      <ActionButtons actions={operations.actions} icon="retry" run={actions.runRefundOperationAction} />
      <div className="panel-columns billing-layout">
        <div>
          <h3>申请</h3>
          <Listing
            entries={operations.requests}
            empty={['没有退款/冲正申请', '重复扣费或平台失败复核会在这里形成申请。']}
            render={(request) => (
              <BillingRow
                key={request.refundRequestId}
                icon="retry"
                side={
                  <>
                    <StatusPill tone={refundStatusTone(request.status)} label={refundStatusLabel(request.status)} />
                    <span>{request.approvedPoints ? `通过 ${request.approvedPoints}` : '未通过'}</span>
                    <span>{countOr(request.reversalLedgerEntryIds, ' 条冲正', '未冲正')}</span>
                  </>
                }
              >
                <strong>
                  {refundKindLabel(request.refundKind)} · {request.refundRequestId}
                </strong>
                <p className="small">
                  {refundReasonLabel(request.reasonCode)} · {request.requestedPoints} 点 · {formatTime(request.updatedAt)}
                </p>
                <p className="small">
                  {request.targetLedgerEntryId ? `目标流水 ${request.targetLedgerEntryId}` : '无目标扣费流水'}
                </p>
              </BillingRow>
            )}
          />
        </div>
        <div>
          <h3>可信链路</h3>
          <Listing
            entries={operations.trustEvidence}
            empty={['没有可信链路', '平台失败未扣费和重复扣费冲正证据会显示在这里。']}
            render={(evidence) => (
              <BillingRow
                key={evidence.evidenceId}
                icon="shield"
                side={<StatusPill tone={refundEvidenceTone(evidence.status)} label={refundEvidenceStatusLabel(evidence.status)} />}
              >
                <strong>{evidence.title}</strong>
                <p className="small">
                  {refundEvidenceKindLabel(evidence.evidenceKind)} · {evidence.safeExplanation}
                </p>
                <p className="small">
                  扣费 {evidence.userChargedPoints} 点 · 冲回 {evidence.reversedPoints} 点
                </p>
              </BillingRow>
            )}
          />
        </div>
      </div>
      <h3 className="panel-section-title list-block">审核事件</h3>
      <Listing
        entries={lastEntries(operations.events, SHOWN_REFUND_EVENTS)}
        empty={['没有审核事件', '申请、审核、拒绝和冲正入账都会记录服务端计费域事件。']}
        render={(event) => (
          <EventRow
            key={event.eventId}
            title={refundEventLabel(event.eventType)}
            subject={event.refundRequestId}
            occurredAt={event.occurredAt}
            message={event.message}
            pill={<StatusPill tone={refundStatusTone(event.status)} label={refundStatusLabel(event.status)} />}
          />
        )}
      />
      <div className="privacy-grid">
        <FlagPill value={operations.externalPaymentRefundEnabled} whenTrue="外部退款已启用" whenFalse="未接外部退款" />
        <FlagPill value={operations.manualReviewRequired} whenTrue="人工审核" whenFalse="自动审核" />
        <FlagPill value={operations.containsPaymentCredentials} whenTrue="含支付凭据" whenFalse="不含支付凭据" />
        <FlagPill value={operations.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
      </div>
    </SubPanel>
  );
}

export function BillingCenterPanel({ billing, actions }: { billing: BillingCenterWorkspaceView; actions: WorkbenchActions }) {
  const account = billing.accountSummary;
  const refresh = enabledAction(billing.actions, 'refresh_billing');
  const exportStatement = enabledAction(billing.actions, 'export_statement');
  const exportPackage = billing.latestExportPackage;
  return (
    <Panel
      title="钱包与账单中心"
      action={
        <div className="inline-actions">
          <SmallButton
            text=" 刷新"
            icon="refresh"
            disabled={refresh === undefined}
            onPress={() => refresh && actions.refreshBillingCenter?.()}
          />
          <SmallButton
            text=" 导出对账包"
            icon="download"
            disabled={exportStatement === undefined}
            title={exportStatement ? (exportStatement.reason ?? exportStatement.label) : undefined}
            onPress={() => exportStatement && actions.exportBillingStatement?.()}
          />
        </div>
      }
    >
      <div className="status-row">
        <StatusPill tone={billingAccountStatusTone(account.status)} label={billingAccountStatusLabel(account.status)} />
        <span className="ellipsis" title={account.walletAccountId || '无钱包账户'}>
          {account.walletAccountId || '未绑定钱包账户'}
        </span>
        <span className="small">{billing.updatedAt}</span>
      </div>
      <MetricGrid>
        <Metric label="可用书枢点" value={account.availablePoints} />
        <Metric label="冻结书枢点" value={account.heldPoints} />
        <Metric label="账本余额" value={account.ledgerBalancePoints} />
        <Metric label="已消费" value={account.consumedPoints} />
        <Metric label="已退回" value={account.refundedPoints} />
        <Metric label="充值订单" value={`${account.openRechargeOrderCount}/${account.rechargeOrderCount}`} />
        <Metric label="退款/冲正" value={`${account.pendingRefundRequestCount}/${account.refundRequestCount}`} />
        <Metric label="结算候选" value={account.settlementCandidateCount} />
        <Metric label="供应商成本" value={formatFen(account.totalProviderCostFen)} />
        <Metric label="估算成本" value={formatFen(account.totalEstimatedCostFen)} />
      </MetricGrid>
      <div className="privacy-grid">
        <FlagPill value={billing.formalLedgerBacked} whenTrue="正式账本" whenFalse="非正式账本" />
        <FlagPill value={billing.simulatedConsumptionIncluded} whenTrue="含模拟消耗" whenFalse="不含模拟消耗" />
        <FlagPill value={billing.paymentIntegrationEnabled} whenTrue="已启用支付" whenFalse="未启用真实支付" />
        <FlagPill value={billing.rechargeSandboxOnly} whenTrue="充值沙箱" whenFalse="正式充值" />
        <FlagPill value={billing.containsPaymentData} whenTrue="含支付数据" whenFalse="不含支付数据" />
        <FlagPill value={billing.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
      </div>
      <TaskBillingPanel taskBilling={billing.taskBilling} actions={actions} />
      <RechargeSandboxPanel sandbox={billing.rechargeSandbox} actions={actions} />
      <RefundOperationsPanel operations={billing.refundOperations} actions={actions} />
      <div className="panel-columns billing-layout">
        <div>
          <h3>账单明细</h3>
          <p className="small">
            筛选：{billingStatementFilterLabel(billing.statementFilter)} · {billing.returnedItemCount}/{billing.totalItemCount}
          </p>
          <Listing
            entries={billing.statementItems.slice(0, SHOWN_STATEMENT_ITEMS)}
            empty={['没有账单明细', '正式账本产生充值、冻结、扣费或退款记录后会显示在这里。']}
            render={(item) => <StatementRow key={item.itemId} item={item} actions={actions} />}
          />
        </div>
        <div>
          <h3>最近对账包</h3>
          {exportPackage ? (
            <>
              <BillingRow icon="document" side={<StatusPill tone="completed" label={`${exportPackage.exportedItemCount}条`} />}>
                <strong>{exportPackage.manifestRelativePath}</strong>
                <p className="small path-line" title={exportPackage.outputDirectory}>
                  {exportPackage.outputDirectory}
                </p>
                <p className="small path-line" title={exportPackage.packageHashSha256}>
                  {exportPackage.packageHashSha256}
                </p>
              </BillingRow>
              {exportPackage.files.map((file) => (
                <BillingRow key={file.relativePath} icon="document" side={<StatusPill tone="completed" label="可对账" />}>
                  <strong>{file.relativePath}</strong>
                  <p className="small">
                    {file.format.toUpperCase()} · {file.recordCount} 条 · {formatBytes(file.byteSize)}
                  </p>
                  <p className="small path-line" title={file.sha256}>
                    {file.sha256}
                  </p>
                </BillingRow>
              ))}
            </>
          ) : (
            <EmptyState title="没有导出包" detail="导出对账包后会记录manifest、JSON、CSV和文件hash。" />
          )}
        </div>
      </div>
    </Panel>
  );
}
