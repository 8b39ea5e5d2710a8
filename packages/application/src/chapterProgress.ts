// Per-chapter progress: words against target, section states, stale items,
// open issues and the next thing to do. The engine supplies this record on real
// data; the page builds it for the demo scenarios and the empty view.

import type {
  ChapterProgressItemRecord,
  ChapterProgressStatus,
  ChapterProgressWorkspaceRecord,
} from '@folioxen/contracts';
import { compareText, greatestText } from './collation.ts';
import { normalizeEvents } from './events.ts';
import { isActiveQualityIssue, isBlockingQualityIssue } from './qualityGates.ts';
import type {
  AgentEvent,
  ArtifactView,
  ChapterView,
  QualityIssueView,
  SectionDisplayStatus,
  SectionView,
} from './viewTypes.ts';
import { DEMO_UPDATED_AT } from './demo/constants.ts';

/** The word progress is a fraction from 0 to 1; the stage status is the chapter's status text. */
export interface ChapterProgressItemView extends Omit<ChapterProgressItemRecord, 'lastActivityAt' | 'status'> {
  lastActivityAt?: string | null;
  status: ChapterProgressStatus;
}

/** The overall word progress is a fraction from 0 to 1. */
export interface ChapterProgressWorkspaceView extends Omit<ChapterProgressWorkspaceRecord, 'chapters'> {
  chapters: ChapterProgressItemView[];
}

export interface ChapterProgressInput {
  chapters: readonly ChapterView[];
  artifacts: readonly ArtifactView[];
  qualityIssues: readonly QualityIssueView[];
  events: readonly AgentEvent[];
  updatedAt?: string;
}

const COMPLETED_SECTION_STATUSES: readonly SectionDisplayStatus[] = ['已完成', '已锁定'];
const RUNNING_SECTION_STATUSES: readonly SectionDisplayStatus[] = ['正在生成', '排队中'];
const BLOCKED_SECTION_STATUSES: readonly SectionDisplayStatus[] = ['等待资料', '需要修改', '执行失败'];

const STATUS_PRIORITY: Readonly<Record<ChapterProgressStatus, number>> = {
  blocked: 5,
  stale: 4,
  in_progress: 3,
  not_started: 2,
  completed: 1,
};

function isStaleSection(section: SectionView): boolean {
  return section.stale || section.status === '已过期';
}

/** Current over target words, capped at 1; 0 without a positive target. */
function wordFraction(current: number, target: number): number {
  return target > 0 ? Math.min(1, current / target) : 0;
}

function nextActionFor(status: ChapterProgressStatus, openIssues: number, staleItems: number): string {
  switch (status) {
    case 'blocked':
      return `处理 ${openIssues} 个未解决问题`;
    case 'stale':
      return `重跑 ${staleItems} 个过期项`;
    case 'completed':
      return '可进入交付检查';
    case 'in_progress':
      return '继续完成剩余分节';
    case 'not_started':
      return '启动章节规划';
    default: {
      const unknown: never = status;
      return unknown;
    }
  }
}

function progressItem(chapter: ChapterView, input: ChapterProgressInput, events: readonly AgentEvent[]): ChapterProgressItemView {
  const sections = chapter.sections;
  const sectionIds = new Set(sections.map((section) => section.sectionId));
  const belongs = (item: { chapterId?: string | undefined; sectionId?: string | undefined }): boolean =>
    item.chapterId === chapter.chapterId || (item.sectionId !== undefined && sectionIds.has(item.sectionId));

  const artifacts = input.artifacts.filter(belongs);
  const artifactIds = new Set(artifacts.map((artifact) => artifact.artifactId));
  const activeIssues = input.qualityIssues.filter(belongs).filter(isActiveQualityIssue);
  const blockingIssueCount = activeIssues.filter(isBlockingQualityIssue).length;

  const countSections = (test: (section: SectionView) => boolean): number => sections.filter(test).length;
  const completedSectionCount = countSections((section) => COMPLETED_SECTION_STATUSES.includes(section.status));
  const runningSectionCount = countSections((section) => RUNNING_SECTION_STATUSES.includes(section.status));
  const blockedSectionCount = countSections((section) => BLOCKED_SECTION_STATUSES.includes(section.status));
  const staleSectionCount = countSections(isStaleSection);
  const staleArtifactCount = artifacts.filter((artifact) => artifact.stale).length;

  let status: ChapterProgressStatus;
  if (blockingIssueCount > 0 || blockedSectionCount > 0) status = 'blocked';
  else if (staleArtifactCount > 0 || staleSectionCount > 0) status = 'stale';
  else if (sections.length > 0 && completedSectionCount === sections.length) status = 'completed';
  else if (chapter.currentWords > 0 || artifacts.length > 0 || runningSectionCount > 0) status = 'in_progress';
  else status = 'not_started';

  const sourceIds = new Set([
    ...sections.flatMap((section) => section.sourceIds),
    ...artifacts.flatMap((artifact) => artifact.dependencySourceIds),
  ]);
  const activityTimes = [
    ...artifacts.map((artifact) => artifact.createdAt),
    ...events
      .filter(
        (event) =>
          belongs(event) || (event.artifactId !== undefined && artifactIds.has(event.artifactId)),
      )
      .map((event) => event.occurredAt),
  ].filter((time) => time !== '');
  const lastActivityAt = greatestText(activityTimes);

  return {
    chapterId: chapter.chapterId,
    title: chapter.title,
    targetWords: chapter.targetWords,
    currentWords: chapter.currentWords,
    wordProgress: wordFraction(chapter.currentWords, chapter.targetWords),
    stageStatus: chapter.status,
    sectionCount: sections.length,
    completedSectionCount,
    runningSectionCount,
    blockedSectionCount,
    staleSectionCount,
    artifactCount: artifacts.length,
    staleArtifactCount,
    sourceCount: sourceIds.size,
    openIssueCount: activeIssues.length,
    blockingIssueCount,
    ...(lastActivityAt !== undefined ? { lastActivityAt } : {}),
    nextAction: nextActionFor(status, activeIssues.length, staleArtifactCount + staleSectionCount),
    status,
  };
}

export function buildChapterProgressWorkspace(input: ChapterProgressInput): ChapterProgressWorkspaceView {
  const events = normalizeEvents(input.events);
  const chapters = input.chapters
    .map((chapter) => progressItem(chapter, input, events))
    .sort(
      (left, right) =>
        STATUS_PRIORITY[right.status] - STATUS_PRIORITY[left.status] || compareText(left.chapterId, right.chapterId),
    );
  const countStatus = (status: ChapterProgressStatus): number => chapters.filter((item) => item.status === status).length;
  const totalTargetWords = chapters.reduce((total, item) => total + item.targetWords, 0);
  const totalCurrentWords = chapters.reduce((total, item) => total + item.currentWords, 0);
  return {
    chapterCount: chapters.length,
    completedChapterCount: countStatus('completed'),
    activeChapterCount: countStatus('in_progress'),
    blockedChapterCount: countStatus('blocked'),
    staleChapterCount: countStatus('stale'),
    totalTargetWords,
    totalCurrentWords,
    overallWordProgress: wordFraction(totalCurrentWords, totalTargetWords),
    containsFullManuscript: false,
    containsProviderCredentials: false,
    chapters,
    updatedAt:
      greatestText(chapters.flatMap((item) => item.lastActivityAt ?? [])) ??
      input.updatedAt ??
      DEMO_UPDATED_AT,
  };
}
