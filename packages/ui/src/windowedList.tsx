// A list that keeps only the entries in and near view in the document. A
// book's event stream or artifact list runs to thousands of entries; drawing
// them all costs the page most of a load, while the author sees a screenful.
//
// The list keeps the full list's height: the entries before and after the
// drawn ones are stood in for by two empty spacers, hidden from assistive
// technology, whose heights are summed from each entry's measured extent (its
// height plus the gap to the next entry), or from the mean of the measured
// ones for an entry not drawn yet. Extents are
// remembered by entry key, so a reload of the same entries keeps its heights.
//
// Every drawn entry carries its position and the list's length
// (aria-posinset, aria-setsize), so assistive technology announces the whole
// count. An entry holding the focus stays drawn while the list scrolls away
// from it, so keyboard users keep their place.
//
// The list is one stop of the Tab order and owns the keys that move through
// it: Home and End bring the first and the last entry into the window at the
// first press, drawing them first and scrolling again as their measured
// heights replace the estimates, until the author does something else or
// anything but the list scrolls it or the page; Page Up and Page Down move a
// list that scrolls in its own box, and are left to the page once the list
// is at its edge. A new content (another project, another diff: a new
// `contentKey`) starts at its top.

import {
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactElement,
} from 'react';

/** Lists longer than this are drawn windowed; shorter ones are drawn whole. */
export const WINDOWED_LIST_THRESHOLD = 200;

/** Drawn beyond each edge of the visible area, in pixels, so that short scrolls find entries ready. */
const OVERSCAN_PIXELS = 800;
/**
 * Drawn ahead in the direction the list last moved, in pixels: a flick of
 * the wheel carries the shown area this far before the list draws again
 * (the browser scrolls ahead of the page's script).
 */
const LEAD_PIXELS = 1600;
/** Entries drawn before the list has been laid out once, and at an edge reached by Home or End. */
const FIRST_DRAWN_COUNT = 30;
/** The share of a scrolling box Page Down moves, so that the line at its foot stays in view. */
const PAGE_STEP = 0.875;
/** Extent changes below this are layout rounding, not a new height. */
const EXTENT_TOLERANCE_PIXELS = 0.5;

export function isLongList(items: readonly unknown[]): boolean {
  return items.length > WINDOWED_LIST_THRESHOLD;
}

/** Attributes a drawn entry puts on its outermost element. */
export interface WindowedItemProps {
  'aria-posinset': number;
  'aria-setsize': number;
  'data-list-index': number;
}

export interface WindowedListProps<Item> extends Omit<HTMLAttributes<HTMLElement>, 'children' | 'style'> {
  items: readonly Item[];
  itemKey: (item: Item) => string;
  /** Draws one entry; the entry's outermost element takes `itemProps`. */
  renderItem: (item: Item, itemProps: WindowedItemProps) => ReactElement;
  /** The extent assumed for entries before any has been measured. */
  estimatedItemHeight: number;
  element?: 'ol' | 'ul' | 'div';
  /** The list's name: it takes the focus as a whole. */
  'aria-label': string;
  /**
   * What the entries are a view of (the project, a pair of an artifact's
   * versions). Another value starts the list at its top with none of the
   * heights it measured; entries added, removed or changed anywhere in the
   * same content keep the author's place.
   */
  contentKey: string;
}

/** The edge entry that Home or End brought into view, held there until the author acts otherwise. */
type Edge = 'first' | 'last';

/**
 * A held edge and where the list last left each box that scrolls it (the
 * list itself, the boxes around it and the page), by the element scrolled.
 */
interface HeldEdge {
  edge: Edge;
  places: Map<Element, number>;
}

interface Range {
  start: number;
  end: number;
}

export function WindowedList<Item>({
  items,
  itemKey,
  renderItem,
  estimatedItemHeight,
  element: Element = 'div',
  contentKey,
  onFocus,
  onBlur,
  onKeyDown,
  ...listProps
}: WindowedListProps<Item>) {
  const listRef = useRef<HTMLElement | null>(null);
  const extents = useRef(new Map<string, number>());
  const held = useRef<HeldEdge | undefined>(undefined);
  const [focused, setFocused] = useState<number | undefined>(undefined);
  const [measured, setMeasured] = useState(0);
  const [gap, setGap] = useState(0);
  const [range, setRange] = useState<Range>(() => edgeRange('first', items.length));

  const keys = useMemo(() => items.map(itemKey), [items, itemKey]);
  const [drawnContent, setDrawnContent] = useState(contentKey);
  if (contentKey !== drawnContent) {
    setDrawnContent(contentKey);
    setRange(edgeRange('first', keys.length));
  }
  // `measured` only tells the memo that the remembered extents changed.
  const offsets = useMemo(
    () => entryOffsets(keys, extents.current, estimatedItemHeight),
    [keys, estimatedItemHeight, measured],
  );

  // Where the shown area started in the list's content at the last choice of
  // entries, and which way it last moved (1 down, -1 up, 0 not yet).
  const shown = useRef<ShownArea>({ offset: undefined, heading: 0 });
  const updateRange = useCallback(() => {
    const list = listRef.current;
    if (list === null) return;
    const next = visibleRange(list, offsets, shown.current);
    setRange((current) => (current.start === next.start && current.end === next.end ? current : next));
  }, [offsets]);

  // A new content starts at its top, before the first drawing of it is
  // shown, and with no heights of the old one: a diff's lines are known by
  // their places, which another diff fills with other lines. The drawing's
  // measuring, next, finds every drawn extent new and draws again.
  useLayoutEffect(() => {
    held.current = undefined;
    shown.current = { offset: undefined, heading: 0 };
    extents.current.clear();
    const list = listRef.current;
    if (list !== null && scrollsItself(list)) list.scrollTop = 0;
  }, [contentKey]);

  // After each drawing: measure the drawn entries, bring a held edge into
  // view with the new extents, then pick the entries for the scroll position.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    setGap(listGap(list));
    const changed = measureEntries(list, keys, extents.current);
    if (held.current !== undefined) held.current = showEdge(list, held.current.edge, keys.length);
    if (changed) setMeasured((count) => count + 1);
    else updateRange();
  });

  useLayoutEffect(() => {
    let frame = 0;
    const schedule = () => {
      if (frame === 0) {
        frame = requestAnimationFrame(() => {
          frame = 0;
          updateRange();
        });
      }
    };
    // Any scroll the list did not make itself lets go of an edge Home or End
    // holds: assistive technology, the page's own scrollIntoView and a
    // scrollbar dragged without a pointer event scroll with no event of their
    // own. The list's own scrolls leave the place it noted.
    const onScroll = (event: Event) => {
      schedule();
      if (held.current !== undefined && movedElsewhere(event, held.current)) held.current = undefined;
    };
    // Capturing catches the scroll of the list itself and of every container around it.
    document.addEventListener('scroll', onScroll, { capture: true, passive: true });
    // Any other move of the author's lets go of a held edge too; capturing
    // runs before the list's own key handler holds a new one.
    const release = () => {
      held.current = undefined;
    };
    for (const type of RELEASING_EVENTS) document.addEventListener(type, release, { capture: true, passive: true });
    // A new width wraps the entries' texts anew: the extents measured at the
    // old one are dropped, and drawing again measures the drawn entries.
    let width = window.innerWidth;
    const remeasure = () => {
      if (window.innerWidth === width) return;
      width = window.innerWidth;
      extents.current.clear();
      setMeasured((count) => count + 1);
    };
    window.addEventListener('resize', remeasure);
    return () => {
      document.removeEventListener('scroll', onScroll, { capture: true });
      for (const type of RELEASING_EVENTS) document.removeEventListener(type, release, { capture: true });
      window.removeEventListener('resize', remeasure);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [updateRange]);

  const start = Math.min(range.start, keys.length);
  const end = Math.min(range.end, keys.length);
  const drawnIndexes = withFocusedEntry(start, end, focused, keys.length);
  const Spacer = Element === 'div' ? 'div' : 'li';
  const drawn: ReactElement[] = [];
  // A spacer takes the place of the entries from `from` up to `to`; in a grid
  // or flex list the gap after it is part of their extent already.
  const addSpacer = (key: string, from: number, to: number) => {
    const height = offsets[to]! - offsets[from]! - gap;
    if (height > 0) {
      drawn.push(<Spacer key={key} aria-hidden="true" role="presentation" style={spacerStyle(height)} />);
    }
  };
  let drawnUpTo = 0;
  drawnIndexes.forEach((index, position) => {
    if (index !== drawnUpTo) addSpacer(position === 0 ? 'space-before' : 'space-between', drawnUpTo, index);
    const itemProps = { 'aria-posinset': index + 1, 'aria-setsize': items.length, 'data-list-index': index };
    drawn.push(renderItem(items[index]!, itemProps));
    drawnUpTo = index + 1;
  });
  if (drawnUpTo !== keys.length) addSpacer('space-after', drawnUpTo, keys.length);

  const handleFocus = (event: FocusEvent<HTMLElement>) => {
    const entry = (event.target as Element).closest('[data-list-index]');
    setFocused(entry === null ? undefined : Number(entry.getAttribute('data-list-index')));
    onFocus?.(event);
  };
  const handleBlur = (event: FocusEvent<HTMLElement>) => {
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) {
      setFocused(undefined);
    }
    onBlur?.(event);
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (takesTextKeys(event.target)) return;
    const list = event.currentTarget;
    if (event.key === 'Home' || event.key === 'End') {
      const edge: Edge = event.key === 'Home' ? 'first' : 'last';
      event.preventDefault();
      held.current = showEdge(list, edge, keys.length);
      setRange(edgeRange(edge, keys.length));
    } else if ((event.key === 'PageDown' || event.key === 'PageUp') && scrollsItself(list)) {
      const step = list.clientHeight * PAGE_STEP * (event.key === 'PageDown' ? 1 : -1);
      const room = step > 0 ? list.scrollHeight - list.clientHeight - list.scrollTop : list.scrollTop;
      // At its edge the key goes on to the page, as a scrolling box's keys do.
      if (room < 1) return;
      event.preventDefault();
      list.scrollTop += step;
    }
  };

  return (
    <Element
      tabIndex={0}
      {...listProps}
      ref={(node: HTMLElement | null) => {
        listRef.current = node;
      }}
      onFocus={handleFocus}
      onBlur={handleBlur}
      onKeyDown={handleKeyDown}
    >
      {drawn}
    </Element>
  );
}

/** The author's moves, besides the list's own keys, that let go of a held edge. */
const RELEASING_EVENTS = ['keydown', 'pointerdown', 'wheel', 'touchstart'] as const;

/** The entries drawn at an edge before the list has been measured there. */
function edgeRange(edge: Edge, count: number): Range {
  return edge === 'first'
    ? { start: 0, end: Math.min(count, FIRST_DRAWN_COUNT) }
    : { start: Math.max(0, count - FIRST_DRAWN_COUNT), end: count };
}

/** Whether the list is a scrolling box of its own rather than a part of the page's flow. */
function scrollsItself(list: HTMLElement): boolean {
  const overflow = getComputedStyle(list).overflowY;
  return overflow === 'auto' || overflow === 'scroll';
}

/** Whether the keys go to a field inside an entry (its Home and End move the caret). */
function takesTextKeys(target: EventTarget): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.matches('input, textarea, select'));
}

/**
 * Scrolls the edge entry, once it is drawn, into the window: every box that
 * scrolls it moves, the list's own and the page's alike, so a short window
 * whose foot cuts the list's box shows the entry too, and nothing moves when
 * it shows already. Before the drawing that adds the entry nothing moves;
 * that drawing scrolls, before it is painted. Gives the edge held, with the
 * places it left.
 */
function showEdge(list: HTMLElement, edge: Edge, count: number): HeldEdge {
  const index = edge === 'first' ? 0 : count - 1;
  list.querySelector(`:scope > [data-list-index="${index}"]`)?.scrollIntoView({ block: 'nearest' });
  return { edge, places: scrollPlaces(list) };
}

/** Whether a scroll event left its box somewhere other than where the held edge left it. */
function movedElsewhere(event: Event, held: HeldEdge): boolean {
  // The page's own scroll is told on the document.
  const scrolled = event.target instanceof Element ? event.target : document.scrollingElement;
  if (scrolled === null) return false;
  const place = held.places.get(scrolled);
  return place !== undefined && Math.abs(scrolled.scrollTop - place) >= 1;
}

/** The scroll position of the list and of every box around it that scrolls, the page's included. */
function scrollPlaces(list: HTMLElement): Map<Element, number> {
  const places = new Map<Element, number>();
  for (let element: HTMLElement | null = list; element !== null; element = element.parentElement) {
    if (element === document.scrollingElement || scrollsItself(element)) places.set(element, element.scrollTop);
  }
  return places;
}

/** The gap a grid or flex list leaves between its entries; 0 for a list of blocks. */
function listGap(list: HTMLElement): number {
  return Number.parseFloat(getComputedStyle(list).rowGap) || 0;
}

function spacerStyle(height: number): CSSProperties {
  return { height, margin: 0, padding: 0, border: 0, listStyle: 'none' };
}

/**
 * `offsets[i]` is the distance from the list's content top to entry `i`;
 * `offsets[length]` is the whole list's height. An entry not measured yet
 * counts as the mean of the measured ones.
 */
function entryOffsets(keys: readonly string[], extents: ReadonlyMap<string, number>, estimate: number): Float64Array {
  let measuredSum = 0;
  let measuredCount = 0;
  for (const extent of extents.values()) {
    measuredSum += extent;
    measuredCount += 1;
  }
  const fallback = measuredCount === 0 ? estimate : measuredSum / measuredCount;
  const offsets = new Float64Array(keys.length + 1);
  for (let index = 0; index < keys.length; index += 1) {
    offsets[index + 1] = offsets[index]! + (extents.get(keys[index]!) ?? fallback);
  }
  return offsets;
}

/**
 * Remembers the extent of every drawn entry: the distance from its top to the
 * next entry's top, and for the last drawn one its height plus the gap seen
 * between the others. True when an extent changed.
 */
function measureEntries(list: HTMLElement, keys: readonly string[], extents: Map<string, number>): boolean {
  const entries = [...list.children].filter((child) => child.hasAttribute('data-list-index'));
  const boxes = entries.map((entry) => entry.getBoundingClientRect());
  let gap = 0;
  let changed = false;
  const indexes = entries.map((entry) => Number(entry.getAttribute('data-list-index')));
  entries.forEach((_entry, position) => {
    const box = boxes[position]!;
    // Only the entry that follows in the list tells this one's extent; a
    // focused entry kept far away is drawn after a spacer.
    const next = indexes[position + 1] === indexes[position]! + 1 ? boxes[position + 1] : undefined;
    if (next !== undefined) gap = next.top - box.bottom;
    const extent = next === undefined ? box.height + gap : next.top - box.top;
    const key = keys[indexes[position]!];
    if (key === undefined || extent <= 0) return;
    const known = extents.get(key);
    if (known === undefined || Math.abs(known - extent) > EXTENT_TOLERANCE_PIXELS) {
      extents.set(key, extent);
      changed = true;
    }
  });
  return changed;
}

interface ShownArea {
  offset: number | undefined;
  heading: number;
}

/**
 * The entries within the overscan of what the list's scrolling containers
 * show, reaching further ahead in the direction the shown area last moved;
 * `shown` is where it was at the last choice, and is brought up to date.
 */
function visibleRange(list: HTMLElement, offsets: Float64Array, shown: ShownArea): Range {
  const count = offsets.length - 1;
  const total = offsets[count]!;
  const box = list.getBoundingClientRect();
  const contentTop = box.top + list.clientTop - list.scrollTop + contentPaddingTop(list);
  const [shownTop, shownBottom] = shownArea(list);
  const shownOffset = shownTop - contentTop;
  // Moves under a pixel are heights settling, not the author scrolling.
  const moved = shown.offset === undefined ? 0 : shownOffset - shown.offset;
  if (Math.abs(moved) >= 1) shown.heading = Math.sign(moved);
  shown.offset = shownOffset;
  let from = shownOffset - OVERSCAN_PIXELS;
  let to = shownBottom - contentTop + OVERSCAN_PIXELS;
  // A list scrolled out of sight keeps the entries at its nearer edge; one
  // in sight draws further ahead of its move.
  if (to <= 0) [from, to] = [0, to - from];
  else if (from >= total) [from, to] = [total - (to - from), total];
  else if (shown.heading > 0) to += LEAD_PIXELS - OVERSCAN_PIXELS;
  else if (shown.heading < 0) from -= LEAD_PIXELS - OVERSCAN_PIXELS;
  const start = entryAt(offsets, Math.max(0, from));
  const end = Math.min(count, entryAt(offsets, to) + 1);
  return { start, end: Math.max(end, start) };
}

function contentPaddingTop(list: HTMLElement): number {
  return Number.parseFloat(getComputedStyle(list).paddingTop) || 0;
}

/**
 * The part of the window, in viewport pixels, that every scrolling container
 * around the list (and the list itself) lets through.
 */
function shownArea(list: HTMLElement): [number, number] {
  let top = -Infinity;
  let bottom = Infinity;
  for (let element: HTMLElement | null = list; element !== null; element = element.parentElement) {
    const overflow = getComputedStyle(element).overflowY;
    if (overflow !== 'auto' && overflow !== 'scroll' && overflow !== 'hidden') continue;
    const box = element.getBoundingClientRect();
    top = Math.max(top, box.top);
    bottom = Math.min(bottom, box.bottom);
  }
  const windowTop = Math.max(top, 0);
  const windowBottom = Math.min(bottom, window.innerHeight);
  if (windowTop < windowBottom) return [windowTop, windowBottom];
  // Off screen: what the list's own containers would show once scrolled into view.
  return Number.isFinite(top) && top < bottom ? [top, bottom] : [0, window.innerHeight];
}

/** The last entry that starts at or before `offset`. */
function entryAt(offsets: Float64Array, offset: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle]! <= offset) low = middle;
    else high = middle - 1;
  }
  return Math.max(0, low);
}

/** The indexes to draw, in order: the visible range and, wherever it is, the focused entry. */
function withFocusedEntry(start: number, end: number, focused: number | undefined, count: number): number[] {
  const indexes: number[] = [];
  if (focused !== undefined && focused < start) indexes.push(focused);
  for (let index = start; index < end; index += 1) indexes.push(index);
  if (focused !== undefined && focused >= end && focused < count) indexes.push(focused);
  return indexes;
}
