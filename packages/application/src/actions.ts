// The workbench's action table: one optional callback per button. The panels
// call a callback only when it is set, so a missing one leaves its button
// inert; no callback returns anything, every outcome ends in the notice line.

import type { ProjectType, SourceSendPolicy } from '@folioxen/contracts';

export interface CreateProjectInput {
  name: string;
  projectType: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
  initialChapterTitle?: string;
  initialSectionCount?: number;
}

export interface UpdateProjectSettingsInput {
  name: string;
  projectType: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
}

export interface SaveEditorDraftInput {
  artifactId: string;
  baseVersionNo: number;
  content: string;
  acknowledgedLockedBlockIds: string[];
}

export interface WorkbenchActions {
  openProject?: (projectId: string) => void;
  refreshProjects?: () => void;
  createProject?: (input: CreateProjectInput) => void;
  createTestProject?: () => void;
  selectSection?: (sectionId: string) => void;
  showAgentDetails?: (agentId: string) => void;
  showArtifact?: (artifactId: string) => void;
  showSourceDependencies?: (artifactId: string) => void;
  /** Takes a gate id or a stage id. */
  showGate?: (gateOrStageId: string) => void;
  saveEditorDraft?: (input: SaveEditorDraftInput) => void;
  resolveAnnotation?: (annotationId: string) => void;
  adoptReviewSuggestion?: (suggestionId: string) => void;
  rejectReviewSuggestion?: (suggestionId: string) => void;
  createDeliveryPackage?: () => void;
  showDeliveryFile?: (path: string) => void;
  createProjectBackup?: () => void;
  restoreProjectBackup?: (backupId: string) => void;
  createDiagnosticPackage?: () => void;
  showDiagnosticPackage?: (packageId: string) => void;
  showFactClaim?: (claimId: string) => void;
  showClaimSources?: (claimId: string) => void;
  createCitationExport?: () => void;
  showCitationFile?: (path: string) => void;
  importSources?: (sendPolicy: SourceSendPolicy) => void;
  updateSourcePolicy?: (sourceId: string) => void;
  showSourcePolicyAudit?: (sourceId: string) => void;
  runHealthCheck?: () => void;
  showHealthCheck?: (checkId: string) => void;
  refreshGatewayOperations?: () => void;
  refreshReleaseReadiness?: () => void;
  refreshLaunchHandoff?: () => void;
  searchProject?: (query: string) => void;
  openSearchResult?: (resultId: string) => void;
  showActivityItem?: (activityId: string) => void;
  updateProjectSettings?: (input?: UpdateProjectSettingsInput) => void;
  showSourceCoverage?: (sourceId: string) => void;
  rebuildSourceIndex?: () => void;
  retryStaleSection?: (sectionId: string) => void;
  runNextLocalTask?: () => void;
  recoverLocalTasks?: () => void;
  pauseLocalTask?: (taskId: string) => void;
  resumeLocalTask?: (taskId: string) => void;
  cancelLocalTask?: (taskId: string) => void;
  submitTaskArtifact?: (taskId: string, relativePath: string, artifactType: string) => void;
  showChapterProgress?: (chapterId: string) => void;
  startSimulation?: () => void;
  pauseSimulation?: () => void;
  resumeSimulation?: () => void;
  cancelSimulation?: () => void;
  retrySimulation?: () => void;
  clearEvents?: () => void;
  rebuildAgentCards?: () => void;
  refreshBillingCenter?: () => void;
  exportBillingStatement?: () => void;
  showBillingStatementItem?: (itemId: string) => void;
  runTaskBillingAction?: (actionId: string) => void;
  runRechargeSandboxAction?: (actionId: string) => void;
  runRefundOperationAction?: (actionId: string) => void;
}
