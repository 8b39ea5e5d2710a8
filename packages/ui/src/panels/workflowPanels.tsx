// The panels that show the agent workflow as it runs: agent cards, the
// twelve-stage strip, chapters with their sections, the event timeline and
// chapter progress.

import type {
  AgentCardView,
  AgentEvent,
  ChapterProgressItemView,
  ChapterProgressWorkspaceView,
  ChapterView,
  WorkbenchActions,
  WorkflowStageView,
} from '@folioxen/application';
import {
  BreakableCode,
  EmptyState,
  FlagPill,
  Metric,
  MetricGrid,
  OneLine,
  Panel,
  ProgressBar,
  SmallButton,
  StatusPill,
} from '../components.tsx';
import { formatTime, formatUnits, mapStageStatus, orNone } from '../format.ts';
import { Icon } from '../icons.tsx';
import { chapterProgressLabel, chapterProgressTone } from '../labels.ts';
import { useViewProject } from '../viewProject.ts';
import { isLongList, WINDOWED_LIST_THRESHOLD, WindowedList, type WindowedItemProps } from '../windowedList.tsx';

function AgentCard({ card, actions }: { card: AgentCardView; actions: WorkbenchActions }) {
  return (
    <article className="agent-card">
      <div className="heading-block">
        <div>
          <h3>{card.displayName}</h3>
          <p className="muted">{card.roleDescription}</p>
        </div>
        <StatusPill tone={card.status} />
      </div>
      <MetricGrid compact>
        <Metric label="当前任务" value={orNone(card.currentTask)} />
        <Metric label="章节" value={orNone(card.currentChapter)} />
        <Metric label="分节" value={orNone(card.currentSection)} />
        <Metric label="工作单元" value={formatUnits(card.completedUnits, card.totalUnits)} />
        <Metric label="资料数" value={card.sourceCount ?? 0} />
        <Metric label="最近产出" value={orNone(card.latestArtifact)} />
        <Metric label="问题" value={card.issueCount} />
        <Metric label="下一交接" value={orNone(card.nextHandoffAgent)} />
        <Metric label="模拟消耗" value={card.simulatedChargedPoints} />
      </MetricGrid>
      <button
        type="button"
        className="icon-button"
        title="查看Agent详情"
        onClick={() => actions.showAgentDetails?.(card.agentId)}
      >
        <Icon name="view" size={16} />
        详情
      </button>
    </article>
  );
}

export function AgentCards({ cards, actions }: { cards: AgentCardView[]; actions: WorkbenchActions }) {
  return (
    <Panel title="四Agent协作区">
      <div className="agent-grid">
        {cards.map((card) => (
          <AgentCard key={card.agentId} card={card} actions={actions} />
        ))}
      </div>
    </Panel>
  );
}

export function stagePillLabel(stage: Pick<WorkflowStageView, 'status' | 'stale'>): string {
  return stage.stale ? `${stage.status} / stale` : stage.status;
}

export function WorkflowStages({ stages, actions }: { stages: WorkflowStageView[]; actions: WorkbenchActions }) {
  return (
    <Panel title="十二阶段工作流">
      <ol className="stage-strip">
        {stages.map((stage, index) => (
          <li key={stage.stageId} className="stage">
            <span className="stage-badge">{index + 1}</span>
            <div className="stage-body">
              <h3>{stage.displayName}</h3>
              <p className="muted">{stage.ownerAgentName}</p>
              <StatusPill tone={mapStageStatus(stage.status)} label={stagePillLabel(stage)} wraps />
              <p className="small">
                依赖：
                <BreakableCode text={stage.dependencyStageIds.length === 0 ? '无' : stage.dependencyStageIds.join(', ')} />
              </p>
              <p className="small">
                Artifact {stage.artifactCount} · 问题 {stage.issueCount}
              </p>
              <SmallButton text=" 查看详情" icon="info" onPress={() => actions.showGate?.(stage.stageId)} />
            </div>
          </li>
        ))}
      </ol>
    </Panel>
  );
}

/** One chapter: its heading, its figures and a row per section. */
function ChapterBlock({
  chapter,
  selectedSectionId,
  actions,
  itemProps,
}: {
  chapter: ChapterView;
  selectedSectionId?: string | undefined;
  actions: WorkbenchActions;
  itemProps?: WindowedItemProps;
}) {
  return (
    <div className="chapter-block" {...(itemProps === undefined ? {} : { role: 'listitem', ...itemProps })}>
      <h3>{chapter.title}</h3>
      <p className="small">
        字数 {chapter.currentWords}/{chapter.targetWords} · 状态 {chapter.status}
      </p>
      {/* The rows share the list's columns, so a chapter's cells line up. */}
      <div className="section-list">
        {chapter.sections.map((section) => {
          const selected = selectedSectionId !== undefined && section.sectionId === selectedSectionId;
          return (
            <button
              key={section.sectionId}
              type="button"
              className={selected ? 'section-row selected' : 'section-row'}
              aria-pressed={selected}
              onClick={() => actions.selectSection?.(section.sectionId)}
            >
              <OneLine className="section-title" text={section.title} />
              <OneLine text={section.status} />
              <OneLine text={section.artifactId ?? '无Artifact'} />
              <span>{section.stale ? 'stale' : '有效'}</span>
              <OneLine text={`问题 ${section.issueCount}`} />
              <Icon name="retry" size={15} />
            </button>
          );
        })}
      </div>
    </div>
  );
}

const chapterKey = (chapter: ChapterView) => chapter.chapterId;

/** A chapter of ten one-line sections, before any chapter has been measured. */
const CHAPTER_BLOCK_HEIGHT = 560;

/**
 * A book's outline runs to hundreds of sections, each row cut by clips of its
 * own, and the panel stands right above the editor: every keystroke there
 * makes the browser sort all it paints near the view into compositor layers
 * again. Chapters holding more sections than a long list has entries are
 * drawn windowed, chapter by chapter.
 */
function holdsLongList(chapters: readonly ChapterView[]): boolean {
  let sections = 0;
  for (const chapter of chapters) sections += chapter.sections.length;
  return sections > WINDOWED_LIST_THRESHOLD;
}

export function ChapterSections({
  chapters,
  selectedSectionId,
  actions,
}: {
  chapters: ChapterView[];
  selectedSectionId?: string | undefined;
  actions: WorkbenchActions;
}) {
  const project = useViewProject();
  return (
    <Panel
      title="章节与分节"
      action={
        <span className="notice-label">
          <Icon name="search" size={15} /> 章节可折叠/检索接口已预留
        </span>
      }
    >
      {chapters.length === 0 ? (
        <EmptyState title="没有章节" detail="当前项目还没有章节规划。" />
      ) : holdsLongList(chapters) ? (
        <WindowedList
          role="list"
          aria-label="章节与分节"
          contentKey={project}
          items={chapters}
          itemKey={chapterKey}
          estimatedItemHeight={CHAPTER_BLOCK_HEIGHT}
          renderItem={(chapter, itemProps) => (
            <ChapterBlock
              key={chapter.chapterId}
              chapter={chapter}
              selectedSectionId={selectedSectionId}
              actions={actions}
              itemProps={itemProps}
            />
          )}
        />
      ) : (
        chapters.map((chapter) => (
          <ChapterBlock key={chapter.chapterId} chapter={chapter} selectedSectionId={selectedSectionId} actions={actions} />
        ))
      )}
    </Panel>
  );
}

/** The small line under an event; each piece only when its value is truthy. */
export function eventDetailLine(event: Pick<AgentEvent, 'artifactId' | 'issueDelta' | 'chargedPointsDelta'>): string {
  return [
    event.artifactId ? `Artifact ${event.artifactId} · ` : '',
    event.issueDelta ? `问题 ${event.issueDelta} · ` : '',
    event.chargedPointsDelta ? `模拟消耗 ${event.chargedPointsDelta}` : '',
  ].join('');
}

/** The list scrolls beyond its height, so it takes focus for keyboard scrolling. */
/** A one-line entry: time, agent, type, message and the detail line. */
const TIMELINE_ENTRY_HEIGHT = 90;

const eventKey = (event: AgentEvent) => event.eventId;

function TimelineEntry({ event, itemProps }: { event: AgentEvent; itemProps?: WindowedItemProps }) {
  return (
    <li className="timeline-entry" {...itemProps}>
      <time className="timeline-time">{formatTime(event.occurredAt)}</time>
      <div>
        <strong>{event.agentId}</strong> <span className="event-type">{event.eventType}</span>
        <p>{event.message}</p>
        <p className="small">{eventDetailLine(event)}</p>
      </div>
    </li>
  );
}

export function EventTimeline({ events }: { events: AgentEvent[] }) {
  const project = useViewProject();
  return (
    <Panel title="Agent事件时间线">
      {events.length === 0 ? (
        <EmptyState title="没有Agent事件" detail="开始模拟后会产生可重放事件。" />
      ) : isLongList(events) ? (
        <WindowedList
          element="ol"
          className="timeline"
          aria-label="Agent事件时间线"
          contentKey={project}
          items={events}
          itemKey={eventKey}
          estimatedItemHeight={TIMELINE_ENTRY_HEIGHT}
          renderItem={(event, itemProps) => <TimelineEntry key={event.eventId} event={event} itemProps={itemProps} />}
        />
      ) : (
        <ol className="timeline" aria-label="Agent事件时间线" tabIndex={0}>
          {events.map((event) => (
            <TimelineEntry key={event.eventId} event={event} />
          ))}
        </ol>
      )}
    </Panel>
  );
}

function ChapterProgressRow({ chapter, actions }: { chapter: ChapterProgressItemView; actions: WorkbenchActions }) {
  return (
    <div className="chapter-progress-row">
      <div>
        <div className="heading-block">
          <h3>{chapter.title}</h3>
          <StatusPill tone={chapterProgressTone(chapter.status)} label={chapterProgressLabel(chapter.status)} />
        </div>
        <p className="small">
          {chapter.chapterId} · {chapter.stageStatus}
          {chapter.lastActivityAt ? ` · 最近 ${formatTime(chapter.lastActivityAt)}` : ''}
        </p>
        <ProgressBar value={chapter.wordProgress} label="字数进度" />
      </div>
      <MetricGrid>
        <Metric label="分节" value={`${chapter.completedSectionCount}/${chapter.sectionCount}`} />
        <Metric label="运行/阻塞" value={`${chapter.runningSectionCount}/${chapter.blockedSectionCount}`} />
        <Metric label="Artifact" value={chapter.artifactCount} />
        <Metric label="stale" value={chapter.staleSectionCount + chapter.staleArtifactCount} />
        <Metric label="来源" value={chapter.sourceCount} />
        <Metric label="问题" value={`${chapter.openIssueCount}/${chapter.blockingIssueCount}`} />
      </MetricGrid>
      <div className="row-actions">
        <strong>{chapter.nextAction}</strong>
        <SmallButton text=" 查看章节" icon="view" onPress={() => actions.showChapterProgress?.(chapter.chapterId)} />
      </div>
    </div>
  );
}

export function ChapterProgressPanel({
  progress,
  actions,
}: {
  progress: ChapterProgressWorkspaceView;
  actions: WorkbenchActions;
}) {
  return (
    <Panel title="章节进度与工作量">
      <div className="summary-box">
        <ProgressBar value={progress.overallWordProgress} label="总字数进度" />
        <MetricGrid>
          <Metric label="章节" value={progress.chapterCount} />
          <Metric label="进行中" value={progress.activeChapterCount} />
          <Metric label="阻塞" value={progress.blockedChapterCount} />
          <Metric label="stale" value={progress.staleChapterCount} />
          <Metric label="已完成" value={progress.completedChapterCount} />
          <Metric label="字数" value={`${progress.totalCurrentWords}/${progress.totalTargetWords}`} />
        </MetricGrid>
        <div className="privacy-grid">
          <FlagPill value={progress.containsFullManuscript} whenTrue="含完整正文" whenFalse="不含完整正文" />
          <FlagPill value={progress.containsProviderCredentials} whenTrue="含供应商密钥" whenFalse="不含供应商密钥" />
        </div>
      </div>
      {progress.chapters.length === 0 ? (
        <EmptyState title="没有章节" detail="创建章节后会显示分节、Artifact、来源和问题进度。" />
      ) : (
        progress.chapters.map((chapter) => (
          <ChapterProgressRow key={chapter.chapterId} chapter={chapter} actions={actions} />
        ))
      )}
    </Panel>
  );
}
