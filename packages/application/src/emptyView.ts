// The view shown when no project is open: the empty scenario, the demo and
// native modes before a project loads, and the base of the loader's error view.
// Every call builds a new record, so no caller can change another's.

import { WORKFLOW_VERSION } from '@folioxen/contracts';
import { buildEmptyBillingCenterWorkspace } from './billing.ts';
import { buildChapterProgressWorkspace } from './chapterProgress.ts';
import type {
  BackupWorkspaceView,
  DeliveryWorkspaceView,
  DiagnosticWorkspaceView,
} from './deliveryWorkspaces.ts';
import {
  buildCitationWorkspace,
  buildFactCheckWorkspace,
  buildPrivacyPolicyWorkspace,
  buildSourceCoverageWorkspace,
  buildStaleRemediationWorkspace,
} from './evidenceWorkspaces.ts';
import { aggregateAgentCards, buildWorkflowStages } from './events.ts';
import { buildGatewayOperationsWorkspace } from './gateway.ts';
import { buildProjectSettingsWorkspace } from './projectSettings.ts';
import { buildQualityIssueBoard } from './qualityGates.ts';
import { buildTaskRecoveryAdviceWorkspace } from './recoveryAdvice.ts';
import { buildLaunchHandoffWorkspace, buildReleaseReadinessWorkspace } from './releaseReports.ts';
import { buildProjectActivityWorkspace } from './searchActivity.ts';
import {
  buildTaskArtifactSubmissionWorkspace,
  buildTaskAttemptAuditWorkspace,
  buildTaskExecutionWorkspace,
  buildTaskSchedulerSnapshot,
} from './taskWorkspaces.ts';
import type { WorkbenchView } from './viewRecord.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

export const EMPTY_VIEW_PROJECT_NAME = '没有项目';
export const EMPTY_VIEW_ERROR = '当前没有本地项目。';

/** Diagnostics, backup and delivery with nothing in them, as activity sources. */
function emptyPackageWorkspaces(): {
  diagnostics: DiagnosticWorkspaceView;
  backup: BackupWorkspaceView;
  delivery: DeliveryWorkspaceView;
} {
  return {
    diagnostics: {
      policy: {
        userInitiated: true,
        containsFullManuscript: false,
        containsFullSources: false,
        containsProviderCredentials: false,
        containsPaymentData: false,
      },
      events: [],
      integrityChecks: [],
      updatedAt: DEMO_UPDATED_AT,
    },
    backup: {
      backups: [],
      includedFileCount: 0,
      totalBytes: 0,
      excludedPathRules: [],
      restoreTargetMustBeEmpty: true,
      updatedAt: DEMO_UPDATED_AT,
    },
    delivery: {
      ready: false,
      selectedChapterCount: 0,
      artifactCount: 0,
      totalWords: 0,
      chapters: [],
      issues: [],
      files: [],
      updatedAt: DEMO_UPDATED_AT,
    },
  };
}

export function buildEmptyWorkbenchView(): WorkbenchView {
  const factCheck = buildFactCheckWorkspace([]);
  const privacy = buildPrivacyPolicyWorkspace([]);
  const sourceCoverage = buildSourceCoverageWorkspace({ privacy, artifacts: [], factCheck });
  const staleRemediation = buildStaleRemediationWorkspace({ chapters: [], artifacts: [] });
  const snapshot = buildTaskSchedulerSnapshot('', []);
  const taskExecution = buildTaskExecutionWorkspace(snapshot);
  const taskArtifactSubmission = buildTaskArtifactSubmissionWorkspace(snapshot);
  const taskAttemptAudit = buildTaskAttemptAuditWorkspace(snapshot, []);
  return {
    projects: [],
    overview: {
      projectId: '',
      name: EMPTY_VIEW_PROJECT_NAME,
      projectType: 'professional_book',
      currentStage: '无',
      currentWords: 0,
      targetWords: 0,
      overallProgress: 0,
      completedTasks: 0,
      runningTasks: 0,
      waitingTasks: 0,
      issueCount: 0,
      staleArtifactCount: 0,
      simulatedChargedPoints: 0,
    },
    agentCards: aggregateAgentCards([]),
    workflowStages: buildWorkflowStages([], []),
    chapters: [],
    artifacts: [],
    events: [],
    qualityGates: [],
    qualityIssues: [],
    qualityIssueBoard: buildQualityIssueBoard([]),
    settings: buildProjectSettingsWorkspace({
      projectId: '',
      name: EMPTY_VIEW_PROJECT_NAME,
      projectType: 'professional_book',
      rootPath: '',
      workflowVersion: WORKFLOW_VERSION,
      createdAt: DEMO_UPDATED_AT,
      updatedAt: DEMO_UPDATED_AT,
    }),
    chapterProgress: buildChapterProgressWorkspace({ chapters: [], artifacts: [], qualityIssues: [], events: [] }),
    activity: buildProjectActivityWorkspace({
      events: [],
      ...emptyPackageWorkspaces(),
      citations: buildCitationWorkspace(factCheck),
      privacy,
    }),
    sourceCoverage,
    staleRemediation,
    taskExecution,
    taskArtifactSubmission,
    taskAttemptAudit,
    taskRecoveryAdvice: buildTaskRecoveryAdviceWorkspace({
      taskExecution,
      taskArtifactSubmission,
      taskAttemptAudit,
      staleRemediation,
      qualityGates: [],
    }),
    gatewayOperations: buildGatewayOperationsWorkspace({ gatewayUrl: null, authConfigured: false, checkedAt: DEMO_UPDATED_AT }),
    releaseReadiness: buildReleaseReadinessWorkspace(),
    launchHandoff: buildLaunchHandoffWorkspace(),
    billingCenter: buildEmptyBillingCenterWorkspace(DEMO_UPDATED_AT),
    error: EMPTY_VIEW_ERROR,
  };
}
