// The editor: one artifact's current text as a working copy with live
// statistics, the save rules and the author's acknowledgement of locked
// paragraphs, beside the version diff and the review material. The panel
// keeps only the working text and the acknowledged set; everything else is
// derived on render. The side lists depend on the record alone and are
// memoised.
//
// A keystroke draws nothing: the text area holds the text, and the panel
// takes a copy of it when typing pauses, which then redraws the statistics,
// recounted only around what changed since the last copy. The one save rule
// the text decides (the draft is not empty) follows the box at once, so the
// save button is never disabled while the box can be saved. So typing in a
// book-length draft costs what a bare text area costs; saving reads the text
// area itself, so it sends exactly the text in the box even when the copy has
// not been taken yet, and the save action says why when it refuses.

import type {
  DiffLine,
  DiffSummary,
  EditorAnnotationView,
  EditorSaveRecoveryView,
  EditorVersionView,
  EditorWorkspaceView,
  LockedBlockView,
  ReviewSuggestionView,
  WorkbenchActions,
} from '@folioxen/application';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type RefObject,
} from 'react';
import { EmptyState, Metric, MetricGrid, Panel, SmallButton, StatusPill } from '../components.tsx';
import {
  draftStatistics,
  editorSaveBlockers,
  hasDraftContent,
  updatedDraftStatistics,
  type DraftStatistics,
  type MarkdownHeading,
} from '../editorText.ts';
import { formatGrouped } from '../format.ts';
import { Icon } from '../icons.tsx';
import {
  editorConflictResolutionLabel,
  editorSaveBlockerLabel,
  editorSaveRecoveryReasonLabel,
  lockedBlockStatusLabel,
  suggestionAdoptionLabel,
  suggestionStatusLabel,
} from '../labels.ts';
import { useViewProject } from '../viewProject.ts';
import { isLongList, WindowedList, type WindowedItemProps } from '../windowedList.tsx';

/**
 * Panel state that follows the record: replaced when one of the record's
 * `keys` changes, kept across re-renders that bring the same keys. The
 * comparison runs during render so the replaced value is drawn at once. The
 * setter keeps its identity for the panel's lifetime.
 */
function useRecordState<Value>(initial: Value, keys: readonly unknown[]): [Value, (value: Value) => void] {
  const [state, setState] = useState({ value: initial, keys });
  const setValue = useCallback((value: Value) => setState((current) => ({ value, keys: current.keys })), []);
  if (keys.some((key, index) => !Object.is(key, state.keys[index]))) {
    setState({ value: initial, keys });
    return [initial, setValue];
  }
  return [state.value, setValue];
}

function TitleRow({ editor, canSave }: { editor: EditorWorkspaceView; canSave: boolean }) {
  let pill = <StatusPill tone="blocked" label="需处理" />;
  if (editor.readOnly) pill = <StatusPill tone="waiting" label="只读" />;
  else if (canSave) pill = <StatusPill tone="running" label="可保存" />;
  return (
    <div className="heading-block">
      <div className="row-text">
        <h3>{editor.title}</h3>
        <p className="small">
          Artifact {editor.artifactId} · 当前 v{editor.currentVersionNo} · 对比 v{editor.compareVersionNo ?? '无'}
        </p>
      </div>
      {pill}
    </div>
  );
}

function RecoveryNotice({ recovery }: { recovery: EditorSaveRecoveryView }) {
  // One line, cut at the panel's edge; its tooltip carries all of it.
  const line = `${recovery.draftPath} · ${formatGrouped(recovery.wordCount)} 字 · ${recovery.reason}`;
  return (
    <div className="alert-box recovery" role="status">
      <Icon name="history" size={16} />
      <div className="row-text">
        <strong>保存失败恢复可用</strong>
        <p>{recovery.message}</p>
        <p className="small path-line" title={line}>
          {line}
        </p>
      </div>
    </div>
  );
}

function StatTile({ value, label }: { value: string | number; label: string }) {
  return (
    <div className="stat-tile">
      <strong>{value}</strong>
      <span className="small">{label}</span>
    </div>
  );
}

function DiffEntry({ line, itemProps }: { line: DiffLine; itemProps?: WindowedItemProps }) {
  return (
    <li {...itemProps} className={`diff-line diff-${line.kind}`}>
      <span className="line-no">{line.oldLineNo ?? ''}</span>
      <span className="line-no">{line.newLineNo ?? ''}</span>
      <span className="diff-content">{line.content === '' ? ' ' : line.content}</span>
    </li>
  );
}

/** One unwrapped diff line: 12 px type at the page's line height, and 2 px of padding. */
const DIFF_LINE_HEIGHT = 19;

/**
 * A book's second version compared with its first is a diff of every line of
 * the book: a long one keeps only the lines in and near its scrolling box in
 * the document. Its lines have no ids of their own; a line is known by its
 * place in the diff.
 */
function LongDiffList({ diff, version }: { diff: DiffLine[]; version: string }) {
  const places = useMemo(() => diff.map((_line, index) => index), [diff]);
  return (
    <WindowedList
      element="ol"
      className="diff-list"
      aria-label="版本差异"
      contentKey={version}
      items={places}
      itemKey={String}
      estimatedItemHeight={DIFF_LINE_HEIGHT}
      renderItem={(index, itemProps) => <DiffEntry key={index} line={diff[index]!} itemProps={itemProps} />}
    />
  );
}

/**
 * `version` names the project and the compared pair of its artifact's
 * versions: another pair starts the list at its top, a reload of the same
 * keeps the author's place. The list scrolls in its own
 * box, so it is a stop of the Tab order, where the keys scroll it.
 */
const DiffList = memo(function DiffList({
  diff,
  summary,
  version,
}: {
  diff: DiffLine[];
  summary: DiffSummary;
  version: string;
}) {
  return (
    <>
      <div className="diff-summary" role="group" aria-label="版本差异摘要">
        <span>版本差异摘要</span>
        <span>{formatGrouped(summary.changedLines)} 行变化</span>
        <span>{Math.round(summary.changeRatio * 100)}%</span>
      </div>
      {isLongList(diff) ? (
        <LongDiffList diff={diff} version={version} />
      ) : (
        <ol key={version} className="diff-list" aria-label="版本差异" tabIndex={0}>
          {diff.map((line, index) => (
            <DiffEntry key={index} line={line} />
          ))}
        </ol>
      )}
    </>
  );
});

/**
 * The text area owns the working text while the author types: `onEdit` only
 * tells the panel that the text changed, and the panel reads it through
 * `areaRef` when it wants it. The element is made here, outside React's
 * tree, inside a host element React draws: React reads the value of every
 * text area it draws on each input event, to tell whether to raise a change,
 * and a read makes the browser rebuild the whole draft as a string and
 * compare it again at the next keystroke, a cost that grows with the draft.
 * The record's text is written into it as its value, before the browser
 * paints, when it appears and whenever the record replaces the working text
 * (another artifact, text or version). The host is drawn again only when the
 * record or `readOnly` changes. The host is a form of its own: a browser's
 * form-filling helper reads the whole form of a control at each change, and
 * outside a form that is every form-less control of the workbench.
 */
const DraftTextArea = memo(function DraftTextArea({
  areaRef,
  recordText,
  artifactId,
  versionNo,
  readOnly,
  onEdit,
}: {
  areaRef: RefObject<HTMLTextAreaElement | null>;
  recordText: string;
  artifactId: string;
  versionNo: number;
  readOnly: boolean;
  onEdit: (event: Event) => void;
}) {
  const hostRef = useRef<HTMLFormElement>(null);
  const onEditRef = useRef(onEdit);
  useLayoutEffect(() => {
    onEditRef.current = onEdit;
  }, [onEdit]);
  useLayoutEffect(() => {
    const host = hostRef.current!;
    const area = host.ownerDocument.createElement('textarea');
    area.className = 'editor-text';
    area.setAttribute('aria-label', '本地稿件编辑区');
    area.spellcheck = false;
    const edited = (event: Event) => onEditRef.current(event);
    area.addEventListener('input', edited);
    host.append(area);
    areaRef.current = area;
    return () => {
      area.removeEventListener('input', edited);
      area.remove();
      areaRef.current = null;
    };
  }, [areaRef]);
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (area !== null && area.value !== recordText) area.value = recordText;
  }, [areaRef, recordText, artifactId, versionNo]);
  useLayoutEffect(() => {
    if (areaRef.current !== null) areaRef.current.readOnly = readOnly;
  }, [areaRef, readOnly]);
  // Nothing submits the form; a submission would leave the page and the draft with it.
  return <form ref={hostRef} className="editor-text-host" onSubmit={(event) => event.preventDefault()} />;
});

/** Typing counts as paused after this long without a keystroke. */
const TYPING_PAUSE_MS = 250;
/** In unbroken typing the copy is still taken at least this often. */
const LONGEST_WAIT_MS = 1_500;

/**
 * The working text as the panel draws it: the record's text, replaced by a
 * copy of the text area's once typing pauses (one copy for any number of
 * keystrokes before it), and in unbroken typing at least every
 * `LONGEST_WAIT_MS`. Taking the copy redraws the panel; taken between two
 * quick keystrokes, it would hold up the second. `take` copies it at once and
 * gives it.
 *
 * Whether the box holds any content follows every keystroke: a keystroke that
 * types a visible character leaves content in the box without the text being
 * read, and any other edit (a deletion, a space, a paste) reads the box, which
 * stops at its first visible character. The panel is drawn again only when
 * the answer changes.
 */
function useWorkingText(areaRef: RefObject<HTMLTextAreaElement | null>, editor: EditorWorkspaceView) {
  const recordKeys = [editor.artifactId, editor.currentText, editor.currentVersionNo];
  const [workingText, setWorkingText] = useRecordState(editor.currentText, recordKeys);
  const [boxHasContent, setBoxHasContent] = useRecordState(hasDraftContent(editor.currentText), recordKeys);
  const drawnHasContent = useRef(boxHasContent);
  useLayoutEffect(() => {
    drawnHasContent.current = boxHasContent;
  }, [boxHasContent]);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; since: number } | undefined>(undefined);
  const take = useCallback((): string | undefined => {
    if (pending.current !== undefined) clearTimeout(pending.current.timer);
    pending.current = undefined;
    const text = areaRef.current?.value;
    if (text !== undefined) setWorkingText(text);
    return text;
  }, [areaRef, setWorkingText]);
  const edited = useCallback(
    (event: Event) => {
      const typed = (event as InputEvent).data;
      const hasContent = (typed != null && hasDraftContent(typed)) || hasDraftContent(areaRef.current?.value ?? '');
      if (hasContent !== drawnHasContent.current) {
        drawnHasContent.current = hasContent;
        setBoxHasContent(hasContent);
      }
      const now = performance.now();
      const since = pending.current?.since ?? now;
      if (pending.current !== undefined) clearTimeout(pending.current.timer);
      pending.current = { timer: setTimeout(take, Math.min(TYPING_PAUSE_MS, since + LONGEST_WAIT_MS - now)), since };
    },
    [areaRef, setBoxHasContent, take],
  );
  useEffect(
    () => () => {
      if (pending.current !== undefined) clearTimeout(pending.current.timer);
    },
    [],
  );
  return { workingText, boxHasContent, edited, take };
}

/**
 * The statistics of `text`, carried over from those of the text drawn before
 * it: a copy taken at a pause differs from the one before by what was typed
 * in between, and only that stretch is counted again.
 */
function useDraftStatistics(text: string): DraftStatistics {
  const [counted, setCounted] = useState(() => ({ text, statistics: draftStatistics(text) }));
  if (counted.text === text) return counted.statistics;
  const next = { text, statistics: updatedDraftStatistics(counted.text, counted.statistics, text) };
  setCounted(next);
  return next.statistics;
}

/** Typing inside a paragraph leaves the outline as it was; its long list is then not redrawn. */
interface HeadingOutlineProps {
  headings: MarkdownHeading[];
  /** The draft the headings are of: the project and the artifact. */
  draft: string;
}

function sameHeadings(previous: HeadingOutlineProps, next: HeadingOutlineProps): boolean {
  return (
    previous.draft === next.draft &&
    previous.headings.length === next.headings.length &&
    previous.headings.every((heading, index) => {
      const other = next.headings[index]!;
      return heading.level === other.level && heading.lineNo === other.lineNo && heading.title === other.title;
    })
  );
}

function HeadingEntry({ heading, itemProps }: { heading: MarkdownHeading; itemProps?: WindowedItemProps }) {
  return (
    <li {...itemProps} style={{ paddingLeft: `${(heading.level - 1) * 12}px` }}>
      <span className="ellipsis" title={heading.title}>
        {heading.title}
      </span>
      <span className="small">第 {heading.lineNo} 行</span>
    </li>
  );
}

const headingKey = (heading: MarkdownHeading) => String(heading.lineNo);

/**
 * Typing a heading above the others renumbers their lines, the keys the
 * entries are known by: the outline stays the view of one draft, keeping
 * the author's place, until another artifact's draft replaces it.
 */
const HeadingOutline = memo(function HeadingOutline({ headings, draft }: HeadingOutlineProps) {
  if (headings.length === 0) return <EmptyState title="没有标题" detail="保存为 Markdown 标题后会显示结构。" />;
  // Each entry's title is cut by a clip of its own, and at every keystroke in
  // the text area the browser sorts all it paints near the view into
  // compositor layers again, clip by clip: a long outline keeps only the
  // entries in and near view, as the page's other long lists do.
  if (isLongList(headings)) {
    return (
      <WindowedList
        element="ol"
        className="heading-outline"
        aria-label="Markdown 结构"
        contentKey={draft}
        items={headings}
        itemKey={headingKey}
        estimatedItemHeight={24}
        renderItem={(heading, itemProps) => (
          <HeadingEntry key={heading.lineNo} heading={heading} itemProps={itemProps} />
        )}
      />
    );
  }
  return (
    <ol className="heading-outline">
      {headings.map((heading) => (
        <HeadingEntry key={heading.lineNo} heading={heading} />
      ))}
    </ol>
  );
}, sameHeadings);

const VersionList = memo(function VersionList({ versions }: { versions: EditorVersionView[] }) {
  return (
    <ol className="side-list">
      {versions.map((version) => (
        <li key={version.versionId} className="version-entry">
          <strong>v{version.versionNo}</strong>
          <span>{version.wordCount} 字</span>
          <span className="ellipsis small" title={version.sha256}>
            {version.sha256}
          </span>
        </li>
      ))}
    </ol>
  );
});

const AnnotationList = memo(function AnnotationList({
  annotations,
  actions,
}: {
  annotations: EditorAnnotationView[];
  actions: WorkbenchActions;
}) {
  return (
    <ul className="side-list">
      {annotations.map((annotation) => {
        const resolved = annotation.status === 'resolved';
        return (
          <li key={annotation.annotationId}>
            <p>{annotation.message}</p>
            <p className="small">
              {annotation.anchor} · {resolved ? '已解决' : '未处理'}
            </p>
            {resolved ? null : (
              <SmallButton
                text=" 解决"
                icon="check"
                onPress={() => actions.resolveAnnotation?.(annotation.annotationId)}
              />
            )}
          </li>
        );
      })}
    </ul>
  );
});

const SuggestionList = memo(function SuggestionList({
  suggestions,
  actions,
}: {
  suggestions: ReviewSuggestionView[];
  actions: WorkbenchActions;
}) {
  return (
    <ul className="side-list">
      {suggestions.map((suggestion) => (
        <li key={suggestion.suggestionId}>
          <p>{suggestion.suggestionText}</p>
          <p className="small">
            {suggestion.anchor} · {suggestionStatusLabel(suggestion.status)}
            {suggestion.adoptionState ? ` · ${suggestionAdoptionLabel(suggestion.adoptionState)}` : ''}
          </p>
          {suggestion.adoptionPreview ? <p className="muted">{suggestion.adoptionPreview}</p> : null}
          {suggestion.status === 'proposed' ? (
            <div className="inline-actions">
              <SmallButton
                text=" 采纳"
                icon="check"
                onPress={() => actions.adoptReviewSuggestion?.(suggestion.suggestionId)}
              />
              <SmallButton
                text=" 驳回"
                icon="cancel"
                onPress={() => actions.rejectReviewSuggestion?.(suggestion.suggestionId)}
              />
            </div>
          ) : null}
        </li>
      ))}
    </ul>
  );
});

function LockedBlockList({
  blocks,
  count,
  acknowledged,
  onToggle,
}: {
  blocks: LockedBlockView[];
  count: number;
  acknowledged: readonly string[];
  onToggle: (blockId: string, ticked: boolean) => void;
}) {
  return (
    <div className="locked-blocks">
      <p className="small">锁定段落 {count}</p>
      {blocks.map((block) => (
        <label key={block.blockId} className="locked-block">
          <input
            type="checkbox"
            checked={acknowledged.includes(block.blockId)}
            onChange={(event) => onToggle(block.blockId, event.target.checked)}
          />
          <span className="row-text">
            <span className="ellipsis" title={block.textHash}>
              {block.blockAnchor}
            </span>
            <span className="small">{block.riskLabel ?? lockedBlockStatusLabel(block.status ?? '')}</span>
          </span>
        </label>
      ))}
    </div>
  );
}

const RecoveryDraftList = memo(function RecoveryDraftList({ drafts }: { drafts: EditorSaveRecoveryView[] }) {
  if (drafts.length === 0) return null;
  return (
    <>
      <h3>保存恢复</h3>
      <ul className="side-list">
        {drafts.map((draft) => (
          <li key={draft.recoveryId}>
            <strong>{editorSaveRecoveryReasonLabel(draft.reason)}</strong>
            <p className="small">
              {draft.failedAt} · 基线 v{draft.baseVersionNo} / 当前 v{draft.currentVersionNo}
            </p>
            <p className="ellipsis small" title={draft.contentSha256}>
              {draft.contentSha256}
            </p>
            <p className="ellipsis small" title={draft.draftPath}>
              {draft.draftPath}
            </p>
          </li>
        ))}
      </ul>
    </>
  );
});

export function EditorPanel({ editor, actions }: { editor: EditorWorkspaceView; actions: WorkbenchActions }) {
  const project = useViewProject();
  const { saveState } = editor;
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const { workingText, boxHasContent, edited, take } = useWorkingText(areaRef, editor);
  const [acknowledged, setAcknowledged] = useRecordState<readonly string[]>(saveState.acknowledgedLockedBlockIds, [
    editor.artifactId,
    editor.currentVersionNo,
    saveState.acknowledgedLockedBlockIds,
  ]);

  const lockedBlockIds = editor.lockedBlocks.map((block) => block.blockId);
  const blockers = editorSaveBlockers(saveState.blockers, boxHasContent, lockedBlockIds, acknowledged);
  const canSave = !editor.readOnly && blockers.length === 0;
  const statistics = useDraftStatistics(workingText);
  const openAnnotations = editor.annotations.filter((annotation) => annotation.status !== 'resolved').length;
  const proposedSuggestions = editor.reviewSuggestions.filter((suggestion) => suggestion.status === 'proposed').length;
  const pendingLockedBlocks = lockedBlockIds.filter((blockId) => !acknowledged.includes(blockId)).length;
  const latestRecovery = saveState.lastFailure ?? saveState.recoveryDrafts[0];

  const toggleBlock = (blockId: string, ticked: boolean) => {
    const without = acknowledged.filter((id) => id !== blockId);
    setAcknowledged(ticked ? [...without, blockId] : without);
  };
  // Sends the text in the box, which the drawn copy may be a keystroke
  // behind. The save action judges the rules again on what it is given and
  // says which one stops it, so a press is never refused without a word.
  const save = () => {
    const content = take() ?? workingText;
    actions.saveEditorDraft?.({
      artifactId: editor.artifactId,
      baseVersionNo: editor.baseVersionNo,
      content,
      acknowledgedLockedBlockIds: [...acknowledged],
    });
  };

  return (
    <Panel title="编辑器与版本">
      <div className="editor-layout">
        <div className="editor-main">
          <TitleRow editor={editor} canSave={canSave} />
          {saveState.conflict ? (
            <div className="alert-box" role="status">
              <Icon name="warning" size={16} />
              <div className="row-text">
                <strong>{editorConflictResolutionLabel(saveState.conflict.resolution)}</strong>
                <p>{saveState.conflict.message}</p>
              </div>
            </div>
          ) : null}
          {latestRecovery ? <RecoveryNotice recovery={latestRecovery} /> : null}
          <MetricGrid>
            <Metric label="基线版本" value={`v${editor.baseVersionNo}`} />
            <Metric label="当前字数" value={formatGrouped(editor.wordCount)} />
            <Metric label="文件哈希" value={editor.sha256} />
            <Metric label="锁定段落" value={editor.lockedBlockCount} />
          </MetricGrid>
          <div className="stat-row" role="group" aria-label="编辑统计">
            <StatTile value={formatGrouped(statistics.words)} label="草稿字数" />
            <StatTile value={statistics.paragraphs} label="段落" />
            <StatTile value={statistics.headings.length} label="标题" />
            <StatTile value={openAnnotations + proposedSuggestions + pendingLockedBlocks} label="待处理" />
            <StatTile value={`${editor.diffSummary.addedLines}/${editor.diffSummary.removedLines}`} label="增删行" />
          </div>
          <DraftTextArea
            areaRef={areaRef}
            recordText={editor.currentText}
            artifactId={editor.artifactId}
            versionNo={editor.currentVersionNo}
            readOnly={editor.readOnly}
            onEdit={edited}
          />
          <div className="save-row">
            <button type="button" className="primary-button" disabled={!canSave} onClick={save}>
              <Icon name="save" size={15} /> 保存新版本
            </button>
            <span className="small">{workingText === editor.currentText ? '未修改' : '有本地修改'}</span>
            {blockers.map((blocker) => (
              <StatusPill key={blocker} tone="blocked" label={editorSaveBlockerLabel(blocker)} />
            ))}
          </div>
          <DiffList
            diff={editor.diff}
            summary={editor.diffSummary}
            version={`${project} ${editor.artifactId} v${editor.compareVersionNo ?? ''} v${editor.currentVersionNo}`}
          />
        </div>
        <aside className="editor-side">
          <h3>Markdown 结构</h3>
          <HeadingOutline headings={statistics.headings} draft={`${project} ${editor.artifactId}`} />
          <h3>待处理队列</h3>
          <dl className="queue-list">
            <div>
              <dt>未解决批注</dt>
              <dd>{openAnnotations}</dd>
            </div>
            <div>
              <dt>待决审稿建议</dt>
              <dd>{proposedSuggestions}</dd>
            </div>
            <div>
              <dt>待确认锁定段落</dt>
              <dd>{pendingLockedBlocks}</dd>
            </div>
          </dl>
          <h3>版本</h3>
          <VersionList versions={editor.versions} />
          <h3>批注</h3>
          <AnnotationList annotations={editor.annotations} actions={actions} />
          <h3>审稿建议</h3>
          <SuggestionList suggestions={editor.reviewSuggestions} actions={actions} />
          <LockedBlockList
            blocks={editor.lockedBlocks}
            count={editor.lockedBlockCount}
            acknowledged={acknowledged}
            onToggle={toggleBlock}
          />
          <RecoveryDraftList drafts={saveState.recoveryDrafts} />
        </aside>
      </div>
    </Panel>
  );
}
