// The demo project's complete view, one per scenario. Every record passes
// through the same builders as the rest of this package, so the scenarios also
// exercise those builders. The steps run in order; each uses the ones before.

import { WORKFLOW_VERSION } from '@folioxen/contracts';
import {
  buildBillingCenterWorkspace,
  buildRechargeSandboxWorkspace,
  buildRefundOperationsWorkspace,
  buildTaskBillingWorkspace,
  type BillingCenterWorkspaceView,
} from '../billing.ts';
import { buildChapterProgressWorkspace } from '../chapterProgress.ts';
import {
  DEMO_BASE_ISSUE_ID,
  DEMO_EDITOR_ARTIFACT_ID,
  DEMO_EDITOR_CURRENT_TEXT,
  DEMO_EDITOR_PREVIOUS_TEXT,
  DEMO_EDITOR_RECOVERY_TEXT,
  DEMO_EDITOR_TITLE,
  DEMO_PROJECT_CREATED_AT,
  DEMO_PROJECT_PATH,
  DEMO_SEARCH_QUERY,
  DEMO_SELECTED_SECTION_ID,
  DEMO_SOURCE_COUNT,
  DEMO_TIME_BOUNDARY,
  DEMO_USER_ID,
  DEMO_WALLET_ACCOUNT_ID,
  demoArtifacts,
  demoBillingAccountSummary,
  demoBillingExportPackage,
  demoBillingLists,
  demoBillingStatementFilter,
  demoBillingStatementItems,
  demoBillingUpdatedAt,
  demoChapters,
  demoEditorAnnotation,
  demoEditorVersions,
  demoEvents,
  demoFactClaims,
  demoGatewayProbeInput,
  demoLaunchHandoffReport,
  demoLockedBlock,
  demoPolicyAudits,
  demoQualityIssues,
  demoRecoveryDraft,
  demoReleaseReadinessReport,
  demoRetryLinks,
  demoReviewSuggestion,
  demoScheduledTasks,
  demoSources,
  type DemoScenario,
} from './fixtures.ts';
import {
  buildBackupWorkspace,
  buildDeliveryWorkspace,
  buildDiagnosticWorkspace,
  buildProjectHealthWorkspace,
  demoBackupSize,
} from '../deliveryWorkspaces.ts';
import {
  aggregateAgentCards,
  buildProjectOverview,
  buildWorkflowStages,
  normalizeEvents,
} from '../events.ts';
import {
  buildCitationWorkspace,
  buildFactCheckWorkspace,
  buildPrivacyPolicyWorkspace,
  buildSourceCoverageWorkspace,
  buildStaleRemediationWorkspace,
} from '../evidenceWorkspaces.ts';
import { buildGatewayOperationsWorkspace } from '../gateway.ts';
import {
  buildEditorSaveConflict,
  countEditorWords,
  diffMarkdownLines,
  summarizeArtifactDiff,
} from '../lineDiff.ts';
import { buildProjectSettingsWorkspace } from '../projectSettings.ts';
import { buildQualityGatesFromIssues, buildQualityIssueBoard } from '../qualityGates.ts';
import { buildTaskRecoveryAdviceWorkspace } from '../recoveryAdvice.ts';
import { buildLaunchHandoffWorkspace, buildReleaseReadinessWorkspace } from '../releaseReports.ts';
import { buildProjectActivityWorkspace, buildProjectSearchWorkspace } from '../searchActivity.ts';
import {
  buildTaskArtifactSubmissionWorkspace,
  buildTaskAttemptAuditWorkspace,
  buildTaskExecutionWorkspace,
  buildTaskSchedulerSnapshot,
} from '../taskWorkspaces.ts';
import type { WorkbenchView } from '../viewRecord.ts';
import type { ArtifactView, EditorWorkspaceView, QualityIssueBoardView } from '../viewTypes.ts';
import { DEMO_PROJECT_ID, DEMO_UPDATED_AT } from './constants.ts';


/** The editor document of the demo: the revised 1.1 draft with a locked paragraph and one rejected save. */
function buildDemoEditor(artifacts: readonly ArtifactView[], board: QualityIssueBoardView): EditorWorkspaceView | undefined {
  const artifact = artifacts.find((candidate) => candidate.artifactId === DEMO_EDITOR_ARTIFACT_ID);
  if (artifact === undefined) return undefined;
  const baseIssueId = board.issues.some((issue) => issue.issueId === DEMO_BASE_ISSUE_ID) ? DEMO_BASE_ISSUE_ID : undefined;
  const versions = { currentVersionNo: 2, baseVersionNo: 2 };
  const diff = diffMarkdownLines(DEMO_EDITOR_PREVIOUS_TEXT, DEMO_EDITOR_CURRENT_TEXT);
  const lockedBlocks = [demoLockedBlock()];
  const blockers = ['locked_block_requires_acknowledgement' as const];
  const conflict = buildEditorSaveConflict(blockers, versions);
  const recoveryDraft = demoRecoveryDraft(countEditorWords(DEMO_EDITOR_RECOVERY_TEXT));
  return {
    artifactId: artifact.artifactId,
    title: DEMO_EDITOR_TITLE,
    readOnly: false,
    ...versions,
    compareVersionNo: 1,
    currentText: DEMO_EDITOR_CURRENT_TEXT,
    wordCount: countEditorWords(DEMO_EDITOR_CURRENT_TEXT),
    sha256: artifact.sha256,
    versions: demoEditorVersions(artifact.sha256),
    diff,
    diffSummary: summarizeArtifactDiff(diff),
    annotations: [demoEditorAnnotation(baseIssueId)],
    reviewSuggestions: [demoReviewSuggestion(baseIssueId)],
    lockedBlocks,
    lockedBlockCount: lockedBlocks.length,
    saveState: {
      baseVersionNo: versions.baseVersionNo,
      canSave: false,
      blockers,
      acknowledgedLockedBlockIds: [],
      ...(conflict !== undefined ? { conflict } : {}),
      lastFailure: { ...recoveryDraft },
      recoveryDrafts: [recoveryDraft],
    },
  };
}

function buildDemoBillingCenter(scenario: DemoScenario): BillingCenterWorkspaceView {
  const wallet = { walletAccountId: DEMO_WALLET_ACCOUNT_ID, userId: DEMO_USER_ID, generatedAt: DEMO_UPDATED_AT };
  const lists = demoBillingLists(scenario);
  const exportPackage = demoBillingExportPackage(scenario);
  return buildBillingCenterWorkspace({
    accountSummary: demoBillingAccountSummary(scenario),
    statementItems: demoBillingStatementItems(scenario),
    statementFilter: demoBillingStatementFilter(scenario),
    ...(exportPackage !== undefined ? { latestExportPackage: exportPackage } : {}),
    rechargeSandbox: buildRechargeSandboxWorkspace({ ...wallet, orders: lists.rechargeOrders, events: lists.rechargeEvents }),
    refundOperations: buildRefundOperationsWorkspace({
      ...wallet,
      requests: lists.refundRequests,
      events: lists.refundEvents,
      trustEvidence: lists.trustEvidence,
    }),
    taskBilling: buildTaskBillingWorkspace({ ...wallet, links: lists.taskBillingLinks, events: lists.taskBillingEvents }),
    generatedAt: DEMO_UPDATED_AT,
    updatedAt: demoBillingUpdatedAt(scenario),
  });
}

export function buildWorkbenchView(scenario: DemoScenario = 'normal'): WorkbenchView {
  // 1. Chapters, artifacts and findings; the board and the gates.
  const chapters = demoChapters(scenario);
  const artifacts = demoArtifacts(scenario);
  // The gates read the findings as given, not in board order: a gate lists its
  // messages, and a check takes its message from its first active finding.
  const qualityIssues = demoQualityIssues(scenario);
  const qualityIssueBoard = buildQualityIssueBoard(qualityIssues);
  const qualityGates = buildQualityGatesFromIssues(qualityIssues);

  // 2. Events and the document open in the editor.
  const events = normalizeEvents(demoEvents(scenario));
  const editor = buildDemoEditor(artifacts, qualityIssueBoard);

  // 3. Delivery, the backup sized from it, diagnostics.
  const delivery = buildDeliveryWorkspace(chapters, artifacts);
  const backup = buildBackupWorkspace(demoBackupSize(artifacts.length, delivery.totalWords));
  const diagnostics = buildDiagnosticWorkspace(delivery, backup);

  // 4. Evidence, health and chapter progress.
  const factCheck = buildFactCheckWorkspace(demoFactClaims(scenario));
  const citations = buildCitationWorkspace(factCheck);
  const privacy = buildPrivacyPolicyWorkspace(demoSources(scenario), demoPolicyAudits(scenario));
  const health = buildProjectHealthWorkspace({ artifacts, delivery, backup, diagnostics, privacy });
  const chapterProgress = buildChapterProgressWorkspace({
    chapters,
    artifacts,
    qualityIssues: qualityIssueBoard.issues,
    events,
  });

  // 5. Search, activity and source coverage.
  const search = buildProjectSearchWorkspace(DEMO_SEARCH_QUERY, { artifacts, events, factCheck, privacy });
  const activity = buildProjectActivityWorkspace({ events, diagnostics, backup, delivery, citations, privacy });
  const sourceCoverage = buildSourceCoverageWorkspace({ privacy, artifacts, factCheck });

  // 6. The task pipeline, stale remediation and recovery advice.
  const snapshot = buildTaskSchedulerSnapshot(DEMO_PROJECT_ID, demoScheduledTasks(scenario), demoRetryLinks(scenario));
  const taskExecution = buildTaskExecutionWorkspace(snapshot, DEMO_UPDATED_AT);
  const taskArtifactSubmission = buildTaskArtifactSubmissionWorkspace(snapshot, DEMO_UPDATED_AT);
  const taskAttemptAudit = buildTaskAttemptAuditWorkspace(snapshot, events, DEMO_UPDATED_AT);
  const staleRemediation = buildStaleRemediationWorkspace({ chapters, artifacts, sourceCoverage });
  const taskRecoveryAdvice = buildTaskRecoveryAdviceWorkspace({
    taskExecution,
    taskArtifactSubmission,
    taskAttemptAudit,
    staleRemediation,
    qualityGates,
  });

  // 7. Outside the project: gateway, release reports, billing.
  const gatewayOperations = buildGatewayOperationsWorkspace(demoGatewayProbeInput(scenario));
  const releaseReadiness = buildReleaseReadinessWorkspace(demoReleaseReadinessReport(scenario));
  const launchHandoff = buildLaunchHandoffWorkspace(demoLaunchHandoffReport(scenario));
  const billingCenter = buildDemoBillingCenter(scenario);

  // 8. The overview counts the board's open and to-be-confirmed issues.
  const overview = {
    ...buildProjectOverview(events, chapters, artifacts),
    issueCount: qualityIssueBoard.openIssues + qualityIssueBoard.needsConfirmation,
  };

  // 9. The one project card.
  const projects = [
    {
      projectId: overview.projectId,
      name: overview.name,
      projectType: overview.projectType,
      localPath: DEMO_PROJECT_PATH,
      currentStage: overview.currentStage,
      overallProgress: overview.overallProgress,
      currentWords: overview.currentWords,
      targetWords: overview.targetWords,
      sourceCount: DEMO_SOURCE_COUNT,
      openIssueCount: overview.issueCount,
      updatedAt: DEMO_UPDATED_AT,
      hasStaleArtifacts: overview.staleArtifactCount > 0,
    },
  ];

  // 10. Settings.
  const settings = buildProjectSettingsWorkspace({
    projectId: overview.projectId,
    name: overview.name,
    projectType: overview.projectType,
    rootPath: DEMO_PROJECT_PATH,
    workflowVersion: WORKFLOW_VERSION,
    createdAt: DEMO_PROJECT_CREATED_AT,
    updatedAt: DEMO_UPDATED_AT,
    targetWords: overview.targetWords,
    timeBoundary: DEMO_TIME_BOUNDARY,
  });

  // 11. The record, in the view record's field order.
  return {
    projects,
    overview,
    agentCards: aggregateAgentCards(events),
    workflowStages: buildWorkflowStages(events, artifacts),
    chapters,
    artifacts,
    events,
    qualityGates,
    qualityIssues: [...qualityIssueBoard.issues],
    qualityIssueBoard,
    ...(editor !== undefined ? { editor } : {}),
    settings,
    delivery,
    backup,
    diagnostics,
    health,
    chapterProgress,
    search,
    activity,
    sourceCoverage,
    staleRemediation,
    taskExecution,
    taskArtifactSubmission,
    taskAttemptAudit,
    taskRecoveryAdvice,
    gatewayOperations,
    releaseReadiness,
    launchHandoff,
    billingCenter,
    factCheck,
    citations,
    privacy,
    selectedSectionId: DEMO_SELECTED_SECTION_ID,
  };
}
