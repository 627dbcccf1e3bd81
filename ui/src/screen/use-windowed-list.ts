import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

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

export interface WindowedListOptions<T> {
  items: readonly T[];
  getKey: (item: T) => string;
  estimateHeight: (item: T) => number;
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

/** First index whose value is at least `value`. */
function lowerBound(values: Float64Array, value: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (values[middle]! < value) low = middle + 1;
    else high = middle;
  }
  return low;
}

interface Layout {
  /** offsets[i] is the top of item i; the last entry is the total height. */
  offsets: Float64Array;
  keys: string[];
  /** Where the item of `key` is; its map is made at the first call, which most draws never make. */
  indexOf: (key: string) => number | undefined;
}

export function useWindowedList<T>({ items, getKey, estimateHeight, overscan = 600 }: WindowedListOptions<T>): WindowedList {
  const container = useRef<HTMLElement | null>(null);
  const heights = useRef(new Map<string, number>());
  const anchor = useRef<Anchor | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(0);
  const [measured, setMeasured] = useState(0);

  // The keys change with the items only; the offsets also whenever a kept height does.
  const { keys, indexOf } = useMemo(() => {
    const keys = items.map(getKey);
    let indexes: Map<string, number> | null = null;
    const indexOf = (key: string) => {
      indexes ??= new Map(keys.map((each, index) => [each, index]));
      return indexes.get(key);
    };
    return { keys, indexOf };
  }, [items, getKey]);
  const layout = useMemo<Layout>(() => {
    const offsets = new Float64Array(items.length + 1);
    for (let index = 0; index < items.length; index += 1) {
      const height = heights.current.get(keys[index]!) ?? estimateHeight(items[index]!);
      offsets[index + 1] = offsets[index]! + height;
    }
    return { offsets, keys, indexOf };
    // `measured` changes whenever a kept height does.
  }, [items, keys, indexOf, measured, estimateHeight]);
  const latest = useRef(layout);
  latest.current = layout;

  const { offsets } = layout;
  const total = offsets[items.length]!;
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + viewportHeight + overscan;
  const start = Math.min(items.length, Math.max(0, lowerBound(offsets, from + 0.5) - 1));
  const end = Math.max(start, Math.min(items.length, lowerBound(offsets, to)));

  /** The row at the scroll position, by the current layout. */
  const anchorAt = useCallback((position: number): Anchor | null => {
    const { offsets: tops, keys } = latest.current;
    if (keys.length === 0) return null;
    const index = Math.min(keys.length - 1, Math.max(0, lowerBound(tops, position + 0.5) - 1));
    return { key: keys[index]!, delta: position - tops[index]! };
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
      const key = row.getAttribute(WINDOW_KEY_ATTRIBUTE)!;
      const height = row.getBoundingClientRect().height;
      if (Math.abs((heights.current.get(key) ?? -1) - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
      }
    }
    if (changed) {
      // Redraw with the measured heights; the anchor is applied then.
      setMeasured((value) => value + 1);
      return;
    }

    // The layout now matches what is drawn: put the reader's row back where it
    // was. At the very top the reader sees the newest events arrive instead.
    const kept = anchor.current;
    const index = kept == null || element.scrollTop <= 0 ? undefined : layout.indexOf(kept.key);
    if (kept != null && index !== undefined) {
      const target = layout.offsets[index]! + kept.delta;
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
    paddingTop: offsets[start]!,
    paddingBottom: total - offsets[end]!,
  };
}
