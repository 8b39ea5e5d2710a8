// The action table behind every button of the workbench. Panels only call
// these callbacks, and only when they are set: a missing callback makes its
// button do nothing. A callback returns nothing and never throws; what it did
// ends up in the page's notice line.

import type { ProjectType, SourceSendPolicy } from '@folioxen/contracts';

/** What the project centre's form gives for a new project. */
export interface CreateProjectInput {
  name: string;
  projectType: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
  initialChapterTitle?: string;
  initialSectionCount?: number;
}

/** The four settings the author may change. */
export interface UpdateProjectSettingsInput {
  name: string;
  projectType: ProjectType;
  targetWords?: number;
  timeBoundary?: string;
}

/** One save of the editor's text, based on the version the edit started from. */
export interface EditorDraftSaveInput {
  artifactId: string;
  baseVersionNo: number;
  content: string;
  acknowledgedLockedBlockIds?: string[];
}

export interface WorkbenchActions {
  /** With a card's project id, or none from the empty project list; either way the folder is asked for. */
  openProject?: (projectId?: string) => void;
  refreshProjects?: () => void;
  createProject?: (input: CreateProjectInput) => void;
  createTestProject?: () => void;
  updateProjectSettings?: (input?: UpdateProjectSettingsInput) => void;

  selectSection?: (sectionId: string) => void;
  showAgentDetails?: (agentId: string) => void;
  showChapterProgress?: (chapterId: string) => void;
  rebuildAgentCards?: () => void;

  startSimulation?: () => void;
  pauseSimulation?: () => void;
  resumeSimulation?: () => void;
  cancelSimulation?: () => void;
  retrySimulation?: () => void;
  clearEvents?: () => void;

  showArtifact?: (artifactId: string) => void;
  showSourceDependencies?: (artifactId: string) => void;
  showGate?: (gateId: string) => void;

  saveEditorDraft?: (input: EditorDraftSaveInput) => void;
  resolveAnnotation?: (annotationId: string) => void;
  adoptReviewSuggestion?: (suggestionId: string) => void;
  rejectReviewSuggestion?: (suggestionId: string) => void;

  runNextLocalTask?: () => void;
  recoverLocalTasks?: () => void;
  pauseLocalTask?: (taskId: string) => void;
  resumeLocalTask?: (taskId: string) => void;
  cancelLocalTask?: (taskId: string) => void;
  submitTaskArtifact?: (taskId: string, relativePath: string, artifactType: string) => void;
  retryStaleSection?: (sectionId: string) => void;

  importSources?: (sendPolicy: SourceSendPolicy) => void;
  updateSourcePolicy?: (sourceId: string) => void;
  showSourcePolicyAudit?: (sourceId: string) => void;
  showSourceCoverage?: (sourceId: string) => void;
  rebuildSourceIndex?: () => void;
  showFactClaim?: (claimId: string) => void;
  showClaimSources?: (claimId: string) => void;
  createCitationExport?: () => void;
  showCitationFile?: (path: string) => void;

  createDeliveryPackage?: () => void;
  showDeliveryFile?: (path: string) => void;
  createProjectBackup?: () => void;
  restoreProjectBackup?: (backupId: string) => void;
  createDiagnosticPackage?: () => void;
  showDiagnosticPackage?: (packageId: string) => void;

  runHealthCheck?: () => void;
  showHealthCheck?: (checkId: string) => void;
  showActivityItem?: (activityId: string) => void;
  searchProject?: (query: string) => void;
  openSearchResult?: (resultId: string) => void;

  refreshGatewayOperations?: () => void;
  refreshReleaseReadiness?: () => void;
  refreshLaunchHandoff?: () => void;

  refreshBillingCenter?: () => void;
  exportBillingStatement?: () => void;
  showBillingStatementItem?: (itemId: string) => void;
  runTaskBillingAction?: (actionId: string) => void;
  runRechargeSandboxAction?: (actionId: string) => void;
  runRefundOperationAction?: (actionId: string) => void;
}
