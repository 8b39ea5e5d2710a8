// The end of the book's road and the upkeep of the project: delivery, local
// backups, diagnostics and project health. These are the demo builders: their
// paths and hashes are fixed demo texts, not computed. On real data the loader
// builds delivery and backup from engine records and takes diagnostics and
// health from the engine unchanged.

import type {
  BackupPackageStatus,
  DeliveryFormat,
  DiagnosticSeverity,
  ProjectBackupRecord,
  ProjectHealthCategory,
  ProjectHealthStatus,
  ProjectHealthWorkspaceRecord,
  WorkflowStage,
} from '@folioxen/contracts';
import { compareText } from './collation.ts';
import type { PrivacyPolicyWorkspaceView } from './evidenceWorkspaces.ts';
import type { ArtifactView, ChapterView } from './viewTypes.ts';
import { DEMO_PROJECT_ID, DEMO_UPDATED_AT } from './demo/constants.ts';

export interface DeliveryChapterView {
  chapterId: string;
  chapterNo: number;
  title: string;
  stage: WorkflowStage;
  /** The chapter's status text. */
  stageStatus: string;
  artifactId?: string;
  artifactPath?: string;
  artifactSha256?: string;
  wordCount: number;
  /** Carried by the engine's records only. */
  artifactVersionId?: string;
}

export interface DeliveryIssueView {
  /** Upper-case code. */
  code: string;
  severity: string;
  message: string;
  chapterId?: string;
  artifactId?: string;
}

export interface DeliveryFileView {
  format: DeliveryFormat;
  /** Project-relative. */
  path: string;
  sha256?: string;
}

export interface DeliveryWorkspaceView {
  ready: boolean;
  selectedChapterCount: number;
  artifactCount: number;
  totalWords: number;
  chapters: DeliveryChapterView[];
  issues: DeliveryIssueView[];
  files: DeliveryFileView[];
  latestPackagePath?: string;
  /** Natively the creation time of the latest package, or the empty text. */
  updatedAt: string;
}

export interface BackupPackageView extends Omit<ProjectBackupRecord, 'status'> {
  status: BackupPackageStatus;
}

export interface BackupWorkspaceView {
  /** Newest first. */
  backups: BackupPackageView[];
  /** The first of the list. */
  latestBackup?: BackupPackageView;
  includedFileCount: number;
  totalBytes: number;
  excludedPathRules: string[];
  restoreTargetMustBeEmpty: true;
  updatedAt: string;
}

export interface DiagnosticPolicyView {
  userInitiated: boolean;
  containsFullManuscript: boolean;
  containsFullSources: boolean;
  containsProviderCredentials: boolean;
  containsPaymentData: boolean;
}

export interface DiagnosticEventView {
  eventId: string;
  severity: DiagnosticSeverity;
  component: string;
  code: string;
  message: string;
  createdAt: string;
}

export interface DiagnosticIntegrityCheckView {
  code: string;
  status: ProjectHealthStatus;
  message: string;
}

export interface DiagnosticPackageView {
  packageId: string;
  packagePath: string;
  sha256: string;
  eventCount: number;
  integrityIssueCount: number;
  createdAt: string;
}

export interface DiagnosticWorkspaceView {
  policy: DiagnosticPolicyView;
  events: DiagnosticEventView[];
  integrityChecks: DiagnosticIntegrityCheckView[];
  latestPackage?: DiagnosticPackageView | null;
  updatedAt: string;
}

export interface ProjectHealthCheckView {
  checkId: string;
  category: ProjectHealthCategory;
  status: ProjectHealthStatus;
  message: string;
  remediation?: string | null;
}

export interface ProjectHealthWorkspaceView
  extends Omit<ProjectHealthWorkspaceRecord, 'overallStatus' | 'latestBackupAt' | 'checks'> {
  overallStatus: ProjectHealthStatus;
  latestBackupAt?: string | null;
  checks: ProjectHealthCheckView[];
}

/* Delivery ----------------------------------------------------------------- */

const DEMO_DELIVERY_FILES: readonly Required<DeliveryFileView>[] = [
  { format: 'markdown', path: 'exports/demo-delivery/manuscript.md', sha256: 'sha256-delivery-markdown-demo' },
  { format: 'docx', path: 'exports/demo-delivery/manuscript.docx', sha256: 'sha256-delivery-docx-demo' },
  { format: 'manifest', path: 'exports/demo-delivery/manifest.json', sha256: 'sha256-delivery-manifest-demo' },
  {
    format: 'verification_report',
    path: 'exports/demo-delivery/verification-report.json',
    sha256: 'sha256-delivery-verification-demo',
  },
  { format: 'zip', path: 'exports/demo-delivery/folioxen-delivery-demo.zip', sha256: 'sha256-delivery-zip-demo' },
];

function isFinalized(chapter: ChapterView): boolean {
  return chapter.status.includes('定稿') || chapter.status === '已完成';
}

/** All decimal digits of the id read as one number; 1 when there are none or they read as 0. */
function chapterNumber(chapterId: string): number {
  const digits = chapterId.replace(/[^0-9]/gu, '');
  const value = digits === '' ? 0 : Number(digits);
  return value > 0 ? value : 1;
}

export function buildDeliveryWorkspace(
  chapters: readonly ChapterView[],
  artifacts: readonly ArtifactView[],
): DeliveryWorkspaceView {
  const issues: DeliveryIssueView[] = [];
  const deliveryChapters = chapters.map((chapter): DeliveryChapterView => {
    const artifact = artifacts.find(
      (candidate) =>
        candidate.chapterId === chapter.chapterId &&
        (candidate.artifactType === 'final' || candidate.artifactType === 'finalize'),
    );
    if (!isFinalized(chapter)) {
      issues.push({
        code: 'CHAPTER_NOT_FINALIZED',
        severity: 'critical',
        message: `${chapter.title} 未达到定稿状态。`,
        chapterId: chapter.chapterId,
      });
    }
    if (artifact === undefined) {
      issues.push({
        code: 'FINAL_ARTIFACT_MISSING',
        severity: 'critical',
        message: `${chapter.title} 缺少定稿Artifact。`,
        chapterId: chapter.chapterId,
      });
    } else if (artifact.stale) {
      issues.push({
        code: 'ARTIFACT_STALE',
        severity: 'critical',
        message: `${chapter.title} 的定稿Artifact已过期。`,
        chapterId: chapter.chapterId,
        artifactId: artifact.artifactId,
      });
    }
    return {
      chapterId: chapter.chapterId,
      chapterNo: chapterNumber(chapter.chapterId),
      title: chapter.title,
      stage: 'finalize',
      stageStatus: chapter.status,
      ...(artifact !== undefined
        ? { artifactId: artifact.artifactId, artifactPath: artifact.path, artifactSha256: artifact.sha256 }
        : {}),
      wordCount:
        artifact !== undefined ? Math.max(1000 * artifact.version, chapter.currentWords) : chapter.currentWords,
    };
  });
  if (chapters.length === 0) {
    issues.push({ code: 'NO_CHAPTERS_SELECTED', severity: 'critical', message: '没有可交付章节。' });
  }
  const ready = !issues.some((issue) => issue.severity === 'critical');
  const zip = DEMO_DELIVERY_FILES.find((file) => file.format === 'zip');
  return {
    ready,
    selectedChapterCount: deliveryChapters.length,
    artifactCount: deliveryChapters.filter((chapter) => chapter.artifactId !== undefined).length,
    totalWords: deliveryChapters.reduce((total, chapter) => total + chapter.wordCount, 0),
    chapters: deliveryChapters,
    issues,
    files: ready ? DEMO_DELIVERY_FILES.map((file) => ({ ...file })) : [],
    ...(ready && zip !== undefined ? { latestPackagePath: zip.path } : {}),
    updatedAt: DEMO_UPDATED_AT,
  };
}

/** An export must wait while the selection is not ready or has a critical issue. */
export function deliveryBlocksExport(delivery: Pick<DeliveryWorkspaceView, 'ready' | 'issues'>): boolean {
  return !delivery.ready || delivery.issues.some((issue) => issue.severity === 'critical');
}

/* Backup ------------------------------------------------------------------- */

/** Path rules a backup leaves out, in the order the panel lists them. */
export const BACKUP_EXCLUDED_PATH_RULES = [
  '.env', '.env.*', 'logs/', 'runtime/', 'temp/', '.tmp/', 'backups/', '*.db-shm', '*.db-wal',
] as const;

export interface BackupWorkspaceInput {
  fileCount: number;
  totalBytes: number;
  projectId?: string;
  updatedAt?: string;
}

export function buildBackupWorkspace(input: BackupWorkspaceInput): BackupWorkspaceView {
  const createdAt = input.updatedAt ?? DEMO_UPDATED_AT;
  const backup: BackupPackageView = {
    backupId: 'backup-demo-latest',
    projectId: input.projectId ?? DEMO_PROJECT_ID,
    packagePath: 'backups/backup-demo-latest/folioxen-project-backup-demo.zip',
    sha256: 'sha256-backup-demo',
    fileCount: input.fileCount,
    totalBytes: input.totalBytes,
    status: 'created',
    createdAt,
  };
  return {
    backups: [backup],
    latestBackup: { ...backup },
    includedFileCount: input.fileCount,
    totalBytes: input.totalBytes,
    excludedPathRules: [...BACKUP_EXCLUDED_PATH_RULES],
    restoreTargetMustBeEmpty: true,
    updatedAt: createdAt,
  };
}

/** How the demo sizes its backup from the artifacts and the delivered words. */
export function demoBackupSize(artifactCount: number, deliveredWords: number): { fileCount: number; totalBytes: number } {
  return {
    fileCount: artifactCount + 4,
    totalBytes: Math.max(1024, deliveredWords * 8 + artifactCount * 512),
  };
}

/* Diagnostics -------------------------------------------------------------- */

export function buildDiagnosticWorkspace(
  delivery: DeliveryWorkspaceView,
  backup: BackupWorkspaceView,
): DiagnosticWorkspaceView {
  const events: DiagnosticEventView[] = [
    {
      eventId: 'diag-demo-001',
      severity: 'info',
      component: 'local-core',
      code: 'PROJECT_OPENED',
      message: '本地项目打开成功。',
      createdAt: DEMO_UPDATED_AT,
    },
    delivery.ready
      ? {
          eventId: 'diag-demo-002',
          severity: 'info',
          component: 'delivery',
          code: 'DELIVERY_READY',
          message: '交付检查通过。',
          createdAt: DEMO_UPDATED_AT,
        }
      : {
          eventId: 'diag-demo-002',
          severity: 'warning',
          component: 'delivery',
          code: 'DELIVERY_BLOCKED',
          message: '交付检查存在阻塞项。',
          createdAt: DEMO_UPDATED_AT,
        },
  ];
  const integrityChecks: DiagnosticIntegrityCheckView[] = [
    { code: 'PROJECT_MANIFEST_PRESENT', status: 'passed', message: '项目清单文件存在。' },
    { code: 'LOCAL_DB_PRESENT', status: 'passed', message: '本地SQLite文件存在。' },
    delivery.ready
      ? { code: 'DELIVERY_READINESS', status: 'passed', message: '交付状态可用。' }
      : { code: 'DELIVERY_READINESS', status: 'warning', message: '交付存在阻塞项。' },
  ];
  return {
    policy: {
      userInitiated: true,
      containsFullManuscript: false,
      containsFullSources: false,
      containsProviderCredentials: false,
      containsPaymentData: false,
    },
    events,
    integrityChecks,
    latestPackage: {
      packageId: 'diagnostic-demo-latest',
      packagePath: 'diagnostics/diagnostic-demo-latest/folioxen-diagnostics.zip',
      sha256: 'sha256-diagnostics-demo',
      eventCount: events.length,
      integrityIssueCount: integrityChecks.filter((check) => check.status !== 'passed').length,
      createdAt: backup.updatedAt,
    },
    updatedAt: backup.updatedAt,
  };
}

/* Health ------------------------------------------------------------------- */

export interface ProjectHealthInput {
  artifacts: readonly ArtifactView[];
  delivery: DeliveryWorkspaceView;
  backup: BackupWorkspaceView;
  diagnostics: DiagnosticWorkspaceView;
  privacy: PrivacyPolicyWorkspaceView;
  updatedAt?: string;
}

const HEALTH_STATUS_ORDER: Readonly<Record<ProjectHealthStatus, number>> = { failed: 0, warning: 1, passed: 2 };

/** The first run of decimal digits in the message, or 0. */
function leadingCount(message: string | undefined): number {
  const digits = message?.match(/[0-9]+/u)?.[0];
  return digits === undefined ? 0 : Number(digits);
}

function healthChecks(input: ProjectHealthInput, staleCount: number): ProjectHealthCheckView[] {
  const checks: ProjectHealthCheckView[] = input.diagnostics.integrityChecks.map((check) => ({
    checkId: `diagnostic-${check.code}`,
    category: 'diagnostics',
    status: check.status,
    message: check.message,
    ...(check.status !== 'passed' ? { remediation: '打开本地诊断包查看完整性详情。' } : {}),
  }));
  checks.push(
    staleCount === 0
      ? { checkId: 'artifact-stale-count', category: 'artifacts', status: 'passed', message: '没有 stale Artifact。' }
      : {
          checkId: 'artifact-stale-count',
          category: 'artifacts',
          status: 'warning',
          message: `存在 ${staleCount} 个 stale Artifact。`,
          remediation: '查看 stale 传播路径并局部重跑相关任务。',
        },
  );
  checks.push(
    input.delivery.ready
      ? { checkId: 'delivery-readiness', category: 'delivery', status: 'passed', message: '交付检查通过。' }
      : {
          checkId: 'delivery-readiness',
          category: 'delivery',
          status: 'warning',
          message: '交付仍有阻塞项或待完成章节。',
          remediation: '处理交付面板中的阻塞项后再生成交付包。',
        },
  );
  const latestBackup = input.backup.latestBackup;
  checks.push(
    latestBackup !== undefined
      ? { checkId: 'backup-latest', category: 'backup', status: 'passed', message: `最近备份：${latestBackup.createdAt}` }
      : {
          checkId: 'backup-latest',
          category: 'backup',
          status: 'warning',
          message: '尚未创建本地备份。',
          remediation: '创建本地备份包。',
        },
  );
  const privacy = input.privacy;
  checks.push(
    privacy.providerCredentialInClient || privacy.fullSourceInDiagnostics
      ? {
          checkId: 'privacy-source-policy',
          category: 'privacy',
          status: 'failed',
          message: '隐私策略存在高风险配置。',
          remediation: '检查隐私策略和诊断包生成规则。',
        }
      : {
          checkId: 'privacy-source-policy',
          category: 'privacy',
          status: 'passed',
          message: `受限资料 ${privacy.sendRestrictedCount} 个，客户端不持有供应商密钥。`,
        },
  );
  return checks;
}

export function buildProjectHealthWorkspace(input: ProjectHealthInput): ProjectHealthWorkspaceView {
  const staleArtifactCount = input.artifacts.filter((artifact) => artifact.stale).length;
  const checks = healthChecks(input, staleArtifactCount).sort(
    (left, right) =>
      HEALTH_STATUS_ORDER[left.status] - HEALTH_STATUS_ORDER[right.status] ||
      compareText(left.category, right.category) ||
      compareText(left.checkId, right.checkId),
  );
  const countStatus = (status: ProjectHealthStatus): number => checks.filter((check) => check.status === status).length;
  const failedCount = countStatus('failed');
  const warningCount = countStatus('warning');
  const latestBackup = input.backup.latestBackup;
  const missingFilesCheck = input.diagnostics.integrityChecks.find((check) => check.code === 'CURRENT_ARTIFACT_FILES');
  return {
    overallStatus: failedCount > 0 ? 'failed' : warningCount > 0 ? 'warning' : 'passed',
    checkCount: checks.length,
    passedCount: countStatus('passed'),
    warningCount,
    failedCount,
    staleArtifactCount,
    missingArtifactCount: leadingCount(missingFilesCheck?.message),
    restrictedSourceCount: input.privacy.sendRestrictedCount,
    ...(latestBackup !== undefined ? { latestBackupAt: latestBackup.createdAt } : {}),
    checks,
    updatedAt: input.updatedAt ?? input.diagnostics.updatedAt,
  };
}
