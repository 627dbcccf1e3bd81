import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { ListRows } from '../lib/history-views';

// Draws only the rows near the visible part of a long scrolling list. Rows may
// differ in height: each is estimated until it has been drawn once, then its
// measured height is kept by key. Whatever changes above the reader (a row
// measured taller than guessed, a new event at the head of the list) is
// compensated by keeping the row the reader was looking at in place.

interface Anchor {
  key: string;
  /** Distance from the row's top to the scroll position. */
  delta: number;
}

export interface WindowedListOptions {
  /** The rows and their heights as laid out; drawn rows' measured heights are kept there. */
  rows: ListRows;
  /** Pixels drawn beyond each edge of the visible part. */
  overscan?: number;
}

export interface WindowedList {
  containerRef: (element: HTMLElement | null) => void;
  onScroll: () => void;
  /** Index of the first drawn item. */
  start: number;
  /** Index after the last drawn item. */
  end: number;
  paddingTop: number;
  paddingBottom: number;
}

/** Attribute each drawn row carries with its item key, for measuring. */
export const WINDOW_KEY_ATTRIBUTE = 'data-window-key';

export function useWindowedList({ rows, overscan = 600 }: WindowedListOptions): WindowedList {
  const container = useRef<HTMLElement | null>(null);
  const anchor = useRef<Anchor | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(0);
  // Bumped whenever a kept height changes, to draw again with it.
  const [, setMeasured] = useState(0);
  const latest = useRef(rows);
  latest.current = rows;

  const { count } = rows;
  const total = rows.top(count);
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + viewportHeight + overscan;
  const start = Math.min(count, Math.max(0, rows.firstReaching(from + 0.5) - 1));
  const end = Math.max(start, Math.min(count, rows.firstReaching(to)));

  /** The row at the scroll position, by the current layout. */
  const anchorAt = useCallback((position: number): Anchor | null => {
    const laidOut = latest.current;
    if (laidOut.count === 0) return null;
    const index = Math.min(laidOut.count - 1, Math.max(0, laidOut.firstReaching(position + 0.5) - 1));
    return { key: laidOut.keyAt(index), delta: position - laidOut.top(index) };
  }, []);

  const containerRef = useCallback((element: HTMLElement | null) => {
    container.current = element;
  }, []);

  const onScroll = useCallback(() => {
    const element = container.current;
    if (element == null) return;
    anchor.current = anchorAt(element.scrollTop);
    setScrollTop(element.scrollTop);
  }, [anchorAt]);

  useLayoutEffect(() => {
    const element = container.current;
    if (element == null) return;
    const observer = new ResizeObserver(() => {
      setViewportHeight(element.clientHeight);
      // A new width re-wraps text; the next draw measures the rows again.
      setMeasured((value) => value + 1);
    });
    setViewportHeight(element.clientHeight);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const element = container.current;
    if (element == null) return;

    let changed = false;
    for (const row of element.querySelectorAll<HTMLElement>(`[${WINDOW_KEY_ATTRIBUTE}]`)) {
      if (rows.measured(row.getAttribute(WINDOW_KEY_ATTRIBUTE)!, row.getBoundingClientRect().height)) changed = true;
    }
    if (changed) {
      // Redraw with the measured heights; the anchor is applied then.
      setMeasured((value) => value + 1);
      return;
    }

    // The layout now matches what is drawn: put the reader's row back where it
    // was. At the very top the reader sees the newest events arrive instead.
    const kept = anchor.current;
    const index = kept == null || element.scrollTop <= 0 ? undefined : rows.indexOf(kept.key);
    if (kept != null && index !== undefined) {
      const target = rows.top(index) + kept.delta;
      if (Math.abs(target - element.scrollTop) > 0.5) element.scrollTop = target;
    }
    anchor.current = anchorAt(element.scrollTop);
    if (element.scrollTop !== scrollTop) setScrollTop(element.scrollTop);
  });

  return {
    containerRef,
    onScroll,
    start,
    end,
    paddingTop: rows.top(start),
    paddingBottom: total - rows.top(end),
  };
}
